// Sending a demo to a real server with the game's client (what coilrush --submit does):
// stored, stored before, refused with the server's reason and the differences, limited,
// no server at all; what is printed of an answer, control characters made harmless; and
// the program itself signing with the player's key, made the first time.
#include "host/world/world_submit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "server/server_harness.h"
#include "support/test_support.h"

namespace server_testing {
namespace {

// The order of the sends matters: all but the last share one allowance of the server's limiter,
// and a further send among them would move the point where 429 begins.
TEST(WorldSubmit, StoredStoredBeforeRefusedLimitedAndUnreachable) {
  const std::string scratch = testing_support::MakeTempDir();
  // The pretended day matches the daily game in the demo below. A burst of 4 with a refill of one
  // a minute lets the first four sends through and limits the fifth.
  ServerProcess server(
      BackEnds().front(), scratch,
      {"--pretend-today", "2026-12-31", "--submissions-per-minute", "1", "--burst", "4"});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  const std::string demo = BotDemo("daily:2026-12-31", 20, 1);

  const SubmitResult stored = SubmitDemo(url, "ANNA", demo);
  ASSERT_EQ(stored.outcome, SubmitResult::Outcome::Stored) << stored.message;
  EXPECT_EQ(stored.status, 201);
  EXPECT_EQ(stored.name, "ANNA");
  EXPECT_EQ(stored.daily, "2026-12-31");
  // An assert, not an expect, because the next line indexes the first game.
  ASSERT_FALSE(stored.games.empty());
  EXPECT_EQ(stored.games[0].dailyRank, 1);
  const std::string report = SubmitReport(stored, url);
  EXPECT_TRUE(
      report.starts_with("Verified and stored as session " + stored.id + " under the name ANNA.\n"))
      << report;
  EXPECT_NE(report.find("; rank 1 of the daily game of 2026-12-31"), std::string::npos) << report;
  EXPECT_NE(report.find("Watch it: " + url + "watch/" + stored.id + "\n"), std::string::npos)
      << report;

  // The address now ends in three slashes and the name is another one, yet the answer carries the
  // first session's id: the demo decides whether it was stored before, not who sends it.
  const SubmitResult before = SubmitDemo(url + "//", "BERT", demo);
  EXPECT_EQ(before.outcome, SubmitResult::Outcome::StoredBefore) << before.message;
  EXPECT_EQ(before.id, stored.id);
  EXPECT_TRUE(SubmitReport(before, url).starts_with("This demo was stored before, as session "));

  std::string raised = demo;
  // The search starts at game 1's result note, and 8 is the length of " points=", so `at` is the
  // first digit and `end` the space after the number.
  const std::size_t at = raised.find(" points=", raised.find("# result game=1 ")) + 8;
  const std::size_t end = raised.find(' ', at);
  const int points = std::stoi(raised.substr(at, end - at));
  // Only the note changes, not the recorded play: a note of 120 would become 9120 while the replay
  // still gives 120. That is why exactly one difference is expected.
  raised.replace(at, end - at, std::to_string(points + 9000));
  const SubmitResult forged = SubmitDemo(url, "ANNA", raised);
  EXPECT_EQ(forged.outcome, SubmitResult::Outcome::Refused);
  EXPECT_EQ(forged.status, 422);
  EXPECT_EQ(forged.message, "the demo's notes disagree with its replay");
  ASSERT_EQ(forged.differences.size(), 1u);
  EXPECT_TRUE(forged.differences[0].starts_with("game 1: points " + std::to_string(points + 9000) +
                                                " in the demo, " + std::to_string(points) +
                                                " in the replay"))
      << forged.differences[0];
  const std::string refusal = SubmitReport(forged, url);
  EXPECT_TRUE(
      refusal.starts_with("coilrush: the server refused the demo (422): the demo's notes "
                          "disagree with its replay\n  game 1: points "))
      << refusal;

  // The name has 25 characters with its spaces. This refused send is the fourth and uses up the
  // burst.
  EXPECT_EQ(SubmitDemo(url, "NAME THAT IS FAR TOO LONG", demo).message,
            "name: at most 20 characters, not 25");
  // The fifth send: even a demo already stored under this name is now turned away, with the time
  // to wait passed on into the report.
  const SubmitResult limited = SubmitDemo(url, "ANNA", demo);
  EXPECT_EQ(limited.status, 429);
  EXPECT_FALSE(limited.retryAfter.empty());
  EXPECT_NE(SubmitReport(limited, url).find("  Try again in " + limited.retryAfter + " s.\n"),
            std::string::npos);

  // The URL stays the same but nothing answers there any more. Without an HTTP answer the status
  // is 0 and the outcome is NotSent rather than Refused.
  server.Stop(SIGKILL);
  const SubmitResult nobody = SubmitDemo(url, "ANNA", demo);
  EXPECT_EQ(nobody.outcome, SubmitResult::Outcome::NotSent);
  EXPECT_EQ(nobody.status, 0);
  EXPECT_TRUE(SubmitReport(nobody, url)
                  .starts_with("coilrush: the demo could not be sent to " + url + ": "))
      << SubmitReport(nobody, url);
}

// One player's machine: the program run with a data folder of its own.
struct Machine {
  // Each Machine gets a fresh folder, so no two of them share a key.
  std::string root = testing_support::MakeTempDir();
  std::string KeyPath() const { return root + "/data/coilrush/key"; }
  testing_support::RunResult Run(const std::vector<std::string>& args) const {
    // Moving XDG_DATA_HOME under `root` makes the program keep its key at KeyPath() instead of
    // among the data of whoever runs the tests.
    return testing_support::RunCoilrush(args, root, {"XDG_DATA_HOME=" + root + "/data"});
  }
  testing_support::RunResult Submit(const std::string& demo, const std::string& name,
                                    const std::string& url) const {
    // Overwritten by each call. The program is given the bare name demo.txt, which is looked up in
    // `root`, as anna.key is further down.
    testing_support::WriteFileBytes(root + "/demo.txt", demo);
    return Run({"--submit", "demo.txt", "--name", name, "--server", url});
  }
};

TEST(WorldSubmit, TheProgramSignsWithThePlayersKeyAndANameStaysWithItsKey) {
  if (!PlayerKeysBuiltIn()) GTEST_SKIP() << NoPlayerKeysMessage;
  const std::string scratch = testing_support::MakeTempDir();
  // Limits far above the handful of sends here, so that a 429 cannot stand in for the answers
  // under test.
  ServerProcess server(BackEnds().front(), scratch,
                       {"--submissions-per-minute", "1000", "--burst", "1000"});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  const Machine anna, other, broken;

  const testing_support::RunResult first = anna.Submit(BotDemo("11", 15, 1), "ANNA", url);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  std::string error;
  // The key is read back from the file, so the fingerprint expected below comes from what was kept
  // on disk and not from the program's own output.
  const std::optional<PlayerKey> key =
      ParseKeyFile(testing_support::ReadFileBytes(anna.KeyPath()), error);
  ASSERT_TRUE(key.has_value()) << error;
  const std::string fingerprint = KeyFingerprint(key->publicKey);
  // The whole of stderr is compared, so a further warning would fail the test; the report of the
  // stored demo goes to stdout.
  EXPECT_EQ(first.err, "coilrush: made the player's key " + fingerprint + ", kept in " +
                           anna.KeyPath() +
                           ": it holds the names you send with it (coilrush --export-key FILE "
                           "takes it to another machine)\n");
  EXPECT_NE(first.out.find("under the name ANNA (key " + fingerprint + ").\n"), std::string::npos)
      << first.out;
  struct stat info {};
  ASSERT_EQ(::stat(anna.KeyPath().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. What remains must be exactly 0600: the secret
  // is readable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The same key the next time, said no more.
  const testing_support::RunResult second = anna.Submit(BotDemo("12", 15, 1), "ANNA", url);
  // Empty stderr shows that the key was found and not made again, as making one is announced
  // there.
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.err, "");

  // Another machine's own key may not use the name.
  const std::string theirs = BotDemo("13", 15, 1);
  const testing_support::RunResult refused = other.Submit(theirs, "ANNA", url);
  EXPECT_EQ(refused.exitCode, 4) << refused.err;
  EXPECT_NE(refused.err.find("coilrush: the server refused the demo (409): the name ANNA belongs "
                             "to another player's key\n"),
            std::string::npos)
      << refused.err;
  // With Anna's key taken along, it may.
  ASSERT_EQ(anna.Run({"--export-key", "anna.key"}).exitCode, 0);
  testing_support::WriteFileBytes(other.root + "/anna.key",
                                  testing_support::ReadFileBytes(anna.root + "/anna.key"));
  const testing_support::RunResult imported = other.Run({"--import-key", "anna.key"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  const testing_support::RunResult taken = other.Submit(theirs, "ANNA", url);
  EXPECT_EQ(taken.exitCode, 0) << taken.err;
  // Anna's fingerprint in the answer shows that the imported key signed this demo.
  EXPECT_NE(taken.out.find("(key " + fingerprint + ")"), std::string::npos) << taken.out;

  // A damaged key is never replaced by a new one, and nothing is sent unsigned instead.
  ASSERT_EQ(::mkdir((broken.root + "/data").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((broken.root + "/data/coilrush").c_str(), 0700), 0);
  // Only the first of the three lines a key file must have, so it is recognised but cannot be
  // parsed.
  testing_support::WriteFileBytes(broken.KeyPath(), "coilrush-key 1\n");
  const std::string unsent = BotDemo("14", 15, 1);
  const testing_support::RunResult damaged = broken.Submit(unsent, "BROKEN", url);
  // Exit code 3 is the program stopping over its own key; the server's refusal above gave 4.
  EXPECT_EQ(damaged.exitCode, 3);
  EXPECT_EQ(damaged.err, "coilrush: the player's key: " + broken.KeyPath() +
                             " is not a player's key file: it must have exactly three lines: "
                             "coilrush-key 1, public ..., secret ...\n");
  EXPECT_EQ(testing_support::ReadFileBytes(broken.KeyPath()), "coilrush-key 1\n");
  // Asks the server itself: had the demo gone out unsigned and been stored, the name would be on
  // this board.
  EXPECT_EQ(Get(server.Port(), "/api/v1/boards/all").body.find("BROKEN"), std::string::npos);
}

// The result is filled in by hand and no server runs, so SubmitReport alone is under test.
TEST(WorldSubmit, NothingAServerSaysCanReachTheTerminalAsAControlSequence) {
  SubmitResult result;
  result.outcome = SubmitResult::Outcome::Refused;
  result.status = 400;
  result.message = "bad\x1b]0;owned\x07 \xc3\xa9";
  // A newline inside a difference is replaced as well; otherwise the server's text could start a
  // line of its own in the report.
  result.differences = {"line\nbreak"};
  const std::string report = SubmitReport(result, "http://127.0.0.1:1/");
  EXPECT_EQ(report,
            "coilrush: the server refused the demo (400): bad?]0;owned? ??\n  line?break\n");
}

}  // namespace
}  // namespace server_testing
