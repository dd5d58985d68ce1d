# COILRUSH: `make play` to play, `make test` to run every test, `make bench` for the benchmarks,
# `make server` for the world Hall of Fame server.
# Each target first installs the Debian packages it needs, when any are missing.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The game alone, without the tests: what `make play` builds and runs.
PLAY_BUILD ?= build-play
# Everything, the tests included: the developer's build, and the first part of `make test`.
BUILD ?= build
SAN_BUILD ?= build-san
BENCH_BUILD ?= build-bench
# The world Hall of Fame server alone, Release.
SERVER_BUILD ?= build-server
# Warnings are errors in the developer's and the test builds (make build, test, fuzz,
# web-test, bench); a player's build (make play, make web) never fails on a warning.
WERROR ?= ON

# The game: compilers, CMake, libpng, zlib (replay links), SDL2 and Xlib, the Hershey fonts,
# libcurl and nlohmann-json (sending a demo to the world Hall of Fame), libsodium (the
# player's key that signs it; the server checks it with the same library).
PLAY_PACKAGES := g++ cmake make pkg-config libpng-dev zlib1g-dev libsdl2-dev libx11-dev \
                 hershey-fonts-data libcurl4-openssl-dev nlohmann-json3-dev libsodium-dev
# The world Hall of Fame server: Boost's Beast and Asio (header-only), SQLite, PostgreSQL's
# libpq, OpenSSL's libcrypto (the demos' hashes); nlohmann-json comes with the game's
# packages.
SERVER_PACKAGES := libboost-dev libsqlite3-dev libpq-dev libssl-dev
# The tests: GoogleTest, the real window under Xvfb (bare, and under a small window
# manager), strace for the kill tests of the score file, clang's libFuzzer, the browser
# build and its test in three engines: Chromium, Firefox ESR (with a PulseAudio null sink
# for its sound) and WebKitGTK's MiniBrowser through its WebDriver; nginx, with openssl for
# a certificate and curl as its client, in front of the server as the reverse proxy; a
# PostgreSQL server that the server's tests start in a temporary folder of their own.
TEST_PACKAGES := libgtest-dev libgmock-dev xvfb xdotool x11-utils imagemagick openbox clang strace \
                 libclang-rt-14-dev emscripten chromium firefox-esr webkit2gtk-driver pulseaudio \
                 nodejs:node npm:npm python3 nginx-light:nginx openssl curl postgresql
# The pacing benchmarks open a real window: without a display they run under Xvfb; wrk loads
# the server; tools/server-load runs three servers on a PostgreSQL of its own.
BENCH_PACKAGES := libbenchmark-dev xvfb xauth wrk postgresql
# Packaging: the Debian package build and lintian, the validators of the desktop entry,
# the AppStream metadata, the manual page and the machine-readable copyright file, zip for
# the web bundle, and systemd's rating of the server's unit (systemd-analyze) with
# util-linux's setpriv to run its command as an unprivileged user.
PACKAGE_PACKAGES := debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream groff-base \
                    man-db zip unzip python3 python3-debian git systemd util-linux

.PHONY: play test bench build deps deps-test deps-bench deps-package deps-server clean format web \
        serve fuzz web-test install deb deb-test web-dist web-dist-test server

deps:
	@tools/install-packages $(PLAY_PACKAGES)

deps-server: deps
	@tools/install-packages $(SERVER_PACKAGES)

deps-test: deps deps-server
	@tools/install-packages $(TEST_PACKAGES)

deps-bench: deps deps-server
	@tools/install-packages $(BENCH_PACKAGES)

deps-package: deps
	@tools/install-packages $(PACKAGE_PACKAGES)

