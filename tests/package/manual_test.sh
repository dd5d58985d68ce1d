#!/usr/bin/env bash
# The manual page: groff reads it without a warning, man renders it, and it lists the same
# options as coilrush --help.
#
#   manual_test.sh MANUAL_PAGE COILRUSH_BINARY
set -euo pipefail
source "$(dirname "$0")/common.bash"
page="$1"
binary="$2"
need groff groff-base
need man man-db

warnings="$(LC_ALL=C.UTF-8 groff -ww -z -man "$page" 2>&1)"
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"
rendered="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err")"
[ ! -s "$work/man.err" ] || fail "man -l warns: $(cat "$work/man.err")"
for section in NAME SYNOPSIS OPTIONS KEYS FILES "EXIT STATUS"; do
  grep -qx "$section" <<<"$rendered" || fail "the rendered page has no $section section"
done

# Every --option word of the usage text, and the options the page describes.
options_of() { grep -o -- '--[a-z][a-z-]*' | LC_ALL=C sort -u; }
# The page's: the tags of its OPTIONS list, the lines that start at the list's indent.
sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$rendered" | grep -E '^ {7}--' | awk '{print $1}' |
  options_of >"$work/page"
"$binary" --help | options_of >"$work/help"
[ -s "$work/help" ] || fail "coilrush --help lists no options"
diff -u "$work/help" "$work/page" || fail "coilrush --help (-) and the manual page (+) list different options"
echo "manual test: $(wc -l <"$work/help") options, the same in --help and the page"
