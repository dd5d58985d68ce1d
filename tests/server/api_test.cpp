// The world Hall of Fame's API against a real coilrush-server on a free loopback port, on
// each back end of its store: submissions of every kind (valid sessions, a daily one, each
// refusal with its status and message, tampered demos, names at and past their limits,
// hostile names), duplicates, the boards and their caching, stored demos and their Watch
// links, and many submissions at once with nothing lost.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/replay/daily_game.h"
#include "host/replay/script.h"
#include "server/server_harness.h"
#include "support/test_support.h"

namespace server_testing {
namespace {

using nlohmann::json;

// The day the servers of these tests take for today, and the demos they are sent.
constexpr const char* Today = "2026-12-31";
constexpr const char* Yesterday = "2026-12-30";
constexpr const char* TwoDaysAgo = "2026-12-29";
constexpr const char* InTwoDays = "2027-01-02";

struct Demos {
  std::string plain;      // a session of several games, some with points
  std::string other;      // another one
  std::string daily;      // the daily game of Today
  std::string yesterday;  // the daily game of Yesterday, sent a day after it ended
  std::string tooLate;    // the daily game of TwoDaysAgo
  std::string notYet;     // the daily game of InTwoDays
  std::string big;        // a long session, for the limits
};

const Demos& TheDemos() {
  static const Demos demos = [] {
    Demos d;
    d.plain = BotDemo("2", 15, 2);
    d.other = BotDemo("3", 15, 2);
    d.daily = BotDemo(std::string("daily:") + Today, 20, 1);
    d.yesterday = BotDemo(std::string("daily:") + Yesterday, 20, 1);
    d.tooLate = BotDemo(std::string("daily:") + TwoDaysAgo, 20, 1);
    d.notYet = BotDemo(std::string("daily:") + InTwoDays, 20, 1);
    d.big = BotDemo("5", 20, 6);
    return d;
  }();
  return demos;
}

// The same session, sent as another demo (a comment makes it another text).
std::string Copy(const std::string& demo, int n) {
  return demo + "# copy " + std::to_string(n) + "\n";
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// One direction key moved 300 ms later: the replay is another game than the notes say.
std::string KeyMoved(const std::string& demo) {
  std::string moved = demo;
  const std::size_t key = moved.find("\nkey Left\n", moved.size() / 3);
  const std::size_t wait = moved.rfind("\nwait ", key);
  const std::size_t end = moved.find('\n', wait + 1);
  const int ms = std::stoi(moved.substr(wait + 6, end - wait - 6));
  moved.replace(wait + 6, end - wait - 6, std::to_string(ms + 300));
  return moved;
}

// A game's points raised by 1000 in its note.
std::string ScoreRaised(const std::string& demo) {
  const std::size_t note = demo.find("# result game=1 ");
  const std::size_t at = demo.find(" points=", note) + 8;
  const std::size_t end = demo.find(' ', at);
  const int points = std::stoi(demo.substr(at, end - at));
  std::string raised = demo;
  raised.replace(at, end - at, std::to_string(points + 1000));
  return raised;
}

json Json(const Response& response) {
  return json::parse(response.body, nullptr, false);
}

// What an error answer says: its error and the differences it lists.
std::string Said(const Response& response) {
  const json body = Json(response);
  std::string said =
      body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
  if (body.is_object() && body.contains("differences")) {
    for (const json& difference : body["differences"]) said += " " + difference.get<std::string>();
  }
  return said;
}

std::string ErrorOf(const Response& response) {
  const json body = Json(response);
  return body.is_object() && body.contains("error") && body["error"].is_string()
             ? body["error"].get<std::string>()
             : "(no error in " + response.body + ")";
}

// What the servers of these tests run with besides their store.
std::vector<std::string> TestOptions(std::vector<std::string> more = {}) {
  std::vector<std::string> options = {"--pretend-today", Today,     "--submissions-per-minute",
                                      "100000",          "--burst", "100000"};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

class Api : public testing::TestWithParam<BackEnd> {
 protected:
  void SetUp() override {
    if (const std::string why = GetParam().missing(); !why.empty()) GTEST_SKIP() << why;
  }
  std::string scratch_ = testing_support::MakeTempDir();
};

struct Case {
  std::string what;
  std::string body;  // the request's body as sent
  int status;
  std::string message;  // a part of the error, or of the answer
};

std::string Body(const std::string& name, const std::string& demo) {
  return json{{"name", name}, {"demo", demo}}.dump();
}

TEST_P(Api, EverySubmissionGetsItsStatusAndMessage) {
  const Demos& d = TheDemos();
  const std::string dailyOtherSeed = Replace(d.daily, std::string("# daily day=") + Today,
                                             std::string("# daily day=") + Yesterday);
  const std::vector<Case> cases = {
      // Valid sessions: stored, 201.
      {"a session", Body("ANNA", d.plain), 201, "\"name\":\"ANNA\""},
      {"a daily session of today", Body("DORA", d.daily), 201,
       std::string("\"daily\":\"") + Today + "\""},
      {"a daily session of yesterday, a day after it ended", Body("EMIL", d.yesterday), 201,
       std::string("\"daily\":\"") + Yesterday + "\""},
      {"a replay link", Body("BERT", ReplayLinkOf(d.other)), 201, "\"name\":\"BERT\""},
      {"a link's fragment alone", Body("CARL", ReplayLinkOf(Copy(d.other, 1)).substr(25)), 201,
       "\"name\":\"CARL\""},
      {"a name of 20 characters", Body("ABCDEFGHIJKLMNOPQRST", Copy(d.plain, 1)), 201,
       "\"name\":\"ABCDEFGHIJKLMNOPQRST\""},
      {"blanks after a name are the game's padding", Body("FRIDA               ", Copy(d.plain, 2)),
       201, "\"name\":\"FRIDA\""},
      {"an SQL fragment as a name", Body("x'); DROP TABLE s;--", Copy(d.plain, 3)), 201,
       "\"name\":\"x'); DROP TABLE s;--\""},
      {"HTML as a name", Body("<script>alert(1)", Copy(d.plain, 4)), 201,
       "\"name\":\"<script>alert(1)\""},
      {"an attribute breaker as a name", Body("\"><img src=x>", Copy(d.plain, 5)), 201,
       "\"name\":\"\\\"><img src=x>\""},
      // Names past the rule.
      {"a name of 21 characters", Body("ABCDEFGHIJKLMNOPQRSTU", Copy(d.plain, 6)), 400,
       "name: at most 20 characters, not 21"},
      {"a very long name", Body(std::string(5000, 'A'), Copy(d.plain, 7)), 400,
       "name: at most 20 characters"},
      {"an empty name", Body("", Copy(d.plain, 8)), 400, "name: give a name"},
      {"a name of blanks", Body("    ", Copy(d.plain, 9)), 400, "name: give a name"},
      {"a control character", Body("ANNA\n", Copy(d.plain, 10)), 400, "printable ASCII"},
      {"a NUL", Body(std::string("AN\0NA", 5), Copy(d.plain, 11)), 400, "printable ASCII"},
      {"an accented letter", Body("Zo\xc3\xab", Copy(d.plain, 12)), 400, "printable ASCII"},
      // Bodies that are no submission.
      {"not JSON", "name=ANNA", 400, "the body must be a JSON object"},
      {"a JSON array", "[\"ANNA\"]", 400, "the body must be a JSON object"},
      {"deep JSON", std::string(100000, '[') + std::string(100000, ']'), 400,
       "the body must be a JSON object"},
      {"no name", json{{"demo", d.plain}}.dump(), 400, "name: give the name"},
      {"a number as the name", json{{"name", 7}, {"demo", d.plain}}.dump(), 400,
       "name: give the name"},
      {"no demo", json{{"name", "ANNA"}}.dump(), 400, "demo: give the demo"},
      // Malformed demos: the demo:LINE: message.
      {"an unknown key", Body("ANNA", "seed 1\ndate 1990-05-07\nkey Nothing\n"), 400,
       "demo:3: unknown key name \"Nothing\""},
      {"a malformed note", Body("ANNA", "seed 1\ndate 1990-05-07\n# result game=1 points=1\n"), 400,
       "demo:3: result note: no level="},
      {"no seed or date", Body("ANNA", "wait 5\n"), 400,
       "demo:1: a demo to verify needs its seed and date lines"},
      {"a damaged link", Body("ANNA", "https://example.org/#demo=AAAA"), 400,
       "the replay link cannot be played"},
      // Replays that do not hold up.
      {"a key moved", Body("ANNA", KeyMoved(d.plain)), 422,
       "the demo's notes disagree with its replay"},
      {"a score raised in a note", Body("ANNA", ScoreRaised(d.plain)), 422, "game 1: points "},
      {"no game", Body("ANNA", "seed 1\ndate 1990-05-07\nwait 50\n"), 422, "holds no game"},
      {"a daily session with another day's seed", Body("ANNA", dailyOtherSeed), 422,
       std::string("the daily game of ") + Yesterday + ", but its seed and date are not"},
      {"a daily session sent too late", Body("ANNA", d.tooLate), 422,
       std::string("the daily game of ") + TwoDaysAgo + " is closed"},
      {"a daily session before its day", Body("ANNA", d.notYet), 422,
       std::string("the daily game of ") + InTwoDays + " has not begun"},
      // Too large: the body, and a link that unpacks past the demo limit.
      {"a body past the limit", Body("ANNA", d.big + std::string(300000, '#')), 413,
       "the request's body is larger than the 262144 bytes"},
      {"a link past the demo limit",
       Body("ANNA", ReplayLinkOf(Copy(d.big, 1) + "#" + std::string(140000, ' ') + "\n")), 413,
       "more than the 131072 this server takes"},
  };
  ServerProcess server(GetParam(), scratch_,
                       TestOptions({"--max-body", "262144", "--max-demo", "131072"}));
  for (const Case& c : cases) {
    Request request;
    request.method = "POST";
    request.target = "/api/v1/submissions";
    request.headers["Content-Type"] = "application/json";
    request.body = c.body;
    const Response response = Send(server.Port(), request);
    EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
    if (c.status >= 400) {
      EXPECT_NE(Said(response).find(c.message), std::string::npos)
          << c.what << ": " << response.body;
      EXPECT_EQ(response.Header("content-type"), "application/json") << c.what;
    } else {
      EXPECT_NE(response.body.find(c.message), std::string::npos)
          << c.what << ": " << response.body;
    }
  }
  // The refused ones left nothing behind: every stored session is a 201 above.
  const json board = Json(Get(server.Port(), "/api/v1/boards/all?limit=1000"));
  std::vector<std::string> names;
  for (const json& row : board["rows"]) names.push_back(row["name"]);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"\"><img src=x>", "<script>alert(1)",
                                             "ABCDEFGHIJKLMNOPQRST", "ANNA", "BERT", "CARL", "DORA",
                                             "EMIL", "FRIDA", "x'); DROP TABLE s;--"}))
      << board.dump();
}

TEST_P(Api, ASubmissionIsAnsweredWithWhatTheReplayShowedAndItsRanks) {
  const Demos& d = TheDemos();
  ServerProcess server(GetParam(), scratch_, TestOptions());
  const Response stored = Submit(server.Port(), "ANNA", d.plain);
  ASSERT_EQ(stored.status, 201) << stored.body;
  const json session = Json(stored);
  EXPECT_EQ(session["id"].get<std::string>().size(), 24u);
  EXPECT_EQ(session["date"], "1990-05-07");
  EXPECT_TRUE(session["daily"].is_null());
  EXPECT_EQ(session["replay"], "/replays/" + session["id"].get<std::string>());
  // Each game as --verify replays it.
  const std::string dir = testing_support::MakeTempDir();
  testing_support::WriteFileBytes(dir + "/demo.txt", d.plain);
  const testing_support::RunResult verify =
      testing_support::RunCoilrush({"--verify", "demo.txt"}, dir);
  ASSERT_EQ(verify.exitCode, 0) << verify.err;
  std::string lines;
  for (const json& game : session["games"]) {
    lines += "result game=" + std::to_string(game["game"].get<int>()) +
             " points=" + std::to_string(game["points"].get<int>()) +
             " level=" + std::to_string(game["level"].get<int>()) +
             " rats=" + std::to_string(game["rats"].get<int>()) +
             " length=" + std::to_string(game["length"].get<int>()) +
             " end=" + game["end"].get<std::string>() +
             " hof=" + (game["hof"].get<bool>() ? "yes" : "no") +
             " picture=" + game["picture"].get<std::string>() + "\n";
  }
  EXPECT_EQ(verify.out.substr(0, verify.out.find("end games=")), lines);
  // Ranks: the best game first; games without points have none.
  std::vector<std::pair<int, int>> ranked;  // points, rank
  for (const json& game : session["games"]) {
    if (game["points"] == 0) {
      EXPECT_TRUE(game["rank"]["all"].is_null());
    } else {
      ranked.emplace_back(game["points"], game["rank"]["all"]);
    }
    EXPECT_FALSE(game["rank"].contains("daily"));
  }
  ASSERT_GE(ranked.size(), 2u);
  std::sort(ranked.rbegin(), ranked.rend());
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    EXPECT_EQ(ranked[i].second, static_cast<int>(i) + 1);
  }