play: deps
	cmake -S . -B $(PLAY_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOILRUSH_TESTS=OFF \
	  -DCOILRUSH_WERROR=OFF
	cmake --build $(PLAY_BUILD) -j $(JOBS) --target coilrush
	$(PLAY_BUILD)/coilrush

build: deps-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOILRUSH_TESTS=ON \
	  -DCOILRUSH_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

# Native tests, sanitizer tests, fuzzing, browser tests and the packages; the last line
# sums them up.
test: deps-test deps-package
	@BUILD=$(BUILD) SAN_BUILD=$(SAN_BUILD) JOBS=$(JOBS) FUZZ_SECONDS=$${FUZZ_SECONDS:-5} \
	  DIST=$(DIST) COILRUSH_WERROR=$(WERROR) tools/run-tests

bench: deps-bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOILRUSH_BENCH=ON -DCOILRUSH_TESTS=OFF \
	  -DCOILRUSH_SERVER=ON -DCOILRUSH_WERROR=$(WERROR)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@if [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null; then \
	  xvfb-run -a -s '-screen 0 1280x1024x24' $(BENCH_BUILD)/coilrush_bench; \
	else $(BENCH_BUILD)/coilrush_bench; fi
	@BUILD=$(BENCH_BUILD) tools/server-bench

# The world Hall of Fame server, Release, with the game's page it serves under /play/:
# then `build-server/coilrush-server --data DIR` serves the whole site.
server: deps-server web
	cmake -S . -B $(SERVER_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOILRUSH_TESTS=OFF \
	  -DCOILRUSH_SERVER=ON -DCOILRUSH_WERROR=OFF
	cmake --build $(SERVER_BUILD) -j $(JOBS) --target coilrush-server
	@echo "make server: $(SERVER_BUILD)/coilrush-server --data DIR serves the world Hall of Fame" \
	  "on http://127.0.0.1:8080/ (--help for its options)"

# Run the score-file fuzzer for longer: make fuzz FUZZ_SECONDS=600
FUZZ_SECONDS ?= 60
fuzz: deps-test
	@JOBS=$(JOBS) COILRUSH_WERROR=$(WERROR) tools/run-fuzz $(FUZZ_SECONDS)

# The browser version: `make web` builds build-web/, `make serve` serves it on this machine
# (PORT=8000), `make web-test` tests it in Chromium against the native build in $(BUILD).
PORT ?= 8000

web: deps
	@tools/install-packages emscripten
	@JOBS=$(JOBS) tools/web-build

serve: web
	@tools/install-packages python3
	@tools/web-serve $(PORT)

web-test: deps-test
	@BUILD=$(BUILD) JOBS=$(JOBS) COILRUSH_WERROR=$(WERROR) tools/web-test

# Installing: make install PREFIX=/usr DESTDIR=/tmp/stage (the program goes to PREFIX/games,
# as Debian lays out games). The prefix is built in (the manual page names the doc folder).
PREFIX ?= /usr/local
install: deps
	cmake -S . -B $(PLAY_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOILRUSH_TESTS=OFF \
	  -DCOILRUSH_WERROR=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(PLAY_BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(PLAY_BUILD)

# The Debian packages coilrush_VERSION_ARCH.deb and coilrush-server_VERSION_ARCH.deb and the
# web bundle coilrush-web-VERSION.zip, all in $(DIST) (the top of the tree unless told
# otherwise).
DIST ?= .
deb: deps-package deps-server
	@JOBS=$(JOBS) tools/make-deb $(DIST)

# Installs the packages with dpkg, runs them (the server's unit by its command line) and
# removes them again (as root only: it changes the machine; skipped otherwise).
deb-test: deb
	@tests/package/deb_test.sh $(DIST)/coilrush_$$(tools/project-version)_$$(dpkg-architecture -q DEB_HOST_ARCH).deb
	@tests/package/server_deb_test.sh $(DIST)/coilrush-server_$$(tools/project-version)_$$(dpkg-architecture -q DEB_HOST_ARCH).deb

web-dist: deps-package build
	@tools/install-packages emscripten
	@BUILD=$(BUILD) tools/make-web-dist $(DIST)

# The browser tests on the unpacked bundle, served as it is.
web-dist-test: web-dist
	@BUILD=$(BUILD) tests/package/web_dist_test.sh $(DIST)/coilrush-web-$$(tools/project-version).zip

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(PLAY_BUILD) $(BUILD) $(SAN_BUILD) $(BENCH_BUILD) $(SERVER_BUILD) build-fuzz build-web \
	  build-deb build-web-dist
	rm -f $(DIST)/coilrush_*.deb $(DIST)/coilrush-server_*.deb $(DIST)/coilrush-web-*.zip
