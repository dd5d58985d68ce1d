# Shared by the window tests (tests/scripts/window_*.sh): a private X server (Xvfb), the
# game's window found by its title, keys sent to it with xdotool, and screenshots of it
# taken with ImageMagick's import. Sourced, not run.
#
# Each test calls `window_setup "$1"` first; it skips (exit 77) only when the X tools are
# not installed. KEEP_WORK=1 keeps the work folder (screenshots, output) for a look.

for tool in Xvfb xdotool xdpyinfo import convert identify; do
  if ! command -v "$tool" > /dev/null 2>&1; then
    echo "skipped: $tool is not installed (Debian: xvfb xdotool x11-utils imagemagick)"
    exit 77
  fi
done

WORK=""
XVFB_PID=""
GAME_PID=""

window_cleanup() {
  if [ -n "$GAME_PID" ] && kill -0 "$GAME_PID" 2> /dev/null; then kill -9 "$GAME_PID" 2> /dev/null; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2> /dev/null; wait "$XVFB_PID" 2> /dev/null; fi
  if [ -n "$WORK" ] && [ -z "${KEEP_WORK:-}" ]; then rm -rf "$WORK"; fi
}

fail() {
  echo "FAIL: $*"
  if [ -n "$WORK" ]; then
    for f in "$WORK"/*.txt; do [ -f "$f" ] && { echo "--- $f"; head -c 3000 "$f"; }; done
  fi
  exit 1
}

# window_setup BINARY: a fresh work folder and a private X server on a display of its own
# choosing (-displayfd), so that tests running side by side never share one. -noreset:
# the server must not restart when the last game's window goes, or the next game could
# find no server to connect to.
window_setup() {
  BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  [ -x "$BIN" ] || fail "no binary at $1"
  WORK=$(mktemp -d)
  trap window_cleanup EXIT
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$WORK/display.txt" > "$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local i display
  for i in $(seq 1 100); do
    display=$(head -n 1 "$WORK/display.txt" 2> /dev/null)
    if [ -n "$display" ] && xdpyinfo -display ":$display" > /dev/null 2>&1; then
      export DISPLAY=":$display"
      return 0
    fi
    kill -0 "$XVFB_PID" 2> /dev/null || break
    sleep 0.1
  done
  fail "no X server could be started: $(cat "$WORK/xvfb.log")"
}

# game_start ARGS...: runs the game in $GAME_DIR (default $WORK), output in out.txt and
# err.txt there; sets WINDOW.
game_start() {
  (cd "${GAME_DIR:-$WORK}" && exec "$BIN" "$@" > out.txt 2> err.txt) &
  GAME_PID=$!
  WINDOW=""
  local i
  for i in $(seq 1 100); do
    WINDOW=$(xdotool search --name '^COILRUSH$' 2> /dev/null | head -n 1)
    [ -n "$WINDOW" ] && return 0
    kill -0 "$GAME_PID" 2> /dev/null || fail "the game ended before its window opened"
    sleep 0.1
  done
  fail "no window titled COILRUSH appeared"
}

# game_wait_exit: waits (at most 20 s) for the game to end; sets GAME_STATUS.
game_wait_exit() {
  local i
  for i in $(seq 1 200); do
    if ! kill -0 "$GAME_PID" 2> /dev/null; then
      wait "$GAME_PID"
      GAME_STATUS=$?
      GAME_PID=""
      return 0
    fi
    sleep 0.1
  done
  fail "the game did not end"
}

press() {
  xdotool key --window "$WINDOW" "$@"
}

# shot FILE: a screenshot of the game's window.
shot() {
  import -window "$WINDOW" "$1" 2> /dev/null || fail "cannot take a screenshot of the window"
}

# colour_count FILE R G B: how many pixels of the picture have that colour.
colour_count() {
  local hex
  hex=$(printf '#%02X%02X%02X' "$2" "$3" "$4")
  convert "$1" -depth 8 -format %c histogram:info:- | grep -i "$hex" | awk '{s += $1} END {print s + 0}'
}

# pixel FILE X Y: the colour at a point as R,G,B.
pixel() {
  convert "$1" -depth 8 -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:-
}

# closing_notice_shown [FILE]: the closing notice is on standard output.
closing_notice_shown() {
  local out=${1:-$WORK/out.txt}
  grep -q '^                         Thank you for playing COILRUSH\.$' "$out" &&
    grep -q '^                                   THANK YOU$' "$out"
}
