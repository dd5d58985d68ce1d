#!/usr/bin/env bash
# The version is kept in one place, CMakeLists.txt's project(): coilrush --version prints
# it and debian/changelog's latest entry must name it (the package takes its version from
# there).
#
#   version_test.sh SOURCE_DIR COILRUSH_BINARY
set -euo pipefail
source "$(dirname "$0")/common.bash"
source_dir="$1"
binary="$2"
need dpkg-parsechangelog dpkg-dev

version="$("$source_dir/tools/project-version")"
got="$("$binary" --version)"
[ "$got" = "coilrush $version" ] || fail "coilrush --version printed '$got', not 'coilrush $version'"
changelog="$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)"
[ "$changelog" = "$version" ] ||
  fail "debian/changelog is at $changelog, CMakeLists.txt at $version: add an entry (dch -v $version)"
echo "version test: $version everywhere"
