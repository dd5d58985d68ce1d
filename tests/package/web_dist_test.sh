#!/usr/bin/env bash
# Unpacks the web bundle into an empty folder and runs the browser tests on that folder,
# served as it is: index.html at its root, nothing of the build's intermediate folders.
#
#   web_dist_test.sh coilrush-web-VERSION.zip
set -euo pipefail
source "$(dirname "$0")/common.bash"
zip="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
need unzip unzip
[ -f "$zip" ] || fail "$zip not found (make web-dist writes it)"

unzip -q "$zip" -d "$work/site"
[ -f "$work/site/index.html" ] || fail "no index.html at the root of $zip"
for folder in obj generated tools emcache test-shots; do
  [ ! -e "$work/site/$folder" ] || fail "$zip holds the build's folder $folder/"
done
for shot in title play; do
  [ "$(png_size "$work/site/screenshots/$shot.png")" = 1280x960 ] || fail "no 1280 x 960 screenshots/$shot.png in $zip"
done
WEB_BUILD="$work/site" WEB_PREBUILT=1 "$root/tools/web-test"
