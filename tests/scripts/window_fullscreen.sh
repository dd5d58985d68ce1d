#!/usr/bin/env bash
# Full screen shows the whole picture, at the size the window really has, whatever the
# window system made of the request: without a window manager nothing carries it out and
# the window stays 960 x 720; under one (openbox) it covers the screen, 1280 x 1024, and
# the 4:3 picture sits between black bars above and below. Both with --fullscreen and
# with Alt+Enter, there and back. The picture looked at is the play screen before the
# first move, which stands still; the key that leaves the title goes after Alt+Enter, so
# the play screen is drawn into the window as the change left it.
# Usage: window_fullscreen.sh PATH_TO_COILRUSH
set -u
. "$(dirname "$0")/window_common.bash"
need_window_manager
window_setup "$1"

# The game's own picture of the play screen before the first move.
printf 'seed 7\ndate 1990-05-07\nwait 500\nkey Space\nwait 1500\nshot play.png\nkey Esc\n' \
  > "$WORK/play.txt"
(cd "$WORK" && "$BIN" --headless --script play.txt > headless.txt 2>&1) ||
  fail "the headless run for the reference picture failed"
whole_play_screen() { play_screen_shown "$1" && shows_whole_picture "$1" "$WORK/play.png"; }

window_size_is() {
  eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
  [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ]
}

# play_and_check NAME WIDTH HEIGHT: leaves the title (after whatever was done to the
# window before) and waits for the window, at WIDTH x HEIGHT, to show the whole play
# screen.
play_and_check() {
  local name=$1
  press space
  wait_until 60 window_size_is "$2" "$3" || fail "$name: the window is $WIDTH x $HEIGHT, not $2 x $3"
  await_picture "$WORK/$name.png" "$name: the window does not show the whole picture at $2 x $3" \
    whole_play_screen
}

end_game() {
  press_to_end Escape
  game_wait_exit
  [ "$GAME_STATUS" = 0 ] || fail "$1: exit code $GAME_STATUS"
  closing_notice_shown || fail "$1: no closing notice"
}

# --- no window manager: the window keeps its size ------------------------------------
game_start --seed 7 --date 1990-05-07
await_picture "$WORK/bare-title.png" "no title screen" title_shown
press alt+Return
play_and_check bare-alt-enter 960 720
end_game bare-alt-enter

game_start --fullscreen --seed 7 --date 1990-05-07
await_picture "$WORK/bare-full-title.png" "--fullscreen: no title screen" title_shown
play_and_check bare-fullscreen 960 720
# And back: still the whole picture.
press alt+Return
await_picture "$WORK/bare-back.png" "--fullscreen, Alt+Enter back: not the whole picture" whole_play_screen
end_game bare-fullscreen

# --- under a window manager: full screen is granted ----------------------------------
wm_start
game_start --fullscreen --seed 7 --date 1990-05-07
await_picture "$WORK/wm-full-title.png" "window manager, --fullscreen: no title screen" title_shown
play_and_check wm-fullscreen 1280 1024
# Back to the window, and once more to full screen: SDL takes the screen's size at once,
# the window manager follows a moment later.
press alt+Return
wait_until 60 window_size_is 960 720 || fail "window manager, back: the window is $WIDTH x $HEIGHT"
await_picture "$WORK/wm-back.png" "window manager, back: not the whole picture" whole_play_screen
press alt+Return
wait_until 60 window_size_is 1280 1024 || fail "window manager, again: the window is $WIDTH x $HEIGHT"
await_picture "$WORK/wm-again.png" "window manager, full screen again: not the whole picture" whole_play_screen
end_game wm-fullscreen
echo "window fullscreen: ok${KEEP_WORK:+ ($WORK)}"
