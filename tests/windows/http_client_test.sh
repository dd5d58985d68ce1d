#!/usr/bin/env bash
# The game's two HTTP clients give the same reports: coilrush.exe --submit (WinHTTP, under
# wine) and the native build's coilrush --submit (libcurl) send the same demo to a
# loopback server of canned answers (answers.py) and print the same lines with the same
# exit codes: a stored session, an answer too large to be one, a redirect that is not
# followed, a busy server with its retry-after, a refusal with its differences, an answer
# that is no JSON, and the request's name, Content-Type and signature as the server got
# them.
# Usage: http_client_test.sh BUILD_DIR NATIVE_BUILD_DIR
set -u
. "$(dirname "$0")/wine_common.bash"
wine_setup "$1"
NATIVE=${2:-}
if [ -z "$NATIVE" ] || [ ! -x "$NATIVE/coilrush" ]; then
  echo "skipped: no native build to compare with (cmake -DCOILRUSH_NATIVE_BUILD=DIR)"
  exit 77
fi
command -v python3 > /dev/null 2>&1 || { echo "skipped: python3 is not installed"; exit 77; }
NATIVE=$(cd "$NATIVE" && pwd)
WORK=$(mktemp -d)
SERVER_PID=""
trap '[ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2> /dev/null; [ -z "${KEEP_WORK:-}" ] && rm -rf "$WORK"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

python3 "$ROOT/tests/windows/answers.py" > "$WORK/port.txt" 2> "$WORK/server.txt" &
SERVER_PID=$!
for _ in $(seq 100); do
  [ -s "$WORK/port.txt" ] && break
  sleep 0.1
done
port=$(head -n 1 "$WORK/port.txt")
[ -n "$port" ] || fail "the answers' server did not start: $(cat "$WORK/server.txt")"
demo=$(ls "$ROOT"/tests/fixtures/demos/*.txt | head -n 1)
cp "$demo" "$WORK/demo.txt"

# send CASE EXIT_CODE TEXT: both clients send the demo to /CASE/; both print the same
# (line ends aside) with the exit code EXIT_CODE, and what they print holds TEXT. The word
# of the player's key made by the first send names each system's own folder, and is left
# out of the comparison.
send() {
  local case=$1 code=$2 text=$3 url="http://127.0.0.1:$port/$1/" side
  # The native side's key is made in a folder of the test's own.
  (cd "$WORK" && XDG_DATA_HOME="$WORK/data" HOME="$WORK/home" \
    "$NATIVE/coilrush" --submit demo.txt --name "ANNA 2" --server "$url" \
    > "$case-native.out" 2>&1; echo $? > "$case-native.status")
  (cd "$WORK" && on_windows "$CONSOLE_EXE" --submit demo.txt --name "ANNA 2" --server "$url" \
    > "$case-windows.out" 2>&1; echo $? > "$case-windows.status")
  for side in native windows; do
    tr -d '\r' < "$WORK/$case-$side.out" | grep -v "^coilrush: made the player's key " \
      > "$WORK/$case-$side.txt"
    [ "$(cat "$WORK/$case-$side.status")" = "$code" ] ||
      fail "$case, $side: exit code $(cat "$WORK/$case-$side.status"), not $code: $(cat "$WORK/$case-$side.txt")"
    grep -qF -- "$text" "$WORK/$case-$side.txt" || fail "$case, $side: no '$text' in: $(cat "$WORK/$case-$side.txt")"
  done
  diff "$WORK/$case-native.txt" "$WORK/$case-windows.txt" > "$WORK/$case.diff" ||
    fail "$case: the clients print other lines: $(cat "$WORK/$case.diff")"
}

send stored 0 "Verified and stored as session 0123abcd under the name ANNA."
grep -qx "  game 1: 120 points, level 2, 7 rats, crash; rank 3 of all time" "$WORK/stored-windows.txt" ||
  fail "stored: no game line: $(cat "$WORK/stored-windows.txt")"
grep -qx "Watch it: http://127.0.0.1:$port/stored/watch/0123abcd" "$WORK/stored-windows.txt" ||
  fail "stored: no watch address: $(cat "$WORK/stored-windows.txt")"
send big 3 "could not be sent to http://127.0.0.1:$port/big/: the server's answer is too large to be one"
send redirect 3 "could not be sent to http://127.0.0.1:$port/redirect/: the server answered 301"
send retry 3 ": busy"
grep -qx "  Try again in 7 s." "$WORK/retry-windows.txt" || fail "retry: $(cat "$WORK/retry-windows.txt")"
send refused 4 "refused the demo (422): the demo's notes disagree with its replay"
grep -qx "  game 1: points 9 in the demo, 0 in the replay" "$WORK/refused-windows.txt" ||
  fail "refused: no difference: $(cat "$WORK/refused-windows.txt")"
send notjson 3 "the server's answer is not the JSON of a session"
send echo 0 "Verified and stored as session application/json under the name ANNA 2 (key signed)."
echo "windows http client: ok, 7 answers read alike by WinHTTP and libcurl"
