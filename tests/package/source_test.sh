#!/usr/bin/env bash
# The source tree as a packager takes it: its licence (COPYING, and a machine-readable
# debian/copyright that says it file by file), Build-Depends that name the development
# package of every library the programs and the game's modules link, the files a game
# played in the tree leaves ignored by git, and make deb's copy of the tree holding what
# git tracks and nothing else.
#
#   source_test.sh SOURCE_DIR COILRUSH_BINARY [COILRUSH_SERVER_BINARY]
set -euo pipefail
source "$(dirname "$0")/common.bash"
root="$1"
shift
binaries=("$@")  # the game, and the server when it is built
need readelf binutils
need git git
# Debian's own Python, which has python3-debian's parsers of debian/ files.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" -c 'import debian.copyright, debian.deb822' 2>/dev/null ||
  skip "python3-debian not found (make deps-package installs it)"

# --- the licence ----------------------------------------------------------------------
[ -f "$root/COPYING" ] || fail "no COPYING at the top of the tree"
if [ -f /usr/share/common-licenses/GPL-3 ]; then
  cmp -s "$root/COPYING" /usr/share/common-licenses/GPL-3 || fail "COPYING is not the GPL, version 3"
else
  grep -q 'GNU GENERAL PUBLIC LICENSE' "$root/COPYING" && grep -q 'Version 3, 29 June 2007' "$root/COPYING" ||
    fail "COPYING is not the GPL, version 3"
fi
"$py" - "$root" <<'PY' || fail "debian/copyright"
import fnmatch, os, subprocess, sys
from debian import copyright

root = sys.argv[1]
with open(os.path.join(root, 'debian/copyright'), encoding='utf-8') as f:
    c = copyright.Copyright(f, strict=True)
files = subprocess.run(['git', '-C', root, 'ls-files'], capture_output=True, text=True,
                       check=True).stdout.split()
problems = []
# Who licenses what: the program's own code, and the fonts' notice.
for path, wanted in [('src/host/main.cpp', 'GPL-3.0+'), ('src/play/snake.cpp', 'GPL-3.0+'),
                     ('tools/hershey_convert.cpp', 'GPL-3.0+'), ('CMakeLists.txt', 'GPL-3.0+'),
                     ('docs/HERSHEY-FONTS', 'Hershey')]:
    paragraph = c.find_files_paragraph(path)
    got = paragraph.license.synopsis if paragraph else None
    if got != wanted:
        problems.append('%s is under %s, not %s' % (path, got, wanted))
# Every licence named has its text, in its paragraph or one of its own.
texts = {p.license.synopsis for p in c.all_license_paragraphs() if p.license.text}
for paragraph in c.all_files_paragraphs():
    name = paragraph.license.synopsis
    if not paragraph.license.text and name not in texts:
        problems.append('the licence %s has no text' % name)
    for pattern in paragraph.files:
        if pattern != '*' and not any(fnmatch.fnmatch(f, pattern) for f in files):
            problems.append('Files: %s names no file of the tree' % pattern)
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY

# --- Build-Depends: a development package for every library the program links --------
# (the programs and the modules the game loads, built next to it)
"$py" - "$root/debian/control" "${binaries[@]}" "$(dirname "${binaries[0]}")"/coilrush-*.so <<'PY' ||
  fail "debian/control's Build-Depends"
import subprocess, sys
from debian import deb822

with open(sys.argv[1], encoding='utf-8') as f:
    source = next(deb822.Deb822.iter_paragraphs(f))
relations = deb822.PkgRelation.parse_relations(source['Build-Depends'])
build_depends = {alternative['name'] for relation in relations for alternative in relation}
# The libraries of the C and C++ compilers come with build-essential; the sanitizers' run
# time with the compiler too.
compiler = ('libc.so', 'libm.so', 'libstdc++.so', 'libgcc_s.so', 'libasan.so', 'libubsan.so')
development = {'libz.so': 'zlib1g-dev', 'libX11.so': 'libx11-dev', 'libpng16.so': 'libpng-dev',
               'libSDL2-2.0.so': 'libsdl2-dev', 'libcurl.so': 'libcurl4-openssl-dev',
               'libsqlite3.so': 'libsqlite3-dev', 'libcrypto.so': 'libssl-dev',
               'libssl.so': 'libssl-dev',
               'libsodium.so': 'libsodium-dev'}
needed = []
for built in sys.argv[2:]:
    if '*' in built:
        continue  # no modules
    dynamic = subprocess.run(['readelf', '-d', built], capture_output=True, text=True,
                             check=True).stdout
    needed += [line.split('[')[1].split(']')[0] for line in dynamic.splitlines()
               if '(NEEDED)' in line]
problems = []
for library in sorted(set(needed)):
    stem = library.split('.so')[0] + '.so'
    if stem in compiler:
        continue
    if stem not in development:
        problems.append('the program links %s: add its -dev package to Build-Depends and to '
                        'this test' % library)
    elif development[stem] not in build_depends:
        problems.append('the program links %s, but Build-Depends lacks %s' %
                        (library, development[stem]))
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY

# --- what a game played in the tree leaves is no part of it ---------------------------
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  for left in replays/2026-12-20_14-03-11_0pts.txt COILRUSH.SCO coilrush-001.png.new; do
    git -C "$root" check-ignore -q "$left" || fail "git does not ignore $left"
  done
else
  echo "source test: not a git checkout, so git's ignore rules are not checked"
fi

# --- make deb's copy: the tracked files, and outside git all but build output --------
src="$work/src"
mkdir -p "$src/docs" "$src/replays" "$src/build-x"
printf 'tracked\n' >"$src/tracked.txt"
printf 'doc\n' >"$src/docs/doc.txt"
printf 'mine\n' >"$src/untracked.txt"
printf 'seed 1\n' >"$src/replays/r.txt"
printf 'object\n' >"$src/build-x/o.o"
printf 'scores\n' >"$src/COILRUSH.SCO"
"$root/tools/copy-source" "$src" "$work/plain"
(cd "$work/plain" && find . -type f | LC_ALL=C sort) >"$work/plain.txt"
printf '%s\n' ./docs/doc.txt ./tracked.txt ./untracked.txt >"$work/plain.expected"
diff -u "$work/plain.expected" "$work/plain.txt" || fail "outside git, the copy holds other files"

git -C "$src" init -q
git -C "$src" add tracked.txt docs/doc.txt
"$root/tools/copy-source" "$src" "$work/copy"
(cd "$work/copy" && find . -type f | LC_ALL=C sort) >"$work/copy.txt"
printf '%s\n' ./docs/doc.txt ./tracked.txt >"$work/copy.expected"
diff -u "$work/copy.expected" "$work/copy.txt" || fail "the copy of a git checkout holds other files than it tracks"
echo "source test: licence, Build-Depends, ignored files and the tree's copy as a packager takes them"
