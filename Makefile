# COILRUSH: `make play` to play, `make test` to run every test, `make bench` for the benchmarks.
# Each target first installs the Debian packages the project needs, when any are missing.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SAN_BUILD ?= build-san
BENCH_BUILD ?= build-bench

# Build and run: compilers, CMake, GoogleTest, libpng, zlib (replay links), SDL2, the
# Hershey fonts.
BUILD_PACKAGES := g++ cmake make pkg-config libgtest-dev libgmock-dev libpng-dev zlib1g-dev \
                  libsdl2-dev hershey-fonts-data
# Tests: the real window under Xvfb, clang's libFuzzer, the browser build and its test.
TEST_PACKAGES := xvfb xdotool x11-utils imagemagick clang libclang-rt-14-dev emscripten chromium nodejs:node npm:npm \
                 python3
# The pacing benchmarks open a real window: without a display they run under Xvfb.
BENCH_PACKAGES := libbenchmark-dev xvfb xauth

.PHONY: play test bench build deps deps-test deps-bench configure clean format web serve fuzz

deps:
	@tools/install-packages $(BUILD_PACKAGES)

deps-test: deps
	@tools/install-packages $(TEST_PACKAGES)

deps-bench: deps
	@tools/install-packages $(BENCH_PACKAGES)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

play: build
	$(BUILD)/coilrush

test: deps-test $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCOILRUSH_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -LE nosan
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$${FUZZ_SECONDS:-5}
	@$(MAKE) --no-print-directory web-test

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

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(BENCH_BUILD) build-fuzz build-web
