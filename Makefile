# SPDX-License-Identifier: GPL-3.0-or-later
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run test unit bench clean

all: build

setup:
	@bash scripts/setup

$(BUILD_DIR)/build.ninja:
	cmake --preset default

configure: $(BUILD_DIR)/build.ninja

build: setup configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Starts the app in the current desktop session.
run: build
	$(BUILD_DIR)/stillwick-app

# Every test, display tests included, inside a private desktop session; then
# the tests without a display once more under a German locale, where a
# decimal point that depends on the locale would show.
test: build
	LC_ALL=C.UTF-8 scripts/test-session ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS)
	LC_ALL=de_DE.UTF-8 ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS) -L unit

# Only the tests that need no display.
unit: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS) -L unit

bench: build
	@for b in $(BUILD_DIR)/bench/*Bench; do echo "== $$b"; scripts/test-session "$$b" || exit 1; done

clean:
	rm -rf $(BUILD_DIR)
