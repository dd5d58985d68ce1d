// Replay links: base64url, the zlib stream the browser's CompressionStream("deflate")
// makes, the round trip, and the refusal of damaged, truncated and oversized links; the
// demo argument read from a file or a link.
#include "host/replay/replay_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

std::string Fixture(const std::string& name) {
  return ReadFileBytes(std::string(COILRUSH_FIXTURES) + "/" + name);
}

std::string LinkData(const std::string& link) {
  return link.substr(link.find("#demo=") + 6);
}

TEST(ReplayLink, Base64UrlFollowsRfc4648WithoutPadding) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{'f'}, "Zg"},
      {{'f', 'o'}, "Zm8"},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
      {{0xfb, 0xff}, "-_8"},  // the two characters base64url has in place of + and /
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64UrlEncode(c.bytes), c.text);
    std::vector<std::uint8_t> back;
    std::string error;
    ASSERT_TRUE(Base64UrlDecode(c.text, back, error)) << c.text << ": " << error;
    EXPECT_EQ(back, c.bytes) << c.text;
  }
  std::vector<std::uint8_t> padded;
  std::string error;
  ASSERT_TRUE(Base64UrlDecode("Zm8=", padded, error));  // padding a tool may have added
  EXPECT_EQ(padded, (std::vector<std::uint8_t>{'f', 'o'}));
}

TEST(ReplayLink, TheLinkCarriesTheDemoAsAZlibStreamAndComesBackWhole) {
  const std::string demo = Fixture("demos/bot_level2_from_full_table.txt");
  std::string link, error;
  ASSERT_TRUE(MakeReplayLink(demo, "https://example.org/coilrush/", link, error)) << error;
  ASSERT_TRUE(link.starts_with("https://example.org/coilrush/#demo=")) << link.substr(0, 60);
  const std::string data = LinkData(link);
  EXPECT_EQ(
      data.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  // RFC 1950, as DecompressionStream("deflate") reads it: zlib's own inflate takes it.
  std::vector<std::uint8_t> packed;
  ASSERT_TRUE(Base64UrlDecode(data, packed, error));
  ASSERT_GE(packed.size(), 6u);
  EXPECT_EQ(packed[0], 0x78);
  std::string unpacked(demo.size(), '\0');
  uLongf size = static_cast<uLongf>(unpacked.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &size, packed.data(),
                       static_cast<uLong>(packed.size())),
            Z_OK);
  EXPECT_EQ(unpacked, demo);
  EXPECT_LT(data.size(), demo.size() / 3);

  // Back from the link itself, its bare fragment, or the fragment's field alone, also
  // among other fields of the fragment.
  for (const std::string& form :
       {link, "#demo=" + data, "demo=" + data, "index.html#from=me&demo=" + data + "&x=1"}) {
    std::string text;
    ASSERT_TRUE(DecodeReplayLink(form, text, error)) << form.substr(0, 40) << ": " << error;
    EXPECT_EQ(text, demo);
  }
}

TEST(ReplayLink, ALinkTheBrowserMadeIsRead) {
  std::string text, error;
  ASSERT_TRUE(DecodeReplayLink(Fixture("links/window_complete.link"), text, error)) << error;
  EXPECT_EQ(text, Fixture("demos/window_complete.txt"));
}

TEST(ReplayLink, DamagedTruncatedAndOversizedLinksAreRefusedWithTheirReason) {
  std::string link, error;
  ASSERT_TRUE(MakeReplayLink(Fixture("demos/window_complete.txt"), DefaultLinkBase, link, error));
  const std::string data = LinkData(link);
  std::string flipped = data;
  flipped[data.size() / 2] = flipped[data.size() / 2] == 'A' ? 'B' : 'A';
  // 17 MB of blanks pack into a short link, and unpack beyond the limit.
  std::string blanks(MaxLinkDemoBytes + 1024 * 1024, ' ');
  std::string bomb;
  ASSERT_TRUE(MakeReplayLink(blanks, "", bomb, error));
  // Cut to a length that no base64url text has (4n + 1 characters).
  const std::string cut = data.substr(0, data.size() - 40 - (data.size() - 40 + 3) % 4);
  ASSERT_EQ(cut.size() % 4, 1u);
  struct Case {
    std::string link;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"index.html", "it carries no replay (nothing follows #demo=)"},
      {"index.html#demo=", "it carries no replay"},
      {"#demo=" + data.substr(0, data.size() - 40),
       "it is cut short (the end of the replay is missing)"},
      {"#demo=" + cut, "it is damaged or cut short (its last characters are missing)"},
      {"#demo=" + flipped, "it is damaged (its data does not unpack)"},
      {"#demo=" + data + "AAAA", "it is damaged (more data follows the end of the replay)"},
      {"#demo=" + data.substr(0, 10) + "+" + data.substr(11),
       "it is damaged (character 11 cannot be part of a link)"},
      {"#demo=" + std::string(MaxLinkDataChars + 4, 'A'),
       "it is too large (2049 KB; a link carries at most 2048 KB)"},
      {bomb, "it unpacks to more than 16 MB, more than a replay may hold"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_FALSE(DecodeReplayLink(c.link, text, error)) << c.reason;
    EXPECT_TRUE(error.starts_with("the replay link cannot be played: ")) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.reason << " / " << error;
  }
  // A demo too large for any link is refused when the link is made.
  std::string random;
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < MaxLinkDataChars; ++i) {
    state = state * 1664525u + 1013904223u;
    random += static_cast<char>(state >> 24);
  }
  EXPECT_FALSE(MakeReplayLink(random, DefaultLinkBase, link, error));
  EXPECT_NE(error.find("more than the 2048 KB a link may carry"), std::string::npos) << error;
}

