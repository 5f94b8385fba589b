# Entry points for people and CI. CMake does the real work; this file only picks trees and flags.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build with sanitizers, run every test
#   make demo   build, then start the program in a fake world of its own
#   make fuzz   build the fuzz targets (clang), run each for FUZZ_SECONDS
#   make windows  cross-build tallyglass.exe, its installer and zip, tallyglass-cli.exe and the
#                 Windows tests into build/windows
#   make soak   SOAK_SYNCS (10000) synchronisations under random faults, kills and a full disk
.PHONY: setup build build-test build-fuzz run test bench fuzz package clean demo windows test-windows soak

JOBS ?= $(shell nproc)
CMAKE_RELEASE = cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The test tree: clang with both sanitizers and the fuzzer's coverage, so that one compilation of
# the core serves the tests and the replay of the fuzz corpora (its targets/).
CMAKE_TEST = cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLYGLASS_SANITIZE=ON \
  -DTALLYGLASS_TESTS=ON -DTALLYGLASS_FUZZ=ON -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
CMAKE_FUZZ = cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE= -DTALLYGLASS_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
FUZZ_SECONDS ?= 60
# The Windows tree: MinGW-w64 with the libraries tools/windows-deps builds once into ~/.cache. It
# carries the tests too, so one tree serves `make windows` and `make test`.
CMAKE_WINDOWS = cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTALLYGLASS_TESTS=ON -DTALLYGLASS_BENCHMARKS=OFF

setup:
	@tools/setup

build: setup
	@[ -f build/build.ninja ] || $(CMAKE_RELEASE)
	cmake --build build -j $(JOBS)

# A test tree from before it carried the fuzz targets (another compiler) is made anew.
build-test: setup
	@grep -qx 'TALLYGLASS_FUZZ:BOOL=ON' build/test/CMakeCache.txt 2>/dev/null || \
	  { rm -rf build/test && $(CMAKE_TEST); }
	cmake --build build/test -j $(JOBS)

build-fuzz: setup
	@[ -f build/fuzz/build.ninja ] || $(CMAKE_FUZZ)
	cmake --build build/fuzz -j $(JOBS)

run: build
	./build/tallyglass

# Each stage says how long it took (tools/stage; the sum is in build/stage-times.txt).
test:
	@rm -f build/stage-times.txt
	@tools/stage setup tools/setup
	@tools/stage build-test $(MAKE) --no-print-directory build-test
	@tools/stage windows-build $(MAKE) --no-print-directory windows
	@tools/stage ctest sh -c 'cd build/test && ctest --output-on-failure -j $(JOBS)'
	@tools/stage fuzz-regress tools/run-fuzzers --regress --build build/test
	@tools/stage vitest sh -c 'cd frontend && npm test'
	@tools/stage e2e sh -c 'cd e2e && TALLYGLASS_BIN=$(CURDIR)/build/test npm test'
	@# The programs a player installs are GCC's, not the test tree's clang: the same end-to-end
	@# tests against them catch what only one compiler gets wrong (a temporary's lifetime, say).
	@tools/stage release-build $(MAKE) --no-print-directory build
	@tools/stage release-e2e sh -c 'cd e2e && TALLYGLASS_BIN=$(CURDIR)/build npm test'
	@tools/stage windows-ctest sh -c 'cd build/windows && ctest --output-on-failure -j $(JOBS) -L windows'
	@awk '{ print; sum += $$2 } END { print "total " sum }' build/stage-times.txt

# Cross-built with MinGW-w64; the first run builds the libraries (minutes), later ones only the
# project. The deps prefix is passed on every run, so a new one (new versions) reconfigures.
windows:
	@tools/setup --windows
	@deps=$$(tools/windows-deps) && \
	  if [ ! -f build/windows/build.ninja ] || \
	     ! grep -qx "TALLYGLASS_WINDOWS_DEPS:PATH=$$deps" build/windows/CMakeCache.txt; then \
	    $(CMAKE_WINDOWS) -DTALLYGLASS_WINDOWS_DEPS:PATH=$$deps; fi
	cmake --build build/windows -j $(JOBS)

# Only the Windows tests, under Wine (one compares with the Linux test build's programs).
test-windows: windows build-test
	cd build/windows && ctest --output-on-failure -j $(JOBS) -L windows

# A fake world (game data, game logs, record services, a version endpoint) and the program in it.
demo:
	tools/demo

fuzz: build-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) tools/run-fuzzers

# A tree of its own, optimised and without sanitizers, so that 10,000 runs of the command line
# take minutes; built with tests, since only a test build runs its retries at the soak's fast pace.
# `make test` runs a short soak with the sanitizer build.
CMAKE_SOAK = cmake -S . -B build/soak -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYGLASS_TESTS=ON
SOAK_SYNCS ?= 10000
soak: setup
	@[ -f build/soak/build.ninja ] || $(CMAKE_SOAK)
	cmake --build build/soak -j $(JOBS) --target tallyglass-soak tallyglass-cli
	./build/soak/tallyglass-soak --syncs $(SOAK_SYNCS) --cli build/soak/tallyglass-cli

bench: setup
	@[ -f build/build.ninja ] || $(CMAKE_RELEASE)
	cmake --build build -j $(JOBS) --target benchmarks
	tools/run-benchmarks

package: build
	cd build && cpack -G DEB
	@ls build/package/*.deb

clean:
	rm -rf build
