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

# Short libFuzzer runs: the help index and page readers, then the answer
# dialogue with F1 help driven by keyboard bytes. Everything in this build is
# compiled with the sanitizers and coverage, so any report is a failure.
FUZZ_SECONDS ?= 30
DIALOGUE_FUZZ_SECONDS ?= 20
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
fuzz: deps
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DBUILD_TESTING=OFF \
	  -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target help_fuzz dialogue_fuzz help_data
	@mkdir -p build-fuzz/corpus-help_fuzz build-fuzz/corpus-dialogue_fuzz
	@for p in covercal pctlimit; do { cat build-fuzz/bin/$$p.ndx; printf '\001\002'; cat build-fuzz/bin/$$p.hlp; } \
	  >build-fuzz/corpus-help_fuzz/seed-$$p; done
	@printf '\033OP1 \033[6~\033[5~\033\033\033x42\n3\n\n' >build-fuzz/corpus-dialogue_fuzz/seed-help
	@printf '\033OP\033[B\033[B\r\033\033OrH\033\033\033x7\n\033[A5\n9' >build-fuzz/corpus-dialogue_fuzz/seed-keys
	@ASAN_OPTIONS=detect_leaks=1 scripts/run-fuzz.sh help_fuzz $(FUZZ_SECONDS) build-fuzz/bin
	@ASAN_OPTIONS=detect_leaks=1 scripts/run-fuzz.sh dialogue_fuzz $(DIALOGUE_FUZZ_SECONDS) build-fuzz/bin

bench: build
	@./$(BUILD)/bin/pcstats_bench

install: build
	@cmake --install $(BUILD)

clean:
	@rm -rf $(BUILD) $(BUILD_ASAN) build-fuzz
