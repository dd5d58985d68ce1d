// The report of a submission's answer, which needs no libcurl: a program whose client is a
// module of its own (module/world_module.h) reports with it also why it could not send.
#include <string>

#include "host/world/world_submit.h"

namespace {

// A text from the server as the terminal may show it: anything but printable ASCII as '?',
// so that no answer can send the terminal a control sequence.
std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  }
  return shown;
}

// A path the server gave (/replays/ID) as an address.
std::string Address(std::string_view serverUrl, const std::string& path) {
  std::string root = WorldServerRoot(serverUrl);
  root.pop_back();
  return root + path;
}

}  // namespace

std::string WorldServerRoot(std::string_view url) {
  std::string root(url);
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root + "/";
}

std::string SubmitReport(const SubmitResult& result, std::string_view serverUrl) {
  const std::string root = Shown(WorldServerRoot(serverUrl));
  std::string text;
  switch (result.outcome) {
    case SubmitResult::Outcome::Stored:
    case SubmitResult::Outcome::StoredBefore: {
      text += result.outcome == SubmitResult::Outcome::Stored
                  ? "Verified and stored as session "
                  : "This demo was stored before, as session ";
      text += Shown(result.id) + " under the name " + Shown(result.name);
      if (result.fingerprint) text += " (key " + Shown(*result.fingerprint) + ")";
      text += ".\n";
      for (const SubmittedGame& game : result.games) {
        text += "  game " + std::to_string(game.game) + ": " + std::to_string(game.points) +
                " points, level " + std::to_string(game.level) + ", " + std::to_string(game.rats) +
                " rats, " + Shown(game.end);
        if (game.allRank) text += "; rank " + std::to_string(*game.allRank) + " of all time";
        if (game.dailyRank && result.daily) {
          text += "; rank " + std::to_string(*game.dailyRank) + " of the daily game of " +
                  Shown(*result.daily);
        }
        if (!game.allRank && !game.dailyRank) text += "; on no board (no points)";
        text += "\n";
      }
      text += "The boards: " + root + "\n";
      if (!result.watchUrl.empty()) {
        text += "Watch it: " + Shown(Address(serverUrl, result.watchUrl)) + "\n";
      }
      break;
    }
    case SubmitResult::Outcome::Refused:
      text += "coilrush: the server refused the demo (" + std::to_string(result.status) +
              "): " + Shown(result.message) + "\n";
      for (const std::string& difference : result.differences) {
        text += "  " + Shown(difference) + "\n";
      }
      if (!result.retryAfter.empty())
        text += "  Try again in " + Shown(result.retryAfter) + " s.\n";
      break;
    case SubmitResult::Outcome::NotSent:
      text +=
          "coilrush: the demo could not be sent to " + root + ": " + Shown(result.message) + "\n";
      if (!result.retryAfter.empty())
        text += "  Try again in " + Shown(result.retryAfter) + " s.\n";
      break;
  }
  return text;
}
