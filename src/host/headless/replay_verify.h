// coilrush --verify DEMO: the demo replayed on the headless host as fast as the machine
// goes, with no screenshots and no files written. The score file lives in a private
// folder that starts with the table the demo's notes hold (the table the session started
// from), so the player's Hall of Fame is neither read nor changed. Standard output gets
// one line per game and a last line with the final picture's hash:
//
//   result game=1 points=1104 level=2 rats=23 length=380 end=died hof=yes picture=HEX
//   end games=1 picture=HEX clock=MS steps=N
//
// Exit code 0 when the demo replays to its end in agreement with its notes, 2 when it is
// malformed, lacks its seed or date line or passes the limits below, 4 when its notes
// disagree with the replay (each difference on standard error), 128 + the signal when it
// was stopped (Ctrl-C).
#pragma once

#include <memory>
#include <string>

#include "host/replay/script.h"
#include "pc/host.h"

inline constexpr int VerifyDisagreementExitCode = 4;

// The most a demo may hold for --verify, so that no demo keeps it busy for long: a day of
// game clock (a game left unsteered that long costs about 2 s to replay), 50,000
// keystrokes (a game at speed 20 turning from wall to wall costs about 20 us a key), and
// 1,000 games (each game's end costs about 0.7 ms, most of it the picture's hash). A demo
// beyond them is refused before anything runs, or, for the games its notes do not
// announce, when its game 1,001 begins.
inline constexpr DemoLimits VerifyLimits{24 * 60 * 60 * 1000, 50'000, 1'000};

// Reads the demo (a file or a replay link) and makes the host that replays it, with the
// seed and date of the demo in `options`. False with the message to print when nothing
// can run: "FILE:LINE: ..." for a malformed demo, "coilrush: ..." for one that cannot be
// read or a score folder that cannot be made.
// `skipKeyWaits` false steps through every millisecond of the key reads, to prove that
// skipping them changes nothing.
bool PrepareVerify(const std::string& demo, ServiceOptions& options, std::unique_ptr<Host>& host,
                   std::string& error, bool skipKeyWaits = true);
