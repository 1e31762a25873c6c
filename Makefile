# Set-up and entry points. Every target installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build test demo install bench web web-test cross-aarch64 cross-windows clean

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The demo needs the module, the core library it registers with and the
# renderer, nothing else; the build's own log is shown only if it fails.
DEMO_TARGETS = velto_spatial_audio_extension velto-core velto-render
demo: configure
	@echo "demo: building the module, libvelto-core and velto-render"
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS) >$(BUILD)/demo-build.log 2>&1 \
	  || { tail -n 40 $(BUILD)/demo-build.log; exit 1; }
	@bash scripts/demo.sh $(BUILD)

# Builds what the package holds (after `make demo` the plug-in and the man
# page are missing), then installs it under PREFIX.
PREFIX ?= /usr/local
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target velto-package
	@cmake --install $(BUILD) --prefix "$(PREFIX)"

bench: build
	@bash scripts/bench.sh $(BUILD)

# The browser page: the engine compiled to WebAssembly, built into out/web/
# and served on the loopback interface (PORT=n for another port than 8000);
# web-test runs it in Chromium.
PORT ?= 8000
web: configure
	@JOBS=$(JOBS) bash web/build.sh $(BUILD)
	@python3 web/serve.py out/web $(PORT)

web-test: build
	@JOBS=$(JOBS) bash web/test.sh $(BUILD)

# The same suite built for aarch64 (Debian's cross toolchain and :arm64
# libraries) and run under qemu-aarch64-static, in its own build folder.
cross-aarch64: setup
	@JOBS=$(JOBS) bash scripts/cross_aarch64.sh build-aarch64

# The module's DLLs and the suite built for 64-bit Windows (Debian's
# mingw-w64, libraries built from Debian's source packages into a cached
# prefix) and run under wine64, in its own build folder; a host built for
# each renders the same bits as on Linux ($(BUILD) gives the Linux one).
cross-windows: setup
	@JOBS=$(JOBS) BUILD=$(BUILD) bash scripts/cross_windows.sh build-windows

clean:
	@rm -rf $(BUILD) build-web out/web build-aarch64 build-windows
