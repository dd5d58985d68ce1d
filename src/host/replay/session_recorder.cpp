#include "host/replay/session_recorder.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "host/replay/replay_notes.h"
#include "host/replay/script.h"

namespace {

// Keys are handed over at most this often (game clock, which runs with real time in play).
constexpr std::uint64_t FlushIntervalMs = 1000;

std::string TwoDigits(int n) {
  std::string text = std::to_string(n);
  if (n < 10) text.insert(text.begin(), '0');
  return text;
}

std::string DateLine(const CalendarDate& date) {
  return "date " + std::to_string(date.year) + "-" + TwoDigits(date.month) + "-" +
         TwoDigits(date.day) + "\n";
}

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900) + "-" + TwoDigits(local.tm_mon + 1) + "-" +
         TwoDigits(local.tm_mday) + " " + TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) +
         ":" + TwoDigits(local.tm_sec);
}

}  // namespace

SessionRecorder::SessionRecorder(std::unique_ptr<DemoSink> sink, std::uint32_t seed,
                                 std::optional<CalendarDate> date, bool daily)
    : sink_(std::move(sink)), seed_(seed), date_(date), daily_(daily && date) {}

// Seed and date first, so the text is a demo from its first hand-over on; the table is
// the one the game loaded before its first clock step.
void SessionRecorder::StartText() {
  started_ = true;
  text_ += "seed " + std::to_string(seed_) + "\n";
  text_ += DateLine(date_ ? *date_ : GetCalendarDate());
  text_ += "# COILRUSH session started " + LocalTimeNow() + "\n";
  if (daily_) text_ += DailyNote(*date_);
  text_ += TableNotes();
}

void SessionRecorder::WaitUntil(std::uint64_t at) {
  while (at > textTime_) {
    const std::uint64_t wait = std::min<std::uint64_t>(at - textTime_, MaxWaitMs);
    text_ += "wait " + std::to_string(wait) + "\n";
    textTime_ += wait;
  }
}

void SessionRecorder::Line(std::uint64_t at, std::string_view line) {
  if (!started_) StartText();
  WaitUntil(at);
  text_ += line;
  text_ += '\n';
}

void SessionRecorder::NoteResults(const std::vector<GameResult>& results, std::uint64_t at) {
  if (results.empty()) return;
  WaitUntil(at);
  for (const GameResult& result : results) {
    text_ += ResultNote(result);
    bestPoints_ = std::max(bestPoints_, result.points);
    hallOfFame_ = hallOfFame_ || result.hallOfFame;
  }
}

void SessionRecorder::Lost(const std::string& reason) {
  if (sink_->Required()) {
    std::fprintf(stderr, "coilrush: cannot write %s: %s; it is tried once more at the end\n",
                 sink_->Describe().c_str(), reason.c_str());
    failed_ = true;
  } else {
    // Said plainly: the player may think the session is kept, as every other one.
    std::fprintf(stderr, "coilrush: cannot write %s: %s; this session is not being recorded%s\n",
                 sink_->Describe().c_str(), reason.c_str(),
                 handed_ == 0 ? "" : " from here on (what was written before stays)");
    sink_.reset();
  }
}

void SessionRecorder::Flush(std::uint64_t now) {
  flushedAt_ = now;
  if (failed_ || handed_ == text_.size()) return;
  std::string reason;
  if (!sink_->Append(std::string_view(text_).substr(handed_), reason)) {
    Lost(reason);
    return;
  }
  handed_ = text_.size();
}

void SessionRecorder::Summarize() {
  std::string reason;
  if (!sink_->Summarize(bestPoints_, hallOfFame_, reason)) {
    std::fprintf(stderr, "coilrush: cannot rename %s: %s\n", sink_->Describe().c_str(),
                 reason.c_str());
  }
}

void SessionRecorder::ClockStepped(std::uint64_t from, std::uint64_t to) {
  if (!sink_) return;
  if (!started_) {
    StartText();
    Flush(from);
    if (!sink_) return;
  }
  watcher_.Step(from, to);
  const std::vector<GameResult> settled = watcher_.TakeSettled();
  if (settled.empty()) {
    if (handed_ < text_.size() && to >= flushedAt_ + FlushIntervalMs) Flush(to);
    return;
  }
  // The result is written where the replay reaches it: at this step.
  NoteResults(settled, to);
  Flush(to);
  if (sink_) Summarize();
}

void SessionRecorder::KeyGiven(Keystroke key, std::uint64_t at) {
  if (sink_) Line(at, "key " + KeyName(key));
}

void SessionRecorder::ShotTaken(const std::string& name, std::uint64_t at) {
  if (sink_) Line(at, "shot " + name);
}

void SessionRecorder::WindowClosed(std::uint64_t at) {
  if (!sink_ || closed_) return;
  Line(at, "close");
  closed_ = true;
}

void SessionRecorder::Pause(std::uint64_t now) {
  if (sink_ && handed_ < text_.size()) Flush(now);
}

bool SessionRecorder::Finish(int exitCode, std::uint64_t at) {
  if (!sink_) return true;
  // The program ended before the game's first clock step (a start-up that failed): there
  // is no session to keep, only a demo the player asked for.
  if (!started_ && !sink_->Required()) {
    sink_.reset();
    return true;
  }
  if (!started_) StartText();
  watcher_.Finish(GameEnd::Closed);
  NoteResults(watcher_.TakeSettled(), at);
  // Ended from outside (a signal, Ctrl-C, an error): a replay ends at the same clock, not
  // where its keys run out. The game's own end needs no line.
  if (exitCode >= 128 && !closed_) Line(at, "close");
  WaitUntil(at);
  text_ += EndNote({static_cast<int>(watcher_.Results().size()), PictureHash()});
  Flush(at);
  if (!sink_) return true;
  Summarize();
  std::string reason;
  const bool kept = sink_->Finish(text_, failed_, reason);
  if (!kept)
    std::fprintf(stderr, "coilrush: cannot write %s: %s\n", sink_->Describe().c_str(),
                 reason.c_str());
  const bool required = sink_->Required();
  sink_.reset();
  return kept || !required;
}
