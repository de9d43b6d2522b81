# Entry points. Each installs what it needs first, so a fresh machine needs nothing else.
# The build uses Ninja: it prints one progress line per step, warnings and errors, nothing else.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
MAKEFLAGS += --no-print-directory

.PHONY: all deps build test demo demo-fail sanitize clean format

all: build

deps:
	@bash scripts/install-deps.sh

# Configuring says nothing unless it warns or fails (its report stays in $(BUILD)/configure.log).
$(BUILD)/CMakeCache.txt: | deps
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) -G Ninja --log-level=WARNING $(CMAKE_FLAGS) >$(BUILD)/configure.log || \
		{ cat $(BUILD)/configure.log; rm -f $(BUILD)/CMakeCache.txt; exit 1; }
	@echo "configured $(BUILD) (Ninja)"

build: deps $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DVELA_SANITIZE=ON"

demo: build
	@bash scripts/demo.sh $(BUILD)

# The same package with a damaged firmware file: the device stays on the failure screen.
demo-fail: build
	@bash scripts/demo.sh $(BUILD) --fail

format:
	@git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-asan
