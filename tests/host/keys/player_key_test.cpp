// The player's key in its text forms, against values made elsewhere: RFC 8032's first
// test key, and a signature of a submission made with OpenSSL from that key, so that the
// game, the page and the server (which all follow these forms) agree byte for byte.
#include "host/keys/player_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// RFC 8032, 7.1, TEST 1.
constexpr const char* Rfc8032Public = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";
// Thirty-two bytes are 256 bits: 42 characters of six bits and four bits of a 43rd, whose last two
// bits are zero. No padding follows.
constexpr const char* Rfc8032Seed = "nWGxne_9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A";
// `openssl pkeyutl -sign -rawin` with that key over
// "coilrush-submission 1\nANNA  \nseed 1\ndate 1990-05-07\n".
constexpr const char* OpensslSignature =
    "E86q_VhvVyITwLFEQKyxZ8OrSfdhY306SOPajNAQA9KujggyRoPWoq_X766TKrx9FKzWUbxAMCkKjBjwstJjDw";
// The two blanks at the end are signed too; the case with the name trimmed expects the same
// signature to fail.
constexpr const char* SignedName = "ANNA  ";
constexpr const char* SignedDemo = "seed 1\ndate 1990-05-07\n";

// Spells the form out by hand, apart from KeyFileText, so that the writer and the parser are both
// held to it. It checks nothing, which lets the tests put spoilt keys into an otherwise right
// file.
std::string KeyFile(const std::string& publicKey, const std::string& seed) {
  return "coilrush-key 1\npublic " + publicKey + "\nsecret " + seed + "\n";
}

// Tests of this fixture are skipped in a build without players' keys; PlayerKeysOff below is
// skipped in a build with them, so either kind of build has something to check.
class PlayerKeys : public testing::Test {
 protected:
  void SetUp() override {
    if (!PlayerKeysBuiltIn()) GTEST_SKIP() << NoPlayerKeysMessage;
  }
  // The key comes through ParseKeyFile, so a fault in the parser shows in the tests of signatures
  // as well.
  static PlayerKey Rfc8032Key() {
    std::string error;
    const std::optional<PlayerKey> key = ParseKeyFile(KeyFile(Rfc8032Public, Rfc8032Seed), error);
    // An ASSERT cannot stand in a function that returns a value. After a failure here the empty
    // key is returned, and the test goes on without reading an optional that holds nothing.
    EXPECT_TRUE(key.has_value()) << error;
    return key.value_or(PlayerKey{});
  }
};

TEST_F(PlayerKeys, TheKnownKeyItsFingerprintAndItsSignatureAreTheOnesMadeElsewhere) {
  const PlayerKey key = Rfc8032Key();
  EXPECT_EQ(Base64Url(key.publicKey), Rfc8032Public);
  EXPECT_EQ(Base64Url(key.seed), Rfc8032Seed);
  // SHA-256 of the public key begins 21fe31df.
  EXPECT_EQ(KeyFingerprint(key.publicKey), "21fe-31df");
  // Compared before the signature, so that a wrong layout of the message shows as such and not
  // just as different signature bytes.
  EXPECT_EQ(SubmissionMessage(SignedName, SignedDemo),
            "coilrush-submission 1\nANNA  \nseed 1\ndate 1990-05-07\n");
  // Ed25519 signatures are deterministic: the same key and message give the same bytes.
  EXPECT_EQ(SignSubmission(key, SignedName, SignedDemo), OpensslSignature);
  EXPECT_EQ(CheckSubmissionSignature(Rfc8032Public, OpensslSignature, SignedName, SignedDemo),
            SignatureCheck::Valid);
  EXPECT_EQ(KeyFileText(key), KeyFile(Rfc8032Public, Rfc8032Seed));
}

