# make run  — installs what is missing, builds, starts the program (the desktop window, or
#             browser mode when there is no display)
# make test — installs what is missing, builds, runs every suite: C++ (CTest), the page's unit
#             tests (vitest), the browser end-to-end tests (Playwright in Debian's Chromium)
#             and the desktop smoke test (the real window under Xvfb)
BUILD ?= build
JOBS ?= $(shell nproc)
EXE := $(abspath $(BUILD))/tallowbrook
XVFB := xvfb-run -a -s "-screen 0 1920x1080x24"

.PHONY: all build deps run test test-cpp test-frontend test-e2e test-desktop bench clean

all: build

deps:
	@scripts/install-deps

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
	for suite in test-cpp test-frontend test-e2e test-desktop; do \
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

# make bench — builds the benchmark in its own Release tree and runs it on the 100 000-asset
# fixture; BENCH_ARGS passes options (--stress, --runs N, --only ID, --json FILE).
BENCH_BUILD ?= build/bench
BENCH_ARGS ?=

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target tallowbrook_bench
	$(BENCH_BUILD)/bench/tallowbrook_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD)
