# A thin front over CMake. `make run` and `make test` are all a newcomer needs.
BUILD_DIR := build
ASAN_DIR := build-asan
JOBS := $(shell nproc 2>/dev/null || echo 2)
# Ninja when it is installed. A folder configured before keeps its generator,
# so the choice is made only when the folder is first configured.
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)

# Sanitizer findings are printed with a stack and end the program, so a fault
# fails its test instead of scrolling past.
export ASAN_OPTIONS := halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1

# configure DIR, BUILD-TYPE, EXTRA-FLAGS
define configure
	cmake -S . -B $(1) $(if $(wildcard $(1)/CMakeCache.txt),,$(GENERATOR)) -DCMAKE_BUILD_TYPE=$(2) $(3)
endef

.PHONY: all build run shell test bench clean

all: build

build:
	$(call configure,$(BUILD_DIR),Release,)
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	./$(BUILD_DIR)/merok examples/tour.mrk

shell: build
	./$(BUILD_DIR)/merok

# Every test twice: the release build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer. Both runs always happen;
# the target fails if either failed.
test: build
	@status=0; \
	(cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)) || status=1; \
	$(call configure,$(ASAN_DIR),RelWithDebInfo,-DMEROK_SANITIZE=ON) || exit 1; \
	cmake --build $(ASAN_DIR) -j$(JOBS) || exit 1; \
	(cd $(ASAN_DIR) && ctest --output-on-failure -j$(JOBS)) || status=1; \
	if [ $$status -ne 0 ]; then echo "make test: some tests failed (see above)"; fi; \
	exit $$status

# Merok against Lua 5.4 and Python 3 on the workloads of bench/ (see
# bench/README.md). BENCH_ARGS="--rounds 9 loop fib" picks rounds and workloads.
bench: build
	bench/run $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
