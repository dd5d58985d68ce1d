#!/usr/bin/env bash
# Every way out of the window ends through the exit handler, with the closing notice:
# Ctrl-C typed in the window and SIGINT from the terminal (exit code 130), SIGTERM (143),
# the window destroyed by another program (0, as a window closed; bare and under a window
# manager), also while the game waits on its title screen; --user-dir in the window; and no
# display at all gives the start-up failure lines, exit code 1 and one line on standard
# error on how to run it instead.
# Usage: window_endings.sh PATH_TO_COILRUSH
set -u
. "$(dirname "$0")/window_common.bash"
need_window_manager
window_setup "$1"

# ending NAME EXPECTED_CODE ACTION...: starts the game, leaves the title for play unless
# NAME says "title", runs the action, and checks the code and the notice.
ending() {
  local name=$1 expected=$2
  shift 2
  game_start --seed 1
  await_picture "$WORK/$name-title.png" "$name: no title screen" title_shown
  if [ "$name" != title ]; then
    press space
    await_picture "$WORK/$name-play.png" "$name: no play screen" play_screen_shown
  fi
  "$@"
  game_wait_exit
  [ "$GAME_STATUS" = "$expected" ] || fail "$name: exit code $GAME_STATUS, not $expected"
  closing_notice_shown || fail "$name: no closing notice"
  if grep -q . "$WORK/err.txt"; then fail "$name: messages on standard error"; fi
}

signal_game() { kill "-$1" "$GAME_PID"; }
# Another program destroys the window (XDestroyWindow, as a window manager's "kill" or a
# script may): that ends the game as closing it does. xdotool only sends the request.
destroy_window() { xdotool windowclose "$WINDOW"; }

ending ctrl-c 130 press_to_end ctrl+c
ending title 130 press_to_end ctrl+c
ending sigint 130 signal_game INT
ending sigterm 143 signal_game TERM
ending title 143 signal_game TERM
# The Hall of Fame is read at the start and left as it was.
cp "$(dirname "$0")/../fixtures/scorefiles/full_table.sco" "$WORK/COILRUSH.SCO"
ending destroyed 0 destroy_window
ending title 0 destroy_window
cmp -s "$(dirname "$0")/../fixtures/scorefiles/full_table.sco" "$WORK/COILRUSH.SCO" ||
  fail "destroyed: the score file changed"
# The same under a window manager, where the window sits in the manager's frame and the
# events of its end come in another order.
wm_start
for round in 1 2 3; do
  ending "destroyed-wm-$round" 0 destroy_window
  ending title 0 destroy_window
done
wm_stop

# Started as the menu starts it: the window game runs in the player's folder, made on the
# way, and its score file is there, not where it was started.
export XDG_DATA_HOME="$WORK/data"
mkdir "$WORK/start"
GAME_DIR="$WORK/start" game_start --user-dir --seed 1
await_picture "$WORK/user-dir-title.png" "user dir: no title screen" title_shown
signal_game TERM
game_wait_exit
[ "$GAME_STATUS" = 143 ] || fail "user dir: exit code $GAME_STATUS, not 143"
[ -f "$WORK/data/coilrush/COILRUSH.SCO" ] || fail "user dir: no score file in \$XDG_DATA_HOME/coilrush"
[ ! -e "$WORK/start/COILRUSH.SCO" ] || fail "user dir: a score file where the game was started"
unset XDG_DATA_HOME

# No display: the two lines of a failed graphics start, the notice, exit code 1 (and no
# invisible window on one of SDL's windowless drivers instead).
(cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$BIN" > out.txt 2> err.txt)
status=$?
[ "$status" = 1 ] || fail "without a display: exit code $status"
grep -qx 'Program aborted.' "$WORK/out.txt" || fail "without a display: no 'Program aborted.'"
grep -qx 'Program requires EGA 256KB or higher.' "$WORK/out.txt" ||
  fail "without a display: no 'Program requires EGA 256KB or higher.'"
closing_notice_shown || fail "without a display: no closing notice"
[ "$(wc -l < "$WORK/err.txt")" = 1 ] || fail "without a display: not one line on stderr"
grep -q '^coilrush: no display found.*; run COILRUSH on a desktop, or without a window: coilrush --headless --script FILE$' "$WORK/err.txt" ||
  fail "without a display: no word on how to run the game instead"
echo "window endings: ok"
