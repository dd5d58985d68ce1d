#!/usr/bin/env bash
# The real program in a real X window (Xvfb): the window opens at 960 x 720 on the title
# screen; the window's own keys (Alt+Enter, PrintScreen) do their work and do not end the
# title; a key starts the game, whose play screen shows; an arrow key moves the snake; Esc
# ends the program with exit code 0 and the closing notice.
# Usage: window_play.sh PATH_TO_COILRUSH
set -u
. "$(dirname "$0")/window_common.bash"
window_setup "$1"

game_start --seed 7 --date 1990-05-07
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
[ "$WIDTH" = 960 ] && [ "$HEIGHT" = 720 ] || fail "window is $WIDTH x $HEIGHT, not 960 x 720"

await_picture "$WORK/title.png" "no title screen (the red COILRUSH, the yellow lines and no green frame)" title_shown

# The window has the game's own icon (drawn from its sprites), 64 x 64, for the window
# manager to show instead of a generic one.
icon=$(xprop -id "$WINDOW" _NET_WM_ICON 2> /dev/null | head -n 1)
case "$icon" in
  "_NET_WM_ICON(CARDINAL) = "*"Icon (64 x 64):"*) ;;
  *) fail "the window has no icon of 64 x 64: ${icon:-no answer from xprop}" ;;
esac

# Alt+Enter twice: full screen and back. Here no window manager carries the request out
# (window_fullscreen.sh checks full screen under one), so the window keeps its 960 x 720
# and must go on showing the whole title, the game's own picture of it, after each.
printf 'seed 7\ndate 1990-05-07\nwait 100\nshot title-ref.png\nkey Esc\n' >"$WORK/title.txt"
(cd "$WORK" && "$BIN" --headless --script title.txt >headless.txt 2>&1) ||
  fail "the headless run for the title's picture failed"
window_size_is() {
  eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
  [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ]
}
whole_title() { title_shown "$1" && shows_whole_picture "$1" "$WORK/title-ref.png"; }
for toggle in "full screen" "back"; do
  press alt+Return
  await_picture "$WORK/toggled.png" "Alt+Enter ($toggle): not the whole title in the window" \
    whole_title
  window_size_is 960 720 || fail "Alt+Enter ($toggle): the window is $WIDTH x $HEIGHT, not 960 x 720"
done

# A wider window: the picture keeps its shape, centred between black bars.
xdotool windowsize "$WINDOW" 1280 720
window_width_is() {
  eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
  [ "$WIDTH" = "$1" ]
}
wait_until 60 window_width_is 1280 || fail "the window did not resize"
letterboxed() {
  [ "$(pixel "$1" 60 360)" = "0,0,0" ] && [ "$(pixel "$1" 1220 360)" = "0,0,0" ] && title_shown "$1"
}
await_picture "$WORK/wide.png" "resized: no title between black bars left and right" letterboxed
xdotool windowsize "$WINDOW" 960 720
wait_until 60 window_width_is 960 || fail "the window did not resize back"

# PrintScreen: an indexed 640 x 350 PNG in the current folder (the game names it on
# standard error once it is written).
press Print
screenshot_saved() { grep -qx 'coilrush: screenshot saved as coilrush-001.png' "$WORK/err.txt"; }
wait_until 60 screenshot_saved || fail "PrintScreen saved no coilrush-001.png"
[ -f "$WORK/coilrush-001.png" ] || fail "PrintScreen saved no coilrush-001.png"
info=$(identify -format '%w %h %[type]' "$WORK/coilrush-001.png")
case "$info" in
  "640 350 Palette"*) ;;
  *) fail "screenshot is not an indexed 640 x 350 picture: $info" ;;
esac

# None of those keys ended the title screen. (The game took them all before the
# screenshot was saved; a moment more lets a wrongly started play screen appear.)
sleep 0.5
shot "$WORK/still.png"
title_shown "$WORK/still.png" || fail "a window key reached the game, or the title is gone"

# Any key leaves the title: the play screen with its green frame and red bars.
press space
await_picture "$WORK/play.png" "play: no green frame and red bars" play_screen_shown
[ "$(pixel "$WORK/play.png" 480 360)" = "0,0,0" ] || fail "play: the field is not black"

# An arrow key moves the snake. The snake waits for its first direction key, so the
# field stands still until then; P right behind the arrow pauses it a step or two on
# (the game reads one key per step), so no shot can come too late, and Esc ends the
# game from the pause.
field_steady() {
  local signature
  signature=$(field_signature "$1")
  [ "$signature" = "${before:-}" ] && return 0
  before=$signature
  return 1
}
await_picture "$WORK/play.png" "play: the field does not settle before the first key" field_steady
press minus minus minus minus minus Right p
field_moved() { [ "$(field_signature "$1")" != "$before" ]; }
await_picture "$WORK/moved.png" "the snake does not move" field_moved
press_to_end Escape
game_wait_exit
[ "$GAME_STATUS" = 0 ] || fail "Esc ended with exit code $GAME_STATUS"
closing_notice_shown || fail "no closing notice"
if grep -v '^coilrush: screenshot saved as ' "$WORK/err.txt" | grep -q .; then
  fail "unexpected messages on standard error"
fi
echo "window play: ok${KEEP_WORK:+ ($WORK)}"
