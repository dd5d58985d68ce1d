// The world Hall of Fame's answers: the API (submissions, boards), the page, the stored
// demos and their Watch links, and the game's web bundle under /play/.
//
//   POST /api/v1/submissions          {"name": ..., "demo": ...}: replayed, then stored
//   GET  /api/v1/boards/all           the all-time board, ?limit=1..1000 (default 100)
//   GET  /api/v1/boards/daily/DAY     a day's board (YYYY-MM-DD), ?limit= as above
//   GET  /                            the world Hall of Fame as a page
//   GET  /replays/ID                  the demo of a stored session, as text
//   GET  /watch/ID                    303 to the game's page playing it (/play/#demo=...)
//   GET  /play/...                    the game's web bundle
//
// Every error is {"error": "..."} with the status that says what it is.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

#include "host/headless/replay_verify.h"
#include "host/server/boards.h"
#include "host/server/client_address.h"
#include "host/server/http_server.h"
#include "host/server/rate_limiter.h"
#include "host/server/session_writer.h"
#include "host/server/static_files.h"
#include "host/server/storage.h"
#include "host/server/work_queue.h"

struct WorldSettings {
  std::size_t maxDemoBytes = 2 * 1024 * 1024;
  ReplayLimits replayLimits;
  std::string corsOrigin;  // a site allowed to use the API from its pages; empty for none
  // Reverse proxies whose X-Forwarded-For names the client a submission is limited by.
  TrustedProxies trustedProxies;
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

class WorldServer final : public HttpHandler {
 public:
  // `web` may be null: /play/ is then not served.
  WorldServer(Storage& storage, Boards& boards, WorkQueue& queue, SessionWriter& writer,
              RateLimiter& limiter, const StaticFiles* web, WorldSettings settings);

  void Handle(HttpRequest request, const std::string& client, Respond respond) override;
  // Only a submission has a body of any size.
  std::size_t BodyLimit(const HttpRequest& header) const override;

 private:
  void Submit(const HttpRequest& request, const std::string& client, Respond respond);
  // On a worker: the body read, the demo replayed, the session stored and answered.
  void Verify(std::string body, unsigned version, Respond respond);

  Storage& storage_;
  Boards& boards_;
  WorkQueue& queue_;
  SessionWriter& writer_;
  RateLimiter& limiter_;
  const StaticFiles* web_;
  WorldSettings settings_;
};

// The JSON a stored session is answered with.
std::string SessionJson(const StoredSession& session);