  // A daily session: its first game also ranks on its day's board.
  const json daily = Json(Submit(server.Port(), "DORA", d.daily));
  EXPECT_EQ(daily["daily"], Today);
  ASSERT_GT(daily["games"][0]["points"], 0);
  EXPECT_EQ(daily["games"][0]["rank"]["daily"], 1);
  if (daily["games"].size() > 1) {
    EXPECT_FALSE(daily["games"][1]["rank"].contains("daily"));
  }
  const json day = Json(Get(server.Port(), std::string("/api/v1/boards/daily/") + Today));
  ASSERT_EQ(day["rows"].size(), 1u) << day.dump();
  EXPECT_EQ(day["rows"][0]["name"], "DORA");
  EXPECT_EQ(day["rows"][0]["points"], daily["games"][0]["points"]);
  EXPECT_EQ(day["rows"][0]["session"], daily["id"]);
  EXPECT_EQ(day["rows"][0]["game"], 1);
}

TEST_P(Api, TheSameDemoIsOneSubmissionWhicheverWayAndNameItComes) {
  const Demos& d = TheDemos();
  ServerProcess server(GetParam(), scratch_, TestOptions());
  const Response first = Submit(server.Port(), "ANNA", d.other);
  ASSERT_EQ(first.status, 201) << first.body;
  for (const auto& [name, demo] : std::vector<std::pair<std::string, std::string>>{
           {"ANNA", d.other}, {"BERT", d.other}, {"CARL", ReplayLinkOf(d.other)}}) {
    const Response again = Submit(server.Port(), name, demo);
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(Json(again)["id"], Json(first)["id"]);
    EXPECT_EQ(Json(again)["name"], "ANNA") << "the first submission's name stays";
    EXPECT_EQ(Json(again)["games"], Json(first)["games"]);
  }
  const json board = Json(Get(server.Port(), "/api/v1/boards/all"));
  for (const json& row : board["rows"]) EXPECT_EQ(row["name"], "ANNA");
}

