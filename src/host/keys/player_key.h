// A player's key: the Ed25519 key pair that signs what the game sends to the world Hall of
// Fame, so that a name on the board belongs to whoever first used it. The text forms are
// shared with the page and the server: base64url without padding for the keys and the
// signature, a short fingerprint (the first 8 hex digits of SHA-256 of the public key, as
// xxxx-xxxx) for the boards, and the key file:
//   coilrush-key 1
//   public <base64url of the 32-byte public key>
//   secret <base64url of the 32-byte seed>
// A build without libsodium has no keys: PlayerKeysBuiltIn() is false, and every call
// that needs the cryptography fails with NoPlayerKeysMessage.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view NoPlayerKeysMessage =
    "this build of coilrush has no player's keys (it was built without libsodium)";
bool PlayerKeysBuiltIn();

struct PlayerKey {
  std::array<std::uint8_t, 32> publicKey{};
  std::array<std::uint8_t, 32> seed{};  // the secret: the public key follows from it
  bool operator==(const PlayerKey&) const = default;
};

std::string Base64Url(std::span<const std::uint8_t> bytes);
// Only the canonical form of some bytes (no padding, no blanks, unused bits zero).
std::optional<std::vector<std::uint8_t>> FromBase64Url(std::string_view text);

// xxxx-xxxx, lower case.
std::string KeyFingerprint(std::span<const std::uint8_t, 32> publicKey);

// A new key from the system's random source; none with `error` set when it cannot.
std::optional<PlayerKey> NewPlayerKey(std::string& error);
// The key of a seed.
std::optional<PlayerKey> PlayerKeyFromSeed(std::span<const std::uint8_t, 32> seed,
                                           std::string& error);

// The key file's text (three lines, each ending in LF).
std::string KeyFileText(const PlayerKey& key);
// A key file's key: exactly the three lines (the last line end may be missing), and a
// seed that gives the public key written beside it. None with `error` set to what is
// wrong, in words for the player.
std::optional<PlayerKey> ParseKeyFile(std::string_view text, std::string& error);

// What is signed for a submission of `demo` under `name`, both as they are sent:
// "coilrush-submission 1\n" NAME "\n" DEMO, no line end after it.
std::string SubmissionMessage(std::string_view name, std::string_view demo);
// The signature of a submission, base64url; empty when this build has no keys.
std::string SignSubmission(const PlayerKey& key, std::string_view name, std::string_view demo);

enum class SignatureCheck {
  Valid,
  NotAKey,       // the key is not the base64url of an Ed25519 public key
  DoesNotMatch,  // the signature is malformed, or not the key's over the name and demo
};
// Checks a submission's key and signature (both base64url, as sent).
SignatureCheck CheckSubmissionSignature(std::string_view key, std::string_view signature,
                                        std::string_view name, std::string_view demo);
