/*
 * Makes, writes, reads and uses the player's Ed25519 keys with libsodium. A key is held as its
 * 32-byte seed and public key; libsodium's longer secret key is worked out from the seed when
 * needed and wiped after use. New keys and parsed key files both go through PlayerKeyFromSeed, so
 * the public half comes from the seed in either case. Signing and checking build the same bytes
 * with SubmissionMessage, and keys and signatures pass as text through Base64Url and
 * FromBase64Url.
 */
#include "host/keys/player_key.h"

#include <sodium.h>

namespace {

// libsodium's own set-up, safe to call from any thread and more than once.
bool SodiumReady() {
  // sodium_init gives 0 the first time, 1 when it was already set up and -1 on failure, hence >=
  // 0. The static keeps the first answer, so a failure is not tried again.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// KeyFileText writes this line and ParseKeyFile compares it whole, so changing it makes the key
// files already written unreadable. The messages in ParseKeyFile spell it out again.
constexpr std::string_view FileHeader = "coilrush-key 1";

}  // namespace

bool PlayerKeysBuiltIn() {
  return true;
}

std::string Base64Url(std::span<const std::uint8_t> bytes) {
  constexpr int Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length counts a closing zero byte: 32 bytes need 44, of which 43 are text. The
  // resize below cuts the string at that zero.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), Variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), Variant);
  text.resize(text.find('\0'));
  return text;
}

std::optional<std::vector<std::uint8_t>> FromBase64Url(std::string_view text) {
  // Room enough for whatever the text can decode to: 43 characters give 43 * 3 / 4 + 3 = 35 bytes,
  // of which a key uses 32. `length` then cuts off the rest.
  std::vector<std::uint8_t> bytes(text.size() * 3 / 4 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // With `end` given, libsodium may stop at a foreign character and still succeed, so the text
  // counts only when `end` has reached its last character.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  // libsodium takes some texts whose unused bits are not zero: only one text per bytes.
  if (Base64Url(bytes) != text) return std::nullopt;
  return bytes;
}

std::string KeyFingerprint(std::span<const std::uint8_t, 32> publicKey) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> hash{};
  crypto_hash_sha256(hash.data(), publicKey.data(), publicKey.size());
  std::string text;
  // Four bytes of the hash give eight digits, high half first: 3f a0 12 9c becomes 3fa0-129c.
  for (std::size_t i = 0; i < 4; ++i) {
    if (i == 2) text += '-';
    text += Hex[hash[i] >> 4];
    text += Hex[hash[i] & 15];
  }
  return text;
}

std::optional<PlayerKey> PlayerKeyFromSeed(std::span<const std::uint8_t, 32> seed,
                                           std::string& error) {
  if (!SodiumReady()) {
    error = "libsodium could not start";
    return std::nullopt;
  }
  PlayerKey key;
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  crypto_sign_seed_keypair(key.publicKey.data(), secret.data(), seed.data());
  // sodium_memzero is used because a plain clearing of memory that is not read again may be
  // optimized away.
  sodium_memzero(secret.data(), secret.size());
  std::copy(seed.begin(), seed.end(), key.seed.begin());
  return key;
}

std::optional<PlayerKey> NewPlayerKey(std::string& error) {
  if (!SodiumReady()) {
    error = "libsodium could not start";
    return std::nullopt;
  }
  std::array<std::uint8_t, 32> seed{};
  randombytes_buf(seed.data(), seed.size());
  std::optional<PlayerKey> key = PlayerKeyFromSeed(seed, error);
  sodium_memzero(seed.data(), seed.size());
  return key;
}

std::string KeyFileText(const PlayerKey& key) {
  return std::string(FileHeader) + "\npublic " + Base64Url(key.publicKey) + "\nsecret " +
         Base64Url(key.seed) + "\n";
}

std::optional<PlayerKey> ParseKeyFile(std::string_view text, std::string& error) {
  std::vector<std::string_view> lines;
  // Up to four lines are taken: the fourth is enough to show that there are too many, however long
  // the text is. An LF after the third line leaves nothing to read and adds no line.
  while (!text.empty() && lines.size() <= 3) {
    const std::size_t end = text.find('\n');
    // Without a further LF `end` is npos, and the line is all that is left. A CR before the LF
    // stays in the line, so a file with CRLF ends already fails at the header.
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  if (lines.empty() || lines[0] != FileHeader) {
    error = "it does not begin with the line \"coilrush-key 1\"";
    return std::nullopt;
  }
  if (lines.size() != 3) {
    error = "it must have exactly three lines: coilrush-key 1, public ..., secret ...";
    return std::nullopt;
  }
  std::array<std::array<std::uint8_t, 32>, 2> values{};
  // Both names are seven characters with their blank, which the 6 and the 7 below rely on.
  // `values` has the same order: public key first, then seed.
  const std::array<std::string_view, 2> names = {"public ", "secret "};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string_view line = lines[i + 1];
    const std::string which(names[i].substr(0, 6));
    if (!line.starts_with(names[i])) {
      error = "line " + std::to_string(i + 2) + " must begin with \"" + which + " \"";
      return std::nullopt;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = FromBase64Url(line.substr(7));
    // The size must be checked before the copy, since `values` holds exactly 32 bytes for each
    // key.
    if (!bytes || bytes->size() != 32) {
      error = "the " + which + " key is not 32 bytes in base64url";
      return std::nullopt;
    }
    std::copy(bytes->begin(), bytes->end(), values[i].begin());
  }
  std::optional<PlayerKey> key = PlayerKeyFromSeed(values[1], error);
  sodium_memzero(values[1].data(), values[1].size());
  if (!key) return std::nullopt;
  // The public key in the file is only compared with the one from the seed, so halves of two
  // different keys are refused.
  if (key->publicKey != values[0]) {
    error = "its secret key does not give its public key";
    return std::nullopt;
  }
  return key;
}

// Signer and checker must agree on every byte here: any change makes earlier signatures fail.
std::string SubmissionMessage(std::string_view name, std::string_view demo) {
  std::string message = "coilrush-submission 1\n";
  message += name;
  message += '\n';
  message += demo;
  return message;
}

// The signature is made apart from the message, and its 64 bytes become 86 characters. An empty
// result means that libsodium could not start.
std::string SignSubmission(const PlayerKey& key, std::string_view name, std::string_view demo) {
  if (!SodiumReady()) return {};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  crypto_sign_seed_keypair(publicKey.data(), secret.data(), key.seed.data());
  const std::string message = SubmissionMessage(name, demo);
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret.data());
  sodium_memzero(secret.data(), secret.size());
  return Base64Url(signature);
}

// The key is judged before the signature, so a bad key gives NotAKey even when the signature is
// malformed too.
SignatureCheck CheckSubmissionSignature(std::string_view key, std::string_view signature,
                                        std::string_view name, std::string_view demo) {
  if (!SodiumReady()) return SignatureCheck::DoesNotMatch;
  const std::optional<std::vector<std::uint8_t>> publicKey = FromBase64Url(key);
  // The length comes first because the point check reads a full 32 bytes. That check also refuses
  // 32 bytes that are no usable point on the curve.
  if (!publicKey || publicKey->size() != crypto_sign_PUBLICKEYBYTES ||
      crypto_core_ed25519_is_valid_point(publicKey->data()) != 1) {
    return SignatureCheck::NotAKey;
  }
  const std::optional<std::vector<std::uint8_t>> bytes = FromBase64Url(signature);
  // The verify call takes no signature length and reads 64 bytes, so any other size must stop
  // here.
  if (!bytes || bytes->size() != crypto_sign_BYTES) return SignatureCheck::DoesNotMatch;
  const std::string message = SubmissionMessage(name, demo);
  return crypto_sign_verify_detached(bytes->data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), publicKey->data()) == 0
             ? SignatureCheck::Valid
             : SignatureCheck::DoesNotMatch;
}
