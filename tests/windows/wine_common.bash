# Shared by the tests of the Windows build seen from the build machine (tests/windows/*.sh):
# the build's programs run under wine in the build's own wine prefix, the player's folder
# of that prefix, and a private PulseAudio server with a null sink. Sourced, not run.
#
# Each test calls `wine_setup BUILD_DIR` first; it skips (exit 77) when wine is not
# installed.

if ! command -v wine > /dev/null 2>&1; then
  echo "skipped: wine is not installed (Debian: wine wine64)"
  exit 77
fi

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
PULSE_PID=""

# wine_setup BUILD_DIR: BUILD, PREFIX (the wine prefix) and the programs' paths.
wine_setup() {
  BUILD=$(cd "$1" && pwd)
  PREFIX="$BUILD/wine"
  CONSOLE_EXE="$BUILD/coilrush.exe"
  WINDOW_EXE="$BUILD/coilrushw.exe"
  [ -f "$CONSOLE_EXE" ] && [ -f "$WINDOW_EXE" ] || { echo "FAIL: no programs in $BUILD"; exit 1; }
  VERSION=$("$ROOT/tools/project-version")
}

# desktop_prefix: PREFIX becomes the build's second wine prefix, for the tests with a
# window, which take turns in it, and its session starts afresh. A wine session has one
# desktop, on the X display its first program with a window had: the window of a test with
# its own Xvfb needs a session of its own, and the programs of other tests (in the first
# prefix) must not wait for a desktop whose display is gone.
desktop_prefix() {
  PREFIX="$BUILD/wine-desktop"
  if [ -d "$PREFIX" ]; then
    WINEPREFIX="$PREFIX" wineserver -k > /dev/null 2>&1
    WINEPREFIX="$PREFIX" wineserver -w > /dev/null 2>&1
  fi
}

# desktop_end: ends the session of the second prefix (its desktop, and any program of the
# test still running there).
desktop_end() {
  WINEPREFIX="$BUILD/wine-desktop" wineserver -k > /dev/null 2>&1
}

# on_windows PROGRAM ARGS...: runs a Windows program (a path of this machine, or one wine
# knows, such as cmd) in the build's prefix.
on_windows() {
  "$ROOT/tools/windows-run" "$PREFIX" "$@"
}

# windows_path UNIX_PATH: the path as the programs under wine see it.
windows_path() {
  on_windows winepath -w "$1" 2> /dev/null | tr -d '\r'
}

# unix_path WINDOWS_PATH: where a path under wine lies on this machine.
unix_path() {
  on_windows winepath -u "$1" 2> /dev/null | tr -d '\r'
}

# player_folder: %APPDATA%\coilrush of the prefix's user, on this machine. (wine sets
# APPDATA itself, whatever the environment says.)
player_folder() {
  local appdata
  appdata=$(on_windows cmd /c 'echo %APPDATA%' 2> /dev/null | tr -d '\r')
  [ -n "$appdata" ] || return 1
  echo "$(unix_path "$appdata")/coilrush"
}

# The window's helpers, for a test that has sourced tests/scripts/window_common.bash too.
# win_start PROGRAM ARGS...: game_start for a program under wine, started in $WORK/start.
win_start() {
  local program=$1
  shift
  mkdir -p "$WORK/start"
  (cd "$WORK/start" && exec "$ROOT/tools/windows-run" "$PREFIX" "$program" "$@" \
    > "$WORK/out.txt" 2> "$WORK/err.txt") &
  GAME_PID=$!
  WINDOW=""
  wait_until 120 game_window_shown || fail "no window titled COILRUSH appeared"
}

# Without a window manager nobody gives the window the focus: the test does, and waits
# until the X server says the window has it.
give_focus() {
  xdotool windowfocus --sync "$WINDOW" 2> /dev/null
  [ "$(xdotool getwindowfocus 2> /dev/null)" = "$WINDOW" ]
}

# Keys as the keyboard types them (XTEST), to the window with the focus: wine takes no
# key events that another program sends to a window.
key() {
  xdotool key "$@"
}

# pulse_start FOLDER: a PulseAudio server of the test's own with a null sink named
# coilrush, at 48 kHz; PULSE_SERVER points wine's audio there. A stream of silence keeps
# the sink running, so that what it plays goes on to its monitor from the first sample,
# also after a pause of the program's own stream. Skips (exit 77) when PulseAudio is not
# installed.
pulse_start() {
  local folder=$1 tool
  for tool in pulseaudio pactl parec pacat; do
    if ! command -v "$tool" > /dev/null 2>&1; then
      echo "skipped: $tool is not installed (Debian: pulseaudio pulseaudio-utils)"
      exit 77
    fi
  done
  mkdir -p "$folder/home" "$folder/run"
  export PULSE_SERVER="unix:$folder/run/native"
  HOME="$folder/home" XDG_RUNTIME_DIR="$folder/run" pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no \
    -L "module-native-protocol-unix socket=$folder/run/native auth-anonymous=1" \
    -L "module-null-sink sink_name=coilrush rate=48000 channels=2" \
    > "$folder/pulse.log" 2>&1 &
  PULSE_PID=$!
  local tries=0
  until pactl list short sinks 2> /dev/null | grep -q coilrush; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] && kill -0 "$PULSE_PID" 2> /dev/null ||
      { echo "FAIL: no PulseAudio server: $(cat "$folder/pulse.log")"; exit 1; }
    sleep 0.1
  done
  pactl set-default-sink coilrush > /dev/null
  pacat -d coilrush --raw --format=s16le --rate=48000 --channels=1 < /dev/zero \
    > "$folder/silence.log" 2>&1 &
  SILENCE_PID=$!
}

# record_start FILE: records the null sink's monitor into FILE (raw 16-bit mono samples at
# 48 kHz) and returns once the recording runs: the recorder takes a while to get its first
# samples, and would miss the beginning of a sound played meanwhile. A short tone is played
# until it is in the file; it is the recording's first sound (tones.py --after-marker).
record_start() {
  local file=$1 tries=0
  parec --latency-msec=20 -d coilrush.monitor --raw --format=s16le --rate=48000 --channels=1 \
    > "$file" 2> "$file.log" &
  RECORDER_PID=$!
  python3 "$ROOT/tests/windows/tones.py" --marker > "$file.marker"
  until python3 "$ROOT/tests/windows/tones.py" --has-sound "$file"; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "FAIL: the recorder hears no sound: $(cat "$file.log")"; exit 1; }
    pacat -d coilrush --raw --format=s16le --rate=48000 --channels=1 "$file.marker"
    sleep 0.2
  done
}

record_stop() {
  if [ -n "${RECORDER_PID:-}" ]; then
    kill "$RECORDER_PID" 2> /dev/null
    wait "$RECORDER_PID" 2> /dev/null
    RECORDER_PID=""
  fi
}

pulse_stop() {
  record_stop
  if [ -n "${SILENCE_PID:-}" ]; then
    kill "$SILENCE_PID" 2> /dev/null
    wait "$SILENCE_PID" 2> /dev/null
    SILENCE_PID=""
  fi
  if [ -n "$PULSE_PID" ]; then
    kill "$PULSE_PID" 2> /dev/null
    wait "$PULSE_PID" 2> /dev/null
    PULSE_PID=""
  fi
}
