// Sending a demo to a real server with the game's client (what coilrush --submit does):
// stored, stored before, refused with the server's reason and the differences, limited,
// no server at all; and what is printed of an answer, control characters made harmless.
#include "host/world/world_submit.h"

#include <gtest/gtest.h>

#include <string>

#include "server/server_harness.h"
#include "support/test_support.h"

namespace server_testing {
namespace {

TEST(WorldSubmit, StoredStoredBeforeRefusedLimitedAndUnreachable) {
  const std::string scratch = testing_support::MakeTempDir();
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
  ASSERT_FALSE(stored.games.empty());
  EXPECT_EQ(stored.games[0].dailyRank, 1);
  const std::string report = SubmitReport(stored, url);
  EXPECT_TRUE(
      report.starts_with("Verified and stored as session " + stored.id + " under the name ANNA.\n"))
      << report;
  EXPECT_NE(report.find("; rank 1 of the daily game of 2026-12-31"), std::string::npos) << report;
  EXPECT_NE(report.find("Watch it: " + url + "watch/" + stored.id + "\n"), std::string::npos)
      << report;

  const SubmitResult before = SubmitDemo(url + "//", "BERT", demo);
  EXPECT_EQ(before.outcome, SubmitResult::Outcome::StoredBefore) << before.message;
  EXPECT_EQ(before.id, stored.id);
  EXPECT_TRUE(SubmitReport(before, url).starts_with("This demo was stored before, as session "));

  std::string raised = demo;
  const std::size_t at = raised.find(" points=", raised.find("# result game=1 ")) + 8;
  const std::size_t end = raised.find(' ', at);
  const int points = std::stoi(raised.substr(at, end - at));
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

  EXPECT_EQ(SubmitDemo(url, "NAME THAT IS FAR TOO LONG", demo).message,
            "name: at most 20 characters, not 25");
  const SubmitResult limited = SubmitDemo(url, "ANNA", demo);
  EXPECT_EQ(limited.status, 429);
  EXPECT_FALSE(limited.retryAfter.empty());
  EXPECT_NE(SubmitReport(limited, url).find("  Try again in " + limited.retryAfter + " s.\n"),
            std::string::npos);

  server.Stop(SIGKILL);
  const SubmitResult nobody = SubmitDemo(url, "ANNA", demo);
  EXPECT_EQ(nobody.outcome, SubmitResult::Outcome::NotSent);
  EXPECT_EQ(nobody.status, 0);
  EXPECT_TRUE(SubmitReport(nobody, url)
                  .starts_with("coilrush: the demo could not be sent to " + url + ": "))
      << SubmitReport(nobody, url);
}

TEST(WorldSubmit, NothingAServerSaysCanReachTheTerminalAsAControlSequence) {
  SubmitResult result;
  result.outcome = SubmitResult::Outcome::Refused;
  result.status = 400;
  result.message = "bad\x1b]0;owned\x07 \xc3\xa9";
  result.differences = {"line\nbreak"};
  const std::string report = SubmitReport(result, "http://127.0.0.1:1/");
  EXPECT_EQ(report,
            "coilrush: the server refused the demo (400): bad?]0;owned? ??\n  line?break\n");
}

}  // namespace
}  // namespace server_testing
