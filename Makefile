# make run  — installs what is missing, builds, starts the program (the desktop window, or
#             browser mode when there is no display)
# make test — installs what is missing, builds, runs every suite: C++ (CTest), the page's unit
#             tests (vitest), the browser end-to-end tests (Playwright in Debian's Chromium)
#             and the desktop smoke test (the real window under Xvfb)
# make crash-states — every crash state a power cut may leave during each recorded operation
#             (make test checks a fixed sample of them)
# make package — the Debian package of the build tree: $(BUILD)/release/tallowbrook_VERSION_amd64.deb
# make windows-libs — the libraries of the Windows program, cross-built from Debian's source
#             packages into build/windows/deps (cached: a second run does nothing)
# make windows-platform-test — the platform layer's suite cross-built for Windows and run
#             under Wine
# make soak — the long soaks: 200 000 mixed calls through browser mode and 5 000 through the
#             desktop window under Xvfb, judged for memory growth and slowdown (make test
#             runs 20 000 and 1 000 of them in the C++ suites)
BUILD ?= build
JOBS ?= $(shell nproc)
EXE := $(abspath $(BUILD))/tallowbrook
XVFB := xvfb-run -a -s "-screen 0 1920x1080x24"

.PHONY: all build deps windows-libs test-windows-libs test-windows-launcher test-windows-installer test-windows-dialogs run test test-cpp test-frontend test-e2e test-desktop test-package package bench soak clean crash-states windows-platform-test

all: build

deps:
	@scripts/install-deps

windows-libs:
	@scripts/install-deps --windows
	@scripts/windows-libs

# One program linking every Windows library, cross-built against build/windows/deps and run
# under Wine (not in make test yet).
WIN_SMOKE := build/windows/libs-smoke
test-windows-libs: windows-libs
	cmake -S tests/windows -B $(WIN_SMOKE) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WIN_SMOKE) -j 4
	ctest --test-dir $(WIN_SMOKE) --output-on-failure -j 4

# The Windows window's launcher under Wine, with a stand-in browser registered for the current
# user (needs only MinGW, Debian's googletest sources and Wine; not in make test yet).
WIN_LAUNCHER := build/windows/launcher-tests
test-windows-launcher:
	cmake -S tests/windows/launcher -B $(WIN_LAUNCHER) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WIN_LAUNCHER) -j $(JOBS)
	ctest --test-dir $(WIN_LAUNCHER) --output-on-failure

# The Windows installer made from stand-ins with the real programs' resources, installed,
# upgraded and uninstalled under Wine (not in make test yet).
test-windows-installer:
	@scripts/install-deps --windows
	tests/windows/installer_test.sh

# The Windows shell's file dialogs under Wine in Xvfb, answered with typed keys (needs only
# the MinGW compiler; not in make test yet).
test-windows-dialogs:
	tests/windows/dialogs_test.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  exec "$(EXE)"; \
	else \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are empty), starting browser mode; open the address below"; \
	  exec "$(EXE)" --serve; \
	fi

# Every suite runs; any that fails, or cannot run, fails the whole.
test: build
	@failed=""; \
	for suite in test-cpp test-frontend test-e2e test-desktop test-package test-asan test-tsan; do \
	  echo "== $$suite"; \
	  $(MAKE) --no-print-directory $$suite || failed="$$failed $$suite"; \
	done; \
	if [ -n "$$failed" ]; then echo "make test: FAILED:$$failed"; exit 1; fi; \
	echo "make test: every suite passed"

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-frontend:
	cd frontend && npm test

test-e2e:
	TALLOWBROOK_EXE="$(EXE)" TB_E2E_ARTIFACTS="$(abspath $(BUILD))/e2e-artifacts" node --test tests/e2e/

test-desktop:
	$(XVFB) tests/shell/desktop_smoke.sh "$(EXE)" "$(abspath $(BUILD))/tests/tb_x11_close" "$(abspath $(BUILD))/test-artifacts"

# Each operation runs once under strace; every state its recorded writes may leave after a power
# cut is rebuilt and checked with the program and sqlite3 (tests/reliability/crash_states.py).
crash-states: build
	/usr/bin/python3 tests/reliability/crash_states.py --exe "$(EXE)" --jobs $(JOBS)

# The package is made from the main tree as it is built (CPack's DEB generator), beside the
# release tree's folder; its debug symbols go into a -dbgsym package next to it.
package: build
	cmake --build $(BUILD) --target package

