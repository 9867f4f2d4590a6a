# Entry points: `make run` plays the game, `make test` builds everything and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
SANITIZE_BUILD_DIR ?= $(BUILD_DIR)-sanitize
WINDOWS_BUILD_DIR ?= $(BUILD_DIR)-windows
WINDOWS_ZIP ?= dist/orvessa-windows-x64.zip

.PHONY: run test sanitize-test build deps bench fuzz package clean windows

run: deps build
	./$(BUILD_DIR)/orvessa

test: deps
	cmake -S . -B $(BUILD_DIR) -DORVESSA_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS)
	@if [ -x /usr/lib/wine/wine64 ]; then $(MAKE) --no-print-directory windows; fi
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS) --timeout 600
	@$(MAKE) --no-print-directory sanitize-test

# The relay's, the relay client's and the ranking server's tests once more, built with
# AddressSanitizer and UndefinedBehaviorSanitizer in a build of their own where only
# their targets (network_tests) are built.
sanitize-test: deps
	cmake -S . -B $(SANITIZE_BUILD_DIR) -DORVESSA_WERROR=ON -DORVESSA_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD_DIR) -j$(JOBS) --target network_tests
	cd $(SANITIZE_BUILD_DIR) && ctest --output-on-failure -j$(JOBS) --timeout 600 -L network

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
	rm -rf $(BUILD_DIR) $(SANITIZE_BUILD_DIR) $(WINDOWS_BUILD_DIR) dist
