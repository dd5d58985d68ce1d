#!/usr/bin/env bash
# Replays of the window: every session is written into replays/ while it goes. A session
# killed with SIGKILL in its second game still verifies up to the kill; a complete one is
# named by its best points and its Hall of Fame entry and verifies with the results the
# Hall of Fame file shows; its replay link plays back in the window and leaves the
# player's table as it was; --no-replays keeps nothing; a --record file that cannot be
# written fails the run at its end with exit code 3.
# Usage: window_replays.sh PATH_TO_COILRUSH
set -u
. "$(dirname "$0")/window_common.bash"
window_setup "$1"

# With this seed the first rat lies straight above the snake's start: Up eats it, and the
# snake runs on into the frame, with points for the Hall of Fame.
SEED=172
GAME_DIR="$WORK/player"
mkdir "$GAME_DIR"

replay_files() { ls "$GAME_DIR"/replays/*.txt 2> /dev/null; }
newest_replay() { replay_files | sort | tail -n 1; }
replay_has() { grep -q "$1" "$(newest_replay)" 2> /dev/null; }

# The game-over box and the name entry both end with Enter; typed until the name entry
# has written game 1's result (at the start of its one-second pause).
name_entered() {
  xdotool type --window "$WINDOW" ANNA
  press Return
  sleep 0.3
  replay_has '^# result game=1 .* hof=yes'
}

first_game() {
  await_picture "$WORK/title.png" "$1: no title screen" title_shown
  press space
  await_picture "$WORK/play.png" "$1: no play screen" play_screen_shown
  press Up
  wait_until 60 name_entered || fail "$1: game 1 wrote no Hall of Fame result"
}

# verify DEMO NAME: --verify in a folder of its own; the output in $WORK/NAME.out.
verify() {
  mkdir -p "$WORK/verify-$2"
  (cd "$WORK/verify-$2" && "$BIN" --verify "$1" > "$WORK/$2.out" 2> "$WORK/$2.err")
  VERIFY_STATUS=$?
  [ -z "$(ls -A "$WORK/verify-$2")" ] || fail "$2: --verify wrote files"
}

# --- a session killed in its second game ------------------------------------------------
game_start --seed "$SEED"
first_game killed
[ "$(replay_files | wc -l)" = 1 ] || fail "killed: not one replay file: $(replay_files)"
case "$(basename "$(newest_replay)")" in
  ????-??-??_??-??-??_*pts_hof.txt) ;;
  *) fail "killed: the replay is named $(newest_replay)" ;;
esac
# Into game 2 (the list ends with Enter), a key there, and the kill once it is written.
for _ in 1 2 3; do
  press Return
  sleep 0.3
done
press Down
wait_until 30 replay_has '^key Down$' || fail "killed: the last key was never written"
kill -9 "$GAME_PID"
game_wait_exit
killed=$(newest_replay)
cp "$killed" "$WORK/killed.txt"
verify "$killed" killed
[ "$VERIFY_STATUS" = 0 ] || fail "killed: --verify exit code $VERIFY_STATUS: $(cat "$WORK/killed.err")"
grep -q '^# end ' "$killed" && fail "killed: the demo of a killed session has an end note"
recorded=$(grep '^# result game=1 ' "$killed" | sed 's/^# result //')
grep -qx "result $recorded" "$WORK/killed.out" || fail "killed: game 1 replays otherwise: $(cat "$WORK/killed.out")"

# --- a complete session: game 1, then Esc in game 2 ---------------------------------------
cp "$GAME_DIR/COILRUSH.SCO" "$WORK/table-before.sco"
sleep 1  # a start in another second than the last session's
game_start --seed "$SEED"
first_game complete
quit_game() {
  press Return
  sleep 0.3
  press Escape
  sleep 0.3
  game_ended
}
wait_until 60 quit_game || fail "complete: the game did not end"
game_wait_exit
[ "$GAME_STATUS" = 0 ] || fail "complete: exit code $GAME_STATUS"
[ "$(replay_files | wc -l)" = 2 ] || fail "complete: not two replay files: $(replay_files)"
complete=$(newest_replay)
[ "$complete" != "$killed" ] || fail "complete: no new replay"
verify "$complete" complete
[ "$VERIFY_STATUS" = 0 ] || fail "complete: --verify exit code $VERIFY_STATUS: $(cat "$WORK/complete.err")"
grep -q '^# end games=' "$complete" || fail "complete: no end note"
# Game 1 as the Hall of Fame file shows it: its score and level at the rank it took.
game1=$(grep '^result game=1 ' "$WORK/complete.out")
points=$(echo "$game1" | sed 's/.* points=\([0-9]*\) .*/\1/')
level=$(echo "$game1" | sed 's/.* level=\([0-9]*\) .*/\1/')
echo "$game1" | grep -q ' hof=yes ' || fail "complete: game 1 is not in the Hall of Fame: $game1"
tr -d '\r' < "$GAME_DIR/COILRUSH.SCO" | paste - - - - |
  awk -F'\t' -v p="$points" -v l="$level" '$1 + 0 == p && $2 + 0 == l && $3 ~ /ANNA|NA|A/ {found = 1} END {exit !found}' ||
  fail "complete: the Hall of Fame file has no entry of $points points at level $level"
case "$(basename "$complete")" in
  *_"$points"pts_hof.txt) ;;
  *) fail "complete: the replay is named $(basename "$complete"), not by $points points" ;;
