#!/usr/bin/env bash
# Demos: a game played in the window with --record, the snake steered and then paused,
# PrintScreen taken, gives a demo that replays the same game: played headless, and played
# back in the window, it takes the same screenshot at the same clock value, picture for
# picture.
# Usage: window_demo.sh PATH_TO_COILRUSH
set -u
. "$(dirname "$0")/window_common.bash"
window_setup "$1"

game_start --record demo.txt --seed 4242 --date 1990-12-24
await_picture "$WORK/title.png" "recording: no title screen" title_shown
press space
await_picture "$WORK/play.png" "recording: no play screen" play_screen_shown
# Speed 0, then down, right and a pause: xdotool spaces the keys itself, so the snake is
# paused well before it could meet the frame, however slow the machine; PrintScreen
# takes the paused picture and Esc ends the game from the pause.
press minus minus minus minus minus
xdotool key --window "$WINDOW" --delay 250 Down Right p
press Print
press_to_end Escape
game_wait_exit
[ "$GAME_STATUS" = 0 ] || fail "recording ended with exit code $GAME_STATUS"
[ -f "$WORK/coilrush-001.png" ] || fail "PrintScreen saved nothing"
demo="$WORK/demo.txt"
[ -f "$demo" ] || fail "no demo written"
grep -qx 'seed 4242' "$demo" || fail "the demo lacks the seed"
grep -qx 'date 1990-12-24' "$demo" || fail "the demo lacks the date"
for key in Space - Down Right p Esc; do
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
# Nothing is sent to this window, so it is not looked for: the demo is over in a second.
(cd "$WORK/playback" && timeout 120 "$BIN" --playback ../demo.txt > out.txt 2> err.txt)
status=$?
[ "$status" != 124 ] || fail "playback did not end with the demo"
[ "$status" = 0 ] || fail "playback ended with exit code $status: $(cat "$WORK/playback/err.txt")"
closing_notice_shown "$WORK/playback/out.txt" || fail "playback: no closing notice"
[ -f "$WORK/playback/coilrush-001.png" ] || fail "playback took no screenshot"
[ "$(identify -format %# "$WORK/playback/coilrush-001.png")" = "$window_shot" ] ||
  fail "the playback in the window shows another picture"

# A replay says so in the window's title, so that nobody takes it for a game to play.
printf 'seed 4242\ndate 1990-12-24\nwait 100000\nkey Esc\n' >"$WORK/playback/long.txt"
GAME_DIR="$WORK/playback" WINDOW_TITLE='^COILRUSH - watching a replay$' game_start --playback long.txt
[ "$(xdotool getwindowname "$WINDOW")" = "COILRUSH - watching a replay" ] ||
  fail "playback: the window is titled $(xdotool getwindowname "$WINDOW")"
kill -TERM "$GAME_PID"
game_wait_exit
[ "$GAME_STATUS" = 143 ] || fail "playback ended by a signal with exit code $GAME_STATUS"
echo "window demo: ok${KEEP_WORK:+ ($WORK)}"
