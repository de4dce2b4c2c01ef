# A thin front to CMake. `make run` installs what building quotrun needs where it is missing,
# builds quotrun alone and starts it; `make test` installs what is missing for the tests too,
# builds and runs every test.
BUILD     ?= build
RUN_BUILD ?= $(BUILD)-run
WERROR    ?= OFF
PREFIX    ?= /usr/local
JOBS      ?= $(shell nproc)
CMAKE_GEN  = cmake -G Ninja -DQUOTRUN_WERROR=$(WERROR) $(CMAKE_FLAGS)
CTEST      = ctest --output-on-failure -j $(JOBS)

.PHONY: all run run-deps test deps build unit sanitize fuzz cross i386 i586 i586-system clang bench install uninstall \
  package clean

all: build

deps:
	@scripts/install-deps test

run-deps:
	@scripts/install-deps run

$(BUILD)/build.ninja:
	$(CMAKE_GEN) -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

# quotrun alone, in a build folder of its own, optimised and without the suite.
run: run-deps
	$(MAKE) $(RUN_BUILD)/build.ninja
	cmake --build $(RUN_BUILD) --target quotrun
	./$(RUN_BUILD)/quotrun

$(RUN_BUILD)/build.ninja:
	$(CMAKE_GEN) -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOTRUN_TESTS=OFF

test: deps
	$(MAKE) unit sanitize fuzz cross i386 i586 i586-system clang

# The suite asked for, so that a build folder configured before its libraries were there (by
# make install, say) is configured again with it.
unit: $(BUILD)/build.ninja
	$(CMAKE_GEN) -S . -B $(BUILD) -DQUOTRUN_TESTS=ON
	cmake --build $(BUILD)
	cd $(BUILD) && $(CTEST) -LE i586

# The suite once under AddressSanitizer with UndefinedBehaviorSanitizer, the threaded parts under
# ThreadSanitizer.
sanitize:
	$(CMAKE_GEN) -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DQUOTRUN_SANITIZE=address,undefined \
	  -DQUOTRUN_TESTS=ON
	cmake --build $(BUILD)-asan
	cd $(BUILD)-asan && $(CTEST)
	$(CMAKE_GEN) -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Debug -DQUOTRUN_SANITIZE=thread -DQUOTRUN_TESTS=ON
	cmake --build $(BUILD)-tsan --target quotrun terminal_tests platform_tests console_tests divtest_tests e2e_tests
	cd $(BUILD)-tsan && $(CTEST) -L threaded

fuzz:
	CXX=clang++ $(CMAKE_GEN) -S tests/fuzz -B $(BUILD)-fuzz
	cmake --build $(BUILD)-fuzz
	mkdir -p $(BUILD)-fuzz/corpus
	$(BUILD)-fuzz/key_decoder_fuzz -max_total_time=15 -print_final_stats=1 $(BUILD)-fuzz/corpus tests/fuzz/corpus

# The processor-independent parts built for aarch64 and tested under qemu-user.
cross:
	$(CMAKE_GEN) -S . -B $(BUILD)-aarch64 -DQUOTRUN_PORTABLE_ONLY=ON -DQUOTRUN_TESTS=ON \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/scripts/aarch64-toolchain.cmake
	cmake --build $(BUILD)-aarch64
	cd $(BUILD)-aarch64 && $(CTEST)

# quotrun and the whole suite as 32-bit x86 programs for the original Pentium, run natively.
$(BUILD)-i386/build.ninja:
	$(CMAKE_GEN) -S . -B $(BUILD)-i386 -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/scripts/i386-toolchain.cmake \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX)

i386: $(BUILD)-i386/build.ninja
	$(CMAKE_GEN) -S . -B $(BUILD)-i386 -DQUOTRUN_TESTS=ON
	cmake --build $(BUILD)-i386
	cd $(BUILD)-i386 && $(CTEST)

# quotrun as one static 32-bit program for the original Pentium, its C and C++ libraries built for
# it too (scripts/build-i586-toolchain, once per machine), then proven on qemu-user's Pentium by
# tests of the main build.
i586: $(BUILD)/build.ninja
	@# A build folder made with another tool chain (older packages) is made afresh.
	toolchain=$$(scripts/build-i586-toolchain) && \
	  { grep -qsF "$$toolchain/" $(BUILD)-i586/CMakeCache.txt || rm -rf $(BUILD)-i586; }
	$(CMAKE_GEN) -S . -B $(BUILD)-i586 -DQUOTRUN_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/scripts/i586-toolchain.cmake
	cmake --build $(BUILD)-i586 --target quotrun pentium_init pentium_probe
	cmake -B $(BUILD) -DQUOTRUN_I586_PROGRAM=$(CURDIR)/$(BUILD)-i586/quotrun
	cmake --build $(BUILD) --target pentium_terminal_tests
	cd $(BUILD) && $(CTEST) -L '^i586$$'

# The same file as the only user of a whole emulated Pentium: a kernel for the 586 and an emulator
# whose Pentium model traps what the chip lacks (scripts/build-i586-system, once per machine),
# booted with our init, and qemu-system's Pentium as a second model.
i586-system: i586
	system=$$(QUOTRUN_BUILD_JOBS=$(JOBS) scripts/build-i586-system) && \
	  cmake -B $(BUILD) -DQUOTRUN_I586_SYSTEM=$$system
	cmake --build $(BUILD) --target emulated_pentium_terminal_tests
	cd $(BUILD) && $(CTEST) -L '^i586_system$$'

# The program and its suite built with clang++ too, since a user's compiler may be either; the
# package test is left to the other builds.
clang:
	CXX=clang++ $(CMAKE_GEN) -S . -B $(BUILD)-clang -DQUOTRUN_TESTS=ON
	cmake --build $(BUILD)-clang
	cd $(BUILD)-clang && $(CTEST) -LE install

# On the test support, which a build folder configured without its libraries lacks.
bench: $(BUILD)/build.ninja
	$(CMAKE_GEN) -S . -B $(BUILD) -DQUOTRUN_TESTS=ON
	cmake --build $(BUILD) --target quotrun_bench quotrun
	./$(BUILD)/quotrun_bench

# Installed stripped. Each install under a DESTDIR and PREFIX keeps a record of the files it put
# in place and the folders it made ($(BUILD)/installs), which uninstall under the same DESTDIR and
# PREFIX reads.
install: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target quotrun
	scripts/install-recorded install $(BUILD) "$(DESTDIR)" "$(PREFIX)"

uninstall:
	scripts/install-recorded uninstall $(BUILD) "$(DESTDIR)" "$(PREFIX)"

# The Debian packages for amd64 and for i386 (the 32-bit build).
package: $(BUILD)/build.ninja $(BUILD)-i386/build.ninja
	cmake --build $(BUILD) --target quotrun
	cd $(BUILD) && cpack -G DEB
	cmake --build $(BUILD)-i386 --target quotrun
	cd $(BUILD)-i386 && cpack -G DEB

clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(BUILD)-aarch64 $(BUILD)-i386 $(BUILD)-i586 $(BUILD)-clang
