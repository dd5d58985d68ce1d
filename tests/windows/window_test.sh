#!/usr/bin/env bash
# The Windows programs in a real window, under wine and Xvfb. coilrushw.exe, started as the
# Start menu starts it (--user-dir): the window opens on the title screen, the same picture
# as a headless run's; once it has the keyboard focus it takes keys (keys typed before are
# lost, as to any window without the focus); a game is played into the Hall of Fame, which
# is kept with the session's replay in the player's folder, %APPDATA%\coilrush, and nowhere
# else; the replay verifies; the sound reaches a PulseAudio null sink with the tones of the
# same session's headless sound file. coilrush.exe, the console program: Ctrl-C (SIGINT to
# wine, which makes it the console's Ctrl-C) ends it through the exit procedures, exit code
# 130 and the closing notice.
# Usage: window_test.sh BUILD_DIR
set -u
. "$(dirname "$0")/wine_common.bash"
wine_setup "$1"
desktop_prefix
. "$ROOT/tests/scripts/window_common.bash"
window_setup "$WINDOW_EXE"
trap 'pulse_stop; desktop_end; window_cleanup' EXIT

# The session: with this seed the first rat lies straight above the snake's start; Up eats
# it, and the snake runs on into the frame, with points for the Hall of Fame.
SEED=172
DATE=1990-05-07

# --- the references: the title and the whole session, headless -------------------------
printf 'seed %s\ndate %s\nwait 500\nshot title.png\nkey Esc\n' "$SEED" "$DATE" > "$WORK/title.txt"
(cd "$WORK" && on_windows "$CONSOLE_EXE" --headless --script title.txt > headless.txt 2>&1) ||
  fail "the headless run for the reference picture failed: $(cat "$WORK/headless.txt")"

# --- the player's folder, as the Start menu entry starts the game -------------------------
PLAYER=$(player_folder) || fail "wine knows no %APPDATA%"
rm -rf "$PLAYER"
pulse_start "$WORK/pulse"
record_start "$WORK/sound.raw"

win_start "$WINDOW_EXE" --user-dir --seed "$SEED" --date "$DATE"
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
[ "$WIDTH" = 960 ] && [ "$HEIGHT" = 720 ] || fail "window is $WIDTH x $HEIGHT, not 960 x 720"
whole_title() { title_shown "$1" && shows_whole_picture "$1" "$WORK/title.png"; }
await_picture "$WORK/window-title.png" "no title screen, or not the headless run's picture" whole_title

wait_until 60 give_focus || fail "the window never had the keyboard focus"
key space
await_picture "$WORK/play.png" "play: no green frame and red bars" play_screen_shown
# The snake is there once its start-up blink is over: keys typed in the blink are flushed.
field_steady() {
  local signature
  signature=$(field_signature "$1")
  [ "$signature" = "${before:-}" ] && return 0
  before=$signature
  return 1
}
await_picture "$WORK/steady.png" "play: the field does not settle" field_steady
key Up

replay_files() { ls "$PLAYER"/replays/*.txt 2> /dev/null; }
replay_has() { grep -q "$1" $(replay_files) 2> /dev/null; }
# The game-over box and the name entry both end with Enter; typed until the name entry has
# written game 1's result.
name_entered() {
  xdotool type ANNA
  key Return
  sleep 0.3
  replay_has '^# result game=1 .* hof=yes'
}
wait_until 90 name_entered || fail "game 1 wrote no Hall of Fame result"
shot "$WORK/hall-of-fame.png"
quit_game() {
  key Return
  sleep 0.3
  key Escape
  sleep 0.3
  game_ended
}
wait_until 60 quit_game || fail "the game did not end"
game_wait_exit
[ "$GAME_STATUS" = 0 ] || fail "Esc ended with exit code $GAME_STATUS"
closing_notice_shown || fail "no closing notice"
record_stop

# The Hall of Fame and the replay are in the player's folder, and nothing where the game
# was started.
[ -f "$PLAYER/COILRUSH.SCO" ] || fail "no score file in %APPDATA%\\coilrush ($PLAYER)"
tr -d '\r' < "$PLAYER/COILRUSH.SCO" | grep -q '^ANNA *$' || fail "ANNA is not in the Hall of Fame"
tr -d '\r' < "$PLAYER/COILRUSH.SCO" | grep -qx '1990/5/7' || fail "the entry has not the game's date"
[ "$(replay_files | wc -l)" = 1 ] || fail "not one replay: $(replay_files)"
case "$(basename "$(replay_files)")" in
  ????-??-??_??-??-??_*pts_hof.txt) ;;
  *) fail "the replay is named $(replay_files)" ;;
esac
[ -z "$(ls -A "$WORK/start")" ] || fail "files where the game was started: $(ls -A "$WORK/start")"

# The replay verifies, and replayed headless gives the reference sound.
replay=$(replay_files)
cp "$replay" "$WORK/replay.txt"
(cd "$WORK" && on_windows "$CONSOLE_EXE" --verify replay.txt > verify.txt 2>&1) ||
  fail "the replay does not verify: $(cat "$WORK/verify.txt")"
(cd "$WORK" && mkdir -p sound && cd sound &&
  on_windows "$CONSOLE_EXE" --headless --script ../replay.txt --audio-out ../reference.wav \
    > ../sound.txt 2>&1) || fail "the headless replay failed: $(cat "$WORK/sound.txt")"
python3 "$ROOT/tests/windows/tones.py" --after-marker "$WORK/sound.raw" "$WORK/reference.wav" \
  > "$WORK/tones.txt" ||
  fail "the sound at the null sink is not the session's: $(cat "$WORK/tones.txt")"
pulse_stop

# --- Ctrl-C ends the console program through the exit procedures -------------------------
win_start "$CONSOLE_EXE" --seed 1 --no-replays
await_picture "$WORK/console-title.png" "console program: no title screen" title_shown
kill -INT "$GAME_PID"
game_wait_exit
[ "$GAME_STATUS" = 130 ] || fail "Ctrl-C: exit code $GAME_STATUS, not 130"
closing_notice_shown || fail "Ctrl-C: no closing notice"

echo "windows window: ok${KEEP_WORK:+ ($WORK)}"
