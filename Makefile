# COILRUSH: `make play` to play, `make test` to run every test, `make bench` for the benchmarks.
# Each target first installs the Debian packages the project needs, when any are missing.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SAN_BUILD ?= build-san
BENCH_BUILD ?= build-bench

# Build and run: compilers, CMake, GoogleTest, libpng, SDL2, the Hershey fonts.
BUILD_PACKAGES := g++ cmake make pkg-config libgtest-dev libgmock-dev libpng-dev libsdl2-dev \
                  hershey-fonts-data
# Tests: the real window under Xvfb, clang's libFuzzer, the browser build and its test.
TEST_PACKAGES := xvfb xdotool x11-utils imagemagick clang libclang-rt-14-dev emscripten chromium nodejs:node npm:npm \
                 python3
# The pacing benchmarks open a real window: without a display they run under Xvfb.
BENCH_PACKAGES := libbenchmark-dev xvfb xauth
# Packaging: the Debian package build and lintian, the validators of the desktop entry,
# the AppStream metadata and the manual page, and zip for the web bundle.
PACKAGE_PACKAGES := debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream groff-base \
                    man-db zip unzip python3

.PHONY: play test bench build deps deps-test deps-bench deps-package configure clean format web \
        serve fuzz install deb deb-test web-dist web-dist-test

deps:
	@tools/install-packages $(BUILD_PACKAGES)

deps-test: deps
	@tools/install-packages $(TEST_PACKAGES)

deps-bench: deps
	@tools/install-packages $(BENCH_PACKAGES)

deps-package: deps
	@tools/install-packages $(PACKAGE_PACKAGES)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

play: build
	$(BUILD)/coilrush

test: deps-test deps-package $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCOILRUSH_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -LE nosan
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$${FUZZ_SECONDS:-5}
	@$(MAKE) --no-print-directory web-test
	@$(MAKE) --no-print-directory deb-test
	@$(MAKE) --no-print-directory web-dist-test

bench: deps-bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOILRUSH_BENCH=ON -DCOILRUSH_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@if [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null; then \
	  xvfb-run -a -s '-screen 0 1280x1024x24' $(BENCH_BUILD)/coilrush_bench; \
	else $(BENCH_BUILD)/coilrush_bench; fi

# Run the score-file fuzzer for longer: make fuzz FUZZ_SECONDS=600
FUZZ_SECONDS ?= 60
fuzz:
	@if [ -x tools/run-fuzz ]; then tools/run-fuzz $(FUZZ_SECONDS); fi

# The browser version: `make web` builds build-web/, `make serve` serves it on this machine
# (PORT=8000), `make web-test` tests it in Chromium against the native build in $(BUILD).
PORT ?= 8000
.PHONY: web-test

web: deps
	@tools/install-packages emscripten
	tools/web-build

serve: web
	@tools/install-packages python3
	@tools/web-serve $(PORT)

web-test:
	@BUILD=$(BUILD) tools/web-test

# Installing: make install PREFIX=/usr DESTDIR=/tmp/stage (the program goes to PREFIX/games,
# as Debian lays out games). The prefix is built in (the manual page names the doc folder).
PREFIX ?= /usr/local
install: deps
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# The Debian package coilrush_VERSION_ARCH.deb and the web bundle coilrush-web-VERSION.zip,
# both in $(DIST)/.
DIST ?= dist
deb: deps-package
	@JOBS=$(JOBS) tools/make-deb $(DIST)

# Installs the package with dpkg, runs it and removes it again (as root only: it changes
# the machine; skipped otherwise).
deb-test: deb
	@tests/package/deb_test.sh $(DIST)/coilrush_$$(tools/project-version)_$$(dpkg-architecture -q DEB_HOST_ARCH).deb

web-dist: deps-package build
	@tools/install-packages emscripten
	@BUILD=$(BUILD) tools/make-web-dist $(DIST)

# The browser tests on the unpacked bundle, served as it is.
web-dist-test: web-dist
	@BUILD=$(BUILD) tests/package/web_dist_test.sh $(DIST)/coilrush-web-$$(tools/project-version).zip

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(BENCH_BUILD) build-fuzz build-web build-deb build-web-dist $(DIST)