TEST_F(PlayerKeys, ASignatureHoldsOnlyForItsKeyNameAndDemo) {
  std::string error;
  const std::optional<PlayerKey> other = NewPlayerKey(error);
  ASSERT_TRUE(other.has_value()) << error;
  EXPECT_NE(other->publicKey, Rfc8032Key().publicKey);
  const std::string otherKey = Base64Url(other->publicKey);
  // Well-formed base64url of 42 characters, so only the number of bytes is wrong.
  const std::string tooShort = Base64Url(std::vector<std::uint8_t>(31, 7));
  // All 0xff is no point of the curve; all zero a point of small order.
  const std::string notAPoint = Base64Url(std::vector<std::uint8_t>(32, 0xff));
  const std::string smallOrder = Base64Url(std::vector<std::uint8_t>(32, 0));
  std::string flipped = OpensslSignature;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  // Each row after the first spoils one input of the good one. A malformed signature counts as
  // DoesNotMatch, like a wrong one, while NotAKey is kept for a public key that cannot be used.
  // The cut to 84 characters leaves clean base64url of 63 bytes, so the length has to be checked
  // too.
  const struct {
    const char* what;
    std::string key, signature, name, demo;
    SignatureCheck expected;
  } cases[] = {
      {"as signed", Rfc8032Public, OpensslSignature, SignedName, SignedDemo, SignatureCheck::Valid},
      {"the name trimmed", Rfc8032Public, OpensslSignature, "ANNA", SignedDemo,
       SignatureCheck::DoesNotMatch},
      {"the demo changed", Rfc8032Public, OpensslSignature, SignedName, "seed 2\n",
       SignatureCheck::DoesNotMatch},
      {"another key", otherKey, OpensslSignature, SignedName, SignedDemo,
       SignatureCheck::DoesNotMatch},
      {"a byte of the signature changed", Rfc8032Public, flipped, SignedName, SignedDemo,
       SignatureCheck::DoesNotMatch},
      {"the signature cut short", Rfc8032Public, std::string(OpensslSignature).substr(0, 84),
       SignedName, SignedDemo, SignatureCheck::DoesNotMatch},
      {"the signature padded", Rfc8032Public, std::string(OpensslSignature) + "==", SignedName,
       SignedDemo, SignatureCheck::DoesNotMatch},
      {"no signature", Rfc8032Public, "", SignedName, SignedDemo, SignatureCheck::DoesNotMatch},
      {"a key of 31 bytes", tooShort, OpensslSignature, SignedName, SignedDemo,
       SignatureCheck::NotAKey},
      {"a key off the curve", notAPoint, OpensslSignature, SignedName, SignedDemo,
       SignatureCheck::NotAKey},
      {"a key of small order", smallOrder, OpensslSignature, SignedName, SignedDemo,
       SignatureCheck::NotAKey},
      {"a key padded", std::string(Rfc8032Public) + "=", OpensslSignature, SignedName, SignedDemo,
       SignatureCheck::NotAKey},
      {"a key in plain base64", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo", OpensslSignature,
       SignedName, SignedDemo, SignatureCheck::NotAKey},
      {"a key with a blank", std::string(" ") + Rfc8032Public, OpensslSignature, SignedName,
       SignedDemo, SignatureCheck::NotAKey},
      {"a very long key", std::string(100000, 'A'), OpensslSignature, SignedName, SignedDemo,
       SignatureCheck::NotAKey},
      {"no key", "", OpensslSignature, SignedName, SignedDemo, SignatureCheck::NotAKey},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckSubmissionSignature(c.key, c.signature, c.name, c.demo), c.expected) << c.what;
  }
  // The new key signs as well as the known one.
  const std::string signature = SignSubmission(*other, "BERT", "seed 9\n");
  EXPECT_EQ(CheckSubmissionSignature(otherKey, signature, "BERT", "seed 9\n"),
            SignatureCheck::Valid);
}