esac
grep -q '^result game=2 .* end=quit ' "$WORK/complete.out" || fail "complete: game 2 was not quit: $(cat "$WORK/complete.out")"
[ "$(grep -c '^result ' "$WORK/complete.out")" = "$(grep -c '^# result ' "$complete")" ] ||
  fail "complete: the replay has other games than the demo"

# --- its link, played back in the window: the player's table stays -----------------------
cp "$GAME_DIR/COILRUSH.SCO" "$WORK/table-after.sco"
link=$("$BIN" --replay-link "$complete" --base https://example.org/coilrush/)
case "$link" in
  https://example.org/coilrush/#demo=*) ;;
  *) fail "no link: $link" ;;
esac
(cd "$GAME_DIR" && timeout 120 "$BIN" --playback "$link" > playback.out 2> playback.err)
status=$?
[ "$status" = 0 ] || fail "playback of the link: exit code $status: $(cat "$GAME_DIR/playback.err")"
cmp -s "$GAME_DIR/COILRUSH.SCO" "$WORK/table-after.sco" || fail "the playback changed the player's Hall of Fame"
[ "$(replay_files | wc -l)" = 2 ] || fail "the playback was kept as a replay"

# --- --no-replays, and a --record file that cannot take the demo ---------------------------
mkdir "$WORK/none"
GAME_DIR="$WORK/none" game_start --no-replays --seed "$SEED"
await_picture "$WORK/title.png" "no-replays: no title screen" title_shown
press_to_end ctrl+c
game_wait_exit
[ ! -e "$WORK/none/replays" ] || fail "--no-replays kept a replay"

mkdir "$WORK/full"
GAME_DIR="$WORK/full" game_start --record /dev/full --seed "$SEED"
await_picture "$WORK/title.png" "record: no title screen" title_shown
press_to_end ctrl+c
game_wait_exit
[ "$GAME_STATUS" = 3 ] || fail "record into a full disk: exit code $GAME_STATUS, not 3"
grep -q 'cannot write the demo /dev/full: No space left on device' "$WORK/full/err.txt" ||
  fail "record into a full disk: $(cat "$WORK/full/err.txt")"
closing_notice_shown "$WORK/full/out.txt" || fail "record into a full disk: no closing notice"
echo "window replays: ok${KEEP_WORK:+ ($WORK)}"