TEST_P(Api, BoardsAreBestFirstTiesToTheEarlierAndLimited) {
  const Demos& d = TheDemos();
  ServerProcess server(GetParam(), scratch_, TestOptions());
  // The same games three times: ties, in the order they came.
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    const Response response = Submit(server.Port(), "P" + std::to_string(i), Copy(d.plain, i));
    ASSERT_EQ(response.status, 201);
    ids.push_back(Json(response)["id"]);
  }
  const json board = Json(Get(server.Port(), "/api/v1/boards/all"));
  EXPECT_EQ(board["board"], "all");
  EXPECT_EQ(board["limit"], 100);
  const json& rows = board["rows"];
  ASSERT_GE(rows.size(), 6u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["rank"], static_cast<int>(i) + 1);
    if (i == 0) continue;
    EXPECT_GE(rows[i - 1]["points"], rows[i]["points"]);
    if (rows[i - 1]["points"] == rows[i]["points"]) {
      // The earlier submission first.
      const auto before = std::find(ids.begin(), ids.end(), rows[i - 1]["session"]);
      const auto after = std::find(ids.begin(), ids.end(), rows[i]["session"]);
      EXPECT_LE(before, after);
    }
  }
  EXPECT_EQ(rows[0]["session"], ids[0]);
  EXPECT_EQ(rows[1]["session"], ids[1]);
  EXPECT_EQ(rows[2]["session"], ids[2]);
  for (const json& row : rows) {
    for (const char* field : {"rank", "points", "level", "name", "date", "session", "game"}) {
      EXPECT_TRUE(row.contains(field)) << field;
    }
  }
  // ?limit=
  const json two = Json(Get(server.Port(), "/api/v1/boards/all?limit=2"));
  ASSERT_EQ(two["rows"].size(), 2u);
  EXPECT_EQ(two["rows"][1], rows[1]);
  EXPECT_EQ(Json(Get(server.Port(), "/api/v1/boards/all?limit=1000"))["rows"], rows);
  for (const std::string bad : {"?limit=0", "?limit=1001", "?limit=x", "?limit=", "?sort=name"}) {
    const Response refused = Get(server.Port(), "/api/v1/boards/all" + bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_NE(ErrorOf(refused).find("?limit="), std::string::npos) << bad;
  }
  // Days: an empty board, a day that is none, a board that is none.
  const json empty = Json(Get(server.Port(), "/api/v1/boards/daily/2020-02-29"));
  EXPECT_EQ(empty["day"], "2020-02-29");
  EXPECT_TRUE(empty["rows"].empty());
  for (const std::string bad : {"/api/v1/boards/daily/2021-02-29", "/api/v1/boards/daily/2026-1-5",
                                "/api/v1/boards/daily/", "/api/v1/boards/weekly"}) {
    EXPECT_EQ(Get(server.Port(), bad).status, 404) << bad;
  }
  Request post;
  post.method = "POST";
  post.target = "/api/v1/boards/all";
  const Response notAllowed = Send(server.Port(), post);
  EXPECT_EQ(notAllowed.status, 405);
  EXPECT_EQ(notAllowed.Header("allow"), "GET, HEAD, OPTIONS");
  Request get;
  get.target = "/api/v1/submissions";
  EXPECT_EQ(Send(server.Port(), get).status, 405);
}