# The platform layer and its suite cross-built for Windows alone (MinGW-w64, the toolchain file;
# they need none of the Windows libraries) and run through CTest under Wine (scripts/wine-run).
WINDOWS_PLATFORM_BUILD ?= $(BUILD)/windows/platform

windows-platform-test:
	cmake -S . -B $(WINDOWS_PLATFORM_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) -DTB_PLATFORM_ONLY=ON
	cmake --build $(WINDOWS_PLATFORM_BUILD) -j $(JOBS)
	ctest --test-dir $(WINDOWS_PLATFORM_BUILD) --output-on-failure -j $(JOBS)

# Builds the package, checks it (lintian, desktop-file-validate, appstreamcli), installs it
# into this machine with apt-get, runs the desktop smoke test against /usr/bin/tallowbrook and
# removes the package again.
test-package: package
	$(XVFB) tests/shell/package_smoke.sh "$(abspath $(BUILD))/release" "$(EXE)" "$(abspath $(BUILD))/tests/tb_x11_close" "$(abspath $(BUILD))/test-artifacts"

# make bench — builds the benchmark in its own Release tree and runs it on the 100 000-asset
# fixture; BENCH_ARGS passes options (--stress, --runs N, --only ID, --json FILE).
BENCH_BUILD ?= build/release
BENCH_ARGS ?=

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target tallowbrook_bench
	$(BENCH_BUILD)/bench/tallowbrook_bench $(BENCH_ARGS)

# The soaks at full length (tests/reliability/growth_soak_test.cpp, desktop_soak.cpp); each
# prints its figures: resident memory, each call kind's median time by tenth, the database.
SOAK_CALLS ?= 200000
SOAK_DESKTOP_CALLS ?= 5000

soak: build
	TZ=Asia/Shanghai TB_SOAK_CALLS=$(SOAK_CALLS) $(BUILD)/tests/reliability_tests --gtest_filter='GrowthSoak.*'
	TZ=Asia/Shanghai TB_SOAK_DESKTOP_CALLS=$(SOAK_DESKTOP_CALLS) $(XVFB) $(BUILD)/tests/reliability_desktop_soak

clean:
	rm -rf $(BUILD)

# Sanitizer trees: every C++ suite under AddressSanitizer + UndefinedBehaviorSanitizer, the
# concurrency suites (the soak included) under ThreadSanitizer. Built with clang at low
# optimisation, which compiles fastest; any sanitizer report fails the test run.
SAN_CMAKE := -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
ASAN_DIR := $(BUILD)/asan
TSAN_DIR := $(BUILD)/tsan
SAN_ENV := ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(abspath tests/reliability/lsan.supp) \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

.PHONY: test-asan test-tsan

$(ASAN_DIR)/build.ninja:
	cmake -S . -B $(ASAN_DIR) $(SAN_CMAKE) -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=address,undefined \
	  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
	  -DCMAKE_C_FLAGS=-fno-sanitize-recover=all -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all

$(TSAN_DIR)/build.ninja:
	cmake -S . -B $(TSAN_DIR) $(SAN_CMAKE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_SANITIZE=thread \
	  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"

test-asan: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS) --target tests/all
	$(SAN_ENV) ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) -E '^bench'

# The workbook reader inflates and scans a sheet on threads of its own, so its tests run here too.
test-tsan: deps $(TSAN_DIR)/build.ninja
	cmake --build $(TSAN_DIR) -j $(JOBS) --target concurrency_tests excelio_tests
	$(SAN_ENV) ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -R '^tsan:'
	$(SAN_ENV) TZ=Asia/Shanghai $(TSAN_DIR)/tests/excelio_tests

# Fuzzing (not part of `make test`): libFuzzer targets for the workbook parser, picture data
# URLs, the bridge's argument decoding and backup archives, with the sanitizers, FUZZ_SECONDS
# per target.
# Its own tree beside the main one: $(BUILD)/fuzz is the main tree's fuzz folder.
FUZZ_DIR := $(BUILD)/fuzzing
FUZZ_SECONDS ?= 120

.PHONY: fuzz

$(FUZZ_DIR)/build.ninja:
	cmake -S . -B $(FUZZ_DIR) $(SAN_CMAKE) -DTB_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTB_SANITIZE=address,undefined,fuzzer-no-link -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all \
	  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"

fuzz: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_workbook fuzz_dataUrl fuzz_arguments fuzz_backupArchive fuzz_seeds
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)
