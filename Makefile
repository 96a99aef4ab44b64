# make run: build and open the sample issue.  make test: build and pass every test.
# make web: the issue as a web page in build/web.  make web-test: that page
# tested in headless Chromium.
BUILD ?= build
JOBS ?= $(shell nproc)

# What scripts/deps.sh installs: what running needs, or for the tests and
# benchmarks what they need on top.
DEPS = run
test bench: DEPS = test
web web-test: DEPS = web

.PHONY: all deps configure build run test bench web web-test clean
all: build

deps:
	@scripts/deps.sh $(DEPS)

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/ztg-25 $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Only the benchmark programs: the folder also holds CMake's own files and
# folders. The first benchmark that fails fails the target.
bench: build
	@set -e; for b in $(BUILD)/bench/*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$b"; "$$b" $(BENCH_ARGS); fi; \
	done

web: build
	@scripts/web.sh $(BUILD)

web-test: build
	@scripts/web-test.sh $(BUILD)

clean:
	rm -rf $(BUILD)
