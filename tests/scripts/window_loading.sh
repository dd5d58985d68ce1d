#!/usr/bin/env bash
# The window's code and SDL are loaded only when a window opens: --version, --help, a
# headless run, --verify and --replay-link never load SDL's library (nor the fifty it
# needs), and a demo played back in a window does, from the module next to the program.
# Likewise libcurl (and the thirty libraries it needs) only for --submit, from the world
# Hall of Fame's module. Skipped for a build that links the window into the program
# (COILRUSH_WINDOW_MODULE off); the part of libcurl for one that links it
# (COILRUSH_WORLD_MODULE off).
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
curl_loaded() { cat "$work/$1.log"* 2> /dev/null | grep -q 'file=libcurl'; }
# Only a build that says so links libcurl into the program.
curl_linked=no
grep -q '^COILRUSH_WORLD_MODULE:BOOL=OFF' "$(dirname "$bin")/CMakeCache.txt" 2> /dev/null &&
  curl_linked=yes

run version --version
run help --help
run headless --headless --script quit.txt
run verify --verify quit.txt
run link --replay-link quit.txt
for name in version help headless verify link; do
  sdl_loaded "$name" && fail "$name: SDL was loaded"
  [ $curl_linked = no ] && curl_loaded "$name" && fail "$name: libcurl was loaded"
done

run window --no-replays --playback quit.txt
sdl_loaded window || fail "the window did not load SDL"
grep -q 'Thank you for playing COILRUSH' "$work/window.out" ||
  fail "the window's run ended without the closing notice"
[ $curl_linked = no ] && curl_loaded window && fail "the window loaded libcurl"

if [ $curl_linked = no ]; then
  # Nothing listens on the discard port of the loopback address: not sent, exit code 3,
  # and the client's module loaded to find that out.
  (cd "$work" && LD_DEBUG=files LD_DEBUG_OUTPUT="$work/submit.log" \
    "$bin" --submit quit.txt --name Tester --server http://127.0.0.1:9/ > "$work/submit.out" 2>&1)
  code=$?
  [ $code = 3 ] || fail "submit: exit code $code ($(head -c 500 "$work/submit.out"))"
  grep -q 'could not be sent to http://127.0.0.1:9/' "$work/submit.out" ||
    fail "submit: $(head -c 500 "$work/submit.out")"
  curl_loaded submit || fail "--submit did not load libcurl"
  sdl_loaded submit && fail "--submit loaded SDL"
fi
echo "window loading: ok"