TEST_P(Api, EachGamesRankIsItsPlaceOnTheBoard) {
  const Demos& d = TheDemos();
  ServerProcess server(GetParam(), scratch_, TestOptions());
  // Scores of every size, ties among them, a daily session's boards too.
  const std::vector<std::string> demos = {d.plain, d.other,          Copy(d.plain, 1), d.daily,
                                          d.big,   Copy(d.other, 1), Copy(d.plain, 2), d.yesterday};
  for (const std::string& demo : demos) ASSERT_EQ(Submit(server.Port(), "R", demo).status, 201);
  std::map<std::pair<std::string, int>, int> places;  // (session, game) -> rank on the board
  const json all = Json(Get(server.Port(), "/api/v1/boards/all?limit=1000"));
  for (const json& row : all["rows"]) {
    places[{row["session"].get<std::string>(), row["game"].get<int>()}] = row["rank"];
  }
  std::map<std::string, int> daily;
  const json day = Json(Get(server.Port(), std::string("/api/v1/boards/daily/") + Today));
  for (const json& row : day["rows"]) {
    daily[row["session"].get<std::string>()] = row["rank"];
  }
  int checked = 0;
  for (const std::string& demo : demos) {
    const json session = Json(Submit(server.Port(), "R", demo));  // 200: its ranks now
    for (const json& game : session["games"]) {
      const auto place = places.find({session["id"].get<std::string>(), game["game"].get<int>()});
      if (game["points"] == 0) {
        EXPECT_EQ(place, places.end());
        continue;
      }
      ASSERT_NE(place, places.end()) << session["id"] << " game " << game["game"];
      EXPECT_EQ(game["rank"]["all"], place->second) << session["id"] << " game " << game["game"];
      ++checked;
    }
    if (session["daily"] == Today) {
      EXPECT_EQ(session["games"][0]["rank"]["daily"], daily[session["id"].get<std::string>()]);
    }
  }
  EXPECT_EQ(checked, static_cast<int>(places.size()));
}

