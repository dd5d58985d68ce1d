# Shared by the window tests (tests/scripts/window_*.sh): a private X server (Xvfb), the
# game's window found by its process and title, keys sent to it with xdotool, and
# screenshots of it taken with ImageMagick's import. Sourced, not run.
#
# Each test calls `window_setup "$1"` first; it skips (exit 77) only when the X tools are
# not installed. KEEP_WORK=1 keeps the work folder (screenshots, output) for a look.
#
# The tests run side by side with many others on machines of any speed, so nothing here
# waits a fixed time for the game: every step waits until what it needs is there (the
# server, the window, a picture, the end of the game), with generous time limits.

for tool in Xvfb xdotool xdpyinfo xprop import convert identify; do
  if ! command -v "$tool" > /dev/null 2>&1; then
    echo "skipped: $tool is not installed (Debian: xvfb xdotool x11-utils imagemagick)"
    exit 77
  fi
done

WORK=""
XVFB_PID=""
GAME_PID=""
HELD_KEYS=()

window_cleanup() {
  if [ -n "$GAME_PID" ] && kill -0 "$GAME_PID" 2> /dev/null; then kill -9 "$GAME_PID" 2> /dev/null; fi
  if [ -n "${WM_PID:-}" ]; then kill "$WM_PID" 2> /dev/null; wait "$WM_PID" 2> /dev/null; fi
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

# wait_until SECONDS COMMAND...: runs the command every tenth of a second until it
# succeeds; fails (status 1) once SECONDS have passed without success.
wait_until() {
  local limit=$1 end
  shift
  end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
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
  wait_until 60 x_server_answers || fail "no X server could be started: $(cat "$WORK/xvfb.log")"
}

x_server_answers() {
  local display
  display=$(head -n 1 "$WORK/display.txt" 2> /dev/null)
  if [ -n "$display" ] && xdpyinfo -display ":$display" > /dev/null 2>&1; then
    export DISPLAY=":$display"
    return 0
  fi
  kill -0 "$XVFB_PID" 2> /dev/null || fail "the X server ended: $(cat "$WORK/xvfb.log")"
  return 1
}

# game_start ARGS...: runs the game in $GAME_DIR (default $WORK), output in out.txt and
# err.txt there; sets WINDOW once the game's window is on the screen, titled as
# $WINDOW_TITLE says (a pattern; by default COILRUSH alone). The window is looked for by
# the game's process: a window of the game before it may still be listed for a moment
# after that game has ended.
game_start() {
  (cd "${GAME_DIR:-$WORK}" && exec "$BIN" "$@" > out.txt 2> err.txt) &
  GAME_PID=$!
  WINDOW=""
  wait_until 60 game_window_shown || fail "no window titled ${WINDOW_TITLE:-^COILRUSH\$} appeared"
}

game_window_shown() {
  WINDOW=$(xdotool search --all --onlyvisible --pid "$GAME_PID" --name "${WINDOW_TITLE:-^COILRUSH\$}" 2> /dev/null | head -n 1)
  [ -n "$WINDOW" ] && return 0
  kill -0 "$GAME_PID" 2> /dev/null || fail "the game ended before its window opened"
  return 1
}

# game_wait_exit: waits (at most 60 s) for the game to end; sets GAME_STATUS. Keys that
# press_to_end left down come up again.
game_wait_exit() {
  wait_until 60 game_ended || fail "the game did not end"
  wait "$GAME_PID"
  GAME_STATUS=$?
  GAME_PID=""
  if [ "${#HELD_KEYS[@]}" -gt 0 ]; then
    xdotool keyup "${HELD_KEYS[@]}" 2> /dev/null
    HELD_KEYS=()
  fi
  return 0
}

game_ended() {
  ! kill -0 "$GAME_PID" 2> /dev/null
}

press() {
  xdotool key --window "$WINDOW" "$@"
}

# press_to_end KEYS...: presses keys of which the last ends the game. The game closes its
# window while that key is down; xdotool, sending the key releases after it, fails on the
# window that is gone and stops, leaving the keys held in the X server, where the next
# game on this server would find them (a held Ctrl makes its next key a Ctrl key). So the
# keys only go down here, and game_wait_exit lets them up once the game has ended.
press_to_end() {
  HELD_KEYS=("$@")
  xdotool keydown --window "$WINDOW" "$@"
}

# shot FILE: a screenshot of the game's window.
shot() {
  import -window "$WINDOW" "$1" 2> /dev/null || fail "cannot take a screenshot of the window"
}

# await_picture FILE WHAT CHECK...: takes screenshots of the window into FILE until
# `CHECK... FILE` holds (at most 60 s); fails with WHAT otherwise.
await_picture() {
  local file=$1 what=$2
  shift 2
  wait_until 60 shot_shows "$file" "$@" || fail "$what"
}

shot_shows() {
  local file=$1
  shift
  import -window "$WINDOW" "$file" 2> /dev/null && "$@" "$file"
}

# The title screen: the big red COILRUSH and the yellow lines, no green frame yet.
title_shown() {
  [ "$(colour_count "$1" 255 85 85)" -gt 5000 ] && [ "$(colour_count "$1" 255 255 85)" -gt 2000 ] &&
    [ "$(colour_count "$1" 85 255 85)" -lt 1000 ]
}

# The play screen: the green frame and the red title and status bars.
play_screen_shown() {
  [ "$(colour_count "$1" 85 255 85)" -gt 4000 ] && [ "$(colour_count "$1" 255 85 85)" -gt 40000 ]
}

# field_signature FILE: a signature of the play field alone (the window at its default
# size), so that the bars' changes (hourglass, pause label) do not count.
field_signature() {
  convert "$1" -crop 948x600+6+60 +repage -format %# info:-
}

# colour_count FILE R G B: how many pixels of the picture have that colour.
colour_count() {
  local hex
  hex=$(printf '#%02X%02X%02X' "$2" "$3" "$4")
  convert "$1" -depth 8 -format %c histogram:info:- | grep -i "$hex" | awk '{s += $1} END {print s + 0}'
}

# shows_whole_picture SHOT REFERENCE: the window's screenshot SHOT shows the game's whole
# 640 x 350 picture REFERENCE (a screenshot the game wrote) as a 4:3 screen, as large as
# the window allows and centred, with nothing but black around it. Shrunk back to 640 x
# 350 by taking the middle of each of the game's pixels, it is the game's picture but for
# a few pixels where the scaling blends two neighbours; a picture drawn at another size
# and cut off by the window differs nearly everywhere.
shows_whole_picture() {
  local shot=$1 reference=$2 w h rw rh x y differing
  read -r w h < <(identify -format '%w %h\n' "$shot")
  if [ $((w * 3)) -ge $((h * 4)) ]; then
    rh=$h
    rw=$(((h * 4 + 1) / 3))
    [ "$rw" -le "$w" ] || rw=$w
  else
    rw=$w
    rh=$(((w * 3 + 2) / 4))
    [ "$rh" -le "$h" ] || rh=$h
  fi
  x=$(((w - rw) / 2))
  y=$(((h - rh) / 2))
  [ "$(convert "$shot" -fill black -draw "rectangle $x,$y $((x + rw - 1)),$((y + rh - 1))" \
    -format '%[fx:maxima]' info:)" = 0 ] || return 1
  convert "$shot" -crop "${rw}x${rh}+$x+$y" +repage -filter point -resize '640x350!' "$shot.small.png"
  differing=$(compare -metric AE -fuzz 25% "$shot.small.png" "$reference" null: 2>&1)
  [[ $differing =~ ^[0-9.e+]+$ ]] && awk -v d="$differing" 'BEGIN { exit !(d < 50) }'
}

# need_window_manager: skips (exit 77) unless the small window manager the tests start,
# and the tool that asks it about the window, are installed.
need_window_manager() {
  local tool
  for tool in openbox xprop; do
    if ! command -v "$tool" > /dev/null 2>&1; then
      echo "skipped: $tool is not installed (Debian: openbox x11-utils)"
      exit 77
    fi
  done
}

# wm_start: a small window manager (openbox) on the test's X server; returns once it
# has finished starting. Its screen properties come earlier than that: a window mapped
# between the two was sometimes never managed nor shown (about 1 start in 3), and SDL
# waits for ever for the window to appear. Openbox runs its --startup command when it is
# ready.
WM_PID=""
wm_start() {
  rm -f "$WORK/wm-ready"
  openbox --sm-disable --startup "touch '$WORK/wm-ready'" > "$WORK/wm.log" 2>&1 &
  WM_PID=$!
  wait_until 60 wm_running || fail "the window manager did not start: $(cat "$WORK/wm.log")"
}

wm_stop() {
  kill "$WM_PID" 2> /dev/null
  wait "$WM_PID" 2> /dev/null
  WM_PID=""
}

wm_running() {
  [ -e "$WORK/wm-ready" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'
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
