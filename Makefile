# Set-up, build and test. Every target installs what it needs first, so each works on a
# fresh machine (as root: Debian packages with apt-get, Python packages into .venv).
SHELL := /bin/bash
VENV := .venv
PY := $(VENV)/bin/python
JOBS ?= $(shell nproc)
APT_PKGS := libdeflate-dev libmimalloc-dev libgtest-dev clang-16 libclang-rt-16-dev ccache
BUILD := build/release
ASAN := build/asan
FUZZ := build/fuzz
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export PATH := $(CURDIR)/$(VENV)/bin:$(PATH)

.PHONY: all apt demo test setup build cpp-test asan-test py-test fuzz fuzz-long bench clean

all: build

setup: apt $(VENV)/.stamp

apt:
	@missing=$$(for p in $(APT_PKGS); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing: $$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

$(VENV)/.stamp: requirements-dev.txt
	python3 -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q -r requirements-dev.txt
	touch $@

# One build tree serves the wheel and the C++ unit tests.
build: setup
	$(PY) -m pip install -q --no-build-isolation --no-deps \
	  -Cbuild-dir=$(BUILD) -Ccmake.define.BELVO_TESTS=ON .

demo: build
	$(PY) examples/demo.py

cpp-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

asan-test: setup
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DBELVO_SANITIZE=ON -DBELVO_TESTS=ON -DBELVO_EXTENSION=OFF >/dev/null
	cmake --build $(ASAN)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

py-test: build
	$(PY) -m pytest tests -q

test: cpp-test asan-test fuzz py-test

# Bounded libFuzzer runs of every harness in tests/fuzz (clang 16: clang 14 cannot compile
# libstdc++'s <expected>); any crash or sanitizer report fails the target.
FUZZ_SECONDS ?= 60
FUZZ_LONG_SECONDS ?= 1800
FUZZ_CC := clang-16
FUZZ_CXX := clang++-16

fuzz: setup
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBELVO_FUZZ=ON -DBELVO_EXTENSION=OFF -DBELVO_TESTS=OFF >/dev/null
	cmake --build $(FUZZ)
	tests/fuzz/run_all.sh $(FUZZ) $(FUZZ_SECONDS)

fuzz-long:
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_LONG_SECONDS)

clean:
	rm -rf build
