#!/usr/bin/env bash
# The same game on both systems: the Windows build under wine and the build machine's own
# build give the same results, byte for byte. The demo fixtures verify to the same result
# lines and picture hashes; a long session of the bot, played by each system's bot, is the
# same demo and verifies the same on each system; a headless script writes the same
# screenshots, sound file, score file and output.
# Usage: determinism_test.sh BUILD_DIR NATIVE_BUILD_DIR
set -u
. "$(dirname "$0")/wine_common.bash"
wine_setup "$1"
NATIVE=${2:-}
if [ -z "$NATIVE" ] || [ ! -x "$NATIVE/coilrush" ] || [ ! -x "$NATIVE/coilrush_session_bot" ]; then
  echo "skipped: no native build to compare with (cmake -DCOILRUSH_NATIVE_BUILD=DIR)"
  exit 77
fi
NATIVE=$(cd "$NATIVE" && pwd)
WORK=$(mktemp -d)
trap '[ -z "${KEEP_WORK:-}" ] && rm -rf "$WORK"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# both NAME COMMAND_ARGS...: runs `coilrush ARGS` on both systems, each in a folder of its
# own ($WORK/NAME-native, $WORK/NAME-windows), output in out.txt, err.txt and status.txt
# there. Paths in the arguments are this machine's: absolute ones are given to wine as its
# Z: drive sees them.
both() {
  local name=$1 arg
  shift
  local windows_args=()
  for arg in "$@"; do
    case "$arg" in /*) windows_args+=("Z:$arg") ;; *) windows_args+=("$arg") ;; esac
  done
  mkdir -p "$WORK/$name-native" "$WORK/$name-windows"
  (cd "$WORK/$name-native" && "$NATIVE/coilrush" "$@" > out.txt 2> err.txt; echo $? > status.txt)
  (cd "$WORK/$name-windows" &&
    on_windows "$CONSOLE_EXE" "${windows_args[@]}" > out.txt 2> err.txt; echo $? > status.txt)
}

# same NAME: both runs wrote the same files, byte for byte.
same() {
  diff -r "$WORK/$1-native" "$WORK/$1-windows" > "$WORK/$1.diff" ||
    fail "$1: the systems differ: $(head -c 3000 "$WORK/$1.diff")"
}

# --- the demo fixtures --------------------------------------------------------------------
count=0
for demo in "$ROOT"/tests/fixtures/demos/*.txt; do
  name=$(basename "$demo" .txt)
  both "verify-$name" --verify "$demo"
  [ "$(cat "$WORK/verify-$name-native/status.txt")" = 0 ] || fail "$name: does not verify natively"
  same "verify-$name"
  grep -q '^end games=' "$WORK/verify-$name-windows/out.txt" || fail "$name: no end line"
  count=$((count + 1))
done
[ "$count" -ge 4 ] || fail "only $count demo fixtures"

# --- a long session of the bot ------------------------------------------------------------
# An hour of game clock at speed 10, from the fresh table, ending with the window closed.
mkdir -p "$WORK/bot-native" "$WORK/bot-windows"
(cd "$WORK/bot-native" && "$NATIVE/coilrush_session_bot" session.txt 41 10 60 close > bot.txt 2>&1) ||
  fail "the native bot failed: $(cat "$WORK/bot-native/bot.txt")"
(cd "$WORK/bot-windows" && on_windows "$BUILD/coilrush_session_bot.exe" session.txt 41 10 60 close \
  > bot.txt 2>&1) || fail "the Windows bot failed: $(cat "$WORK/bot-windows/bot.txt")"
# The demos are the same but for the moment each session started.
for side in native windows; do
  grep -v '^# COILRUSH session started ' "$WORK/bot-$side/session.txt" > "$WORK/bot-$side.demo"
done
cmp -s "$WORK/bot-native.demo" "$WORK/bot-windows.demo" || fail "the bots played other sessions"
grep -q '^# result game=3 ' "$WORK/bot-native.demo" || fail "the bot's session is short: $(grep -c '^# result' "$WORK/bot-native.demo") games"
both verify-bot --verify "$WORK/bot-native/session.txt"
[ "$(cat "$WORK/verify-bot-native/status.txt")" = 0 ] || fail "the bot's session does not verify"
same verify-bot

# --- a headless script --------------------------------------------------------------------
# The title, a game (seed 172: Up eats the first rat and runs into the frame), its
# game-over box, the name entry and the Hall of Fame list.
cat > "$WORK/script.txt" << 'SCRIPT'
seed 172
date 1990-05-07
wait 500
shot shots/title.png
key Enter
wait 1500
key Up
wait 300
shot shots/play.png
wait 6000
shot shots/over.png
key Enter
wait 1500
shot shots/name.png
text BERTA
key Enter
wait 2500
shot shots/list.png
key Enter
wait 1500
key Esc
SCRIPT
both script --headless --script "$WORK/script.txt" --audio-out sound.wav
[ "$(cat "$WORK/script-native/status.txt")" = 0 ] || fail "the script failed natively: $(cat "$WORK/script-native/err.txt")"
[ "$(ls "$WORK/script-native/shots" | wc -l)" = 5 ] || fail "not five screenshots"
tr -d '\r' < "$WORK/script-native/COILRUSH.SCO" | grep -q '^BERTA ' || fail "BERTA is not in the Hall of Fame"
same script

echo "windows determinism: ok, $count demos, a bot session of $(grep -c '^# result' "$WORK/bot-native.demo") games, a script of 5 screenshots"
