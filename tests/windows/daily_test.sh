#!/usr/bin/env bash
# The daily game and the world Hall of Fame on Windows, under wine and Xvfb: coilrushw.exe
# --daily plays today's (UTC) game in the window, with the seed and date of the documented
# rule, and keeps its replay, with the daily note, in %APPDATA%\coilrush; coilrush.exe
# --submit sends it with WinHTTP to a real coilrush-server of the build machine's own build
# on a loopback port, signed with the player's key it makes in %APPDATA%\coilrush: stored,
# the same demo again stored before, a forged score refused
# with the replay's difference, the server's limit with its Retry-After, and no server at
# all, each with its exit code.
# Usage: daily_test.sh BUILD_DIR [NATIVE_BUILD_DIR]
set -u
. "$(dirname "$0")/wine_common.bash"
wine_setup "$1"
NATIVE=${2:-}
[ -n "$NATIVE" ] && [ -d "$NATIVE" ] && NATIVE=$(cd "$NATIVE" && pwd)
command -v python3 > /dev/null 2>&1 || { echo "skipped: python3 is not installed"; exit 77; }
desktop_prefix
. "$ROOT/tests/scripts/window_common.bash"
window_setup "$WINDOW_EXE"
SERVER_PID=""
trap '[ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2> /dev/null; desktop_end; window_cleanup' EXIT

