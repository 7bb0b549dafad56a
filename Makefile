# make        builds everything (Linux -m32 and Windows i686)
# make test   installs what is missing, builds, runs every suite
# make demo   installs what is missing, builds, converts the bundled samples
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEPS := scripts/install-deps.sh
# BUILD may point elsewhere (several work trees sharing one checkout).
BUILD ?= build

.PHONY: all build linux windows test demo fuzz fuzz-long bench clean deps-build

all: deps-build build

deps-build:
	@sh $(DEPS) build

build: linux windows

linux:
	@cmake -S . -B $(BUILD)/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD)/linux -j$(JOBS)

windows:
	@cmake -S . -B $(BUILD)/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)/windows -j$(JOBS)

test:
	@sh $(DEPS) build test
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory fuzz
	@cd $(BUILD)/linux && ctest --output-on-failure -j$(JOBS)

demo:
	@sh $(DEPS) build demo
	@$(MAKE) --no-print-directory build
	@sh scripts/demo.sh

fuzz:
	@sh $(DEPS) build fuzz
	@cmake -S . -B $(BUILD)/fuzz -DXWD_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BUILD)/fuzz -j$(JOBS)

fuzz-long: fuzz
	@sh fuzz/run-long.sh $(BUILD)

bench:
	@sh $(DEPS) build bench
	@$(MAKE) --no-print-directory build
	@sh bench/run.sh

clean:
	rm -rf $(BUILD) out
