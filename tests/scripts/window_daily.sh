#!/usr/bin/env bash
# The daily game in the window, sent to the world Hall of Fame: `coilrush --daily` plays
# today's (UTC) game, with its seed and date by the documented rule, and its replay says
# it is that day's; `coilrush --submit` sends it to a real coilrush-server on a loopback
# port, which stores it on today's board signed with the player's key made by the first
# --submit, and answers the same demo again as stored before; a forged score is refused
# with exit code 4, and no server at all gives 3.
# Usage: window_daily.sh PATH_TO_COILRUSH
set -u
. "$(dirname "$0")/window_common.bash"
window_setup "$1"
SERVER_BIN="$(dirname "$BIN")/coilrush-server"
command -v python3 > /dev/null 2>&1 || { echo "skipped: python3 is not installed"; exit 77; }
GAME_DIR="$WORK/player"
mkdir "$GAME_DIR"

today=$(date -u +%Y-%m-%d)
# FNV-1a of "COILRUSH daily YYYY-MM-DD", worked out apart from the program.
seed=$(python3 -c '
import sys
h = 2166136261
for c in ("COILRUSH daily " + sys.argv[1]).encode():
    h = ((h ^ c) * 16777619) & 0xffffffff
print(h)' "$today")

game_start --daily
await_picture "$WORK/title.png" "no title screen" title_shown
press space
await_picture "$WORK/play.png" "no play screen" play_screen_shown
press Up
# Esc quits the game under way; Enter first leaves a game-over box or the list, should the
# snake have died meanwhile (a slow machine, a sanitizer build).
quit_game() {
  press Return
  sleep 0.3
  press Escape
  sleep 0.3
  game_ended
}
wait_until 60 quit_game || fail "the game did not end"
game_wait_exit
[ "$GAME_STATUS" = 0 ] || fail "exit code $GAME_STATUS: $(cat "$GAME_DIR/err.txt")"
replay=$(ls "$GAME_DIR"/replays/*.txt 2> /dev/null | head -n 1)
[ -n "$replay" ] || fail "no replay kept"
cp "$replay" "$WORK/daily.txt"
[ "$(sed -n 1p "$replay")" = "seed $seed" ] || fail "the seed is not the day's $seed: $(head -n 2 "$replay")"
[ "$(sed -n 2p "$replay")" = "date $today" ] || fail "the date is not today's $today: $(head -n 2 "$replay")"
grep -qx "# daily day=$today" "$replay" || fail "the replay has no daily note for $today"
"$BIN" --verify "$replay" > "$WORK/verify.txt" 2>&1 || fail "the daily replay does not verify"

# --- sent to the world Hall of Fame -----------------------------------------------------
if [ ! -x "$SERVER_BIN" ]; then
  echo "window daily: ok, sending skipped (no $SERVER_BIN)"
  exit 0
fi
"$SERVER_BIN" --data "$WORK/server" --listen 127.0.0.1:0 2> "$WORK/server.txt" &
SERVER_PID=$!
trap 'kill "$SERVER_PID" 2> /dev/null; window_cleanup' EXIT
server_listens() { grep -q ' on http://127.0.0.1:[0-9]*/' "$WORK/server.txt"; }
wait_until 60 server_listens || fail "the server did not start"
url=$(sed -n 's|.* on \(http://127.0.0.1:[0-9]*/\).*|\1|p' "$WORK/server.txt" | head -n 1)
# The player's key goes to the player's folder: this test's own.
export XDG_DATA_HOME="$WORK/data"

"$BIN" --submit "$replay" --name "DAILY PLAYER" --server "$url" > "$WORK/sent.txt" 2>&1
status=$?
[ "$status" = 0 ] || fail "--submit exit code $status: $(cat "$WORK/sent.txt")"
grep -q '^Verified and stored as session [0-9a-f]* under the name DAILY PLAYER (key [0-9a-f]\{4\}-[0-9a-f]\{4\})\.$' "$WORK/sent.txt" ||
  fail "no stored answer: $(cat "$WORK/sent.txt")"
grep -q "^coilrush: made the player's key [0-9a-f-]*, kept in $XDG_DATA_HOME/coilrush/key" "$WORK/sent.txt" ||
  fail "no word of the player's key: $(cat "$WORK/sent.txt")"
[ "$(stat -c %a "$XDG_DATA_HOME/coilrush/key")" = 600 ] || fail "the player's key is not 0600"
# Its first game on today's board, if it scored: a game without points is on no board.
points=$(sed -n 's/^# result game=1 points=\([0-9]*\) .*/\1/p' "$replay")
python3 - "$url" "$today" "$points" > "$WORK/board.txt" <<'PYTHON' || fail "today's board: $(cat "$WORK/board.txt")"
import json, sys, urllib.request
board = json.load(urllib.request.urlopen(sys.argv[1] + "api/v1/boards/daily/" + sys.argv[2]))
print(board)
expected = [] if sys.argv[3] == "0" else [("DAILY PLAYER", int(sys.argv[3]))]
sys.exit(0 if [(r["name"], r["points"]) for r in board["rows"]] == expected else 1)
PYTHON
"$BIN" --submit "$replay" --name "SOMEONE ELSE" --server "$url" > "$WORK/again.txt" 2>&1 ||
  fail "the same demo again: $(cat "$WORK/again.txt")"
grep -q 'stored before.* under the name DAILY PLAYER (key [0-9a-f-]*)\.$' "$WORK/again.txt" || fail "not stored before: $(cat "$WORK/again.txt")"

# A forged score: refused, with the difference the replay found.
sed 's/^\(# result game=1 points=\)[0-9]*/\19999/' "$replay" > "$WORK/forged.txt"
"$BIN" --submit "$WORK/forged.txt" --name CHEAT --server "$url" > "$WORK/forged.out" 2>&1
status=$?
[ "$status" = 4 ] || fail "a forged score: exit code $status: $(cat "$WORK/forged.out")"
grep -q "refused the demo (422): the demo's notes disagree with its replay" "$WORK/forged.out" ||
  fail "a forged score: $(cat "$WORK/forged.out")"
grep -q '^  game 1: points 9999 in the demo' "$WORK/forged.out" || fail "no difference: $(cat "$WORK/forged.out")"

kill "$SERVER_PID"
wait "$SERVER_PID"
"$BIN" --submit "$replay" --name X --server "$url" > "$WORK/down.txt" 2>&1
status=$?
[ "$status" = 3 ] || fail "no server: exit code $status: $(cat "$WORK/down.txt")"
grep -q "^coilrush: the demo could not be sent to $url: " "$WORK/down.txt" || fail "no server: $(cat "$WORK/down.txt")"
echo "window daily: ok${KEEP_WORK:+ ($WORK)}"
