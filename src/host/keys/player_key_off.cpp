// The build without libsodium: no player's keys. Every call that would need them says so.
#include "host/keys/key_file.h"
#include "host/keys/player_key.h"

// Callers can ask this first to tell a build without keys from a call that failed for another
// reason.
bool PlayerKeysBuiltIn() {
  return false;
}

std::string Base64Url(std::span<const std::uint8_t>) {
  return {};
}

// Even well-formed text gives nothing here, so no result says nothing about the text itself.
std::optional<std::vector<std::uint8_t>> FromBase64Url(std::string_view) {
  return std::nullopt;
}

std::string KeyFingerprint(std::span<const std::uint8_t, 32>) {
  return {};
}

std::optional<PlayerKey> PlayerKeyFromSeed(std::span<const std::uint8_t, 32>, std::string& error) {
  error = NoPlayerKeysMessage;
  return std::nullopt;
}

std::optional<PlayerKey> NewPlayerKey(std::string& error) {
  error = NoPlayerKeysMessage;
  return std::nullopt;
}

std::string KeyFileText(const PlayerKey&) {
  return {};
}

std::optional<PlayerKey> ParseKeyFile(std::string_view, std::string& error) {
  error = NoPlayerKeysMessage;
  return std::nullopt;
}

// Needs no cryptography, so it gives the real message. It must stay byte for byte the same as the
// one in player_key.cpp.
std::string SubmissionMessage(std::string_view name, std::string_view demo) {
  return "coilrush-submission 1\n" + std::string(name) + "\n" + std::string(demo);
}

// There is no `error` to set, so the empty text is the only sign that nothing was signed.
std::string SignSubmission(const PlayerKey&, std::string_view, std::string_view) {
  return {};
}

SignatureCheck CheckSubmissionSignature(std::string_view, std::string_view, std::string_view,
                                        std::string_view) {
  // No submission counts as Valid in this build, and NotAKey would be a judgement on a key that
  // was not looked at.
  return SignatureCheck::DoesNotMatch;
}

// The key files: nothing to keep without keys.
std::string PlayerKeyFolder(std::string& error) {
  error = NoPlayerKeysMessage;
  return {};
}

// Fails rather than giving true with an empty key, which would mean that the folder was looked at
// and holds none.
bool LoadPlayerKey(const std::string&, std::optional<PlayerKey>& key, std::string& error) {
  key.reset();
  error = NoPlayerKeysMessage;
  return false;
}

// The caller's key is left untouched, so it must not be used after false.
bool PlayerKeyOf(const std::string&, PlayerKey&, bool& made, std::string& error) {
  made = false;
  error = NoPlayerKeysMessage;
  return false;
}

bool ExportPlayerKey(const PlayerKey&, const std::string&, std::string& error) {
  error = NoPlayerKeysMessage;
  return false;
}

bool ImportPlayerKey(const std::string&, const std::string&, PlayerKey&, std::string& movedTo,
                     std::string& error) {
  movedTo.clear();
  error = NoPlayerKeysMessage;
  return false;
}
