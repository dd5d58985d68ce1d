// libFuzzer target: any bytes as a demo and as the data of a replay link, as a demo from
// anyone may be. Parsing never misbehaves; notes that parse write back to the same notes;
// a table that parses is one the score file reads back to itself; a link made of any text
// unpacks to that text, and any link data unpacks within its limit or is refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "halloffame/score_file.h"
#include "host/replay/replay_link.h"
#include "host/replay/replay_notes.h"
#include "host/replay/script.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "replay_notes_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;

  Script script;
  ParseScript(text, script, error);
  ReplayNotes notes;
  if (ParseReplayNotes(text, notes, error)) {
    std::string written;
    if (notes.table) {
      const std::string file = ScoreFileOfTable(*notes.table);
      LoadHallOfFameFromBytes({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
      Check(ScoreFileImage() == file, "a table's score file does not read back to itself");
      written += TableNotes();
    }
    for (const GameResult& result : notes.results) written += ResultNote(result);
    if (notes.end) written += EndNote(*notes.end);
    ReplayNotes again;
    Check(ParseReplayNotes(written, again, error), "written notes do not parse");
    Check(again == notes, "written notes parse to other notes");
  }

  std::string link, back;
  Check(MakeReplayLink(text, DefaultLinkBase, link, error), "no link for a small demo");
  Check(DecodeReplayLink(link, back, error) && back == text, "a link does not give its demo");
  std::string unpacked;
  if (DecodeReplayLink("#demo=" + std::string(text), unpacked, error)) {
    Check(unpacked.size() <= MaxLinkDemoBytes, "a link unpacked beyond its limit");
  } else {
    Check(error.starts_with("the replay link cannot be played: "), "a refusal without reason");
  }
  return 0;
}
