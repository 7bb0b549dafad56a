# make          builds everything: the native tree (libxwdflt.so.1 and the
#               64-bit tool), the host ABI's Linux -m32 and Windows i686 trees
# make test     installs what is missing, builds, runs every suite (the arm64
#               tree's under qemu-user too)
# make package  the Debian packages (amd64: xwdflt, libxwdflt1, libxwdflt-dev,
#               xwdflt-gdk-pixbuf, xwdflt-qt5-imageformats, xwdflt-qt6-imageformats,
#               python3-xwdflt; i386: xwdflt), the Python wheel and a zip of
#               the Windows tool
# make demo     installs what is missing, builds the tool, writes the sample gallery
# make web      the page that opens dumps in a browser, out/web/index.html
# make install  installs the 64-bit xwdtool, libxwdflt.so.1, its header and
#               pkg-config file, the man page and the desktop's readers (the
#               gdk-pixbuf loader, the Qt plug-ins, the Python package, the
#               MIME type) under $(DESTDIR)$(PREFIX) (default /usr/local),
#               from the native tree
# Parallel jobs: processors, at most physical cores and the cgroup's quota.
JOBS ?= $(shell sh scripts/cpu-count.sh)
DEPS := scripts/install-deps.sh
# BUILD may point elsewhere (several work trees sharing one checkout).
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
# What the tool needs to run: no suites, no sanitizer builds.
TOOL_TARGETS := xwdtool xwdflt zelkorn
# The native tree's: the library and the tool over it.
NATIVE_TARGETS := xwdtool xwdflt_library pixbufloader_xwd qxwd_qt5 qxwd_qt6
# What bench/run.sh runs.
BENCH_TARGETS := xwd_bench ppm_stream png_choices

.PHONY: all build native arm64 linux windows windows-configure web test demo install install-i386 package fuzz fuzz-long bench bench-programs clean deps-build

all: deps-build build

deps-build:
	@sh $(DEPS) build

build: native linux windows

# Each tree is configured after the Debian source packages both tools are
# built with (libimagequant) are fetched into BUILD/third-party, once.
THIRD_PARTY = $(abspath $(BUILD))/third-party
linux:
	@sh $(DEPS) sources='$(THIRD_PARTY)'
	@cmake -S . -B $(BUILD)/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD)/linux -j$(JOBS)

# The native tree (BUILD/amd64 on an amd64 machine): the module built for
# the platform's pointers as libxwdflt.so.1, and the tool over it.
NATIVE := $(BUILD)/$(shell dpkg --print-architecture 2>/dev/null || uname -m)
native:
	@sh $(DEPS) sources='$(THIRD_PARTY)'
	@cmake -S . -B $(NATIVE) -DXWD_LIBRARY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(NATIVE) -j$(JOBS)

# The arm64 tree (BUILD/arm64): the library and the tool cross-built for
# 64-bit ARM (clang, cmake/aarch64-linux-gnu.cmake), their programs run
# under qemu-user by the tree's suite and by e2e_builds_agree. Built by
# `make test`, not by `make`.
arm64:
	@sh $(DEPS) arm64 sources='$(THIRD_PARTY)'
	@if [ -f $(BUILD)/arm64/CMakeCache.txt ]; then cmake -S . -B $(BUILD)/arm64 >/dev/null; \
	else cmake -S . -B $(BUILD)/arm64 -DXWD_LIBRARY=ON -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; fi
	@cmake --build $(BUILD)/arm64 -j$(JOBS)

windows: windows-configure
	@cmake --build $(BUILD)/windows -j$(JOBS)