TEST_F(PlayerKeys, Base64UrlTakesOnlyTheCanonicalFormOfSomeBytes) {
  // Lengths of none to three bytes cover every remainder of the groups of three; one and two bytes
  // are where ordinary base64 would pad.
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0xfb},
        std::vector<std::uint8_t>{0xfb, 0xff}, std::vector<std::uint8_t>{0xfb, 0xff, 0x3e}}) {
    const std::string text = Base64Url(bytes);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
    EXPECT_EQ(FromBase64Url(text), bytes) << text;
  }
  // The bits 11111011 11111111 split into 111110, 111111 and 1111 with two zero bits added: 62, 63
  // and 60, written as -, _ and 8.
  EXPECT_EQ(Base64Url(std::vector<std::uint8_t>{0xfb, 0xff}), "-_8");
  // In turn: padding, the plain alphabet, six bits that make no byte, spare bits that are not zero
  // (AB and -_9), a blank inside and a line end after. Were -_9 taken, it would give the same
  // bytes as -_8, and one key would have two texts.
  for (const char* bad : {"-_8=", "+/8", "A", "AB", "-_9", "a b", "AAAA\n"}) {
    EXPECT_EQ(FromBase64Url(bad), std::nullopt) << bad;
  }
}

TEST_F(PlayerKeys, AKeyFileIsExactlyItsThreeLinesWithASeedThatGivesItsPublicKey) {
  std::string error;
  const std::optional<PlayerKey> other = NewPlayerKey(error);
  ASSERT_TRUE(other.has_value()) << error;
  const std::string good = KeyFile(Rfc8032Public, Rfc8032Seed);
  EXPECT_TRUE(ParseKeyFile(good, error).has_value()) << error;
  // Only the one line end may go; a further empty line is refused below as a line too many.
  EXPECT_TRUE(ParseKeyFile(good.substr(0, good.size() - 1), error).has_value())
      << "the last line end may be missing: " << error;
  // Each row names a piece of the message it must give, so a file refused for another reason fails
  // the test. The secret of another key is well formed by itself; only deriving the public key
  // from it shows the mismatch.
  const struct {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"empty", "", "does not begin with the line"},
      {"another header", "coilrush-key 2\npublic x\nsecret y\n", "does not begin with the line"},
      {"CR LF line ends",
       "coilrush-key 1\r\npublic " + std::string(Rfc8032Public) + "\r\nsecret " + Rfc8032Seed +
           "\r\n",
       "does not begin with the line"},
      {"a line more", good + "\n", "exactly three lines"},
      {"a line less", "coilrush-key 1\npublic " + std::string(Rfc8032Public) + "\n",
       "exactly three lines"},
      {"the lines swapped",
       "coilrush-key 1\nsecret " + std::string(Rfc8032Seed) + "\npublic " + Rfc8032Public + "\n",
       "line 2 must begin with \"public \""},
      {"a public key cut short", KeyFile(std::string(Rfc8032Public).substr(0, 40), Rfc8032Seed),
       "the public key is not 32 bytes"},
      {"a secret in plain base64",
       KeyFile(Rfc8032Public, "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A"),
       "the secret key is not 32 bytes"},
      {"a secret of another key", KeyFile(Rfc8032Public, Base64Url(other->seed)),
       "its secret key does not give its public key"},
      {"a NUL in it", KeyFile(std::string(1, '\0') + Rfc8032Public, Rfc8032Seed),
       "the public key is not"},
  };
  for (const auto& c : cases) {
    // Without this, the message of the row before could satisfy the search below.
    error.clear();
    EXPECT_EQ(ParseKeyFile(c.text, error), std::nullopt) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

// Not of the PlayerKeys fixture, whose SetUp would skip it in the very build it is for.
TEST(PlayerKeysOff, ABuildWithoutKeysSaysSoWheneverOneIsAskedFor) {
  if (PlayerKeysBuiltIn()) GTEST_SKIP() << "this build has players' keys";
  std::string error;
  EXPECT_EQ(NewPlayerKey(error), std::nullopt);
  EXPECT_EQ(error, NoPlayerKeysMessage);
}

}  // namespace
