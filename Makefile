# qcpu: the native programs, the 32-bit Windows programs, their 64-bit twin and their tests,
# over CMake.
#   make run      build the native qcpu, qcpu-record and qcpu-replay (build/native) and run qcpu
#                 on this machine (needs g++ and cmake)
#   make check    the inner loop, under a minute: the native build and every test that needs no
#                 Wine, no emulator, no browser, no sshd and no packaging (ctest -L LABEL runs
#                 a part)
#   make test     install what is missing (as root), build everything, run every test
#   make build    build the native, the 32-bit and the 64-bit Windows programs
#   make windows  build the Windows programs: qcpu.exe, qcpu-record.exe and qcpu-replay.exe
#                 (32-bit, build/win32)
#   make win64    build their 64-bit twin only (build/win64)
#   make lint     clang-format, clang-tidy, cppcheck and shellcheck over the sources (make deps
#                 installs them)
#   make sanitize the native tests under AddressSanitizer, LeakSanitizer and UBSan
#   make fuzz     the libFuzzer targets with clang, FUZZ_SECONDS (20) each on their seed corpus
#   make bench    time, size and peak memory against nproc and a do-nothing program (bench/)
#   make lab      the machine lab's whole matrix: the programs in emulated guests (tests/lab/)

BUILD       := build
NATIVE      := $(BUILD)/native
WIN32       := $(BUILD)/win32
WIN32TESTS  := $(BUILD)/win32-tests
WIN64       := $(BUILD)/win64
WIN64TESTS  := $(BUILD)/win64-tests
JOBS        ?= 2
GTEST_SRC   ?= /usr/src/googletest
TOOLCHAIN   := $(CURDIR)/cmake/mingw-w64-i686.cmake
TOOLCHAIN64 := $(CURDIR)/cmake/mingw-w64-x86_64.cmake

.PHONY: run check test build native windows windows-tests win64 win64-tests deps lint clean \
  sanitize fuzz bench lab

# fresh FOLDER...: a build folder whose cache was written in another folder (a checkout copied
# with its build folders) loses its cache, which cmake would refuse, so that the configure step
# that follows configures it afresh. Every configure step of this Makefile is preceded by it.
fresh = for dir in $(1); do \
    [ -f "$$dir/CMakeCache.txt" ] || continue; \
    cached=$$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$$dir/CMakeCache.txt"); \
    [ "$$cached" -ef "$$dir" ] && continue; \
    echo "$$dir was configured in $$cached: configuring it afresh"; \
    rm -rf "$$dir/CMakeCache.txt" "$$dir/CMakeFiles"; \
  done

run:
	@$(call fresh,$(NATIVE))
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(NATIVE) -j $(JOBS) --target qcpu qcpu-record qcpu-replay
	$(NATIVE)/qcpu

native:
	@$(call fresh,$(NATIVE))
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(NATIVE) -j $(JOBS)

# The tests that make check leaves out: by label, those that need Wine, the machine lab's
# emulator, a browser or an sshd of their own; by name, the packages' own, which take a minute
# or more by themselves (the Debian package built and given to lintian, the Windows programs
# built again). Each test's labels (unit, profile, replay, e2e, wine, lab, browser, ssh,
# release): ctest -N --print-labels.
CHECK_SKIPS_LABELS := wine|lab|browser|ssh
CHECK_SKIPS_TESTS  := deb_package|deb_lintian|reproducible_build|dist_package

check: native
	ctest --test-dir $(NATIVE) -j $(JOBS) --output-on-failure \
	  -LE '^($(CHECK_SKIPS_LABELS))$$' -E '^($(CHECK_SKIPS_TESTS))$$'

# cross FOLDER TOOLCHAIN OPTIONS...: configures and builds one Windows build folder.
cross = cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=$(2) $(3) && cmake --build $(1) -j $(JOBS)
PROGRAMS := -DQCPU_MINGW_VARIANT=win32 -DQCPU_BUILD_TESTS=OFF
# The unit tests as a Windows program: GoogleTest needs the posix threading variant.
UNITS    := -DQCPU_MINGW_VARIANT=posix -DQCPU_BUILD_PROGRAMS=OFF -DQCPU_GTEST_SOURCE=$(GTEST_SRC)

windows:
	@$(call fresh,$(WIN32))
	$(call cross,$(WIN32),$(TOOLCHAIN),$(PROGRAMS))

