# make run  — installs what is missing, builds, starts the program
# make test — installs what is missing, builds, runs every suite
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build deps run test test-cpp bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tallowbrook

test-cpp: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test: test-cpp

clean:
	rm -rf $(BUILD)
