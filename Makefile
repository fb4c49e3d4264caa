# Wraps CMake: make (build), make run, make test, make test-asan, make fuzz, make bench.
# Sanitizer reports end a program with status 86, which no test expects.
BUILD ?= build
BUILD_ASAN ?= build-asan
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all deps build run run-pctlimit test test-asan fuzz bench install clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/bin/covercal $(ARGS)

run-pctlimit: build
	@./$(BUILD)/bin/pctlimit $(ARGS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	@cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DPCSTATS_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:exitcode=86:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86 \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

# A short libFuzzer run over the help index and page readers.
FUZZ_SECONDS ?= 30
fuzz: deps
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DBUILD_TESTING=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target help_fuzz help_data
	@mkdir -p build-fuzz/corpus
	@for p in covercal pctlimit; do { cat build-fuzz/bin/$$p.ndx; printf '\001\002'; cat build-fuzz/bin/$$p.hlp; } \
	  >build-fuzz/corpus/seed-$$p; done
	@./build-fuzz/help_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -artifact_prefix=build-fuzz/ build-fuzz/corpus >build-fuzz/fuzz.log 2>&1; \
	  status=$$?; if [ $$status -eq 0 ]; then tail -n 3 build-fuzz/fuzz.log; \
	  else grep -v '^#' build-fuzz/fuzz.log | tail -n 60; fi; exit $$status

bench: build
	@./$(BUILD)/bin/pcstats_bench

install: build
	@cmake --install $(BUILD)

clean:
	@rm -rf $(BUILD) $(BUILD_ASAN) build-fuzz
