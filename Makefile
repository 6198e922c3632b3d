# Two set-up commands: `make demo` and `make test`. Both install what is
# missing first (once per invocation), then configure, build and test with the
# presets of CMakePresets.json: `make test-asan` is `cmake --preset asan &&
# cmake --build --preset asan && ctest --preset asan`. The presets fix the
# folders: build, build-asan, build-debug, build-tsan, build-fuzz.
JOBS ?= $(shell nproc)
PAR  := -j $(JOBS)

.PHONY: all deps build build-asan build-debug demo demo-intro test test-normal test-asan test-debug bench clean \
        tune test-tsan test-e2e e2e-deps build-fuzz test-fuzz fuzz package

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default $(PAR)

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan $(PAR)

# Debug: assertions compiled in (the other builds define NDEBUG).
build-debug: deps
	cmake --preset debug
	cmake --build --preset debug $(PAR)

# The demo builds only what it runs (engine, plug-in, demo), not the suites.
# A progress line per phase when standard output is a terminal.
demo_phase = if [ -t 1 ]; then printf '\033[1m==> demo %s\033[0m\n' "$(1)"; fi
demo-intro:
	@$(call demo_phase,1/3 set-up: installing what is missing and configuring build)
demo: demo-intro deps
	@cmake --preset default > /dev/null
	@$(call demo_phase,2/3 build: engine and plug-in and demo)
	@cmake --build --preset demo $(PAR)
	@$(call demo_phase,3/3 run: build/tools/flamer-demo --out build/demo)
	@build/tools/flamer-demo --out build/demo

# The normal build's suites include the browser tests, so their driver comes
# first, and the checks of the Debian packages, so they are built first.
test-normal: build e2e-deps package
	ctest --preset default $(PAR)

test-asan: build-asan
	ctest --preset asan $(PAR)

test-debug: build-debug
	ctest --preset debug $(PAR)

test: test-normal test-asan test-debug test-tsan test-fuzz

# flamer-tune, the live tuning page: builds the server and the plug-in, starts
# it on the tree's data/flamer.txt and prints the address to open (TUNE_ARGS for
# its options, e.g. --port 0).
TUNE_ARGS ?=
tune: deps
	@cmake --preset default > /dev/null
	@cmake --build --preset tune $(PAR)
	@build/tools/flamer-tune --settings data/flamer.txt $(TUNE_ARGS)

# The tuner's simulation thread and request handlers under ThreadSanitizer:
# only the handler suite and the plug-in it loads are built.
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan $(PAR)
	ctest --preset tsan $(PAR)

# The tuning page in headless Chromium; playwright-core comes from
# tests/e2e/package-lock.json, installed with npm ci when missing.
e2e-deps:
	@if [ ! -f tests/e2e/node_modules/playwright-core/package.json ] && command -v npm > /dev/null; then \
	  (cd tests/e2e && npm ci --no-audit --no-fund); \
	fi

test-e2e: build e2e-deps
	ctest --preset e2e

# libFuzzer targets (tests/fuzz) in their own clang build; skipped with a
# message when clang++ is missing. `make fuzz` runs every target (or FUZZ=name)
# side by side until interrupted, or FUZZ_SECONDS each (scripts/fuzz.sh).
# `make test-fuzz` runs FUZZ_RUNS inputs of each.
FUZZ_RUNS    ?= 10000
FUZZ_SECONDS ?= 0
FUZZ         ?= fuzz_settings fuzz_calls fuzz_http

build-fuzz: deps
	@if command -v clang++ > /dev/null 2>&1; then \
	  cmake --preset fuzz -DZAR_FUZZ_RUNS=$(FUZZ_RUNS) && cmake --build --preset fuzz $(PAR); \
	else \
	  echo "build-fuzz: clang++ not found (scripts/install-deps.sh installs clang); fuzz targets skipped"; \
	fi

test-fuzz: build-fuzz
	@if [ -d build-fuzz/tests/fuzz ]; then \
	  ctest --preset fuzz $(PAR); \
	else \
	  echo "test-fuzz: no fuzz targets were built; skipped"; \
	fi

fuzz: build-fuzz
	@scripts/fuzz.sh --build build-fuzz --seconds $(FUZZ_SECONDS) $(FUZZ)

# One run of every benchmark row in one process (so that ratios hold), then
# the table of ratios (medians of three repetitions), pinned to one CPU
# (scripts/pinned.sh), and the README's table replaced by this run's; then
# the Irrlicht integration's rows in a process of their own (one engine per
# process) with their ratio. BENCH_ARGS for Google Benchmark's options,
# BENCH_README= to leave the README.
BENCH_ARGS ?= --benchmark_min_time=0.2 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
BENCH_README ?= README.md
bench: deps
	@cmake --preset bench > /dev/null
	cmake --build --preset bench $(PAR)
	@scripts/pinned.sh build/bench/flamer_bench $(BENCH_ARGS) --table_markdown=build/bench/table.md
	@scripts/pinned.sh build/bench/irrlicht_bench $(BENCH_ARGS)
	@if [ -n "$(BENCH_README)" ]; then scripts/bench-table.sh build/bench/table.md $(BENCH_README); fi

# The Debian packages (cmake/zarqPackage.cmake), from a build of their own
# configured for /usr: build-package/libzarq-engine1_<version>-1_amd64.deb,
# libzarq-dev, zarq-tools, zarq-doc and their -dbgsym packages; then lintian
# on each when it is installed (scripts/lintian-packages.sh).
package: deps
	cmake --preset package
	cmake --build --preset package $(PAR)
	rm -f build-package/*.deb build-package/*.ddeb
	cpack --preset package
	@scripts/lintian-packages.sh build-package || [ $$? -eq 77 ]

clean:
	rm -rf build build-asan build-debug build-tsan build-fuzz build-package