today=$(date -u +%Y-%m-%d)
# FNV-1a of "COILRUSH daily YYYY-MM-DD", worked out apart from the program.
seed=$(python3 -c '
import sys
h = 2166136261
for c in ("COILRUSH daily " + sys.argv[1]).encode():
    h = ((h ^ c) * 16777619) & 0xffffffff
print(h)' "$today")

PLAYER=$(player_folder) || fail "wine knows no %APPDATA%"
rm -rf "$PLAYER"
win_start "$WINDOW_EXE" --user-dir --daily
await_picture "$WORK/title.png" "no title screen" title_shown
wait_until 60 give_focus || fail "the window never had the keyboard focus"
key space
await_picture "$WORK/play.png" "no play screen" play_screen_shown
key Up
# Esc quits the game under way; Enter first leaves a game-over box or the list, should the
# snake have died meanwhile.
quit_game() {
  key Return
  sleep 0.3
  key Escape
  sleep 0.3
  game_ended
}
wait_until 60 quit_game || fail "the game did not end"
game_wait_exit
[ "$GAME_STATUS" = 0 ] || fail "exit code $GAME_STATUS: $(cat "$WORK/err.txt")"
replay=$(ls "$PLAYER"/replays/*.txt 2> /dev/null | head -n 1)
[ -n "$replay" ] || fail "no replay kept in %APPDATA%\\coilrush ($PLAYER)"
cp "$replay" "$WORK/daily.txt"
replay="$WORK/daily.txt"
[ "$(sed -n 1p "$replay" | tr -d '\r')" = "seed $seed" ] ||
  fail "the seed is not the day's $seed: $(head -n 2 "$replay")"
[ "$(sed -n 2p "$replay" | tr -d '\r')" = "date $today" ] ||
  fail "the date is not today's $today: $(head -n 2 "$replay")"
grep -qx "# daily day=$today" "$replay" || fail "the replay has no daily note for $today"
(cd "$WORK" && on_windows "$CONSOLE_EXE" --verify daily.txt > verify.txt 2>&1) ||
  fail "the daily replay does not verify: $(cat "$WORK/verify.txt")"
desktop_end

# --- sent to the world Hall of Fame, with WinHTTP ---------------------------------------
if [ -z "$NATIVE" ] || [ ! -x "$NATIVE/coilrush-server" ]; then
  echo "windows daily: ok, sending skipped (no coilrush-server in a native build to send to)"
  exit 0
fi
"$NATIVE/coilrush-server" --data "$WORK/server" --listen 127.0.0.1:0 \
  --submissions-per-minute 1 --burst 3 2> "$WORK/server.txt" &
SERVER_PID=$!
server_listens() { grep -q ' on http://127.0.0.1:[0-9]*/' "$WORK/server.txt"; }
wait_until 60 server_listens || fail "the server did not start: $(cat "$WORK/server.txt")"
url=$(sed -n 's|.* on \(http://127.0.0.1:[0-9]*/\).*|\1|p' "$WORK/server.txt" | head -n 1)

# submit NAME DEMO ARGS...: coilrush.exe --submit DEMO (a file of $WORK), output in
# $WORK/NAME.out, exit code in $status.
submit() {
  local name=$1 demo=$2
  shift 2
  (cd "$WORK" && on_windows "$CONSOLE_EXE" --submit "$demo" "$@" > "$name.out" 2>&1)
  status=$?
  tr -d '\r' < "$WORK/$name.out" > "$WORK/$name.txt"
}

submit sent daily.txt --name "DAILY PLAYER" --server "$url"
[ "$status" = 0 ] || fail "--submit exit code $status: $(cat "$WORK/sent.txt")"
grep -q '^Verified and stored as session [0-9a-f]* under the name DAILY PLAYER (key [0-9a-f]\{4\}-[0-9a-f]\{4\})\.$' \
  "$WORK/sent.txt" || fail "no stored answer: $(cat "$WORK/sent.txt")"
# Signed with the player's key, made by the first send and kept in %APPDATA%\coilrush.
grep -q "^coilrush: made the player's key [0-9a-f-]*, kept in .*coilrush.key" "$WORK/sent.txt" ||
  fail "no word of the player's key: $(cat "$WORK/sent.txt")"
[ -s "$PLAYER/key" ] || fail "no player's key in %APPDATA%\\coilrush ($PLAYER)"
grep -q "^The boards: $url\$" "$WORK/sent.txt" || fail "no boards' address: $(cat "$WORK/sent.txt")"
# Its first game on today's board, if it scored: a game without points is on no board.
points=$(sed -n 's/^# result game=1 points=\([0-9]*\) .*/\1/p' "$replay")
python3 - "$url" "$today" "$points" > "$WORK/board.txt" <<'PYTHON' || fail "today's board: $(cat "$WORK/board.txt")"
import json, sys, urllib.request
board = json.load(urllib.request.urlopen(sys.argv[1] + "api/v1/boards/daily/" + sys.argv[2]))
print(board)
expected = [] if sys.argv[3] == "0" else [("DAILY PLAYER", int(sys.argv[3]))]
sys.exit(0 if [(r["name"], r["points"]) for r in board["rows"]] == expected else 1)
PYTHON

submit again daily.txt --name "SOMEONE ELSE" --server "$url"
[ "$status" = 0 ] || fail "the same demo again: exit code $status: $(cat "$WORK/again.txt")"
grep -q 'stored before.* under the name DAILY PLAYER (key [0-9a-f-]*)\.$' "$WORK/again.txt" ||
  fail "not stored before: $(cat "$WORK/again.txt")"

# A forged score: refused, with the difference the replay found.
sed 's/^\(# result game=1 points=\)[0-9]*/\19999/' "$replay" > "$WORK/forged.txt"
submit forged forged.txt --name CHEAT --server "$url"
[ "$status" = 4 ] || fail "a forged score: exit code $status: $(cat "$WORK/forged.txt")"
grep -q "refused the demo (422): the demo's notes disagree with its replay" "$WORK/forged.txt" ||
  fail "a forged score: $(cat "$WORK/forged.txt")"
grep -q '^  game 1: points 9999 in the demo' "$WORK/forged.txt" ||
  fail "no difference: $(cat "$WORK/forged.txt")"

# Past the server's limit: its answer and the Retry-After header it came with.
submit limited daily.txt --name LATER --server "$url"
[ "$status" = 4 ] || fail "past the limit: exit code $status: $(cat "$WORK/limited.txt")"
grep -q "refused the demo (429)" "$WORK/limited.txt" || fail "past the limit: $(cat "$WORK/limited.txt")"
grep -q '^  Try again in [0-9][0-9]* s\.$' "$WORK/limited.txt" ||
  fail "no Retry-After: $(cat "$WORK/limited.txt")"

kill "$SERVER_PID"
wait "$SERVER_PID"
SERVER_PID=""
submit down daily.txt --name X --server "$url"
[ "$status" = 3 ] || fail "no server: exit code $status: $(cat "$WORK/down.txt")"
grep -q "^coilrush: the demo could not be sent to $url: could not connect to the server\$" \
  "$WORK/down.txt" || fail "no server: $(cat "$WORK/down.txt")"
echo "windows daily: ok${KEEP_WORK:+ ($WORK)}"
