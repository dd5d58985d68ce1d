/*
 * Answers the HTTP requests of the world Hall of Fame. Handle routes by path and method; reads of
 * boards, the page, replays and bundle files are answered there through Cached, which deals with
 * ETags and gzip. A submission goes a longer way: Submit asks the rate limiter and queues a job, a
 * worker runs Verify, and the session writer's callback gives the final answer. Verify goes from
 * cheap checks to the replay, so a bad body, a known demo or a plainly held name is answered
 * without replaying anything. The respond function is handed along this whole path.
 */
#include "host/server/world_server.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "host/keys/player_key.h"
#include "host/replay/daily_game.h"
#include "host/replay/replay_link.h"
#include "host/replay/replay_notes.h"
#include "host/server/server_log.h"
#include "host/server/submission.h"
#include "host/values.h"

namespace http = boost::beast::http;
using json = nlohmann::ordered_json;

namespace {

std::string Dump(const json& value) {
  return value.dump(-1, ' ', true) + "\n";
}

HttpResponse JsonResponse(unsigned status, std::string body, unsigned version) {
  HttpResponse response{static_cast<http::status>(status), version};
  response.set(http::field::content_type, "application/json");
  response.set("X-Content-Type-Options", "nosniff");
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

HttpResponse Error(unsigned status, const std::string& message, unsigned version) {
  HttpResponse response = ErrorResponse(status, message, version);
  response.set("X-Content-Type-Options", "nosniff");
  response.set(http::field::cache_control, "no-store");
  return response;
}

HttpResponse RetryLater(unsigned status, const std::string& message, long seconds,
                        unsigned version) {
  HttpResponse response = Error(status, message, version);
  response.set(http::field::retry_after, std::to_string(seconds));
  return response;
}

std::string HttpDateOf(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return buffer;
}

// Runs on several workers at once through SessionJson, so it uses gmtime_r with a struct of its
// own; gmtime would share one between the threads.
std::string IsoTime(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

// True when the request's Accept-Encoding takes gzip.
bool TakesGzip(const HttpRequest& request) {
  // Walks the comma-separated list, and the first item naming gzip, x-gzip or * decides. For "br,
  // gzip;q=0.5" the item br is passed over, then the weight "0.5" holds a digit other than 0, so
  // the answer is true; "gzip;q=0.0" gives false.
  std::string_view list = request[http::field::accept_encoding];
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    const std::size_t semicolon = item.find(';');
    std::string_view token = item.substr(0, semicolon);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    if (token != "gzip" && token != "x-gzip" && token != "*") continue;
    if (semicolon == std::string_view::npos) return true;
    std::string_view params = item.substr(semicolon + 1);
    const std::size_t q = params.find("q=");
    if (q == std::string_view::npos) return true;
    std::string_view value = params.substr(q + 2);
    // Cuts the weight at a further parameter or a blank. Without one find_first_of gives npos, and
    // substr then keeps the whole value.
    value = value.substr(0, value.find_first_of("; \t"));
    // q=0, q=0.0, q=0.000 refuse it; any other weight takes it.
    const bool zero = !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
    return !zero;
  }
  return false;
}

// A body kept in memory, answered in full, compressed or as not modified.
HttpResponse Cached(const HttpRequest& request, const CachedBody& body,
                    std::string_view cacheControl) {
  const unsigned version = request.version();
  // An empty gzip member means the body has no compressed form; it then goes out plain whatever
  // the client accepts.
  const bool gzip = !body.gzip.empty() && TakesGzip(request);
  HttpResponse response{http::status::ok, version};
  response.set(http::field::etag, body.etag);
  response.set(http::field::cache_control, cacheControl);
  // Set even when this client gets the plain body: a shared cache must know that the answer
  // depends on Accept-Encoding before it hands it to another client.
  if (!body.gzip.empty()) response.set(http::field::vary, "Accept-Encoding");
  if (body.modified != 0) response.set(http::field::last_modified, HttpDateOf(body.modified));
  // Matches one tag, in its strong form or with the W/ prefix. The headers above are set before
  // this test so that a 304 carries the same ETag, caching and Vary as the full answer would.
  if (request[http::field::if_none_match] == body.etag ||
      request[http::field::if_none_match] == "W/" + body.etag) {
    response.result(http::status::not_modified);
    return response;
  }
  response.set(http::field::content_type, body.contentType);
  response.set("X-Content-Type-Options", "nosniff");
  if (gzip) response.set(http::field::content_encoding, "gzip");
  response.body() = gzip ? body.gzip : body.body;
  response.prepare_payload();
  return response;
}

// Both views point into the text given to Split, which must outlive them.
struct Target {
  std::string_view path;
  std::string_view query;
};

Target Split(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {target, {}};
  return {target.substr(0, question), target.substr(question + 1)};
}

// ?limit=N from a query; false when the query holds anything else or N is out of range.
bool LimitOf(std::string_view query, std::size_t& limit) {
  // Set first, so an empty query leaves the default. Empty fields are skipped and a repeated limit
  // overrides the earlier one, though each must be valid: "limit=5&&limit=20" gives 20, while
  // "limit=0&limit=20" is refused at the 0. After a refusal the value in limit is not to be used.
  limit = Boards::DefaultLimit;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (field.empty()) continue;
    if (!field.starts_with("limit=")) return false;
    const std::string_view value = field.substr(6);
    // ParseUint32 takes digits only, so an empty value, a sign or a blank is refused here, as is a
    // number beyond 32 bits.
    const std::optional<std::uint32_t> number = ParseUint32(value);
    if (!number || *number < 1 || *number > Boards::MaxLimit) return false;
    limit = *number;
  }
  return true;
}

json GameJson(const StoredGame& game, bool daily) {
  json rank = {{"all", game.allRank ? json(*game.allRank) : json(nullptr)}};
  // Only the first game of a daily session has the "daily" rank. There it is null when the game
  // has no rank on that board; in other games the key is absent altogether.
  if (daily && game.game == 1) {
    rank["daily"] = game.dailyRank ? json(*game.dailyRank) : json(nullptr);
  }
  return {{"game", game.game},
          {"points", game.points},
          {"level", game.level},
          {"rats", game.rats},
          {"length", game.length},
          {"end", game.end},
          {"hof", game.hallOfFame},
          {"picture", HashText(game.picture)},
          {"rank", rank}};
}

// Adds the CORS headers for the configured origin.
void AllowOrigin(HttpResponse& response, const HttpRequest& request, const std::string& origin) {
  if (origin.empty()) return;
  // Beside what a compressed body varies with.
  const std::string vary(response[http::field::vary]);
  // Added even when the request's origin is not the allowed one, or a cache could keep the answer
  // without CORS headers and give it to the allowed site. A compressible body ends up with
  // "Accept-Encoding, Origin".
  response.set(http::field::vary, vary.empty() ? "Origin" : vary + ", Origin");
  if (request[http::field::origin] != origin) return;
  response.set(http::field::access_control_allow_origin, origin);
  // Browsers hide this header from scripts of another site unless it is named here, and the 429
  // and 503 answers tell the wait in it.
  response.set(http::field::access_control_expose_headers, "Retry-After");
}

// 409 for a name held by a key other than the submission's (or by any, for an unsigned
// one).
HttpResponse NameHeld(const std::string& name, bool isSigned, unsigned version) {
  return Error(
      409,
      isSigned ? "the name " + name + " belongs to another player's key"
               : "the name " + name + " belongs to a player's key; send it signed with that key",
      version);
}

HttpResponse NotAllowed(std::string_view allow, unsigned version) {
  HttpResponse response = Error(405, "this method is not allowed here", version);
  response.set(http::field::allow, allow);
  return response;
}

}  // namespace

