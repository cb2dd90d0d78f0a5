# SPDX-License-Identifier: GPL-3.0-or-later
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Which packages scripts/setup installs: what running needs, or (for the
# tests and benchmarks) that and what testing needs.
PACKAGES ?= run
# Extra cache settings for a first configure (CI passes -DSTILLWICK_WERROR=ON).
CONFIGURE_ARGS ?=

.PHONY: all setup configure build run test unit check-batches sanitize bench dist clean

all: build

setup:
	@bash scripts/setup $(PACKAGES)

$(BUILD_DIR)/build.ninja:
	cmake --preset default $(CONFIGURE_ARGS)

configure: $(BUILD_DIR)/build.ninja

build: setup configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds the programs a user runs (not the tests and benchmarks) and starts
# the app in the current desktop session.
run: setup configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target stillwick-programs
	$(BUILD_DIR)/stillwick-app

# Every test, display tests included, inside a private desktop session (the
# tests that need several monitors in a second session that has them); then
# the tests without a display once more under a German locale, where a
# decimal point that depends on the locale would show. First of all, the
# code's format.
test: PACKAGES = test
test: build
	scripts/check-format
	LC_ALL=C.UTF-8 scripts/test-session ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS) -LE x11multi
	LC_ALL=C.UTF-8 scripts/test-session --monitors "$$(cat $(BUILD_DIR)/tests/x11multi-monitors)" \
	  ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -L x11multi
	LC_ALL=de_DE.UTF-8 ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS) -L unit

# Only the tests that need no display.
unit: PACKAGES = test
unit: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS) -L unit

# Every source of src/ and tests/ compiled on its own, as the build without
# batches compiles it: fails on one that compiles only beside the others of
# its batch (scripts/check-batches).
check-batches: PACKAGES = test
check-batches: setup
	scripts/check-batches $(CONFIGURE_ARGS)

# The tests without a display built with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build folder of their own. A target of its
# own: the second full build would take make test past its time.
sanitize: PACKAGES = test
sanitize: setup
	cmake --preset sanitize
	cmake --build build-sanitize -j $(JOBS)
	ctest --preset sanitize --no-tests=error -j $(JOBS)

# ScreenGrabBench and CaptureFullscreenBench measure a 3840x2160 display, so
# they run with such a monitor (the latter alone, as scrot and maim, which it
# compares with, take the whole screen); GuiStallBench captures a 7680x4320
# one.
bench: PACKAGES = test
bench: build
	@for b in $(BUILD_DIR)/bench/*Bench; do \
	  echo "== $$b"; \
	  case "$$b" in \
	    *ScreenGrabBench) monitors="--monitors 3840x2160,1920x1080" ;; \
	    *CaptureFullscreenBench) monitors="--monitors 3840x2160" ;; \
	    *GuiStallBench) monitors="--monitors 7680x4320" ;; \
	    *) monitors="" ;; \
	  esac; \
	  scripts/test-session $$monitors "$$b" || exit 1; \
	done

# The self-contained copy that updates itself, and its archive for the
# update feed (scripts/make-dist says more).
dist: build
	scripts/make-dist $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
