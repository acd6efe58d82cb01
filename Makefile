# make run: install what is missing, build, start the program.
# make test: install what is missing, build both configurations, run every test tier.
SHELL := /bin/bash
WEB := apps/desktop/web
JOBS ?= $(shell nproc)
VERSION := $(shell grep -m1 -o 'zorvane VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
ARCH := $(shell uname -m)

.PHONY: run test deps web release debug dev test-native test-web test-browser test-window bench tsan fuzz clean \
        package install-user test-tsan test-fuzz fuzz-build bench-build test-format

deps:
	scripts/install-deps

# Every tier asks for the front end, and a new build makes the release program repack its assets
# and link again: it is built again only when a file of it, its packages or the commit (which its
# version label shows) changed since the build that build/web-built records (a removed file that
# nothing imports any more goes unnoticed).
WEB_STAMP := build/web-built
web: deps
	cd $(WEB) && ( [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund )
	@mkdir -p build; commit="$$(git rev-parse HEAD 2>/dev/null || true)"; \
	if [ -f $(WEB)/dist/index.html ] && [ -f $(WEB_STAMP) ] && [ "$$(cat $(WEB_STAMP))" = "$$commit" ] \
	  && [ ! $(WEB)/node_modules/.package-lock.json -nt $(WEB_STAMP) ] \
	  && [ -z "$$(find $(WEB) \( -path $(WEB)/node_modules -o -path $(WEB)/dist \) -prune -o -type f -newer $(WEB_STAMP) -print -quit)" ]; then \
	  echo "web: $(WEB)/dist is up to date"; \
	else \
	  start=$$(date +%s.%N); rm -f $(WEB_STAMP); \
	  (cd $(WEB) && npm run build) && echo "$$commit" > $(WEB_STAMP) && touch -d "@$$start" $(WEB_STAMP); \
	fi

# The programs `make run` and the window tier use; `make bench` builds the rest.
RELEASE_TARGETS := zorvane zorvane-cmd zorvane-window-test-app zorvane-window-fixtures \
                   zorvane-window-drag-source zorvane-window-screenshot fake-product-server fake-archive

release: deps web
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target $(RELEASE_TARGETS)

debug: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

# The edit loop: the debug build (its compiler, flags and sanitizers) with each source compiled
# alone (an edit recompiles that file only), and a compile database of every source for clangd and
# clang-tidy (build/dev/compile_commands.json, linked from the top folder); the benchmarks are in
# the database but built only on request.
dev: deps
	cmake --preset dev >/dev/null
	ln -sfn build/dev/compile_commands.json compile_commands.json
	cmake --build --preset dev -j $(JOBS)

run: release
	build/release/zorvane

# A failure stands: no test is run twice.
test-native: debug
	ctest --preset debug -j $(JOBS)

# Front-end tier: Vitest, then the page-size reader against the engine on mutated real and
# crafted PDFs (reader/page_tree_fuzz.ts; a fixed count of inputs from a fixed seed, about a minute).
test-web: web
	cd $(WEB) && npm test
	cd $(WEB) && npx --no-install vite-node reader/page_tree_fuzz.ts --seed 1 --inputs 1500

# Browser tier: the built front end in Chromium with a scripted bridge.
test-browser: release
	scripts/test-browser

# Window tier: the real program under Xvfb, driven by WebKitWebDriver.
test-window: release
	scripts/test-window

# The benchmarks are not run by the tests, but they must keep building.
bench-build: release
	cmake --build --preset release -j $(JOBS) --target benchmarks

# Every C++ file git knows is as .clang-format lays it out (clang-format -i fixes one), and no
# name in the anonymous namespaces of one folder's sources has two values (the unity batches).
test-format: deps
	git ls-files -z '*.cpp' '*.hpp' '*.h' '*.c' '*.cc' | xargs -0 clang-format --dry-run -Werror
	scripts/check-anonymous-names

TEST_TIERS := test-format release bench-build test-native test-web test-browser test-window test-tsan test-fuzz
# Each tier in turn, stopping at the first that fails, and how long each took (build/tier-times).
test:
	@mkdir -p build && : > build/tier-times
	@set -e; for tier in $(TEST_TIERS); do \
	  start=$$(date +%s); \
	  $(MAKE) --no-print-directory $$tier; \
	  echo "$$tier $$(( $$(date +%s) - start )) s" >> build/tier-times; \
	done
	@echo "make test: time per tier"; cat build/tier-times; \
	  awk '{ total += $$2 } END { printf "total %d s (%.1f min)\n", total, total / 60 }' build/tier-times

# A release build and the tarball of its install folder (signed when
# ZORVANE_SIGNING_KEY names a minisign secret key), in build/package/dist.
package: deps web
	scripts/package

# Registers the packaged install folder for the current user (~/.local/share only).
install-user: package
	build/package/dist/zorvane-$(VERSION)-$(ARCH)/install.sh

# What the benchmarks run is what the gate builds (the release and bench-build tiers).
bench: bench-build
	scripts/run-benchmarks

# The ThreadSanitizer tier by hand.
tsan: test-tsan

# The tests that start threads (test binaries by name), under ThreadSanitizer.
TSAN_TESTS := base_tests ai_core_tests support_tests core_tests app_tests commands_tests documents_tests \
              ai_tests discover_tests account_tests sync_tests tutor_tests shell_tests updater_tests
empty :=
space := $(empty) $(empty)
test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target $(TSAN_TESTS)
	ctest --preset tsan -j $(JOBS) -L '^($(subst $(space),|,$(TSAN_TESTS)))$$'

fuzz-build: deps
	scripts/install-fuzz-deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers

# Each fuzz target for FUZZ_SECONDS (default 60).
fuzz: fuzz-build
	scripts/run-fuzzers

# Fuzz tier: each fuzz target for a fixed number of inputs from its seeds.
FUZZ_RUNS ?= 100000
test-fuzz: fuzz-build
	FUZZ_RUNS=$(FUZZ_RUNS) scripts/run-fuzzers

clean:
	rm -rf build