TEST_P(Api, BoardsCarryValidatorsAndACompressedCopy) {
  ServerProcess server(GetParam(), scratch_, TestOptions());
  ASSERT_EQ(Submit(server.Port(), "ANNA", TheDemos().plain).status, 201);
  for (const std::string target : {"/api/v1/boards/all", "/"}) {
    const Response plain = Get(server.Port(), target);
    ASSERT_EQ(plain.status, 200) << target;
    const std::string etag = plain.Header("etag");
    EXPECT_FALSE(etag.empty()) << target;
    EXPECT_FALSE(plain.Header("last-modified").empty()) << target;
    EXPECT_EQ(plain.Header("cache-control"), "no-cache") << target;
    Request conditional;
    conditional.target = target;
    conditional.headers["If-None-Match"] = etag;
    const Response same = Send(server.Port(), conditional);
    EXPECT_EQ(same.status, 304) << target;
    EXPECT_EQ(same.body, "") << target;
    Request gzip;
    gzip.target = target;
    gzip.headers["Accept-Encoding"] = "br, gzip";
    const Response packed = Send(server.Port(), gzip);
    EXPECT_EQ(packed.Header("content-encoding"), "gzip") << target;
    EXPECT_EQ(packed.Header("vary"), "Accept-Encoding") << target;
    EXPECT_LT(packed.body.size(), plain.body.size()) << target;
    gzip.headers["Accept-Encoding"] = "gzip;q=0";
    EXPECT_EQ(Send(server.Port(), gzip).Header("content-encoding"), "") << target;
    Request head;
    head.method = "HEAD";
    head.target = target;
    const Response headers = Send(server.Port(), head);
    EXPECT_EQ(headers.status, 200) << target;
    EXPECT_EQ(headers.Header("content-length"), std::to_string(plain.body.size())) << target;
    EXPECT_EQ(headers.body, "") << target;
  }
  // A change makes a new board.
  const std::string before = Get(server.Port(), "/api/v1/boards/all").Header("etag");
  ASSERT_EQ(Submit(server.Port(), "BERT", TheDemos().other).status, 201);
  EXPECT_NE(Get(server.Port(), "/api/v1/boards/all").Header("etag"), before);
}

