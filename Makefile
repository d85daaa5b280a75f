# The two set-up commands: `make run` and `make test`. Both install what is missing first.
JOBS  ?= $(shell nproc)
ARGS  ?=
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps configure build run install test test-fuzz test-asan bench bench-callgrind clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build build -j $(JOBS)

run: build
	@scripts/run.sh $(ARGS)

# The program into $(PREFIX)/bin, its data into $(PREFIX)/share/velmarune.
install: build
	@cmake --install build --prefix "$(PREFIX)"

# Tests that need the ROMs and media of ../shared skip without them: the last line counts them.
test: build
	@cd build && { ctest --output-on-failure -j $(JOBS) --timeout 600; echo $$? > ctest.rc; } | tee ctest.log; \
	  skipped=$$(grep -c '(Skipped)' ctest.log); \
	  if [ "$$skipped" -gt 0 ]; then \
	    if [ -d ../../shared ]; then why="see the tests' output"; else why="../shared is missing"; fi; \
	    echo "$$skipped tests skipped: $$why"; \
	  fi; \
	  exit $$(cat ctest.rc)
	@$(MAKE) --no-print-directory test-fuzz

# Every file loader's fuzz target, run briefly (needs clang; skipped with a message without it).
test-fuzz: deps
	@if command -v clang++ >/dev/null 2>&1; then \
	  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_FUZZ=ON $(CMAKE_FLAGS) >/dev/null && \
	  cmake --build build-fuzz -j $(JOBS) --target fuzz_all && \
	  cd build-fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz; \
	else echo "clang++ is missing: fuzz targets skipped"; fi

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVM_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ctest --output-on-failure -j $(JOBS) --timeout 1200 -LE gui

bench: deps
	@cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-release -j $(JOBS) --target velmarune velmarune_bench
	@cd build-release && ./velmarune_bench

# Host instructions per emulated cycle, counted by callgrind on the release build.
bench-callgrind: deps
	@cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-release -j $(JOBS) --target velmarune_cycles
	@scripts/bench-callgrind.sh build-release/velmarune_cycles

clean:
	rm -rf build build-asan build-release build-fuzz
