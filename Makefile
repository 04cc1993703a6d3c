# A thin front over CMake. `make run` and `make test` are all a newcomer needs.
BUILD_DIR := build
ASAN_DIR := build-asan
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 60
FUZZERS := pipeline shell json lexer
JOBS := $(shell nproc 2>/dev/null || echo 2)
# Ninja when it is installed. A folder configured before keeps its generator,
# so the choice is made only when the folder is first configured.
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)

# Sanitizer findings are printed with a stack and end the program, so a fault
# fails its test instead of scrolling past.
export ASAN_OPTIONS := halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1

# configure DIR, BUILD-TYPE, EXTRA-FLAGS; MEROK_CMAKE_FLAGS from the
# environment is added to every configure (CI: -DMEROK_WERROR=ON).
define configure
	cmake -S . -B $(1) $(if $(wildcard $(1)/CMakeCache.txt),,$(GENERATOR)) -DCMAKE_BUILD_TYPE=$(2) $(3) $(MEROK_CMAKE_FLAGS)
endef

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build run shell test check fuzz install uninstall bench clean

all: build

build:
	$(call configure,$(BUILD_DIR),Release,)
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	./$(BUILD_DIR)/merok examples/tour.mrk

shell: build
	./$(BUILD_DIR)/merok

# Tests are built only when GoogleTest was found at configure time.
NO_GTEST_MESSAGE := GoogleTest was not found, so no tests were built. Install it \
(Debian, Ubuntu: sudo apt-get install libgtest-dev) and run make test again.
define require_tests
	@grep -q '^MEROK_HAVE_TESTS:INTERNAL=ON' $(1)/CMakeCache.txt || { echo "$(NO_GTEST_MESSAGE)"; exit 1; }
endef

# run_phase DIR, TITLE: runs DIR's tests (after the caller's banner, which
# comes before the phase's build) and keeps ctest's summary line in
# DIR/phase-summary for the summary at the end; fails when a test failed.
define run_phase
	{ (cd $(1) && ctest --output-on-failure -j$(JOBS)) 2>&1; echo $$? > $(1)/phase-status; } | tee $(1)/phase-log; \
	phase=$$(cat $(1)/phase-status); \
	line=$$(grep -E 'tests passed|No tests were found' $(1)/phase-log | tail -1); \
	echo "$(2): $${line:-ctest did not finish}" > $(1)/phase-summary; \
	[ $$phase -eq 0 ]
endef

# Every test twice: the release build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer. Both runs always happen;
# the target fails if either failed.
test:
	@echo "=== release build ==="
	@$(MAKE) --no-print-directory build
	$(call require_tests,$(BUILD_DIR))
	@status=0; \
	rm -f $(BUILD_DIR)/phase-summary $(ASAN_DIR)/phase-summary; \
	$(call run_phase,$(BUILD_DIR),release build) || status=1; \
	echo "=== AddressSanitizer + UndefinedBehaviorSanitizer build ==="; \
	$(call configure,$(ASAN_DIR),RelWithDebInfo,-DMEROK_SANITIZE=ON) || exit 1; \
	cmake --build $(ASAN_DIR) -j$(JOBS) || exit 1; \
	$(call run_phase,$(ASAN_DIR),AddressSanitizer + UndefinedBehaviorSanitizer build) || status=1; \
	echo "=== summary ==="; \
	cat $(BUILD_DIR)/phase-summary $(ASAN_DIR)/phase-summary 2>/dev/null; \
	if [ $$status -ne 0 ]; then echo "make test: some tests failed (see above)"; else echo "make test: all tests passed"; fi; \
	exit $$status

# The release tests only, for a quick loop.
check:
	@echo "=== release build ==="
	@$(MAKE) --no-print-directory build
	$(call require_tests,$(BUILD_DIR))
	@$(call run_phase,$(BUILD_DIR),release build); status=$$?; cat $(BUILD_DIR)/phase-summary; exit $$status

# PREFIX is compiled in (the interpreter looks for installed powers in
# PREFIX/lib/merok/powers), so install configures with it; DESTDIR only stages.
install:
	$(call configure,$(BUILD_DIR),Release,-DCMAKE_INSTALL_PREFIX=$(PREFIX))
	cmake --build $(BUILD_DIR) -j$(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# Removes exactly the files install puts under DESTDIR/PREFIX (found by
# staging an install into a scratch folder), then Merok's own folders if they
# are left empty.
uninstall:
	@test -f $(BUILD_DIR)/CMakeCache.txt || { echo "make uninstall: nothing built in $(BUILD_DIR), so the list of installed files is unknown"; exit 1; }
	@stage=$$(mktemp -d) || exit 1; \
	DESTDIR="$$stage" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" > /dev/null || { rm -rf "$$stage"; exit 1; }; \
	(cd "$$stage" && find . ! -type d) | sed 's|^\.||' | while IFS= read -r file; do \
		if [ -e "$(DESTDIR)$$file" ] || [ -L "$(DESTDIR)$$file" ]; then echo "-- Removing: $(DESTDIR)$$file"; rm -f "$(DESTDIR)$$file"; fi; \
	done; \
	rm -rf "$$stage"; \
	for dir in lib/merok include/merok lib/cmake/Merok share/merok; do \
		[ -d "$(DESTDIR)$(PREFIX)/$$dir" ] && find "$(DESTDIR)$(PREFIX)/$$dir" -depth -type d -empty -delete; \
	done; true

# libFuzzer targets (clang), each run for FUZZ_SECONDS; an input that finds a
# fault is kept in build-fuzz/crashes/NAME/.
fuzz:
	$(call configure,$(FUZZ_DIR),RelWithDebInfo,-DMEROK_FUZZ=ON -DMEROK_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++)
	cmake --build $(FUZZ_DIR) -j$(JOBS)
	fuzz/run $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZERS)

# Merok against Lua 5.4 and Python 3 on the workloads of bench/ (see
# bench/README.md). BENCH_ARGS="--rounds 9 loop fib" picks rounds and workloads.
bench: build
	bench/run $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
