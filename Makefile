# Two entry points do all the set-up: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test test-unit test-ui test-e2e test-asan fuzz bench clean

all: build

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/tessoly

# Back-end, library and end-to-end tests through CTest (the end-to-end ones under a virtual
# display), then the page's own unit tests.
test: build
	cd ui && node scripts/import-cycles.mjs && npx vitest run
	xvfb-run -a -s "-screen 0 1400x1000x24" ctest --test-dir $(BUILD_DIR) --output-on-failure -j 4

# The back-end and library tests built with AddressSanitizer and UndefinedBehaviorSanitizer in
# their own build folder; the window's tests are left out.
ASAN_BUILD_DIR ?= build-asan
test-asan: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSOLY_SANITIZE=ON
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS) --target tessoly_tests tovrel_tests ferlune_tests tovrel-convert tessoly-docx
	ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure -j 4 -E '^e2e_|_NOT_BUILT'

# Every fuzz target for FUZZ_SECONDS (default 60), four side by side; see scripts/fuzz.sh.
fuzz: deps
	BUILD_JOBS=$(JOBS) ./scripts/fuzz.sh

bench: build
	./scripts/install-deps.sh --bench
	./scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR)