TEST_P(Api, StoredDemosAndTheirWatchLinks) {
  const Demos& d = TheDemos();
  ServerProcess server(GetParam(), scratch_, TestOptions());
  const json session = Json(Submit(server.Port(), "ANNA", ReplayLinkOf(d.plain)));
  const std::string id = session["id"];
  const Response demo = Get(server.Port(), "/replays/" + id);
  ASSERT_EQ(demo.status, 200);
  EXPECT_EQ(demo.body, d.plain) << "the demo's text, unpacked from the link it came as";
  EXPECT_EQ(demo.Header("content-type"), "text/plain; charset=utf-8");
  EXPECT_NE(demo.Header("cache-control").find("immutable"), std::string::npos);
  const Response watch = Get(server.Port(), "/watch/" + id);
  EXPECT_EQ(watch.status, 303);
  const std::string location = watch.Header("location");
  ASSERT_TRUE(location.starts_with("/play/#demo=")) << location;
  EXPECT_EQ(LinkDemo(location), d.plain);
  for (const std::string& bad : std::vector<std::string>{
           "/replays/000000000000000000000000", "/replays/..%2F..%2Fetc%2Fpasswd", "/replays/",
           "/watch/" + id.substr(1), "/nothing", "/play/../CMakeLists.txt"}) {
    EXPECT_EQ(Get(server.Port(), bad).status, 404) << bad;
  }
}

