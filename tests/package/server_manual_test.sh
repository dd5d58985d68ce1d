#!/usr/bin/env bash
# coilrush-server's manual page: groff reads it without a warning, man renders it, and it
# lists the same options as coilrush-server --help.
#
#   server_manual_test.sh MANUAL_PAGE COILRUSH_SERVER_BINARY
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
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" "SEE ALSO"; do
  grep -qx "$section" <<<"$rendered" || fail "the rendered page has no $section section"
done

options_of() { grep -o -- '--[a-z][a-z-]*' | LC_ALL=C sort -u; }
sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$rendered" | grep -E '^ {7}--' | awk '{print $1}' |
  options_of >"$work/page"
"$binary" --help | options_of >"$work/help"
[ -s "$work/help" ] || fail "coilrush-server --help lists no options"
diff -u "$work/help" "$work/page" ||
  fail "coilrush-server --help (-) and the manual page (+) list different options"
echo "server manual test: $(wc -l <"$work/help") options, the same in --help and the page"
