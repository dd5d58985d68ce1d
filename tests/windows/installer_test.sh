#!/usr/bin/env bash
# The installer under wine: coilrush-VERSION-setup.exe installs silently (/S) into Program
# Files, with the programs, the readme and the licences, a Start menu entry and an entry
# in the system's list of programs; the Start menu entry starts the installed game, in a
# window under Xvfb, in the player's folder %APPDATA%\coilrush; the silent uninstaller
# removes the program, the entry and the list's entry, and keeps the player's folder with
# everything in it. The zip holds the same files as the installed folder.
# Usage: installer_test.sh BUILD_DIR
set -u
. "$(dirname "$0")/wine_common.bash"
wine_setup "$1"
desktop_prefix
. "$ROOT/tests/scripts/window_common.bash"
window_setup "$WINDOW_EXE"
trap 'desktop_end; window_cleanup' EXIT
command -v unzip > /dev/null || { echo "skipped: unzip is not installed (Debian: unzip)"; exit 77; }

SETUP="$BUILD/coilrush-$VERSION-setup.exe"
ZIP="$BUILD/coilrush-$VERSION-windows-x64.zip"
[ -f "$SETUP" ] || fail "no installer at $SETUP"
[ -f "$ZIP" ] || fail "no zip at $ZIP"
KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\COILRUSH'

program_files=$(on_windows cmd /c 'echo %ProgramW6432%' 2> /dev/null | tr -d '\r')
INSTALLED=$(unix_path "$program_files\\COILRUSH")
start_menu=$(on_windows cmd /c 'echo %ProgramData%' 2> /dev/null | tr -d '\r')
SHORTCUT_WIN="$start_menu\\Microsoft\\Windows\\Start Menu\\Programs\\COILRUSH.lnk"
SHORTCUT=$(unix_path "$SHORTCUT_WIN")
PLAYER=$(player_folder) || fail "wine knows no %APPDATA%"
[ -n "$INSTALLED" ] && [ -n "$SHORTCUT" ] || fail "wine knows no Program Files or ProgramData"

# A machine without the game, and a player with a Hall of Fame and a replay of their own.
rm -rf "$INSTALLED" "$SHORTCUT" "$PLAYER"
on_windows reg delete "$KEY" /f > /dev/null 2>&1
mkdir -p "$PLAYER/replays"
cp "$ROOT/tests/fixtures/scorefiles/full_table.sco" "$PLAYER/COILRUSH.SCO"
echo "seed 1" > "$PLAYER/replays/2026-12-20_14-03-11_1104pts_hof.txt"
echo "my own notes" > "$PLAYER/notes.txt"

# --- the silent install ----------------------------------------------------------------
on_windows "$SETUP" /S > "$WORK/install.txt" 2>&1 || fail "the installer failed: $(cat "$WORK/install.txt")"
for file in coilrush.exe coilrushw.exe README.txt LICENSE.txt COPYING.txt MANUAL.md FIDELITY.md \
  uninstall.exe licenses/SDL2.txt licenses/libpng.txt licenses/zlib.txt licenses/Hershey-fonts.txt; do
  [ -f "$INSTALLED/$file" ] || fail "not installed: $file"
done
[ -f "$SHORTCUT" ] || fail "no Start menu entry at $SHORTCUT_WIN"
on_windows reg query "$KEY" /v UninstallString > "$WORK/registry.txt" 2>&1 ||
  fail "no entry in the list of programs: $(cat "$WORK/registry.txt")"
grep -q 'uninstall.exe' "$WORK/registry.txt" || fail "the list's entry names no uninstaller"
# The zip is the same program: its files are the installed ones, but for the uninstaller.
mkdir "$WORK/zip"
unzip -q "$ZIP" -d "$WORK/zip"
(cd "$WORK/zip/coilrush-$VERSION-windows-x64" && find . -type f -exec sha256sum {} + | sort) > "$WORK/zip.txt"
(cd "$INSTALLED" && find . -type f ! -name uninstall.exe -exec sha256sum {} + | sort) > "$WORK/installed.txt"
diff "$WORK/zip.txt" "$WORK/installed.txt" > "$WORK/zip-diff.txt" ||
  fail "the zip and the installed folder differ: $(cat "$WORK/zip-diff.txt")"

