# Wraps CMake: make (build), make run, make test, make test-asan, make fuzz, make bench,
# make classroom, make bench-classroom, make install.
# Sanitizer reports end a program with status 86, which no test expects.
# No "Entering directory" lines from the makes that CMake runs.
MAKEFLAGS += --no-print-directory
BUILD ?= build
BUILD_ASAN ?= build-asan
JOBS ?= $(shell nproc)
ARGS ?=
# make install PREFIX=$HOME/.local installs without root; DESTDIR stages an install.
PREFIX ?= /usr/local
DESTDIR ?=
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run run-pctlimit classroom test test-asan fuzz bench bench-classroom install clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# A run builds only its program and the help data, and keeps the build's
# progress lines (in $(BUILD)/run-build.log) off the screen; errors still show.
quick_build = { [ -f $(BUILD)/CMakeCache.txt ] || $(CONFIGURE) >/dev/null; } && \
	{ [ -x $(BUILD)/bin/$(1) ] || echo "Building $(1)..."; } && \
	cmake --build $(BUILD) -j $(JOBS) --target $(1) help_data >$(BUILD)/run-build.log

run: deps
	@$(call quick_build,covercal)
	@$(BUILD)/bin/covercal $(ARGS)

run-pctlimit: deps
	@$(call quick_build,pctlimit)
	@$(BUILD)/bin/pctlimit $(ARGS)

# The classroom server on 127.0.0.1:8080 (ARGS="--listen 0.0.0.0:8080" for a room).
classroom: deps
	@$(call quick_build,pcstats-classroom)
	@$(BUILD)/bin/pcstats-classroom $(ARGS)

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
	@$(BUILD)/bin/pcstats_bench
	@$(BUILD)/bin/orderstat_bench

# 40 browser sessions at once through the server: latency, memory, bytes.
bench-classroom: build
	@$(BUILD)/bin/classroom_bench

# The prefix is built in, so the programs also know where their help data went.
# Both folders are made absolute by the shell, which keeps spaces in their names.
shell_word = '$(subst ','\'',$(1))'
install: deps
	@prefix=$$(realpath -ms -- $(call shell_word,$(PREFIX))) && \
	  $(CONFIGURE) -DCMAKE_INSTALL_PREFIX="$$prefix" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@destdir=$(call shell_word,$(DESTDIR)) && \
	  DESTDIR="$${destdir:+$$(realpath -ms -- "$$destdir")}" cmake --install $(BUILD)

clean:
	@rm -rf $(BUILD) $(BUILD_ASAN) build-fuzz
