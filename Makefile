# Set-up and entry points. Every target installs what is missing first.
# Each step prints one line and keeps its output in a log in the build
# folder, shown when the step fails; V=1 shows everything as it comes.
# CMAKE_ARGS passes options to configure (-DVELTO_BUILD_LV2=OFF, ...).
BUILD ?= build
JOBS ?= $(shell nproc)
V ?= 0
CMAKE_ARGS ?=
export V
# cmake --build runs make under this one, which would otherwise print every
# directory it enters and leaves.
MAKEFLAGS += --no-print-directory

QUIETLY = bash scripts/quietly.sh
CONFIGURE = bash scripts/configure.sh $(BUILD) $(CMAKE_ARGS)

.PHONY: setup setup-demo configure build test check demo install bench web web-test cross-aarch64 cross-armhf cross-s390x cross-windows clean

setup:
	@bash scripts/setup.sh --log $(BUILD)/setup.log

# Only what the demo needs: no test, plug-in, element or browser packages.
setup-demo:
	@bash scripts/setup.sh --demo --log $(BUILD)/setup.log

configure: setup
	@$(CONFIGURE)

build: configure
	@echo "build: building everything in $(BUILD)"
	@$(QUIETLY) $(BUILD)/build.log cmake --build $(BUILD) -j $(JOBS)

# The whole suite; a summary, with the output of the tests that fail (the
# whole log: $(BUILD)/test.log).
test: build
	@python3 scripts/run_tests.py $(BUILD) -j $(JOBS)

# The unit tests alone (ctest's label unit), in well under a minute.
check: build
	@python3 scripts/run_tests.py $(BUILD) -j $(JOBS) -L '^unit$$'

# The demo needs the module, the core library it registers with and the
# renderer, nothing else.
DEMO_TARGETS = velto_spatial_audio_extension velto-core velto-render
demo: setup-demo
	@$(CONFIGURE)
	@grep -qx 'VELTO_WITH_RENDER:INTERNAL=ON' $(BUILD)/CMakeCache.txt \
	  || { echo "demo: velto-render cannot be built here (configure said why above)" >&2; exit 1; }
	@echo "demo: building the module, libvelto-core and velto-render"
	@$(QUIETLY) $(BUILD)/demo-build.log cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@bash scripts/demo.sh $(BUILD)

# Builds what the package holds (after `make demo` the plug-in and the man
# page are missing), then installs it under PREFIX.
PREFIX ?= /usr/local
install: configure
	@echo "install: building what the package holds in $(BUILD)"
	@$(QUIETLY) $(BUILD)/build.log cmake --build $(BUILD) -j $(JOBS) --target velto-package
	@cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, out/velto-spatial-audio_<version>_<arch>.deb, from a
# build tree of its own for the /usr prefix ($(BUILD)/deb/tree), checked by
# lintian (scripts/deb.sh).
.PHONY: deb
deb: setup
	@JOBS=$(JOBS) bash scripts/deb.sh $(BUILD)/deb out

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

# The same suite built for aarch64, 32-bit ARM (armhf) or big-endian s390x
# (Debian's cross toolchains and the target's libraries) and run under qemu,
# each in its own build folder.
cross-aarch64: setup
	@JOBS=$(JOBS) bash scripts/cross_linux.sh aarch64 build-aarch64

cross-armhf: setup
	@JOBS=$(JOBS) bash scripts/cross_linux.sh armhf build-armhf

# Not in CI: the tests that read SOFA files or pin fingerprints are skipped
# there with their reasons (README).
cross-s390x: setup
	@JOBS=$(JOBS) bash scripts/cross_linux.sh s390x build-s390x

# The module's DLLs and the suite built for 64-bit Windows (Debian's
# mingw-w64, libraries built from Debian's source packages into a cached
# prefix) and run under wine64, in its own build folder; a host built for
# each renders the same bits as on Linux ($(BUILD) gives the Linux one).
cross-windows: setup
	@JOBS=$(JOBS) BUILD=$(BUILD) bash scripts/cross_windows.sh build-windows

# Every build folder (build, build-asan, build-tsan, build-fuzz, build-web,
# build-aarch64, build-windows, ...) and the built page.
clean:
	@bash scripts/clean.sh $(BUILD)