# --- the installed game runs ------------------------------------------------------------
(cd "$WORK" && on_windows "$INSTALLED/coilrush.exe" --version > version.txt 2>&1) ||
  fail "the installed program does not run: $(cat "$WORK/version.txt")"
grep -qx "coilrush $VERSION" "$WORK/version.txt" || fail "the installed program says $(cat "$WORK/version.txt")"
# The Start menu entry, as the shell opens it: the window, in the player's folder, which
# keeps its Hall of Fame.
rm -f "$PLAYER/title.png"
mkdir -p "$WORK/start"
(cd "$WORK/start" && exec "$ROOT/tools/windows-run" "$PREFIX" start /wait "$SHORTCUT_WIN" \
  > "$WORK/out.txt" 2> "$WORK/err.txt") &
GAME_PID=$!
find_window() {
  WINDOW=$(xdotool search --all --onlyvisible --name '^COILRUSH$' 2> /dev/null | head -n 1)
  [ -n "$WINDOW" ]
}
wait_until 120 find_window || fail "the Start menu entry opened no window titled COILRUSH"
await_picture "$WORK/title.png" "the installed game shows no title screen" title_shown
# start /wait cannot wait for a program that a shortcut starts: the game's own process is
# the window's.
GAME_PID=$(xdotool getwindowpid "$WINDOW")
# Closed as a player closes it, with Alt+F4 once it has the keyboard focus.
give_focus() {
  xdotool windowfocus --sync "$WINDOW" 2> /dev/null
  [ "$(xdotool getwindowfocus 2> /dev/null)" = "$WINDOW" ]
}
wait_until 60 give_focus || fail "the window never had the keyboard focus"
xdotool key alt+F4
wait_until 60 game_ended || fail "the installed game did not end when its window was closed"
GAME_PID=""
cmp -s "$ROOT/tests/fixtures/scorefiles/full_table.sco" "$PLAYER/COILRUSH.SCO" ||
  fail "the installed game did not run with the player's Hall of Fame"
[ "$(ls "$PLAYER"/replays/*_0pts.txt 2> /dev/null | wc -l)" = 1 ] ||
  fail "the session is not kept in the player's replays: $(ls "$PLAYER/replays")"
[ -z "$(ls -A "$WORK/start")" ] || fail "the game wrote where it was started: $(ls -A "$WORK/start")"
(cd "$PLAYER" && find . -type f -exec sha256sum {} + | sort) > "$WORK/player-before.txt"

# --- the silent uninstall ---------------------------------------------------------------
# The uninstaller runs from a copy of itself in the temporary folder, so that it can remove
# its own: the first process ends at once, the work is over when the folder is gone.
on_windows "$INSTALLED/uninstall.exe" /S > "$WORK/uninstall.txt" 2>&1 ||
  fail "the uninstaller failed: $(cat "$WORK/uninstall.txt")"
removed() { [ ! -e "$INSTALLED" ] && [ ! -e "$SHORTCUT" ]; }
wait_until 60 removed || fail "still there after the uninstall: $(ls -R "$INSTALLED" "$SHORTCUT" 2>&1)"
if on_windows reg query "$KEY" > /dev/null 2>&1; then fail "the list of programs still has COILRUSH"; fi
(cd "$PLAYER" && find . -type f -exec sha256sum {} + | sort) > "$WORK/player-after.txt"
diff "$WORK/player-before.txt" "$WORK/player-after.txt" > "$WORK/player-diff.txt" ||
  fail "the uninstall changed the player's folder: $(cat "$WORK/player-diff.txt")"

echo "windows installer: ok${KEEP_WORK:+ ($WORK)}"
