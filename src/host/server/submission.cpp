/*
 * Free functions that turn what a player sent into values fit to store, or into a one-line reason
 * for refusal. They share no state. The text DemoText yields is what DemoHash takes, and SessionId
 * cuts the id from that hash, so a link and the plain text it unpacks to give the same id.
 * DailyProblem works on a demo that has already been checked.
 */
#include "host/server/submission.h"

#include <openssl/evp.h>

#include <memory>

#include "host/replay/daily_game.h"
#include "host/replay/replay_link.h"

std::optional<std::string> BoardName(std::string_view given, std::string& error) {
  std::string_view name = given;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // This runs over `given`, but the dropped blanks are in range and cannot fail it. The length is
  // measured after the trim, so 20 letters and 5 blanks pass, while blanks alone count as empty.
  for (const char c : given) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126) {
      error = "name: only printable ASCII characters (no control characters, no accents)";
      return std::nullopt;
    }
  }
  if (name.empty()) {
    error = "name: give a name of 1 to 20 characters";
    return std::nullopt;
  }
  if (name.size() > MaxNameLength) {
    error = "name: at most 20 characters, not " + std::to_string(name.size());
    return std::nullopt;
  }
  return std::string(name);
}

bool DemoText(std::string_view sent, std::size_t maxBytes, std::string& text, bool& tooLarge,
              std::string& error) {
  tooLarge = false;
  // A demo is a text of lines; one that holds "#demo=" or begins with "demo=" on its
  // first line is a link.
  const std::string_view firstLine = sent.substr(0, sent.find('\n'));
  if (IsReplayLink(firstLine)) {
    if (!DecodeReplayLink(firstLine, text, error)) return false;
  } else {
    text = sent;
  }
  // The limit applies to the unpacked text, so a short link that grows past it is refused too.
  if (text.size() > maxBytes) {
    tooLarge = true;
    error = "demo: the demo is " + std::to_string(text.size()) + " bytes, more than the " +
            std::to_string(maxBytes) + " this server takes";
    return false;
  }
  return true;
}

std::string DemoHash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
  // OpenSSL returns 1 for success; the unique_ptr frees the context on the throwing path as well.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
    throw std::bad_alloc();
  }
  static constexpr char Hex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half goes first: byte 0xa7 becomes "a7".
    hex += Hex[digest[i] >> 4];
    hex += Hex[digest[i] & 15];
  }
  return hex;
}

std::string SessionId(std::string_view demoHash) {
  return std::string(demoHash.substr(0, 24));
}

bool IsSessionId(std::string_view text) {
  if (text.size() != 24) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<std::string> DailyProblem(const ReplayCheck& check, std::time_t now) {
  if (!check.notes.daily) return std::nullopt;
  const CalendarDate& day = *check.notes.daily;
  const std::string text = DayText(day);
  const DailyGame game = DailyGameOf(day);
  // The day is the demo's own claim, so seed and date are compared with those derived afresh from
  // that day.
  if (check.demo.seed != game.seed || check.demo.date != game.date) {
    return "the demo says it is the daily game of " + text +
           ", but its seed and date are not that day's";
  }
  const std::time_t start = UtcDayStart(day);
  constexpr std::time_t Day = 24 * 60 * 60;
  if (now < start) return "the daily game of " + text + " has not begun yet (days are UTC)";
  // The end is exclusive: a daily game of 10 May is taken from 00:00 on the 10th through 23:59:59
  // on the 11th, and refused from 00:00 on the 12th.
  if (now >= start + 2 * Day) {
    return "the daily game of " + text +
           " is closed: a daily session is taken until a day after its day ends (UTC)";
  }
  return std::nullopt;
}
