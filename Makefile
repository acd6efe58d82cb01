# make run: install what is missing, build, start the program.
# make test: install what is missing, build both configurations, run every test tier.
SHELL := /bin/bash
WEB := apps/desktop/web
JOBS ?= $(shell nproc)
VERSION := $(shell grep -m1 -o 'zorvane VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
ARCH := $(shell uname -m)

.PHONY: run test deps web release debug test-native test-web test-browser test-window bench tsan fuzz clean \
        package install-user

deps:
	scripts/install-deps

web: deps
	cd $(WEB) && ( [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund ) \
	  && npm run build

# The programs `make run` and the window tier use; `make bench` builds the rest.
RELEASE_TARGETS := zorvane zorvane-cmd zorvane-window-test-app zorvane-window-fixtures \
                   zorvane-window-drag-source zorvane-window-screenshot fake-product-server fake-archive

release: deps web
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target $(RELEASE_TARGETS)

debug: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

run: release
	build/release/zorvane

test-native: debug
	ctest --preset debug -j $(JOBS)

test-web: web
	cd $(WEB) && npm test

# Browser tier: the built front end in Chromium with a scripted bridge.
test-browser: release
	scripts/test-browser

# Window tier: the real program under Xvfb, driven by WebKitWebDriver.
test-window: release
	scripts/test-window

test: release test-native test-web test-browser test-window

# A release build and the tarball of its install folder (signed when
# ZORVANE_SIGNING_KEY names a minisign secret key), in build/package/dist.
package: deps web
	scripts/package

# Registers the packaged install folder for the current user (~/.local/share only).
install-user: package
	build/package/dist/zorvane-$(VERSION)-$(ARCH)/install.sh

bench: release
	cmake --build --preset release -j $(JOBS)
	scripts/run-benchmarks

tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

fuzz: deps
	scripts/install-fuzz-deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	for f in build/fuzz/fuzz/*; do echo "== $$f"; "$$f" -max_total_time=$${FUZZ_SECONDS:-60}; done

clean:
	rm -rf build
