#!/usr/bin/env bash
# Demos: a game played in the window with --record, PrintScreen taken while the snake
# runs, gives a demo that replays the same game: played headless, and played back in the
# window, it takes the same screenshot at the same clock value, picture for picture.
# Usage: window_demo.sh PATH_TO_COILRUSH
set -u
. "$(dirname "$0")/window_common.bash"
window_setup "$1"

game_start --record demo.txt --seed 4242 --date 1990-12-24
sleep 1.2
press space
sleep 1.5
press minus minus minus minus minus  # speed 0: time enough before the snake meets the frame
sleep 0.2
press Down
sleep 0.25
press Right
sleep 0.25
press Print
sleep 0.2
press Escape
game_wait_exit
[ "$GAME_STATUS" = 0 ] || fail "recording ended with exit code $GAME_STATUS"
[ -f "$WORK/coilrush-001.png" ] || fail "PrintScreen saved nothing"
demo="$WORK/demo.txt"
[ -f "$demo" ] || fail "no demo written"
grep -qx 'seed 4242' "$demo" || fail "the demo lacks the seed"
grep -qx 'date 1990-12-24' "$demo" || fail "the demo lacks the date"
for key in Space - Down Right Esc; do
  grep -qx "key $key" "$demo" || fail "the demo lacks key $key"
done
grep -qx 'shot coilrush-001.png' "$demo" || fail "the demo lacks the screenshot"
window_shot=$(identify -format %# "$WORK/coilrush-001.png")

# Headless, the same picture at the same clock value.
mkdir "$WORK/headless"
(cd "$WORK/headless" && "$BIN" --headless --script ../demo.txt > out.txt 2> err.txt)
status=$?
[ "$status" = 0 ] || fail "headless replay ended with $status: $(cat "$WORK/headless/err.txt")"
[ -f "$WORK/headless/coilrush-001.png" ] || fail "headless replay took no screenshot"
[ "$(identify -format %# "$WORK/headless/coilrush-001.png")" = "$window_shot" ] ||
  fail "the headless replay shows another picture than the window did"
# The picture is of the game under way, not of a screen that would match at any time.
[ "$(colour_count "$WORK/coilrush-001.png" 85 255 85)" -gt 1000 ] || fail "the shot is not the play screen"

# Played back in the window: the same again, and the program ends when the demo does.
mkdir "$WORK/playback"
GAME_DIR="$WORK/playback" game_start --playback ../demo.txt
game_wait_exit
[ "$GAME_STATUS" = 0 ] || fail "playback ended with exit code $GAME_STATUS"
closing_notice_shown "$WORK/playback/out.txt" || fail "playback: no closing notice"
[ -f "$WORK/playback/coilrush-001.png" ] || fail "playback took no screenshot"
[ "$(identify -format %# "$WORK/playback/coilrush-001.png")" = "$window_shot" ] ||
  fail "the playback in the window shows another picture"
echo "window demo: ok${KEEP_WORK:+ ($WORK)}"
