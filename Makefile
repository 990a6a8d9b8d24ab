# Front door of the kit. `make test` and `make bench` install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
SANITIZE ?=
CMAKE_ARGS ?=

comma := ,
ifeq ($(SANITIZE),)
BUILD_DIR := build
else
BUILD_DIR := build-$(subst $(comma),-,$(SANITIZE))
endif

CONFIGURE = cmake -S . -B $(1) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang19.cmake $(CMAKE_ARGS)

.PHONY: setup test build bench clean format

setup:
	@bash scripts/setup

build: setup
	@$(call CONFIGURE,$(BUILD_DIR)) -DKVT_SANITIZE=$(SANITIZE) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: setup
	@$(call CONFIGURE,build-bench) -DCMAKE_BUILD_TYPE=Release -DKVT_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/*/kvt_*_bench build-bench/kvt_*_bench; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" $(BENCH_ARGS) || exit 1; done

format:
	@git ls-files '*.h' '*.cc' | xargs $$(command -v clang-format-19 || echo clang-format) -i

clean:
	rm -rf build build-*
