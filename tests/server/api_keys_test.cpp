// Players' keys at the API, on each back end of the store: signed submissions own their
// names, a held name is refused (409) to another key and to an unsigned submission, the
// same demo is answered 200 whoever sends it, hostile key fields are refused with their
// message, the boards and the page carry the fingerprints, several keys racing for one
// name leave it to exactly one, and a moderator's --remove and --release-name through the
// real program change what a running server shows and are audited.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/keys/player_key.h"
#include "server/server_harness.h"
#include "server/test_postgres.h"
#include "support/test_support.h"

namespace server_testing {
namespace {

using nlohmann::json;

PlayerKey NewKey() {
  std::string error;
  const std::optional<PlayerKey> key = NewPlayerKey(error);
  EXPECT_TRUE(key.has_value()) << error;
  return key.value_or(PlayerKey{});
}

std::string PublicOf(const PlayerKey& key) {
  return Base64Url(key.publicKey);
}

std::string FingerprintOf(const PlayerKey& key) {
  return KeyFingerprint(key.publicKey);
}

json Signed(const std::string& name, const std::string& demo, const PlayerKey& key) {
  return {{"name", name},
          {"demo", demo},
          {"key", PublicOf(key)},
          {"signature", SignSubmission(key, name, demo)}};
}

json Unsigned(const std::string& name, const std::string& demo) {
  return {{"name", name}, {"demo", demo}};
}

// A session of the bot, made another demo by a comment.
const std::string& BaseDemo() {
  static const std::string demo = BotDemo("7", 15, 1);
  return demo;
}
std::string DemoNumber(int n) {
  return BaseDemo() + "# copy " + std::to_string(n) + "\n";
}

Response Post(std::uint16_t port, const std::string& body) {
  Request request;
  request.method = "POST";
  request.target = "/api/v1/submissions";
  request.headers["Content-Type"] = "application/json";
  request.body = body;
  return Send(port, request);
}

json Json(const Response& response) {
  return json::parse(response.body, nullptr, false);
}

std::vector<std::string> Options(std::vector<std::string> more = {}) {
  std::vector<std::string> options = {"--submissions-per-minute", "100000", "--burst", "100000"};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

class ApiKeys : public testing::TestWithParam<BackEnd> {
 protected:
  void SetUp() override {
    if (!PlayerKeysBuiltIn()) GTEST_SKIP() << NoPlayerKeysMessage;
  }
  std::string scratch_ = testing_support::MakeTempDir();
};

struct Case {
  std::string what;
  std::string body;
  int status;
  std::string says;  // a part of the error, or of the answer
};

TEST_P(ApiKeys, SignedSubmissionsOwnTheirNames) {
  const PlayerKey anna = NewKey(), bert = NewKey();
  const std::string annaPrint = FingerprintOf(anna);
  const std::string link = ReplayLinkOf(DemoNumber(20));
  json wrongName = Signed("ANNA", DemoNumber(31), anna);
  wrongName["name"] = "ANNB";
  json wrongDemo = Signed("ANNA", DemoNumber(32), anna);
  wrongDemo["demo"] = DemoNumber(33);
  json keyAlone = Signed("ANNA", DemoNumber(34), anna);
  keyAlone.erase("signature");
  json signatureAlone = Signed("ANNA", DemoNumber(35), anna);
  signatureAlone.erase("key");
  const auto with = [&](const std::string& field, const json& value) {
    json body = Signed("HOSTILE", DemoNumber(36), anna);
    body[field] = value;
    return body.dump();
  };
  const std::string keyOf31 = Base64Url(std::vector<std::uint8_t>(31, 9));
  const std::string sqlKey = "'); DELETE FROM names; --";
  const std::vector<Case> cases = {
      {"a signed session takes a free name", Signed("ANNA", DemoNumber(1), anna).dump(), 201,
       "\"key\":\"" + annaPrint + "\""},
      {"the holder again", Signed("ANNA", DemoNumber(2), anna).dump(), 201, "\"name\":\"ANNA\""},
      {"another key under the held name", Signed("ANNA", DemoNumber(3), bert).dump(), 409,
       "the name ANNA belongs to another player's key"},
      {"unsigned under the held name", Unsigned("ANNA", DemoNumber(4)).dump(), 409,
       "the name ANNA belongs to a player's key; send it signed with that key"},
      {"the held name with the game's padding", Signed("ANNA   ", DemoNumber(5), bert).dump(), 409,
       "the name ANNA belongs to another player's key"},
      {"the holder with the padding, signed as sent", Signed("ANNA   ", DemoNumber(6), anna).dump(),
       201, "\"name\":\"ANNA\""},
      {"another case is another name", Signed("anna", DemoNumber(7), bert).dump(), 201,
       "\"name\":\"anna\""},
      {"the same demo re-sent by another key", Signed("BERT", DemoNumber(1), bert).dump(), 200,
       "\"key\":\"" + annaPrint + "\""},
      {"the same demo re-sent unsigned", Unsigned("CARL", DemoNumber(1)).dump(), 200,
       "\"name\":\"ANNA\""},
      {"a link, signed as the link", Signed("ANNA", link, anna).dump(), 201, "\"name\":\"ANNA\""},
      {"unsigned under a free name", Unsigned("DORA", DemoNumber(8)).dump(), 201, "\"key\":null"},
      {"a key then takes it", Signed("DORA", DemoNumber(9), bert).dump(), 201,
       "\"key\":\"" + FingerprintOf(bert) + "\""},
      {"and unsigned is refused from then on", Unsigned("DORA", DemoNumber(10)).dump(), 409,
       "belongs to a player's key"},
      {"a hostile name, signed", Signed("<b>\"'&", DemoNumber(11), anna).dump(), 201,
       "\"key\":\"" + annaPrint + "\""},
      // Signatures that do not hold, and fields that are no key or signature.
      {"the name changed after signing", wrongName.dump(), 400,
       "the signature does not match the name and demo"},
      {"the demo changed after signing", wrongDemo.dump(), 400,
       "the signature does not match the name and demo"},
      {"a key without a signature", keyAlone.dump(), 400,
       "give both the key and the signature, or neither"},
      {"a signature without a key", signatureAlone.dump(), 400,
       "give both the key and the signature, or neither"},
      {"another key than the signer's", with("key", PublicOf(bert)), 400,
       "the signature does not match"},
      {"a key of 31 bytes", with("key", keyOf31), 400, "the key is not an Ed25519 public key"},
      {"a key off the curve", with("key", Base64Url(std::vector<std::uint8_t>(32, 0xff))), 400,
       "the key is not an Ed25519 public key"},
      {"a key padded", with("key", PublicOf(anna) + "="), 400,
       "the key is not an Ed25519 public key"},
      {"an SQL fragment as the key", with("key", sqlKey), 400, "the key is not an Ed25519"},
      {"a very long key", with("key", std::string(200000, 'A')), 400, "the key is not an Ed25519"},
      {"a number as the key", with("key", 7), 400, "the key is not an Ed25519"},
      {"null as the key", with("key", nullptr), 400, "the key is not an Ed25519"},
      {"an object as the signature", with("signature", json::object()), 400,
       "the signature does not match"},
      {"an empty signature", with("signature", ""), 400, "the signature does not match"},
      {"a signature of 63 bytes", with("signature", Base64Url(std::vector<std::uint8_t>(63, 1))),
       400, "the signature does not match"},
      {"HTML as the signature", with("signature", "<script>alert(1)</script>"), 400,
       "the signature does not match"},
  };
  ServerProcess server(GetParam(), scratch_, Options());
  for (const Case& c : cases) {
    const Response response = Post(server.Port(), c.body);
    EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
    EXPECT_NE(response.body.find(c.says), std::string::npos) << c.what << ": " << response.body;
    EXPECT_EQ(response.Header("content-type"), "application/json") << c.what;
  }

  // Nothing refused was stored, and each row carries its session's fingerprint.
  const json board = Json(Get(server.Port(), "/api/v1/boards/all?limit=1000"));
  std::set<std::string> seen;
  for (const json& row : board["rows"]) {
    const std::string name = row["name"];
    seen.insert(name + " " + (row["key"].is_null() ? "-" : row["key"].get<std::string>()));
  }
  EXPECT_EQ(seen,
            (std::set<std::string>{"ANNA " + annaPrint, "anna " + FingerprintOf(bert), "DORA -",
                                   "DORA " + FingerprintOf(bert), "<b>\"'& " + annaPrint}))
      << board.dump();
  // The page shows the fingerprints beside the names, and the hostile name as text.
  const Response page = Get(server.Port(), "/");
  EXPECT_NE(page.body.find("&lt;b&gt;&quot;&#39;&amp;<span class=\"key\" title=\"the player's "
                           "key " +
                           annaPrint + "\">" + annaPrint + "</span>"),
            std::string::npos)
      << page.body;
  EXPECT_EQ(page.body.find("<b>\""), std::string::npos);
}

TEST_P(ApiKeys, KeysRacingForOneNameLeaveItToExactlyOne) {
  ServerProcess server(GetParam(), scratch_, Options({}));
  constexpr int Players = 8, Each = 3;
  std::vector<PlayerKey> keys;
  for (int i = 0; i < Players; ++i) keys.push_back(NewKey());
  std::atomic<int> created{0}, refused{0}, other{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < Players; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < Each; ++i) {
        const Response r =
            Post(server.Port(), Signed("RACE", DemoNumber(100 + p * Each + i), keys[p]).dump());
        (r.status == 201 ? created : r.status == 409 ? refused : other)++;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(other, 0);
  const json board = Json(Get(server.Port(), "/api/v1/boards/all?limit=1000"));
  std::set<std::string> holders;
  std::set<std::string> sessions;
  for (const json& row : board["rows"]) {
    holders.insert(row["key"]);
    sessions.insert(row["session"]);
  }
  EXPECT_EQ(holders.size(), 1u) << board.dump();
  EXPECT_EQ(static_cast<int>(sessions.size()), created.load());
  // The winner's every submission, no other's.
  EXPECT_EQ(created, Each);
  EXPECT_EQ(created + refused, Players * Each);
}

// coilrush-server with the back end's store options and these.
testing_support::RunResult Moderator(const BackEnd& backEnd, const std::string& scratch,
                                     std::vector<std::string> args) {
  std::vector<std::string> options = backEnd.options(scratch);
  options.insert(options.end(), args.begin(), args.end());
  return testing_support::RunProgramFile(COILRUSH_SERVER_BINARY, options, scratch);
}

// The board's rows until `done` says so, or five seconds have passed.
template <typename Done>
json BoardUntil(std::uint16_t port, Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  json board;
  do {
    board = Json(Get(port, "/api/v1/boards/all?limit=1000"));
    if (done(board)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < until);
  return board;
}

bool HasSession(const json& board, const std::string& id) {
  for (const json& row : board["rows"]) {
    if (row["session"] == id) return true;
  }
  return false;
}

TEST_P(ApiKeys, AModeratorRemovesASessionAndFreesANameBesideARunningServer) {
  const PlayerKey anna = NewKey(), bert = NewKey();
  ServerProcess server(GetParam(), scratch_, Options());
  const Response kept = Post(server.Port(), Signed("ANNA", DemoNumber(1), anna).dump());
  const Response removed = Post(server.Port(), Signed("ANNA", DemoNumber(2), anna).dump());
  ASSERT_EQ(kept.status, 201) << kept.body;
  ASSERT_EQ(removed.status, 201) << removed.body;
  const std::string keptId = Json(kept)["id"], removedId = Json(removed)["id"];
  // The board and the page are read once, so that the server keeps them.
  ASSERT_TRUE(HasSession(Json(Get(server.Port(), "/api/v1/boards/all")), removedId));
  ASSERT_NE(Get(server.Port(), "/").body.find(removedId), std::string::npos);

  const testing_support::RunResult remove =
      Moderator(GetParam(), scratch_, {"--remove", removedId});
  EXPECT_EQ(remove.exitCode, 0) << remove.err;
  EXPECT_EQ(remove.out, "coilrush-server: the session " + removedId +
                            " is removed from every board (audited)\n");
  const json board =
      BoardUntil(server.Port(), [&](const json& b) { return !HasSession(b, removedId); });
  EXPECT_FALSE(HasSession(board, removedId)) << "the running server still shows it";
  EXPECT_TRUE(HasSession(board, keptId));
  EXPECT_EQ(Get(server.Port(), "/replays/" + removedId).status, 404);
  EXPECT_EQ(Get(server.Port(), "/").body.find(removedId), std::string::npos);

  // The name keeps its key until it is released; then the next key takes it.
  EXPECT_EQ(Post(server.Port(), Signed("ANNA", DemoNumber(3), bert).dump()).status, 409);
  const testing_support::RunResult release =
      Moderator(GetParam(), scratch_, {"--release-name", "ANNA   "});
  EXPECT_EQ(release.exitCode, 0) << release.err;
  EXPECT_EQ(release.out,
            "coilrush-server: the name \"ANNA\" is free: the next signed session under it takes "
            "it (audited)\n");
  const Response taken = Post(server.Port(), Signed("ANNA", DemoNumber(3), bert).dump());
  EXPECT_EQ(taken.status, 201) << taken.body;
  EXPECT_EQ(Post(server.Port(), Signed("ANNA", DemoNumber(4), anna).dump()).status, 409);
  // The sessions kept their own keys.
  const json after = BoardUntil(server.Port(), [](const json&) { return true; });
  std::set<std::string> keys;
  for (const json& row : after["rows"]) keys.insert(row["key"]);
  EXPECT_EQ(keys, (std::set<std::string>{FingerprintOf(anna), FingerprintOf(bert)}));

  // Nothing to do, or a command line that does not hold: refused, and nothing recorded.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  } refusals[] = {
      {{"--remove", "ffffffffffffffffffffffff"}, 1, "there is no session ffffffffffffffffffffffff"},
      {{"--remove", removedId}, 1, "there is no session"},
      {{"--release-name", "NOBODY"}, 1, "no player's key holds the name \"NOBODY\""},
      {{"--remove", "../../etc/passwd"}, 2, "--remove needs ID"},
      {{"--release-name", std::string(21, 'A')}, 2, "--release-name needs NAME"},
      {{"--release-name", "A\nB"}, 2, "--release-name needs NAME"},
      {{"--remove", keptId, "--release-name", "ANNA"},
       2,
       "--remove and --release-name cannot be used together"},
  };
  for (const auto& r : refusals) {
    const testing_support::RunResult run = Moderator(GetParam(), scratch_, r.args);
    EXPECT_EQ(run.exitCode, r.exitCode) << r.args[0] << ": " << run.err;
    EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
  }
  const testing_support::RunResult noData =
      testing_support::RunProgramFile(COILRUSH_SERVER_BINARY, {"--remove", keptId}, scratch_);
  EXPECT_EQ(noData.exitCode, 2);
  EXPECT_NE(noData.err.find("--data DIR or --database URL is needed"), std::string::npos)
      << noData.err;
  EXPECT_TRUE(HasSession(Json(Get(server.Port(), "/api/v1/boards/all")), keptId));

  // The audit log of a store in a data folder: the two changes, one line each.
  const std::vector<std::string> options = GetParam().options(scratch_);
  for (std::size_t i = 0; i + 1 < options.size(); ++i) {
    if (options[i] != "--data") continue;
    const std::string log = testing_support::ReadFileBytes(options[i + 1] + "/audit.log");
    const std::size_t first = log.find('\n');
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.substr(20, first - 20), " remove-session \"" + removedId + "\"") << log;
    EXPECT_EQ(log.substr(first + 21), " release-name \"ANNA\"\n") << log;
    EXPECT_EQ(log[10], 'T');
    EXPECT_EQ(log[19], 'Z');
  }

  // The audit table of a store in PostgreSQL: the same two changes, with their times.
  if (options.front() == "--database") {
    std::string why, error;
    const TestPostgres* postgres = SharedPostgres(why);
    ASSERT_NE(postgres, nullptr) << why;
    const std::string database = options[1].substr(options[1].rfind('/') + 1);
    EXPECT_EQ(
        postgres->Query(
            database, "SELECT action, argument, time > 1700000000 FROM audit ORDER BY seq", error),
        (std::vector<std::string>{"remove-session|" + removedId + "|t", "release-name|ANNA|t"}))
        << error;
  }

  // A removed demo sent again is stored again, as new.
  const Response again = Post(server.Port(), Signed("ANNA", DemoNumber(2), bert).dump());
  EXPECT_EQ(again.status, 201) << again.body;
  EXPECT_EQ(Json(again)["id"], removedId);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ApiKeys, testing::ValuesIn(BackEnds()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace server_testing
