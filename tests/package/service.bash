# shellcheck shell=bash disable=SC2154 # $work, fail come from common.bash
# Shared by the tests of coilrush-server's service: the unit's hardening as
# `systemd-analyze security --offline=true` rates it, and the unit's ExecStart command line
# started by hand (no systemd runs these machines' services) as an unprivileged user,
# against a temporary state folder, on a free loopback port.

# check_unit_rating UNIT: fails unless systemd-analyze rates the unit OK or better; prints
# the exposure line.
check_unit_rating() {
  local unit="$1" rating
  rating="$(systemd-analyze security --offline=true "$unit" 2>&1 | grep 'Overall exposure level')" ||
    fail "systemd-analyze security --offline=true $unit gave no rating"
  echo "$rating"
  # The bands, best first: PERFECT, SAFE, OK, MEDIUM, EXPOSED, UNSAFE.
  grep -qE ': [0-9.]+ (PERFECT|SAFE|OK)( |$)' <<<"$rating" ||
    fail "the unit is rated worse than OK: $rating"
}

# check_unit_settings UNIT: the settings the service is promised to run with.
check_unit_settings() {
  local unit="$1" setting
  for setting in DynamicUser=yes StateDirectory=coilrush-server NoNewPrivileges=yes \
    ProtectSystem=strict PrivateTmp=yes ProtectHome=yes 'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX' \
    'CapabilityBoundingSet=' 'WantedBy=multi-user.target'; do
    grep -qx -- "$setting" "$unit" || fail "$unit does not set $setting"
  done
  # Its log goes to the journal: standard error is left as systemd gives it.
  if grep -qE '^Standard(Error|Output)=' "$unit"; then fail "$unit sends its output elsewhere than the journal"; fi
}

# The service's user: the one running the test, or nobody when that is root, as a user
# made for the service would be.
service_user() {
  if [ "$(id -u)" -eq 0 ]; then echo nobody; else id -un; fi
}

# The command that runs what follows it as the service user (nothing when it is the test's).
as_service_user() {
  if [ "$(id -u)" -eq 0 ]; then
    echo setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups --no-new-privs --
  fi
}

# http METHOD URL [BODY]: prints the status, a line, then the body.
http() {
  python3 - "$@" <<'PY'
import sys, urllib.request, urllib.error
method, url = sys.argv[1], sys.argv[2]
body = sys.argv[3].encode() if len(sys.argv) > 3 else None
request = urllib.request.Request(url, data=body, method=method,
                                 headers={'Content-Type': 'application/json'} if body else {})
try:
    with urllib.request.urlopen(request, timeout=60) as response:
        status, text = response.status, response.read().decode()
except urllib.error.HTTPError as error:
    status, text = error.code, error.read().decode()
print(status)
print(text)
PY
}

# run_unit_command UNIT DEMO [FROM TO]...: the unit's ExecStart with ${STATE_DIRECTORY} a
# new folder of the service user's (each FROM in it replaced by TO, to run a build's files
# instead of the installed ones) and a free loopback port, run as the service user. It
# must serve the board, store the demo's session and show it on the board, then stop
# cleanly on SIGTERM with its database in the state folder.
run_unit_command() {
  local unit="$1" demo="$2"
  shift 2
  local line
  line="$(sed -n 's/^ExecStart=//p' "$unit")"
  [ -n "$line" ] || fail "$unit has no ExecStart"
  while [ $# -ge 2 ]; do
    line="${line//"$1"/"$2"}"
    shift 2
  done
  # As systemd makes it: a folder of the service's user, for it alone, in a folder that is
  # not (systemd's /var/lib/private/).
  local state="$work/state/coilrush-server"
  mkdir -p "$state"
  chmod 0700 "$state"
  chmod 0755 "$work" "$work/state"
  [ "$(id -u)" -ne 0 ] || chown nobody "$state"
  # shellcheck disable=SC2016 # the unit's own ${STATE_DIRECTORY}, which systemd fills in
  line="${line//'${STATE_DIRECTORY}'/$state}"
  local -a command
  read -r -a command <<<"$line"
  echo "service test: ${command[*]} --listen 127.0.0.1:0 (as $(service_user))"
  local log="$work/service.log"
  local -a user
  read -r -a user <<<"$(as_service_user)"
  (umask 0077 && cd / && exec "${user[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    STATE_DIRECTORY="$state" "${command[@]}" --listen 127.0.0.1:0 2>"$log") &
  local pid=$!
  local port=""
  for _ in $(seq 1 600); do
    port="$(sed -n 's|.* on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$log" | head -n 1)"
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "the service's command ended at its start"; }
    sleep 0.1
  done
  [ -n "$port" ] || { kill -KILL "$pid"; cat "$log" >&2; fail "the service's command did not start listening"; }
  local url="http://127.0.0.1:$port" answer body
  answer="$(http GET "$url/api/v1/boards/all")"
  [ "$(head -n 1 <<<"$answer")" = 200 ] || { kill -KILL "$pid"; fail "GET /api/v1/boards/all: $answer"; }
  body="$(python3 -c 'import json, sys; print(json.dumps({"name": "SERVICE TEST", "demo": open(sys.argv[1]).read()}))' "$demo")"
  answer="$(http POST "$url/api/v1/submissions" "$body")"
  [ "$(head -n 1 <<<"$answer")" = 201 ] || { kill -KILL "$pid"; fail "the submission was answered $answer"; }
  local id
  id="$(tail -n +2 <<<"$answer" | python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])')"
  answer="$(http GET "$url/api/v1/boards/all")"
  grep -q "\"$id\"" <<<"$answer" || { kill -KILL "$pid"; fail "the stored session $id is not on the board: $answer"; }
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$log" >&2; fail "the service's command ended with $status on SIGTERM"; }
  grep -q 'stopped; the database is closed' "$log" || { cat "$log" >&2; fail "no clean stop in the log"; }
  local database="$state/hall-of-fame.sqlite"
  [ -f "$database" ] || fail "no database in the state folder"
  [ "$(stat -c %U "$database")" = "$(service_user)" ] || fail "the database is not the service user's"
  [ "$(stat -c %a "$database")" = 600 ] || fail "the database is readable by others: $(stat -c %a "$database")"
  echo "service test: board and submission answered on 127.0.0.1:$port, stored as $id, stopped cleanly"
}
