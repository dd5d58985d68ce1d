// Sending a demo to a world Hall of Fame server (coilrush-server): POST
// /api/v1/submissions with {"name": ..., "demo": ...}, signed with the player's key
// ("key" and "signature" beside them) when one is given, over HTTP or HTTPS with libcurl.
// The server replays the demo and answers with what it verified and stored, or why not.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/keys/player_key.h"
#include "host/world/world_url.h"

struct SubmittedGame {
  int game = 0;
  int points = 0;
  int level = 0;
  int rats = 0;
  std::string end;
  std::optional<std::int64_t> allRank;    // none: on no board (no points)
  std::optional<std::int64_t> dailyRank;  // the daily board, for a daily session's first game
};

struct SubmitResult {
  enum class Outcome {
    Stored,        // 201: verified and stored now
    StoredBefore,  // 200: the same demo was stored before (under its first name)
    Refused,       // 4xx: the server's reason in `message` (what the replay showed, a name
                   // held by another player's key, ...)
    NotSent,       // no answer, or the server could not take it now (5xx): `message` says
  };
  Outcome outcome = Outcome::NotSent;
  int status = 0;  // the HTTP status, 0 without an answer
  std::string message;
  std::vector<std::string> differences;  // a 422 for notes that disagree with the replay
  std::string retryAfter;                // seconds, from a 429 or 503
  // Stored: the session as the server keeps it.
  std::string id;
  std::string name;
  std::optional<std::string> fingerprint;  // of the key the session was stored with
  std::optional<std::string> daily;
  std::vector<SubmittedGame> games;
  std::string replayUrl;  // the stored demo, and the page that plays it
  std::string watchUrl;
};

// Sends the demo's text under `name` to the server at `serverUrl` (its root, such as
// https://example.org/ or http://127.0.0.1:8080/), signed with `key` unless it is null,
// waiting at most `timeout`.
SubmitResult SubmitDemo(std::string_view serverUrl, std::string_view name,
                        std::string_view demoText, const PlayerKey* key = nullptr,
                        std::chrono::seconds timeout = std::chrono::seconds(120));

// The "key" and "signature" fields of a signed submission: the public key and the
// signature of the name and demo as the server will read them from the JSON (text that is
// not UTF-8 goes with its bad bytes replaced), both base64url.
struct SubmissionSignature {
  std::string key;
  std::string signature;
};
std::optional<SubmissionSignature> SignedFields(const PlayerKey* key, std::string_view name,
                                                std::string_view demoText);

// SubmitDemo's transport alone: sends the fields as they are, signed when `signature` is
// not null. It needs libcurl, and no key.
SubmitResult SendSubmission(std::string_view serverUrl, std::string_view name,
                            std::string_view demoText, const SubmissionSignature* signature,
                            std::chrono::seconds timeout);

// The server's root as given, with one slash at its end.
std::string WorldServerRoot(std::string_view serverUrl);

// What --submit prints of a result: lines for the player (each ending in a newline).
std::string SubmitReport(const SubmitResult& result, std::string_view serverUrl);
