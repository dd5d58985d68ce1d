#!/usr/bin/env bash
# Installs the Debian package with dpkg, runs the installed game (its version, a game
# started as the menu starts it, whose Hall of Fame must land in the player's data
# folder, and its window), removes the package and checks that nothing of it is left. It
# changes the machine, so it runs as root only (as CI does, on a machine used once), and
# never over a coilrush package that was installed before.
#
#   deb_test.sh PACKAGE.deb
set -euo pipefail
source "$(dirname "$0")/common.bash"
deb="$1"
[ "$(id -u)" -eq 0 ] || skip "installing the package needs root (CI runs this as root)"
need dpkg dpkg
need man man-db
[ -f "$deb" ] || fail "$deb not found (make deb builds it)"
if dpkg-query -W -f='${Status}' coilrush 2>/dev/null | grep -q 'ok installed'; then
  skip "a coilrush package is installed on this machine already; not replacing it"
fi

installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then dpkg -r coilrush >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

version="$(dpkg-deb -f "$deb" Version)"
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i $deb failed"; }
installed=1
dpkg -L coilrush >"$work/files"

got="$(/usr/games/coilrush --version)"
[ "$got" = "coilrush $version" ] || fail "/usr/games/coilrush --version printed '$got'"
grep -qx 'Exec=coilrush --user-dir' /usr/share/applications/coilrush.desktop ||
  fail "no menu entry that starts coilrush --user-dir"
[ "$(man -w coilrush)" = /usr/share/man/man6/coilrush.6.gz ] || fail "man coilrush does not find the page"
MANWIDTH=80 man coilrush 2>/dev/null | grep -q -- '--user-dir' || fail "man coilrush does not render the page"
# The documents the page points to are there under the names it gives.
for doc in $(MANWIDTH=200 man coilrush 2>/dev/null | grep -oE '/usr/share/doc/coilrush/([A-Za-z-]+(\.[a-z]+)?)?'); do
  [ -e "$doc" ] || fail "the manual page names $doc, which the package does not install"
done

# As the menu starts it, from a folder that is not the player's, found on the PATH.
write_quit_script "$work/quit.txt"
mkdir "$work/start"
(cd "$work/start" && XDG_DATA_HOME="$work/data" PATH="$PATH:/usr/games" \
  coilrush --user-dir --headless --script "$work/quit.txt" >"$work/run.out" 2>&1) ||
  { cat "$work/run.out" >&2; fail "coilrush --user-dir --headless failed"; }
[ -f "$work/data/coilrush/COILRUSH.SCO" ] || fail "no COILRUSH.SCO in \$XDG_DATA_HOME/coilrush"
[ -z "$(ls -A "$work/start")" ] || fail "the game left files in the folder it was started from"
# The window, from the package's module: a demo played back that quits on the title (SDL's
# windowless video driver, so that no display is needed).
printf 'seed 7\ndate 1990-05-07\nwait 300\nkey Esc\n' >"$work/watch.txt"
(cd "$work/start" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  /usr/games/coilrush --playback "$work/watch.txt" >"$work/window.out" 2>&1) ||
  { cat "$work/window.out" >&2; fail "the installed window did not open and close"; }
grep -q 'Thank you for playing COILRUSH' "$work/window.out" ||
  fail "the installed window's run ended without the closing notice"

dpkg -r coilrush >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r coilrush failed"; }
installed=0
if dpkg-query -W -f='${Status}' coilrush 2>/dev/null | grep -q 'installed\|config-files'; then
  fail "dpkg still knows coilrush after dpkg -r: $(dpkg-query -W -f='${Status}' coilrush)"
fi
# Every file of the package is gone; a folder may stay only while another package owns it.
left=0
while IFS= read -r path; do
  [ "$path" = /. ] && continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    if ! dpkg-query -S "$path" >/dev/null 2>&1; then
      echo "left behind: the folder $path" >&2
      left=1
    fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path" >&2
    left=1
  fi
done <"$work/files"
[ "$left" -eq 0 ] || fail "dpkg -r left files of the package"
[ -f "$work/data/coilrush/COILRUSH.SCO" ] || fail "removing the package touched the player's folder"
echo "deb test: $(basename "$deb") installed, run and removed; $(wc -l <"$work/files") paths checked"
