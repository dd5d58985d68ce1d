#!/usr/bin/env bash
# coilrush-server's service from the source tree and a build: the unit rated OK or better
# by `systemd-analyze security --offline=true`, with the settings it promises, and its
# command line (the build's program, the tree's configuration file) serving a board and a
# submission as an unprivileged user, stopped cleanly by SIGTERM.
#
#   service_test.sh UNIT CONFIG_FILE COILRUSH_SERVER_BINARY
set -euo pipefail
here="$(dirname "$0")"
source "$here/common.bash"
source "$here/service.bash"
unit="$1"
config="$2"
binary="$3"
need systemd-analyze systemd
need python3 python3
[ "$(id -u)" -ne 0 ] || need setpriv util-linux

check_unit_settings "$unit"
check_unit_rating "$unit"
# The service's user must be able to reach the build's files.
cp "$binary" "$work/coilrush-server"
cp "$config" "$work/coilrush-server.conf"
chmod 0755 "$work/coilrush-server"
chmod 0644 "$work/coilrush-server.conf"
run_unit_command "$unit" "$here/../fixtures/demos/bot_level2_from_full_table.txt" \
  /usr/sbin/coilrush-server "$work/coilrush-server" \
  /etc/coilrush-server/coilrush-server.conf "$work/coilrush-server.conf"

# The nginx site that docs/REVERSE-PROXY.md shows is the example file the package installs.
python3 - "$here/../../docs/REVERSE-PROXY.md" "$here/../../data/nginx-site.conf" <<'PY' ||
import sys
doc = open(sys.argv[1], encoding='utf-8').read()
start = doc.index('```nginx\n') + len('```nginx\n')
shown = doc[start:doc.index('```\n', start)]
sys.exit(0 if shown == open(sys.argv[2], encoding='utf-8').read() else 1)
PY
  fail "the site in docs/REVERSE-PROXY.md differs from data/nginx-site.conf"
echo "service test: the nginx site of docs/REVERSE-PROXY.md is data/nginx-site.conf"
