# make          builds everything (Linux -m32 and Windows i686)
# make test     installs what is missing, builds, runs every suite
# make package  a Debian package of the Linux tool and a zip of the Windows one
# make demo     installs what is missing, builds the tool, writes the sample gallery
# make web      the page that opens dumps in a browser, out/web/index.html
# make install  installs xwdtool, the module, the kernel stand-in and the man page
#               under $(DESTDIR)$(PREFIX) (default /usr/local), from the Linux tree
# Parallel jobs: processors, at most physical cores and the cgroup's quota.
JOBS ?= $(shell sh scripts/cpu-count.sh)
DEPS := scripts/install-deps.sh
# BUILD may point elsewhere (several work trees sharing one checkout).
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
# What the tool needs to run: no suites, no sanitizer builds.
TOOL_TARGETS := xwdtool xwdflt zelkorn
# What bench/run.sh runs.
BENCH_TARGETS := xwd_bench ppm_stream png_choices

.PHONY: all build linux windows windows-configure web test demo install package fuzz fuzz-long bench bench-programs clean deps-build

all: deps-build build

deps-build:
	@sh $(DEPS) build

build: linux windows

# Each tree is configured after the Debian source packages both tools are
# built with (libimagequant) are fetched into BUILD/third-party, once.
THIRD_PARTY = $(abspath $(BUILD))/third-party
linux:
	@sh $(DEPS) sources='$(THIRD_PARTY)'
	@cmake -S . -B $(BUILD)/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD)/linux -j$(JOBS)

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
	@sh $(DEPS) build test package bench web
	@mkdir -p $(BUILD) && echo "test: building the Linux, Windows, web, fuzz and package trees and the benchmarks (output in $(abspath $(BUILD))/test-build.log)"
	@{ $(MAKE) --no-print-directory build && $(MAKE) --no-print-directory web && $(MAKE) --no-print-directory bench-programs && \
	  $(MAKE) --no-print-directory fuzz && $(MAKE) --no-print-directory package; } \
	  >$(BUILD)/test-build.log 2>&1 || { echo "test: the build failed; the first errors in $(abspath $(BUILD))/test-build.log:"; \
	  grep -m 10 -E "error|Error|No such" $(BUILD)/test-build.log; exit 1; }
	@cd $(BUILD)/linux && ctest --output-on-failure -j$(JOBS)

# The demo builds what the gallery needs itself, its output in a log.
demo:
	@sh $(DEPS) build demo web sources='$(THIRD_PARTY)'
	@BUILD='$(BUILD)' JOBS='$(JOBS)' sh scripts/demo.sh

# Installs from the Linux tree, building the tool first when needed; the
# prefix is configured too (the tool looks for its module there when copied
# out of its installed tree). Installs no packages.
install:
	@cmake -S . -B $(BUILD)/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX='$(PREFIX)' >/dev/null
	@cmake --build $(BUILD)/linux -j$(JOBS) --target $(TOOL_TARGETS) >/dev/null
	@DESTDIR='$(DESTDIR)' cmake --install $(BUILD)/linux --prefix '$(PREFIX)' --strip | sed -n 's/^-- \(Installing\|Up-to-date\): //p'

# A Debian package of the Linux tool (a tree of its own, prefix /usr) and a
# zip of the Windows one, in $(BUILD)/packages.
package: deps-build
	@sh $(DEPS) build package sources='$(THIRD_PARTY)'
	@cmake -S . -B $(BUILD)/package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DXWD_PACKAGE=ON >/dev/null
	@cmake --build $(BUILD)/package -j$(JOBS) >/dev/null
	@cd $(BUILD)/package && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@$(MAKE) --no-print-directory windows >/dev/null
	@cd $(BUILD)/windows && cpack -G ZIP >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@ls $(BUILD)/packages/*.deb $(BUILD)/packages/*.zip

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
