#!/usr/bin/env bash
# The window's code and SDL are loaded only when a window opens: --version, --help, a
# headless run, --verify and --replay-link never load SDL's library (nor the fifty it
# needs), and a demo played back in a window does, from the module next to the program.
# Skipped for a build that links the window into the program (COILRUSH_WINDOW_MODULE off).
# glibc's loader says what it loads (LD_DEBUG=files); SDL's windowless drivers stand in
# for a display.
# Usage: window_loading.sh PATH_TO_COILRUSH
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if ldd "$bin" 2> /dev/null | grep -q 'libSDL2'; then
  echo "skipped: $bin links SDL itself"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

printf 'seed 7\ndate 1990-05-07\nwait 300\nkey Esc\n' > "$work/quit.txt"

# run NAME ARGS...: runs the program in the work folder; its loader's report in NAME.log,
# its output in NAME.out. Fails unless it ends with exit code 0.
run() {
  local name=$1
  shift
  (cd "$work" && LD_DEBUG=files LD_DEBUG_OUTPUT="$work/$name.log" SDL_VIDEODRIVER=dummy \
    SDL_AUDIODRIVER=dummy "$bin" "$@" > "$work/$name.out" 2>&1) ||
    fail "$name: exit code $? ($(head -c 500 "$work/$name.out"))"
}
sdl_loaded() { cat "$work/$1.log"* 2> /dev/null | grep -q 'file=libSDL2'; }

run version --version
run help --help
run headless --headless --script quit.txt
run verify --verify quit.txt
run link --replay-link quit.txt
for name in version help headless verify link; do
  sdl_loaded "$name" && fail "$name: SDL was loaded"
done

run window --no-replays --playback quit.txt
sdl_loaded window || fail "the window did not load SDL"
grep -q 'Thank you for playing COILRUSH' "$work/window.out" ||
  fail "the window's run ended without the closing notice"
echo "window loading: ok"
