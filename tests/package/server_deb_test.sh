#!/usr/bin/env bash
# Installs the coilrush-server package with dpkg, checks what it installs (the program, its
# manual page, its configuration file as a conffile, its unit, rated OK or better by
# `systemd-analyze security --offline=true`), runs the installed unit's command line by hand
# as an unprivileged user (no systemd runs as these machines' first process), purges the
# package and checks that nothing of it is left. It changes the machine, so it runs as root
# only (as CI does, on a machine used once), and never over a coilrush-server package that
# was installed before.
#
#   server_deb_test.sh PACKAGE.deb
set -euo pipefail
here="$(dirname "$0")"
source "$here/common.bash"
source "$here/service.bash"
deb="$1"
[ "$(id -u)" -eq 0 ] || skip "installing the package needs root (CI runs this as root)"
need dpkg dpkg
need man man-db
need systemd-analyze systemd
need setpriv util-linux
need python3 python3
[ -f "$deb" ] || fail "$deb not found (make deb builds it)"
if dpkg-query -W -f='${Status}' coilrush-server 2>/dev/null | grep -q 'installed\|config-files'; then
  skip "a coilrush-server package is installed on this machine already; not replacing it"
fi

installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then dpkg -P coilrush-server >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

version="$(dpkg-deb -f "$deb" Version)"
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i $deb failed"; }
installed=1
dpkg -L coilrush-server >"$work/files"

got="$(/usr/sbin/coilrush-server --version)"
[ "$got" = "coilrush-server $version" ] || fail "/usr/sbin/coilrush-server --version printed '$got'"
[ "$(man -w coilrush-server)" = /usr/share/man/man8/coilrush-server.8.gz ] ||
  fail "man coilrush-server does not find the page"
MANWIDTH=80 man coilrush-server 2>/dev/null | grep -q -- '--trusted-proxy' ||
  fail "man coilrush-server does not render the page"
for doc in $(MANWIDTH=200 man coilrush-server 2>/dev/null | grep -oE '/usr/share/doc/coilrush-server/[A-Za-z-]+(\.[a-z]+)?'); do
  [ -e "$doc" ] || fail "the manual page names $doc, which the package does not install"
done
config=/etc/coilrush-server/coilrush-server.conf
dpkg-query -W -f='${Conffiles}\n' coilrush-server | grep -q "^ $config " ||
  fail "$config is not a conffile of the package"
unit=""
for folder in /lib/systemd/system /usr/lib/systemd/system; do
  [ -f "$folder/coilrush-server.service" ] && unit="$folder/coilrush-server.service" && break
done
[ -n "$unit" ] || fail "the package installs no coilrush-server.service"
# systemd reads it without a complaint (its program and manual page are there now).
verified="$(systemd-analyze verify "$unit" 2>&1)" || fail "systemd-analyze verify $unit: $verified"
[ -z "$verified" ] || fail "systemd-analyze verify $unit: $verified"
check_unit_settings "$unit"
check_unit_rating "$unit"
grep -q "^ExecStart=/usr/sbin/coilrush-server --config $config " "$unit" ||
  fail "the unit does not start the installed program with its configuration file"

# The installed files, as the service runs them.
run_unit_command "$unit" "$here/../fixtures/demos/bot_level2_from_full_table.txt"

dpkg -P coilrush-server >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -P coilrush-server failed"; }
installed=0
if dpkg-query -W -f='${Status}' coilrush-server 2>/dev/null | grep -q 'installed\|config-files'; then
  fail "dpkg still knows coilrush-server after dpkg -P: $(dpkg-query -W -f='${Status}' coilrush-server)"
fi
left=0
while IFS= read -r path; do
  [ "$path" = /. ] && continue
  # A folder, or a link to one (/lib on a merged /usr), may stay while another package owns it.
  if [ -d "$path" ]; then
    if ! dpkg-query -S "$path" >/dev/null 2>&1; then
      echo "left behind: the folder $path" >&2
      left=1
    fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path" >&2
    left=1
  fi
done <"$work/files"
# Nor the link that enabled the service.
link=/etc/systemd/system/multi-user.target.wants/coilrush-server.service
if [ -e "$link" ] || [ -L "$link" ]; then echo "left behind: $link" >&2; left=1; fi
[ "$left" -eq 0 ] || fail "dpkg -P left files of the package"
echo "server deb test: $(basename "$deb") installed, its unit rated and its command run, purged; $(wc -l <"$work/files") paths checked"