// Serves both a newly stored session and one found again. Absent optionals become null rather than
// missing keys, and session.daily also decides whether game 1 gets a daily rank.
std::string SessionJson(const StoredSession& session) {
  json games = json::array();
  for (const StoredGame& game : session.games) {
    games.push_back(GameJson(game, session.daily.has_value()));
  }
  return Dump({{"id", session.id},
               {"name", session.name},
               {"key", session.fingerprint ? json(*session.fingerprint) : json(nullptr)},
               {"date", session.date},
               {"daily", session.daily ? json(*session.daily) : json(nullptr)},
               {"submitted", IsoTime(static_cast<std::time_t>(session.submitted))},
               {"picture", HashText(session.picture)},
               {"games", games},
               {"replay", "/replays/" + session.id},
               {"watch", "/watch/" + session.id}});
}

// Keeps references and the web pointer without owning them, so they must outlive the server.
// Queued jobs hold a pointer to this object, so the queue must be drained before the server is
// destroyed.
WorldServer::WorldServer(Storage& storage, Boards& boards, WorkQueue& queue, SessionWriter& writer,
                         RateLimiter& limiter, const StaticFiles* web, WorldSettings settings)
    : storage_(storage),
      boards_(boards),
      queue_(queue),
      writer_(writer),
      limiter_(limiter),
      web_(web),
      settings_(std::move(settings)) {}