TEST_P(Api, ThePageShowsEveryNameAsTypedAndCanRunNothing) {
  ServerProcess server(GetParam(), scratch_, TestOptions());
  const std::vector<std::string> names = {"<script>alert(1)", "\"><img src=x>", "a&amp;b",
                                          "x'); DROP TABLE s;--"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(Submit(server.Port(), names[i], Copy(TheDemos().plain, static_cast<int>(i))).status,
              201);
  }
  ASSERT_EQ(Submit(server.Port(), "DORA", TheDemos().daily).status, 201);
  const Response page = Get(server.Port(), "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page.Header("content-security-policy").find("default-src 'none'"), std::string::npos);
  for (const char* escaped : {"&lt;script&gt;alert(1)", "&quot;&gt;&lt;img src=x&gt;",
                              "a&amp;amp;b", "x&#39;); DROP TABLE s;--"}) {
    EXPECT_NE(page.body.find(escaped), std::string::npos) << escaped;
  }
  EXPECT_EQ(page.body.find("<script"), std::string::npos);
  EXPECT_EQ(page.body.find("<img"), std::string::npos);
  EXPECT_NE(page.body.find(std::string("The daily game of ") + Today), std::string::npos);
  EXPECT_NE(page.body.find("DORA"), std::string::npos);
  EXPECT_NE(page.body.find("href=\"/watch/"), std::string::npos);
}

TEST_P(Api, TheGamesPageIsServedUnderPlay) {
  const std::string web = scratch_ + "/web";
  std::filesystem::create_directories(web + "/obj");
  testing_support::WriteFileBytes(web + "/index.html", "<!doctype html><title>COILRUSH</title>");
  testing_support::WriteFileBytes(web + "/index.js", std::string(4000, ';'));
  testing_support::WriteFileBytes(web + "/notes.md", "not served");
  testing_support::WriteFileBytes(web + "/obj/a.o", "not served");
  ServerProcess server(GetParam(), scratch_, TestOptions({"--web", web}));
  const Response index = Get(server.Port(), "/play/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<!doctype html><title>COILRUSH</title>");
  EXPECT_EQ(index.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(Get(server.Port(), "/play/index.js").Header("content-type"),
            "text/javascript; charset=utf-8");
  const Response moved = Get(server.Port(), "/play");
  EXPECT_EQ(moved.status, 301);
  EXPECT_EQ(moved.Header("location"), "/play/");
  for (const std::string bad : {"/play/notes.md", "/play/obj/a.o", "/play/%2e%2e/index.html"}) {
    EXPECT_EQ(Get(server.Port(), bad).status, 404) << bad;
  }
}

TEST_P(Api, OnlyTheConfiguredOriginMayUseTheApiFromItsPages) {
  ServerProcess server(GetParam(), scratch_, TestOptions({"--cors-origin", "https://example.org"}));
  Request preflight;
  preflight.method = "OPTIONS";
  preflight.target = "/api/v1/submissions";
  preflight.headers["Origin"] = "https://example.org";
  preflight.headers["Access-Control-Request-Method"] = "POST";
  const Response allowed = Send(server.Port(), preflight);
  EXPECT_EQ(allowed.status, 204);
  EXPECT_EQ(allowed.Header("access-control-allow-origin"), "https://example.org");
  EXPECT_NE(allowed.Header("access-control-allow-methods").find("POST"), std::string::npos);
  EXPECT_EQ(allowed.Header("access-control-allow-headers"), "Content-Type");
  preflight.headers["Origin"] = "https://evil.example";
  const Response other = Send(server.Port(), preflight);
  EXPECT_EQ(other.Header("access-control-allow-origin"), "");
  EXPECT_EQ(other.Header("access-control-allow-methods"), "");

  Request post;
  post.method = "POST";
  post.target = "/api/v1/submissions";
  post.headers["Origin"] = "https://example.org";
  post.body = Body("ANNA", TheDemos().plain);
  const Response stored = Send(server.Port(), post);
  EXPECT_EQ(stored.status, 201);
  EXPECT_EQ(stored.Header("access-control-allow-origin"), "https://example.org");
  post.headers["Origin"] = "https://evil.example";
  EXPECT_EQ(Send(server.Port(), post).Header("access-control-allow-origin"), "");
  // A board answers by origin and by compression alike.
  Request board;
  board.target = "/api/v1/boards/all";
  board.headers["Origin"] = "https://example.org";
  board.headers["Accept-Encoding"] = "gzip";
  const Response packed = Send(server.Port(), board);
  EXPECT_EQ(packed.Header("vary"), "Accept-Encoding, Origin");
  EXPECT_EQ(packed.Header("access-control-allow-origin"), "https://example.org");
  // Without the option no origin is allowed.
  ServerProcess closed(GetParam(), scratch_ + "/other", TestOptions());
  preflight.headers["Origin"] = "https://example.org";
  EXPECT_EQ(Send(closed.Port(), preflight).Header("access-control-allow-origin"), "");
}

TEST_P(Api, ManySubmissionsAtOnceLoseNothing) {
  ServerProcess server(GetParam(), scratch_, TestOptions({"--queue", "1000"}));
  constexpr int Threads = 8;
  constexpr int Each = 12;
  std::vector<std::vector<Response>> answers(Threads);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < Each; ++i) {
        // Every fourth one sends the same demo as another thread: one session for both.
        const int copy = i % 4 == 0 ? i : t * Each + i;
        answers[t].push_back(
            Submit(server.Port(), "T" + std::to_string(t), Copy(TheDemos().plain, copy)));
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  std::map<std::string, int> created;  // id -> how many 201 it got
  std::set<std::string> ids;
  for (const auto& list : answers) {
    for (const Response& answer : list) {
      ASSERT_TRUE(answer.status == 201 || answer.status == 200) << answer.status << answer.body;
      const std::string id = Json(answer)["id"];
      ids.insert(id);
      if (answer.status == 201) ++created[id];
    }
  }
  const int distinct = Threads * Each - (Threads - 1) * (Each / 4);
  EXPECT_EQ(static_cast<int>(ids.size()), distinct);
  for (const std::string& id : ids) EXPECT_EQ(created[id], 1) << id;
  // Every one of them is stored and on the board.
  for (const std::string& id : ids) EXPECT_EQ(Get(server.Port(), "/replays/" + id).status, 200);
  const json board = Json(Get(server.Port(), "/api/v1/boards/all?limit=1000"));
  std::set<std::string> onBoard;
  for (const json& row : board["rows"]) onBoard.insert(row["session"].get<std::string>());
  EXPECT_EQ(onBoard, ids);
}

TEST_P(Api, SubmissionsPerAddressAreLimitedWithRetryAfter) {
  ServerProcess server(GetParam(), scratch_,
                       {"--pretend-today", Today, "--submissions-per-minute", "1", "--burst", "2"});
  EXPECT_EQ(Submit(server.Port(), "ANNA", TheDemos().plain).status, 201);
  EXPECT_EQ(Submit(server.Port(), "ANNA", "not even a demo").status, 400) << "counts all the same";
  const Response limited = Submit(server.Port(), "ANNA", TheDemos().other);
  EXPECT_EQ(limited.status, 429);
  const int wait = std::stoi("0" + limited.Header("retry-after"));
  EXPECT_GE(wait, 1);
  EXPECT_LE(wait, 60);
  EXPECT_NE(ErrorOf(limited).find("too many submissions from your address"), std::string::npos);
  // Reading is not limited.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Get(server.Port(), "/api/v1/boards/all").status, 200);
}

TEST_P(Api, AFullQueueIsAnswered503WithRetryAfter) {
  // One worker, one place in the queue, and submissions that each take a while to replay.
  ServerProcess server(GetParam(), scratch_, TestOptions({"--workers", "1", "--queue", "1"}));
  const std::string demo = TheDemos().big;
  std::vector<Response> answers(8);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (std::size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      answers[i] = Submit(server.Port(), "ANNA", Copy(demo, static_cast<int>(i)));
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  int stored = 0, busy = 0;
  for (const Response& answer : answers) {
    if (answer.status == 201) ++stored;
    if (answer.status == 503) {
      ++busy;
      EXPECT_NE(ErrorOf(answer).find("too many submissions to replay"), std::string::npos);
      EXPECT_FALSE(answer.Header("retry-after").empty());
    }
  }
  EXPECT_EQ(stored + busy, 8);
  EXPECT_GE(stored, 1);
  EXPECT_GE(busy, 1);
}

TEST_P(Api, ADemoTooSlowToReplayIsRefused) {
  ServerProcess server(GetParam(), scratch_, TestOptions({"--max-replay-steps", "1000"}));
  const Response slow = Submit(server.Port(), "ANNA", TheDemos().plain);
  EXPECT_EQ(slow.status, 422);
  EXPECT_NE(ErrorOf(slow).find("too slow to replay: the replay takes more than 1000 clock steps"),
            std::string::npos)
      << slow.body;
}

TEST_P(Api, AStopFinishesTheSubmissionsUnderWay) {
  const std::string& demo = TheDemos().big;
  auto server =
      std::make_unique<ServerProcess>(GetParam(), scratch_, TestOptions({"--workers", "1"}));
  // Three submissions at once for the one worker: once the first is answered, the other two
  // have long been read and wait for it. Then the stop: they are still replayed, stored and
  // answered before the server ends.
  std::vector<Response> answers(3);
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&, i] {
      answers[i] = Submit(server->Port(), "ANNA", Copy(demo, static_cast<int>(i)));
      ++answered;
    });
  }
  while (answered == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int code = server->Stop(SIGTERM);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(code, 0);
  for (const Response& answer : answers) EXPECT_EQ(answer.status, 201) << answer.body;
  // What was answered is there after a restart.
  EXPECT_NE(server->Log().find("stopped; the database is closed"), std::string::npos);
  ServerProcess again(GetParam(), scratch_, TestOptions());
  for (const Response& answer : answers) {
    if (answer.status == 201) {
      EXPECT_EQ(Get(again.Port(), "/replays/" + Json(answer)["id"].get<std::string>()).status, 200);
    }
  }
}

std::string BackEndName(const testing::TestParamInfo<BackEnd>& backEnd) {
  return backEnd.param.name;
}

INSTANTIATE_TEST_SUITE_P(BackEnds, Api, testing::ValuesIn(BackEnds()), BackEndName);

}  // namespace
}  // namespace server_testing
