# The two everyday commands: `make play` and `make test`. Both install what they need first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
MINUTES    ?= 10
JOBS       ?= $(shell nproc)
XVFB       := xvfb-run -a -s "-screen 0 1920x1080x24"

.PHONY: all deps build play test unit-test gl-test asan-test bench soak clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

play: build
	@$(BUILD)/beatline pack examples/showcase -o $(BUILD)/showcase
	@bash scripts/play.sh $(BUILD)/showcase

test: build
	@cd $(BUILD) && $(XVFB) ctest --output-on-failure -j$(JOBS)
	@$(MAKE) --no-print-directory asan-test

asan-test: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBEATLINE_SANITIZE=ON -DBEATLINE_ONLY_UNIT_TESTS=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j$(JOBS) --target beatline-unit-tests
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS) -L unit

bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DBEATLINE_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j$(JOBS) --target beatline-bench
	@$(BENCH_BUILD)/beatline-bench

# Plays a generated production for MINUTES; memory and GL error figures and a plot go to $(BUILD).
soak: build
	@bash scripts/soak.sh $(BUILD) $(MINUTES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD)
