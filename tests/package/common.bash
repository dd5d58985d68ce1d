# Shared by the packaging tests: a temporary folder removed at the end, skipping (exit 77,
# which ctest and the Makefile count as skipped) when a tool is missing, and failing.

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

skip() {
  echo "SKIPPED: $*"
  exit 77
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# need TOOL PACKAGE: skip unless TOOL is on the PATH.
need() {
  command -v "$1" >/dev/null 2>&1 || skip "$1 not found; install the Debian package $2 (make deps-package does)"
}

# The width and height of a PNG file, from its header.
png_size() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read(24)
if data[:8] != b'\x89PNG\r\n\x1a\n' or data[12:16] != b'IHDR':
    sys.exit('not a PNG file: ' + sys.argv[1])
print('%dx%d' % struct.unpack('>II', data[16:24]))
PY
}

# A short headless game: the title screen, then quit.
write_quit_script() {
  printf 'seed 7\ndate 1990-05-07\nwait 300\nshot title.png\nkey Esc\n' >"$1"
}
