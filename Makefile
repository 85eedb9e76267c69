# Set-up, build and test. Every target installs what it needs first, so each works on a
# fresh machine (as root: Debian packages with apt-get, Python packages into .venv).
SHELL := /bin/bash
VENV := .venv
PY := $(VENV)/bin/python
JOBS ?= $(shell nproc)
APT_PKGS := libdeflate-dev libmimalloc-dev libgtest-dev clang-16 libclang-rt-16-dev ccache
BUILD := build/release
ASAN := build/asan
TSAN := build/tsan
FUZZ := build/fuzz
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export PATH := $(CURDIR)/$(VENV)/bin:$(PATH)
# Paths relative to the work tree in ccache's keys, so that another clone or build
# directory of the same sources hits the cache.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: all apt libreoffice demo test setup build cpp-test asan-test tsan-test py-test fuzz-build fuzz fuzz-long bench clean

all: build

setup: apt $(VENV)/.stamp

# Besides the libraries, a bare Debian machine may lack what the build takes for granted: a
# C++ compiler, and the python3 that makes the venv, with its venv module and its headers
# (Debian's python3-venv and python3-dev, asked for only when that python3 lacks them).
HAS_PY_HEADERS := import os, sys, sysconfig; sys.exit(not os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h")))
apt:
	@missing=$$(for p in $(APT_PKGS); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	command -v g++ >/dev/null 2>&1 || missing="$$missing g++"; \
	python3 -c 'import ensurepip, venv' >/dev/null 2>&1 || missing="$$missing python3-venv"; \
	python3 -c '$(HAS_PY_HEADERS)' >/dev/null 2>&1 || missing="$$missing python3-dev"; \
	if [ -n "$$missing" ]; then \
	  echo "installing: $$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

$(VENV)/.stamp: requirements-dev.txt
	python3 -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q -r requirements-dev.txt
	touch $@

# One build tree serves the wheel and the C++ unit tests. Where the project checks itself
# (`make test` and its parts, so CI) a compiler warning fails the build; a user's own build
# (`make build`, `make demo`) warns, so that a compiler newer than any this project has met
# cannot stop it.
WERROR ?= OFF
cpp-test py-test test: WERROR := ON
build: setup
	$(PY) -m pip install -q --no-build-isolation --no-deps \
	  -Cbuild-dir=$(BUILD) -Ccmake.define.BELVO_TESTS=ON -Ccmake.define.BELVO_WERROR=$(WERROR) .

demo: build
	$(PY) examples/demo.py

cpp-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The binding runtime runs in an embedded, uninstrumented interpreter: PYTHONMALLOC=malloc
# puts the objects it makes in ASan's sight; the suppressions name the allocations that live
# on purpose until the process ends (tests/sanitizers/lsan.supp).
asan-test: setup
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPython_EXECUTABLE=$(CURDIR)/$(PY) \
	  -DBELVO_SANITIZE=ON -DBELVO_TESTS=ON -DBELVO_EXTENSION=OFF >/dev/null
	cmake --build $(ASAN)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 PYTHONMALLOC=malloc \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# ThreadSanitizer over the tests that run work on the worker pool; only their executables
# are built. More workers than cores, so that tasks interleave even on a small machine.
# The parallel inflate's threaded cases; its one-thread tables are slow under TSan and race-free.
TSAN_INFLATE_FILTER := *StreamsDecode*:*LargeEntries*
TSAN_TESTS := pool_test package_inflate_parallel_test turbo_pool_test turbo_scan_test reader_sheet_chunks_test reader_xlsx_test reader_xlsb_test reader_ods_test features_cell_diff_test calc_recalc_test calc_recalc_sharing_test
tsan-test: setup
	cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPython_EXECUTABLE=$(CURDIR)/$(PY) \
	  -DBELVO_TSAN=ON -DBELVO_TESTS=ON -DBELVO_EXTENSION=OFF >/dev/null
	cmake --build $(TSAN) --target $(TSAN_TESTS)
	@set -e; for t in $(TSAN_TESTS); do \
	  echo "tsan $$t"; \
	  filter='*'; \
	  if [ $$t = package_inflate_parallel_test ]; then filter='$(TSAN_INFLATE_FILTER)'; fi; \
	  BELVO_NUM_THREADS=4 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	    $(TSAN)/$$t --gtest_brief=1 --gtest_filter="$$filter"; \
	done

# LibreOffice (headless) reads written workbooks back in the Python tests; its UNO module (for
# the system Python) refreshes pivot tables in the editor's tests and times LibreOffice in
# bench/recalculate_bench.py. Installed when missing and apt-get can run (as root, or through
# sudo without a password); otherwise, or when the install fails, those checks are skipped and
# one line says so.
libreoffice:
	@command -v soffice >/dev/null 2>&1 && /usr/bin/python3 -c 'import uno' 2>/dev/null && exit 0; \
	if [ "$$(id -u)" = 0 ]; then run=""; \
	elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then run="sudo -n"; \
	else run="none"; fi; \
	if [ "$$run" = none ] || ! command -v apt-get >/dev/null 2>&1; then \
	  echo "LibreOffice (soffice) or its uno module is missing and apt-get cannot run: the checks that need them will be skipped"; \
	  exit 0; \
	fi; \
	echo "installing: libreoffice-calc-nogui python3-uno"; \
	$$run apt-get update -qq >/dev/null && \
	$$run env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
	  libreoffice-calc-nogui python3-uno >/dev/null || \
	echo "LibreOffice could not be installed: the LibreOffice checks will be skipped"

py-test: build libreoffice
	$(PY) -m pytest tests -q

test: cpp-test asan-test tsan-test fuzz py-test

# Bounded libFuzzer runs of every harness in tests/fuzz (clang 16: clang 14 cannot compile
# libstdc++'s <expected>); any crash or sanitizer report fails the target. Each harness first
# replays its committed corpus (tests/fuzz/corpus/<harness>/), then explores from seed 1 for
# the number of runs tests/fuzz/bounded_runs.txt gives it, on one thread and from no corpus
# an earlier run left, so that the same tree gives the same verdict on every machine; JOBS
# harnesses at once. Its limit of an input's time lies far past what exploration keeps, so
# that a loaded machine never reaches it (tests/fuzz/common.sh); tests/fuzz/slowest_inputs.sh
# lists the slowest committed inputs of each harness.
# `make fuzz-long` explores each harness for FUZZ_LONG_SECONDS on its own, then keeps what it
# found in the committed corpora: inputs that reach new code are minimised into
# tests/fuzz/corpus/<harness>/ (libFuzzer -set_cover_merge=1) and each crash is minimised there as
# crash-<sha1> (-minimize_crash=1), where the replay keeps failing on it until the fault is
# fixed. Review and commit the new files (run_all.sh --each --merge). It then reads
# TWIN_LONG_ROUNDS times as many twins of each package as `make test` does (tests/twins), of
# the fixtures and of every XLSX and XLSM file under the folders TWIN_CORPUS lists (separated
# by ':'; by default the shared folder beside the checkout, its corpus and fault packages).
FUZZ_LONG_SECONDS ?= 300
TWIN_LONG_ROUNDS ?= 25
TWIN_CORPUS ?= $(abspath ../shared)
FUZZ_CC := clang-16
FUZZ_CXX := clang++-16

fuzz-build: setup
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBELVO_FUZZ=ON -DBELVO_EXTENSION=OFF -DBELVO_TESTS=OFF >/dev/null
	cmake --build $(FUZZ)

fuzz: fuzz-build
	tests/fuzz/run_all.sh --runs $(FUZZ) $(JOBS)

fuzz-long: fuzz-build build
	tests/fuzz/run_all.sh --each --merge $(FUZZ) $(FUZZ_LONG_SECONDS) $(JOBS)
	BELVO_TWIN_ROUNDS=$(TWIN_LONG_ROUNDS) BELVO_TWIN_CORPUS="$(TWIN_CORPUS)" $(PY) -m pytest tests/twins -q

clean:
	rm -rf build
