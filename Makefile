# Wraps CMake: make (build), make run, make test, make test-asan, make fuzz, make bench,
# make classroom, make bench-classroom, make install, make deb, make dist.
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

.PHONY: all deps deps-all build run run-pctlimit classroom test test-asan fuzz bench bench-classroom install deb dist clean

all: build

deps:
	@bash scripts/install-deps.sh

deps-all:
	@bash scripts/install-deps.sh --all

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
classroom: deps-all
	@$(call quick_build,pcstats-classroom)
	@$(BUILD)/bin/pcstats-classroom $(ARGS)

# The build's progress lines go to $(BUILD)/build.log (errors still show); the
# test run prints its failures, a line per test program and the summary.
test: deps-all
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) >$(BUILD)/build.log
	@scripts/run-tests.sh $(BUILD) $(JOBS)

test-asan: deps-all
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
fuzz: deps-all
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
	@$(BUILD)/bin/help_figures_bench
	@$(BUILD)/bin/orderstat_bench

# SESSIONS browser sessions at once through the server (40 unless given): a
# burst of starts, the key-to-echo time, whole runs, memory and limits.
SESSIONS ?= 40
bench-classroom: deps-all build
	@$(BUILD)/bin/classroom_bench $(SESSIONS)
	@$(BUILD)/bin/classroom_reattach_bench

# Installs what the build made; the prefix is given to cmake --install, so an
# install never reconfigures the build. Both folders are made absolute by the
# shell, which keeps spaces in their names.
shell_word = '$(subst ','\'',$(1))'
install: build
	@prefix=$$(realpath -ms -- $(call shell_word,$(PREFIX))) && destdir=$(call shell_word,$(DESTDIR)) && \
	  DESTDIR="$${destdir:+$$(realpath -ms -- "$$destdir")}" cmake --install $(BUILD) --prefix "$$prefix"

# The Debian package, built apart from the development build for /usr and
# without tests, with Debian's usual hardening (no change to any result), then
# copied to DEB_DIR: sudo apt install ./pcstats_8905-1_amd64.deb installs it.
BUILD_DEB ?= build-deb
DEB_DIR ?= .
DEB_CONFIGURE = cmake -S . -B $(BUILD_DEB) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  -DCMAKE_C_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now"
deb: deps-all
	@$(DEB_CONFIGURE) >/dev/null
	@cmake --build $(BUILD_DEB) -j $(JOBS)
	@rm -f $(BUILD_DEB)/*.deb
	@cd $(BUILD_DEB) && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@mkdir -p $(call shell_word,$(DEB_DIR)) && cp $(BUILD_DEB)/*.deb $(call shell_word,$(DEB_DIR))/
	@cd $(BUILD_DEB) && for p in *.deb; do echo "Built $(DEB_DIR)/$$p"; done

# The source as a tarball, for a machine without git: what HEAD holds, in
# pcstats-VERSION/ (tar xzf, then ./run or ./test inside it).
dist:
	@v=$$(sed -n 's/^project(pcstats VERSION \([0-9]*\).*/\1/p' CMakeLists.txt) && \
	  git archive --prefix=pcstats-$$v/ -o pcstats-$$v.tar.gz HEAD && echo "Built pcstats-$$v.tar.gz"

clean:
	@rm -rf $(BUILD) $(BUILD_ASAN) build-fuzz $(BUILD_DEB)
