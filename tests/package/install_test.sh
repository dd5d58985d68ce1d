#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks every file of the install: the
# Installs the build into a temporary DESTDIR and checks every file of the install: the
# program in games/ and the window's module in lib/games/coilrush/ (when the build makes
# one), the server in sbin/ (when it is built), the desktop entry and the AppStream
# metadata (by Debian's validators), the icons at their sizes, the manual page and the
# documents; then runs the installed program, headless and in a window (SDL's windowless
# video driver, so that no display is needed).
#
#   install_test.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/common.bash"
build="$1"
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need python3 python3

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
prefix="$(cache_value CMAKE_INSTALL_PREFIX)"
version="$(cache_value CMAKE_PROJECT_VERSION)"
[ -n "$prefix" ] && [ -n "$version" ] || fail "no prefix or version in $build/CMakeCache.txt"

DESTDIR="$work/root" cmake --install "$build" >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install failed"
}
top="$work/root$prefix"

metainfo=share/metainfo/io.github.coilrush.coilrush.metainfo.xml
expected=(
  games/coilrush
  share/applications/coilrush.desktop
  share/doc/coilrush/FIDELITY.md
  share/doc/coilrush/HERSHEY-FONTS
  share/doc/coilrush/MANUAL.md
  share/doc/coilrush/README.md
  share/icons/hicolor/scalable/apps/coilrush.svg
  share/man/man6/coilrush.6
  "$metainfo"
)
for size in 16 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/coilrush.png"); done
# With the server built, its program, manual page, documents and examples too.
if [ "$(cache_value COILRUSH_SERVER)" = ON ]; then
  expected+=(
    sbin/coilrush-server
    share/doc/coilrush-server/REVERSE-PROXY.md
    share/doc/coilrush-server/WORLD-HALL-OF-FAME.md
    share/doc/coilrush-server/examples/coilrush-server.conf
    share/doc/coilrush-server/examples/nginx-site.conf
    share/man/man8/coilrush-server.8
  )
fi
if [ "$(cache_value COILRUSH_WINDOW_MODULE)" = ON ]; then
  expected+=(lib/games/coilrush/coilrush-window.so)
fi
if [ "$(cache_value COILRUSH_WORLD_MODULE)" = ON ]; then
  expected+=(lib/games/coilrush/coilrush-world.so)
fi

# Exactly these files, nothing missing and nothing else.
(cd "$top" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort >"$work/installed"
printf '%s\n' "${expected[@]}" | LC_ALL=C sort >"$work/expected"
diff -u "$work/expected" "$work/installed" || fail "the installed files differ from the list above"
[ -x "$top/games/coilrush" ] || fail "games/coilrush is not executable"

for size in 16 32 48 64 128 256; do
  got="$(png_size "$top/share/icons/hicolor/${size}x${size}/apps/coilrush.png")"
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
python3 - "$top/share/icons/hicolor/scalable/apps/coilrush.svg" <<'PY' || fail "the SVG icon is not a square SVG picture"
import sys, xml.etree.ElementTree as ET
svg = ET.parse(sys.argv[1]).getroot()
assert svg.tag == '{http://www.w3.org/2000/svg}svg', svg.tag
x, y, w, h = (float(v) for v in svg.get('viewBox').split())
assert w == h and w > 0, svg.get('viewBox')
assert len(svg.findall('{http://www.w3.org/2000/svg}path')) >= 4
PY

desktop="$top/share/applications/coilrush.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused the desktop entry"
grep -qx 'Exec=coilrush --user-dir' "$desktop" || fail "the menu entry does not start coilrush --user-dir"
grep -qx 'Categories=Game;ArcadeGame;' "$desktop" || fail "the menu entry is not in Game;ArcadeGame;"
appstreamcli validate --no-net --pedantic "$top/$metainfo" || fail "appstreamcli refused $metainfo"
grep -q "<release version=\"$version\"" "$top/$metainfo" || fail "the metadata's release is not $version"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$top/$metainfo" ||
  fail "the metadata does not name the licence GPL-3.0-or-later"
for control in keyboard gamepad touch; do
  grep -q "<control>$control</control>" "$top/$metainfo" || fail "the metadata does not name $control play"
done
# The screenshots it names are the 4:3 picture the player sees, not the squashed 640 x 350.
for shot in title play; do
  grep -q "<image type=\"source\" width=\"1280\" height=\"960\">.*screenshots/$shot.png</image>" \
    "$top/$metainfo" || fail "the metadata does not name screenshots/$shot.png at 1280 x 960"
  [ "$(png_size "$build/screenshots/$shot.png")" = 1280x960 ] || fail "screenshots/$shot.png is not 1280 x 960"
done

# The installed program runs from its place: its version, and a short headless game.
got="$("$top/games/coilrush" --version)"
[ "$got" = "coilrush $version" ] || fail "--version printed '$got'"
write_quit_script "$work/quit.txt"
mkdir "$work/start"
(cd "$work/start" && "$top/games/coilrush" --dir "$work/game" --headless --script "$work/quit.txt" >"$work/run.out" 2>&1) ||
  { cat "$work/run.out" >&2; fail "the installed program's headless run failed"; }
[ -f "$work/game/COILRUSH.SCO" ] || fail "no COILRUSH.SCO in the game's folder"
[ "$(png_size "$work/game/title.png")" = 640x350 ] || fail "no 640 x 350 screenshot"
[ -z "$(ls -A "$work/start")" ] || fail "the run left files in the folder it was started from"
# The window, from the installed module: a demo played back that quits on the title.
printf 'seed 7\ndate 1990-05-07\nwait 300\nkey Esc\n' >"$work/watch.txt"
(cd "$work/start" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  "$top/games/coilrush" --playback "$work/watch.txt" >"$work/window.out" 2>&1) ||
  { cat "$work/window.out" >&2; fail "the installed program's window did not open and close"; }
grep -q 'Thank you for playing COILRUSH' "$work/window.out" ||
  fail "the installed program's window run ended without the closing notice"
echo "install test: ${#expected[@]} files in $prefix, all valid"
