# `make run` builds and starts the program (FRESH=1: with an empty demo home); `make test` builds
# and runs every test.
# Both first install whatever Debian packages are missing.

BUILD_DIR ?= build
BENCH_DIR ?= build-bench
FUZZ_DIR ?= build-fuzz
TSAN_DIR ?= build-tsan
# Empty: every test program under `make tsan`; else the libraries whose tests run (e.g. TSAN_SUITES="app_media").
TSAN_SUITES ?=
ASAN_DIR ?= build-asan
# Empty: every test program under `make asan`; else the libraries whose tests run (e.g. ASAN_SUITES="app_browse").
ASAN_SUITES ?=
space := $(subst ,, )
FUZZ_SECONDS ?= 60
# Empty: every target of fuzz/; else the names to run (e.g. FUZZ_TARGETS="json plist").
FUZZ_TARGETS ?=
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# Optimised, with line tables only (-g1): backtraces and sanitizer reports keep their file and line,
# and the build tree is a fraction of its size with full debug information, which matters to a
# small CI machine's disk and linker.
BUILD_TYPE := -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
	"-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps configure build run test tsan asan bench fuzz clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/CMakeCache.txt: | deps
	@cmake -S . -B $(BUILD_DIR) $(GENERATOR) $(BUILD_TYPE) >/dev/null

configure: deps $(BUILD_DIR)/CMakeCache.txt

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds only the program and the demo's media server, not every test program, saying each stage
# as it begins. The demo keeps its home across runs; FRESH=1 starts from an empty one; DIAGNOSTICS=1 also
# shows the developers' diagnostic lines on the terminal (the log file always has them).
FRESH ?=
DIAGNOSTICS ?=
run:
	@echo "make run: checking packages"
	@scripts/install-deps
	@echo "make run: configuring"
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) $(GENERATOR) $(BUILD_TYPE) >/dev/null
	@echo "make run: building"
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target vesparo-hd vesparo-test-server vesparo-test-receiver vesparo-test-tracker
	@FRESH="$(FRESH)" DIAGNOSTICS="$(DIAGNOSTICS)" scripts/run-demo $(BUILD_DIR)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The test programs built with ThreadSanitizer in their own tree and run like `make test`; a data race
# (or any other report) fails the test that ran into it. Not part of CI, which runs `make test`.
tsan: deps
	@cmake -S . -B $(TSAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_TSAN=ON >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) $(if $(TSAN_SUITES),--target $(addsuffix _tests,$(TSAN_SUITES)))
	@cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 \
		suppressions=$(CURDIR)/scripts/tsan.supp $(TSAN_OPTIONS)" \
		ctest --output-on-failure -j $(JOBS) $(if $(TSAN_SUITES),-L '^($(subst $(space),|,$(addsuffix _tests,$(strip $(TSAN_SUITES)))))$$')

# The test programs built with AddressSanitizer and UndefinedBehaviorSanitizer in their own tree and run like
# `make test`; any report (a use after free, an overflow, undefined behaviour) ends the program that made it
# and fails its test. Optimised a little less than the ordinary tree, so that reports keep their frames. Not
# part of CI, which runs `make test`.
asan: deps
	@cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_ASAN=ON \
		"-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS) $(if $(ASAN_SUITES),--target $(addsuffix _tests,$(ASAN_SUITES)))
	@cd $(ASAN_DIR) && ASAN_OPTIONS="detect_leaks=0 abort_on_error=1 $(ASAN_OPTIONS)" \
		UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 $(UBSAN_OPTIONS)" VESPARO_E2E_TIME_SCALE=4 \
		ctest --output-on-failure -j $(JOBS) $(if $(ASAN_SUITES),-L '^($(subst $(space),|,$(addsuffix _tests,$(strip $(ASAN_SUITES)))))$$')

bench: deps
	@cmake -S . -B $(BENCH_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@scripts/run-bench $(BENCH_DIR)

# Builds every fuzz target with clang 16 (ASan + UBSan) in its own tree and runs each for FUZZ_SECONDS;
# the corpora grow in $(FUZZ_DIR)/corpus, seeds and regressions stay in fuzz/.
fuzz:
	@scripts/install-deps --fuzz
	@cmake -S . -B $(FUZZ_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DOV_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_all
	@scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	@rm -rf $(BUILD_DIR) $(BENCH_DIR) $(FUZZ_DIR) $(TSAN_DIR)
