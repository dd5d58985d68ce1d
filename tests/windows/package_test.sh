#!/usr/bin/env bash
# The same build packs to the same bytes: the build's programs packed again, later, into a
# folder of the test's own, with the release's date the build used (SOURCE_DATE_EPOCH),
# give a zip and an installer identical to the build's, so that anyone can check a release
# against its source. Nothing of the moment of packing (file dates, the programs' header
# times, the zip's extra times) is in them.
# Usage: package_test.sh BUILD_DIR
set -u
. "$(dirname "$0")/wine_common.bash"
wine_setup "$1"
WORK=$(mktemp -d)
trap '[ -z "${KEEP_WORK:-}" ] && rm -rf "$WORK"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
command -v zip > /dev/null && command -v makensis > /dev/null ||
  { echo "skipped: zip or makensis is not installed (Debian: zip nsis)"; exit 77; }

prefix=$(sed -n 's/^CMAKE_PREFIX_PATH:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
[ -n "$prefix" ] || fail "the build names no CMAKE_PREFIX_PATH"
epoch=$(cat "$BUILD/package/source-date-epoch" 2> /dev/null)
[ -n "$epoch" ] || fail "the build's packing recorded no date"
sleep 1 # at least a second after the build packed them
SOURCE_DATE_EPOCH=$epoch "$ROOT/tools/windows-package" "$BUILD" "$BUILD/icons/coilrush.ico" "$prefix" "$WORK" \
  > "$WORK/package.txt" 2>&1 || fail "packing again failed: $(cat "$WORK/package.txt")"
for file in "coilrush-$VERSION-windows-x64.zip" "coilrush-$VERSION-setup.exe"; do
  [ -s "$BUILD/$file" ] || fail "the build has no $file"
  cmp "$BUILD/$file" "$WORK/$file" || fail "$file packed again is not the same"
done
echo "windows package: ok, the zip and the installer are the same bytes when packed again"
