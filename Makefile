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

FUZZ_SECONDS ?= 60

.PHONY: setup test build bench fuzz clean format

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

# Not run by CI. Inputs that fail are written to build-fuzz/ as crash-* (verify-crash-* for the
# verification fuzzer): add them to messages/fuzz/regressions/ (messages/fuzz/verify_corpus/) so
# that the tests replay them.
fuzz: setup
	@$(call CONFIGURE,build-fuzz) -DKVT_SANITIZE=address,undefined -DKVT_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target kvt_messages_parse_fuzzer kvt_messages_verify_fuzzer
	@mkdir -p build-fuzz/corpus build-fuzz/verify_corpus
	@build-fuzz/kvt_messages_parse_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/ build-fuzz/corpus messages/fuzz/corpus
	@build-fuzz/kvt_messages_verify_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/verify- build-fuzz/verify_corpus messages/fuzz/verify_corpus

format:
	@git ls-files '*.h' '*.cc' | xargs $$(command -v clang-format-19 || echo clang-format) -i

clean:
	rm -rf build build-*