// The path is compared without its query, as in Handle, so both agree on what a submission is. The
// largest size_t stands for no limit here; maxDemoBytes is applied later, when Verify calls
// DemoText.
std::size_t WorldServer::BodyLimit(const HttpRequest& header) const {
  const bool submission =
      header.method() == http::verb::post && Split(header.target()).path == "/api/v1/submissions";
  return submission ? std::numeric_limits<std::size_t>::max() : HttpHandler::SmallBody;
}

void WorldServer::Handle(HttpRequest request, const std::string& client, Respond respond) {
  const unsigned version = request.version();
  // The path and query are views into request, so request has to stay in place until routing ends.
  // The API wrapper below therefore captures a copy of it instead of moving it.
  const Target target = Split(request.target());
  const std::string_view path = target.path;
  const http::verb method = request.method();
  const bool read = method == http::verb::get || method == http::verb::head;
  const std::time_t now = settings_.now();

  try {
    if (path.starts_with("/api/")) {
      const std::string origin = settings_.corsOrigin;
      // The API's answers carry the CORS headers for the allowed site.
      Respond api = [respond, origin, request](HttpResponse response) {
        AllowOrigin(response, request, origin);
        respond(std::move(response));
      };
      // A browser's preflight, answered with 204 for every path under /api/ before any routing.
      // The permissions are listed only for the configured origin, and the wrapper adds
      // Access-Control-Allow-Origin itself. Content-Type is listed because a JSON body from
      // another site needs that permission; 86400 seconds lets the browser remember it for a day.
      if (method == http::verb::options) {
        HttpResponse response{http::status::no_content, version};
        if (!origin.empty() && request[http::field::origin] == origin) {
          response.set(http::field::access_control_allow_methods, "GET, HEAD, POST, OPTIONS");
          response.set(http::field::access_control_allow_headers, "Content-Type");
          response.set(http::field::access_control_max_age, "86400");
        }
        return api(std::move(response));
      }
      if (path == "/api/v1/submissions") {
        if (method != http::verb::post) return api(NotAllowed("POST, OPTIONS", version));
        return Submit(request, client, std::move(api));
      }
      // This constant hides the class Boards until the end of the enclosing block, so the class's
      // own members cannot be named with Boards:: here.
      constexpr std::string_view Boards = "/api/v1/boards/";
      if (path.starts_with(Boards)) {
        if (!read) return api(NotAllowed("GET, HEAD, OPTIONS", version));
        const std::string_view which = path.substr(Boards.size());
        std::optional<std::string> day;
        if (which.starts_with("daily/")) {
          const std::string_view text = which.substr(6);
          const std::optional<CalendarDate> date = ParseDate(text);
          // ParseDate also takes a month or day of one digit, such as 2024-3-5. Comparing with the
          // date written back by DayText refuses those forms, so each day's board has a single
          // address.
          if (!date || DayText(*date) != text) {
            return api(Error(404, "no such board: a day is YYYY-MM-DD, 1980 to 2099", version));
          }
          day = std::string(text);
        } else if (which != "all") {
          return api(Error(404, "no such board: all, or daily/YYYY-MM-DD", version));
        }
        std::size_t limit = 0;
        if (!LimitOf(target.query, limit)) {
          return api(Error(400, "?limit= takes a whole number from 1 to 1000", version));
        }
        // An empty day asks for the all-time board. With "no-cache" a browser may keep the answer
        // but must ask again before using it, and the ETag test in Cached then makes an unchanged
        // board cost only a 304.
        return api(Cached(request, *boards_.Board(day, limit, now), "no-cache"));
      }
      return api(Error(404, "no such API call", version));
    }

    if (path == "/") {
      if (!read) return respond(NotAllowed("GET, HEAD", version));
      HttpResponse response = Cached(request, *boards_.Page(now), "no-cache");
      // The page has no script: nothing a name could smuggle in would run.
      response.set("Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; "
                   "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
      response.set("Referrer-Policy", "no-referrer");
      return respond(std::move(response));
    }

    constexpr std::string_view Replays = "/replays/";
    constexpr std::string_view Watch = "/watch/";
    if (path.starts_with(Replays) || path.starts_with(Watch)) {
      if (!read) return respond(NotAllowed("GET, HEAD", version));
      const bool watch = path.starts_with(Watch);
      // The id is checked for its form before storage is asked, and a malformed id gets the same
      // 404 as an unknown one.
      const std::string_view id = path.substr(watch ? Watch.size() : Replays.size());
      const std::optional<std::string> demo =
          IsSessionId(id) ? storage_.Demo(id) : std::optional<std::string>();
      if (!demo) return respond(Error(404, "no session of that id", version));
      if (watch) {
        std::string link, error;
        // A session too long for a link is fetched by the page from this server instead.
        if (!MakeReplayLink(*demo, "/play/", link, error)) {
          link = "/play/?demo=/replays/" + std::string(id);
        }
        // 303 sends the browser on with a GET to the game's page. The redirect may be cached for
        // 86400 seconds, one day, while the demo itself below may be kept for 31536000 seconds,
        // 365 days.
        HttpResponse response{http::status::see_other, version};
        response.set(http::field::location, link);
        response.set(http::field::cache_control, "public, max-age=86400");
        response.prepare_payload();
        return respond(std::move(response));
      }
      // A session never changes once stored.
      const CachedBodyPtr body = MakeCachedBody("text/plain; charset=utf-8", *demo, 0, 1);
      return respond(Cached(request, *body, "public, max-age=31536000, immutable"));
    }

    if (path == "/play") {
      HttpResponse response{http::status::moved_permanently, version};
      // A page's relative addresses resolve against the last slash of its own address, so the
      // bundle is served from /play/ and not from /play.
      response.set(http::field::location, "/play/");
      response.prepare_payload();
      return respond(std::move(response));
    }
    if (path.starts_with("/play/")) {
      if (!read) return respond(NotAllowed("GET, HEAD", version));
      std::string_view name = path.substr(6);
      if (name.empty()) name = "index.html";
      // Without a bundle web_ is null, and every name under /play/ then takes the 404 below.
      const CachedBodyPtr file = web_ != nullptr ? web_->Find(name) : nullptr;
      if (!file) return respond(Error(404, "no such file of the game's page", version));
      return respond(Cached(request, *file, "no-cache"));
    }
    return respond(Error(404, "nothing here: the world Hall of Fame is at /", version));
  } catch (const StorageError& failure) {
    // The database's own words go to the log only; the client gets a general message and is told
    // to retry after 5 seconds.
    LogLine(std::string("the database failed: ") + failure.what());
    return respond(RetryLater(503, "the database cannot answer now; try again later", 5, version));
  }
}

void WorldServer::Submit(const HttpRequest& request, const std::string& client, Respond respond) {
  const unsigned version = request.version();
  // Take gives a number of seconds when the client must wait and nothing when it may go on. It is
  // asked before the job is queued, so a client over its limit takes no place in the queue. The
  // limiter has its own clock, apart from settings_.now().
  if (const std::optional<long> wait =
          limiter_.Take(RateLimitKey(ClientAddress(client, request, settings_.trustedProxies)),
                        RateLimiter::Clock::now())) {
    return respond(RetryLater(
        429, "too many submissions from your address; try again in " + std::to_string(*wait) + " s",
        *wait, version));
  }
  // The body is read on the worker: parsing it is work the I/O thread should not do.
  const bool queued =
      queue_.TryPush([this, body = std::string(request.body()), version, respond]() mutable {
        // The job owns a copy of the body, since request is only borrowed from Handle. The lambda
        // is mutable so that the body and respond can be moved out of it, which is sound because a
        // job runs once.
        Verify(std::move(body), version, std::move(respond));
      });
  // TryPush has dropped the job, so nothing else will answer. The job captured respond by copy,
  // which leaves this one usable for the refusal.
  if (!queued) {
    return respond(RetryLater(503, "the server has too many submissions to replay; try again soon",
                              2, version));
  }
}

// Every way out must answer through respond, or the client would be left waiting. The inner block
// below limits the life of the parsed JSON, so its copy of the demo is freed before the replay
// starts.
void WorldServer::Verify(std::string body, unsigned version, Respond respond) {
  try {
    std::string name, text, error;
    // The signer's public key (base64url) and its fingerprint; none for an unsigned one.
    std::optional<std::string> key, fingerprint;
    {
      // With exceptions turned off, bad JSON gives a discarded value, which is no object and so
      // gets the 400 below. The parsed value has its own copies of the strings, so the raw body
      // can be released at once.
      const json submission = json::parse(body.data(), body.data() + body.size(), nullptr, false);
      body.clear();
      body.shrink_to_fit();
      if (!submission.is_object()) {
        return respond(
            Error(400, "the body must be a JSON object {\"name\": ..., \"demo\": ...}", version));
      }
      const auto given = submission.find("name");
      const auto demo = submission.find("demo");
      if (given == submission.end() || !given->is_string()) {
        return respond(Error(400, "name: give the name for the board as a text", version));
      }
      if (demo == submission.end() || !demo->is_string()) {
        return respond(Error(400, "demo: give the demo as its text, or as a replay link", version));
      }
      // The name BoardName returns is the one stored and looked up; the signature check below
      // still needs the text as it was sent.
      const std::optional<std::string> boardName =
          BoardName(given->get_ref<const std::string&>(), error);
      if (!boardName) return respond(Error(400, error, version));
      name = *boardName;
      const auto signer = submission.find("key");
      const auto signature = submission.find("signature");
      // Compares the two absences: a key without a signature gives false != true and is refused,
      // while both or neither pass.
      if ((signer == submission.end()) != (signature == submission.end())) {
        return respond(Error(400, "give both the key and the signature, or neither", version));
      }
      if (signer != submission.end()) {
        if (!signer->is_string()) {
          return respond(Error(400, "the key is not an Ed25519 public key", version));
        }
        if (!signature->is_string()) {
          return respond(Error(400, "the signature does not match the name and demo", version));
        }
        const std::string& keyText = signer->get_ref<const std::string&>();
        // Over the name and the demo exactly as they were sent.
        switch (CheckSubmissionSignature(keyText, signature->get_ref<const std::string&>(),
                                         given->get_ref<const std::string&>(),
                                         demo->get_ref<const std::string&>())) {
          case SignatureCheck::Valid:
            break;
          case SignatureCheck::NotAKey:
            return respond(Error(400, "the key is not an Ed25519 public key", version));
          case SignatureCheck::DoesNotMatch:
            return respond(Error(400, "the signature does not match the name and demo", version));
        }
        // Relies on the Valid verdict above: bytes is used without a test, and the key must decode
        // to 32 bytes, the length of an Ed25519 public key, or the copy would not fit publicKey.
        const std::optional<std::vector<std::uint8_t>> bytes = FromBase64Url(keyText);
        std::array<std::uint8_t, 32> publicKey{};
        std::copy(bytes->begin(), bytes->end(), publicKey.begin());
        key = keyText;
        fingerprint = KeyFingerprint(publicKey);
      }
      bool tooLarge = false;
      // Fills text, which outlives this block, from either form of the demo. The tooLarge flag
      // separates a demo over the limit, 413, from one that cannot be read, 400.
      if (!DemoText(demo->get_ref<const std::string&>(), settings_.maxDemoBytes, text, tooLarge,
                    error)) {
        return respond(Error(tooLarge ? 413 : 400, error, version));
      }
    }
    const std::string hash = DemoHash(text);
    // A demo already stored is answered with 200 and its stored session, whatever name or key came
    // this time, and is not replayed again.
    if (const std::optional<StoredSession> stored = storage_.FindByHash(hash)) {
      return respond(JsonResponse(200, SessionJson(*stored), version));
    }
    // Refused before the replay when the name is plainly held; the store decides for good.
    if (const std::optional<std::string> holder = storage_.NameHolder(name);
        holder && holder != key) {
      // The test compares two optionals: an unsigned submission has an empty key, which differs
      // from any holder, so a held name passes only with the holder's own key.
      return respond(NameHeld(name, key.has_value(), version));
    }
    // The game's records are the worker thread's own: the workers replay side by side.
    const ReplayCheck check = CheckReplay(text, settings_.replayLimits);
    // Only Agrees goes on past the switch. A demo that cannot be read is a 400, one that reads but
    // fails its check or takes too long is a 422, and a stopped replay is a 500, as the demo is
    // not at fault.
    switch (check.outcome) {
      case ReplayCheck::Outcome::Agrees:
        break;
      case ReplayCheck::Outcome::Malformed:
        return respond(Error(400, check.error, version));
      case ReplayCheck::Outcome::Disagrees: {
        const json answer = {{"error", "the demo's notes disagree with its replay"},
                             {"differences", check.differences}};
        return respond(JsonResponse(422, Dump(answer), version));
      }
      case ReplayCheck::Outcome::TooSlow:
        return respond(Error(422, "the demo is too slow to replay: " + check.error, version));
      case ReplayCheck::Outcome::Stopped:
        return respond(Error(500, "the replay was stopped", version));
    }
    if (check.results.empty()) {
      return respond(Error(422, "the demo holds no game: there is nothing to rank", version));
    }
    // Read once, so the daily check and the stored submission time use the same moment.
    const std::time_t now = settings_.now();
    if (const std::optional<std::string> problem = DailyProblem(check, now)) {
      return respond(Error(422, *problem, version));
    }
    StoredSession session;
    session.demoHash = hash;
    session.id = SessionId(hash);
    session.name = name;
    session.key = key;
    session.fingerprint = fingerprint;
    session.date = DayText(*check.demo.date);
    if (check.notes.daily) session.daily = DayText(*check.notes.daily);
    session.submitted = now;
    session.picture = check.picture;
    for (const GameResult& result : check.results) {
      StoredGame game;
      game.game = result.game;
      game.points = result.points;
      game.level = result.level;
      game.rats = result.rats;
      game.length = result.length;
      game.end = std::string(GameEndName(result.end));
      game.hallOfFame = result.hallOfFame;
      game.picture = result.picture;
      session.games.push_back(game);
    }
    // The session and text are moved away and must not be used after this call. The callback
    // captures its own copies and nothing of this frame, so it may run after Verify has returned.
    // key was copied into the session, not moved, so has_value() still holds here.
    writer_.Write(std::move(session), std::move(text),
                  [respond, version, name, isSigned = key.has_value()](const StoreOutcome* outcome,
                                                                       const std::string& failure) {
                    if (outcome == nullptr) {
                      LogLine("a session could not be stored: " + failure);
                      return respond(RetryLater(
                          503, "the session could not be stored now; try again later", 5, version));
                    }
                    // The name can be taken by another submission while this one replays, after
                    // the lookup above, so the store's verdict is the one that counts.
                    if (outcome->nameHeld) return respond(NameHeld(name, isSigned, version));
                    // 201 for a session stored now. Two copies of one demo can both pass the hash
                    // lookup before either is stored; the later one then gets 200 with the
                    // existing session.
                    respond(JsonResponse(outcome->created ? 201 : 200,
                                         SessionJson(outcome->session), version));
                  });
  } catch (const StorageError& failure) {
    LogLine(std::string("the database failed: ") + failure.what());
    respond(RetryLater(503, "the database cannot answer now; try again later", 5, version));
  } catch (const std::exception& failure) {
    // WorkQueue::Work() catches nothing, so an exception leaving this function would end the whole
    // process. The database's failure is caught separately above, because it earns a 503 with a
    // retry time and not a 500.
    LogLine(std::string("a submission failed: ") + failure.what());
    respond(Error(500, "the submission could not be handled", version));
  }
}