windows-tests:
	@$(call fresh,$(WIN32TESTS))
	$(call cross,$(WIN32TESTS),$(TOOLCHAIN),$(UNITS))

# The 64-bit twin: the same sources as PE32+ for x86-64, for the Wine checks on machines whose
# kernel runs no 32-bit program. The shipped programs are the 32-bit ones.
win64:
	@$(call fresh,$(WIN64))
	$(call cross,$(WIN64),$(TOOLCHAIN64),$(PROGRAMS))

win64-tests:
	@$(call fresh,$(WIN64TESTS))
	$(call cross,$(WIN64TESTS),$(TOOLCHAIN64),$(UNITS))

build: native windows win64

deps:
	bash scripts/install_deps.sh

# Ends by saying which Windows checks ran under Wine (32-bit, 64-bit or both) and why not.
test: deps
	@$(call fresh,$(NATIVE))
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release \
	  -DQCPU_WIN32_DIR=$(CURDIR)/$(WIN32) -DQCPU_WIN32_TESTS_DIR=$(CURDIR)/$(WIN32TESTS) \
	  -DQCPU_WIN64_DIR=$(CURDIR)/$(WIN64) -DQCPU_WIN64_TESTS_DIR=$(CURDIR)/$(WIN64TESTS)
	cmake --build $(NATIVE) -j $(JOBS)
	$(MAKE) windows windows-tests win64 win64-tests
	rm -rf $(BUILD)/lab/ran
	status=0; ctest --test-dir $(NATIVE) --output-on-failure || status=$$?; \
	  bash scripts/wine.sh summary; exit $$status

# Every guest of the machine lab (tests/lab/matrix), each held to its shape.
lab: build
	bash tests/lab/check.sh --all

lint: native
	bash scripts/lint.sh $(NATIVE)

clean:
	rm -rf $(BUILD)

# --- Hardening and measurement.
SANITIZE    := $(BUILD)/sanitize
SAN_FLAGS   := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

# The native unit tests (and every other native test) under AddressSanitizer with its
# LeakSanitizer and UndefinedBehaviorSanitizer; the first finding stops the run.
sanitize:
	@$(call fresh,$(SANITIZE))
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DQCPU_STATIC_NATIVE=OFF \
	  -DCMAKE_CXX_FLAGS="$(SAN_FLAGS) -g" -DCMAKE_EXE_LINKER_FLAGS="$(SAN_FLAGS)"
	cmake --build $(SANITIZE) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE) --output-on-failure

FUZZ_SECONDS ?= 20

# The libFuzzer targets (tests/fuzz), built with clang, each run for FUZZ_SECONDS.
fuzz:
	@$(call fresh,$(BUILD)/fuzz)
	JOBS=$(JOBS) bash tests/fuzz/run.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

# Ratios against nproc and a do-nothing Windows program; writes bench/README.md.
bench:
	@$(call fresh,$(wildcard $(BUILD)/bench/*))
	JOBS=$(JOBS) bash bench/run

# --- Release.
#   make dist     dist/qcpu-2.0-win32.zip and dist/SHA256SUMS, the same bytes from any clone
#                 of the same commit (packaging/dist.cmake): the 32-bit programs, and the 64-bit
#                 qcpu-record.exe as x64/qcpu-record.exe
#   make install  the native programs, their manual pages and the licence under PREFIX, staged
#                 in DESTDIR
#   make deb      dist/qcpu_2.0_amd64.deb: the programs, stripped, and their manual pages under
#                 /usr as a Debian package, with its changelog, copyright file and lintian override
PREFIX ?= /usr/local
DIST   := $(CURDIR)/dist

.PHONY: dist install deb

dist: windows win64
	cmake -S . -B $(WIN32) -DQCPU_DIST_X64_DIR=$(CURDIR)/$(WIN64) >/dev/null
	cmake --build $(WIN32) --target dist

install: native
	DESTDIR=$(DESTDIR) cmake --install $(NATIVE) --prefix $(PREFIX)

deb: native
	cd $(NATIVE) && SOURCE_DATE_EPOCH=$${SOURCE_DATE_EPOCH:-$$(git -C $(CURDIR) log -1 --format=%ct)} \
	  cpack -D CPACK_OUTPUT_FILE_PREFIX=$(DIST)
