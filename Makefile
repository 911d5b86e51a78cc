# Two entry points do all the set-up: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test test-unit test-ui test-e2e bench clean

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
	cd ui && npx vitest run
	xvfb-run -a -s "-screen 0 1400x1000x24" ctest --test-dir $(BUILD_DIR) --output-on-failure -j 4

bench: build
	./scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR)
