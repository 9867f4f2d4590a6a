# Entry points: `make run` plays the game, `make test` builds everything and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
WINDOWS_BUILD_DIR ?= $(BUILD_DIR)-windows
WINDOWS_ZIP ?= dist/orvessa-windows-x64.zip

.PHONY: run test build deps bench fuzz package clean windows

run: deps build
	./$(BUILD_DIR)/orvessa

test: deps
	cmake -S . -B $(BUILD_DIR) -DORVESSA_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS)
	@if [ -x /usr/lib/wine/wine64 ]; then $(MAKE) --no-print-directory windows; fi
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS) --timeout 600

build:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS)

# The Windows package, cross-built with MinGW-w64 (the libraries are built once and cached).
windows: deps
	JOBS=$(JOBS) tools/windows/build.sh $(WINDOWS_BUILD_DIR) $(WINDOWS_ZIP)

deps:
	@tools/install-deps.sh

package: deps build
	cd $(BUILD_DIR) && cpack -G DEB
	@ls $(BUILD_DIR)/package/*.deb

bench: deps build
	@for b in $(BUILD_DIR)/bench/*; do [ -x "$$b" ] && [ -f "$$b" ] && "$$b"; done

# Every fuzz target for FUZZ_RUNS inputs each (default 10 million; FUZZ_SECONDS=N runs
# each for N seconds instead), niced; prints the executions of each.
fuzz: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target fuzz_targets
	tools/fuzz/run-fuzzers.sh $(BUILD_DIR)/fuzz-targets.txt

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR) dist