# The toolchain file is given to the first configure only: a configured tree
# keeps it, and cmake warns about a variable given again and not read. A
# tree configured with the compilers of the win32 thread model (before the
# tool used std::thread) is configured afresh.
windows-configure:
	@sh $(DEPS) sources='$(THIRD_PARTY)'
	@if [ -f $(BUILD)/windows/CMakeCache.txt ] && ! grep -qs 'g++-posix' $(BUILD)/windows/CMakeFiles/*/CMakeCXXCompiler.cmake; then \
	  rm -rf $(BUILD)/windows; fi
	@if [ -f $(BUILD)/windows/CMakeCache.txt ]; then cmake -S . -B $(BUILD)/windows >/dev/null; \
	else cmake -S . -B $(BUILD)/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null; fi

# The page (web/): the module and the page's kernel for wasm32 with clang,
# lld and wasi-libc, in BUILD/web; the page and its files in out/web.
web:
	@sh $(DEPS) build web
	@cmake -S . -B $(BUILD)/web -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)/web -j$(JOBS)
	@rm -rf out/web && mkdir -p out && cp -r $(BUILD)/web/page out/web
	@echo "web: file://$(abspath out/web/index.html)"

# The builds' output goes to a log, named with its first errors when a
# build fails; the suites' lines are printed.
test:
	@sh $(DEPS) build test package bench web arm64
	@mkdir -p $(BUILD) && echo "test: building the native, Linux, Windows, arm64, web, fuzz and package trees and the benchmarks (output in $(abspath $(BUILD))/test-build.log)"
	@{ $(MAKE) --no-print-directory build && $(MAKE) --no-print-directory arm64 && $(MAKE) --no-print-directory web && \
	  $(MAKE) --no-print-directory bench-programs && \
	  $(MAKE) --no-print-directory fuzz && $(MAKE) --no-print-directory package; } \
	  >$(BUILD)/test-build.log 2>&1 || { echo "test: the build failed; the first errors in $(abspath $(BUILD))/test-build.log:"; \
	  grep -m 10 -E "error|Error|No such" $(BUILD)/test-build.log; exit 1; }
	@cd $(BUILD)/linux && ctest --output-on-failure -j$(JOBS)
	@cd $(NATIVE) && ctest --output-on-failure -j$(JOBS)
	@cd $(BUILD)/arm64 && ctest --output-on-failure -j$(JOBS)

# The demo builds what the gallery needs itself, its output in a log.
demo:
	@sh $(DEPS) build demo web sources='$(THIRD_PARTY)'
	@BUILD='$(BUILD)' JOBS='$(JOBS)' sh scripts/demo.sh

# Installs from the native tree, building the tool and the library first
# when needed; the prefix is configured too (the library's pkg-config file
# names it). Installs no packages. install-i386 installs the host ABI's
# tool, module and kernel stand-in from the Linux tree instead.
install:
	@cmake -S . -B $(NATIVE) -DXWD_LIBRARY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX='$(PREFIX)' >/dev/null
	@cmake --build $(NATIVE) -j$(JOBS) --target $(NATIVE_TARGETS) >/dev/null
	@DESTDIR='$(DESTDIR)' cmake --install $(NATIVE) --prefix '$(PREFIX)' --strip | sed -n 's/^-- \(Installing\|Up-to-date\): //p'

install-i386:
	@cmake -S . -B $(BUILD)/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX='$(PREFIX)' >/dev/null
	@cmake --build $(BUILD)/linux -j$(JOBS) --target $(TOOL_TARGETS) >/dev/null
	@DESTDIR='$(DESTDIR)' cmake --install $(BUILD)/linux --prefix '$(PREFIX)' --strip | sed -n 's/^-- \(Installing\|Up-to-date\): //p'

# The Debian packages of the Linux tools (each from a tree of its own,
# prefix /usr): the i386 one of the host ABI's build, and the native
# tree's xwdflt, libxwdflt1 and libxwdflt-dev; and a zip of the Windows
# tool; in $(BUILD)/packages.
package: deps-build
	@sh $(DEPS) build package sources='$(THIRD_PARTY)'
	@cmake -S . -B $(BUILD)/package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DXWD_PACKAGE=ON >/dev/null
	@cmake --build $(BUILD)/package -j$(JOBS) >/dev/null
	@cd $(BUILD)/package && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@cmake -S . -B $(NATIVE)-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DXWD_LIBRARY=ON -DXWD_PACKAGE=ON >/dev/null
	@cmake --build $(NATIVE)-package -j$(JOBS) >/dev/null
	@cd $(NATIVE)-package && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@cp $(NATIVE)-package/desktop/python/dist/*.whl $(BUILD)/packages/
	@$(MAKE) --no-print-directory windows >/dev/null
	@cd $(BUILD)/windows && cpack -G ZIP >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@ls $(BUILD)/packages/*.deb $(BUILD)/packages/*.whl $(BUILD)/packages/*.zip

fuzz:
	@sh $(DEPS) build fuzz
	@cmake -S . -B $(BUILD)/fuzz -DXWD_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BUILD)/fuzz -j$(JOBS)

fuzz-long: fuzz
	@sh fuzz/run-long.sh $(BUILD)

# The benchmark programs, built (not run) by `make test` too, so that they
# keep building with the code they measure.
bench-programs:
	@cmake --build $(BUILD)/linux -j$(JOBS) --target $(BENCH_TARGETS)

bench:
	@sh $(DEPS) build bench web
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory web >/dev/null
	@sh bench/run.sh

clean:
	rm -rf $(BUILD) out