TEST(ReplayLink, TheDemoArgumentIsALinkOrARegularFile) {
  const std::string dir = MakeTempDir();
  const std::string demo = "seed 1\nwait 5\nkey Up\n";
  WriteFileBytes(dir + "/demo.txt", demo);
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  WriteFileBytes(dir + "/big.txt", std::string(MaxLinkDemoBytes + 1, '#'));
  std::string link, text, error;
  ASSERT_TRUE(MakeReplayLink(demo, DefaultLinkBase, link, error));
  EXPECT_TRUE(link.starts_with("index.html#demo="));

  EXPECT_TRUE(ReadDemoArgument(dir + "/demo.txt", text, error)) << error;
  EXPECT_EQ(text, demo);
  EXPECT_TRUE(ReadDemoArgument(link, text, error)) << error;
  EXPECT_EQ(text, demo);
  struct Case {
    std::string argument;
    std::string message;
  };
  const std::vector<Case> refused = {
      {dir + "/missing.txt", "cannot read the demo " + dir + "/missing.txt: No such file"},
      {dir, "cannot read the demo " + dir + ": Is a directory"},
      {dir + "/pipe", "not a regular file"},  // and no wait for a writer
      {dir + "/big.txt", "larger than 16 MB"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(ReadDemoArgument(c.argument, text, error)) << c.argument;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  EXPECT_FALSE(IsReplayLink(dir + "/demo.txt"));
  EXPECT_TRUE(IsReplayLink("https://example.org/#demo=eJw"));
  // Other fields of the fragment before the demo: a link all the same, read whole.
  const std::string data = link.substr(link.find("#demo=") + 6);
  EXPECT_TRUE(ReadDemoArgument("index.html#seed=1&demo=" + data + "&date=1990-5-7", text, error))
      << error;
  EXPECT_EQ(text, demo);
}

// The one rule of what carries a demo, the page's too: the fragment's fields joined by
// '&', the last that begins with demo=.
TEST(ReplayLink, TheDemoIsTheLastDemoFieldOfTheFragmentWhereverItStands) {
  struct Case {
    std::string argument;
    std::optional<std::string> data;  // nothing: a file name
  };
  const std::vector<Case> cases = {
      {"index.html#demo=AB", "AB"},
      {"index.html#seed=1&demo=AB", "AB"},
      {"#seed=1&demo=AB&date=1990-5-7", "AB"},
      {"https://example.org/coilrush/?lang=en#x=1&&demo=AB", "AB"},
      {"#demo=AB&demo=CD", "CD"},
      {"demo=AB", "AB"},
      {"demo=AB&seed=1", "AB"},
      {"index.html#demo=", ""},  // a link that carries no demo
      {"index.html#seed=1&demo=", ""},
      {"index.html#seed=1", std::nullopt},
      {"index.html#seed=1&xdemo=AB", std::nullopt},
      {"seed=1&demo=AB", std::nullopt},  // no fragment: a file of that name
      {"replays/demo=old.txt", std::nullopt},
      {"demo.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> data = ReplayLinkData(c.argument);
    EXPECT_EQ(data.has_value(), c.data.has_value()) << c.argument;
    EXPECT_EQ(IsReplayLink(c.argument), c.data.has_value()) << c.argument;
    if (data && c.data) {
      EXPECT_EQ(*data, *c.data) << c.argument;
    }
  }
  std::string text, error;
  EXPECT_FALSE(DecodeReplayLink("index.html#seed=1&demo=", text, error));
  EXPECT_EQ(error,
            "the replay link cannot be played: it carries no replay (nothing follows #demo=)");
}

}  // namespace
