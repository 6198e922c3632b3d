# Two set-up commands: `make demo` and `make test`. Both install what is
# missing first, then build with CMake.
BUILD      ?= build
ASAN_BUILD ?= build-asan
DEBUG_BUILD ?= build-debug
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAR_WERROR=ON

.PHONY: all deps build build-asan build-debug demo test test-normal test-asan test-debug bench clean \
        tune test-tsan test-e2e build-fuzz test-fuzz fuzz package

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_ARGS) -DZAR_SANITIZE=ON -DZAR_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Debug: assertions compiled in (the other builds define NDEBUG).
build-debug: deps
	cmake -S . -B $(DEBUG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZAR_WERROR=ON -DZAR_BUILD_BENCH=OFF
	cmake --build $(DEBUG_BUILD) -j $(JOBS)

# The demo builds only what it runs (engine, plug-in, demo), not the suites.
# A progress line per phase when standard output is a terminal.
demo_phase = if [ -t 1 ]; then printf '\033[1m==> demo %s\033[0m\n' "$(1)"; fi
demo:
	@$(call demo_phase,1/3 set-up: installing what is missing and configuring $(BUILD))
	@scripts/install-deps.sh
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) > /dev/null
	@$(call demo_phase,2/3 build: engine and plug-in and demo)
	@cmake --build $(BUILD) -j $(JOBS) --target flamer_demo wp_flamer
	@$(call demo_phase,3/3 run: $(BUILD)/tools/flamer-demo --out $(BUILD)/demo)
	@$(BUILD)/tools/flamer-demo --out $(BUILD)/demo

test-normal: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

test-debug: build-debug
	ctest --test-dir $(DEBUG_BUILD) --output-on-failure -j $(JOBS)

test: test-normal test-asan test-debug test-tsan test-e2e test-fuzz

# The Debian package $(BUILD)/zarq_<version>_amd64.deb: what `cmake --install`
# puts under a prefix, under /usr, with its dependencies declared.
package: build
	cd $(BUILD) && cpack -G DEB

# flamer-tune, the live tuning page: builds the server and the plug-in, starts
# it on the tree's data/flamer.txt and prints the address to open (TUNE_ARGS for
# its options, e.g. --port 0).
TUNE_ARGS ?=
tune: deps
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) > /dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target flamer_tune wp_flamer
	@$(BUILD)/tools/flamer-tune --settings data/flamer.txt $(TUNE_ARGS)

# The tuner's simulation thread and request handlers under ThreadSanitizer:
# only the handler suites and the plug-in they load are built.
TSAN_BUILD ?= build-tsan
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_ARGS) -DZAR_TSAN=ON -DZAR_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target host_tune_handlers host_tune_editor host_tune_audio wp_flamer
	@# Without address randomisation: ThreadSanitizer's fixed memory layout fails on kernels that randomise more bits.
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 setarch $$(uname -m) -R $(TSAN_BUILD)/tests/host_tune_handlers
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 setarch $$(uname -m) -R $(TSAN_BUILD)/tests/host_tune_editor
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 setarch $$(uname -m) -R $(TSAN_BUILD)/tests/host_tune_audio

# The tuning page in headless Chromium; playwright-core comes from
# tests/e2e/package-lock.json, installed with npm ci when missing.
test-e2e: build
	@if [ ! -f tests/e2e/node_modules/playwright-core/package.json ] && command -v npm > /dev/null; then \
	  (cd tests/e2e && npm ci --no-audit --no-fund); \
	fi
	ctest --test-dir $(BUILD) -R '^e2e_tune' --output-on-failure

# libFuzzer targets (tests/fuzz) in their own clang build; skipped with a
# message when clang++ is missing. `make fuzz` runs every target (or FUZZ=name)
# side by side until interrupted, or FUZZ_SECONDS each; new inputs are kept in
# $(FUZZ_BUILD)/fuzz-corpus, crashes in $(FUZZ_BUILD)/fuzz-crashes.
# `make test-fuzz` runs FUZZ_RUNS inputs of each.
FUZZ_BUILD   ?= build-fuzz
FUZZ_RUNS    ?= 20000
FUZZ_SECONDS ?= 0
FUZZ         ?= fuzz_settings fuzz_calls fuzz_http

build-fuzz: deps
	@if command -v clang++ > /dev/null 2>&1; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_ARGS) -DZAR_FUZZ=ON -DZAR_SANITIZE=OFF \
	    -DZAR_BUILD_BENCH=OFF -DZAR_FUZZ_RUNS=$(FUZZ_RUNS) -DZAR_SOAK_REFERENCE=$(abspath $(BUILD))/tests/soak/flamer_soak && \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS); \
	else \
	  echo "build-fuzz: clang++ not found (scripts/install-deps.sh installs clang); fuzz targets skipped"; \
	fi

test-fuzz: build-fuzz
	@if [ -d $(FUZZ_BUILD)/tests/fuzz ]; then \
	  ctest --test-dir $(FUZZ_BUILD) -L fuzz --output-on-failure -j $(JOBS); \
	else \
	  echo "test-fuzz: no fuzz targets were built; skipped"; \
	fi

fuzz: build-fuzz
	@set -e; pids=; \
	for t in $(FUZZ); do \
	  exe=$(FUZZ_BUILD)/tests/fuzz/$$t; [ -x $$exe ] || { echo "fuzz: $$t not built; skipped"; continue; }; \
	  mkdir -p $(FUZZ_BUILD)/fuzz-corpus/$$t $(FUZZ_BUILD)/fuzz-crashes; \
	  echo "fuzz: $$t (log $(FUZZ_BUILD)/fuzz-$$t.log)"; \
	  $$exe -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/fuzz-crashes/$$t- \
	    $(FUZZ_BUILD)/fuzz-corpus/$$t tests/fuzz/corpus/$$t > $(FUZZ_BUILD)/fuzz-$$t.log 2>&1 & \
	  pids="$$pids $$!"; \
	done; \
	status=0; for pid in $$pids; do wait $$pid || status=1; done; \
	for t in $(FUZZ); do \
	  [ -f $(FUZZ_BUILD)/fuzz-$$t.log ] && grep -a -H -E "stat::number_of_executed_units|stat::average_exec_per_sec|ERROR|SUMMARY" \
	    $(FUZZ_BUILD)/fuzz-$$t.log; \
	done || true; \
	exit $$status

# One run of every benchmark row in one process (so that ratios hold), then
# the table of ratios (medians of three repetitions). Pinned to one CPU when
# taskset is there; BENCH_ARGS for Google Benchmark's options.
BENCH_ARGS ?= --benchmark_min_time=0.2 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
bench: deps
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) > /dev/null
	cmake --build $(BUILD) -j $(JOBS) --target flamer_bench wp_flamer
	@pin=""; \
	if command -v taskset > /dev/null 2>&1; then \
	  cpu=$$(taskset -pc $$$$ 2> /dev/null | sed 's/.*: *//; s/.*[,-]//'); \
	  [ -n "$$cpu" ] && pin="taskset -c $$cpu"; \
	fi; \
	$$pin $(BUILD)/bench/flamer_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEBUG_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
