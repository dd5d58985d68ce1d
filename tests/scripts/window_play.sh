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

sleep 1.5
shot "$WORK/title.png"
red=$(colour_count "$WORK/title.png" 255 85 85)
yellow=$(colour_count "$WORK/title.png" 255 255 85)
green=$(colour_count "$WORK/title.png" 85 255 85)
[ "$red" -gt 5000 ] || fail "title: the red COILRUSH is missing ($red pixels)"
[ "$yellow" -gt 2000 ] || fail "title: the yellow lines are missing ($yellow pixels)"
[ "$green" -lt 1000 ] || fail "title: a green frame is shown already ($green pixels)"

# Alt+Enter twice: full screen and back (seen only where a window manager carries it out).
press alt+Return
sleep 0.7
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
if [ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 1024 ]; then
  shot "$WORK/full.png"
  [ "$(pixel "$WORK/full.png" 640 20)" = "0,0,0" ] || fail "no letterbox bar above the picture"
fi
press alt+Return
sleep 0.7
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
[ "$WIDTH" = 960 ] && [ "$HEIGHT" = 720 ] || fail "back from full screen: $WIDTH x $HEIGHT"

# A wider window: the picture keeps its shape, centred between black bars.
xdotool windowsize "$WINDOW" 1280 720
sleep 0.7
shot "$WORK/wide.png"
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
[ "$WIDTH" = 1280 ] || fail "the window did not resize"
[ "$(pixel "$WORK/wide.png" 60 360)" = "0,0,0" ] || fail "no bar left of the picture"
[ "$(pixel "$WORK/wide.png" 1220 360)" = "0,0,0" ] || fail "no bar right of the picture"
[ "$(colour_count "$WORK/wide.png" 255 85 85)" -gt 5000 ] || fail "resized: the title is gone"
xdotool windowsize "$WINDOW" 960 720
sleep 0.5

# PrintScreen: an indexed 640 x 350 PNG in the current folder.
press Print
sleep 0.5
[ -f "$WORK/coilrush-001.png" ] || fail "PrintScreen saved no coilrush-001.png"
info=$(identify -format '%w %h %[type]' "$WORK/coilrush-001.png")
case "$info" in
  "640 350 Palette"*) ;;
  *) fail "screenshot is not an indexed 640 x 350 picture: $info" ;;
esac

# None of those keys ended the title screen.
shot "$WORK/still.png"
[ "$(colour_count "$WORK/still.png" 85 255 85)" -lt 1000 ] || fail "a window key reached the game"
[ "$(colour_count "$WORK/still.png" 255 85 85)" -gt 5000 ] || fail "the title is gone"

# Any key leaves the title: the play screen with its green frame and red bars.
press space
sleep 1.5
shot "$WORK/play.png"
green=$(colour_count "$WORK/play.png" 85 255 85)
red=$(colour_count "$WORK/play.png" 255 85 85)
[ "$green" -gt 4000 ] || fail "play: no green frame ($green pixels)"
[ "$red" -gt 40000 ] || fail "play: no red title and status bars ($red pixels)"
[ "$(pixel "$WORK/play.png" 480 360)" = "0,0,0" ] || fail "play: the field is not black"

# The snake moves right: the picture changes from one moment to the next. At speed 0
# ("-" five times) it needs 1.2 s to reach the frame; Esc comes well before.
press minus minus minus minus minus
sleep 0.2
press Right
sleep 0.1
shot "$WORK/move1.png"
sleep 0.2
shot "$WORK/move2.png"
press Escape
[ "$(identify -format %# "$WORK/move1.png")" != "$(identify -format %# "$WORK/move2.png")" ] ||
  fail "the snake does not move"
game_wait_exit
[ "$GAME_STATUS" = 0 ] || fail "Esc ended with exit code $GAME_STATUS"
closing_notice_shown || fail "no closing notice"
if grep -v '^coilrush: screenshot saved as ' "$WORK/err.txt" | grep -q .; then
  fail "unexpected messages on standard error"
fi
echo "window play: ok${KEEP_WORK:+ ($WORK)}"
