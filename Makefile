# Front door of the kit. `make demo`, `make test` and `make bench` install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
SANITIZE ?=
CMAKE_ARGS ?=
DEMO_ARGS ?=

comma := ,
ifeq ($(SANITIZE),)
BUILD_DIR := build
else
BUILD_DIR := build-$(subst $(comma),-,$(SANITIZE))
endif

# A configured folder ignores the toolchain file on later runs: no warning about it.
CONFIGURE = cmake -S . -B $(1) -G Ninja --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE=cmake/clang19.cmake $(CMAKE_ARGS)

FUZZ_SECONDS ?= 60
# Hostile tiles, styles, style JSON and label candidates must cost a multiple of their size: an
# input of the parsers and engines below that runs past these bounds fails the run (timeout-*
# or oom-* in build-fuzz/).
FUZZ_BOUNDS := -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256
# Fuzzers of the platform message runtime: kvt_platform_messages_<name>_fuzzer, seeded from
# platform_messages/fuzz/corpus/<name>.
PLATFORM_MESSAGES_FUZZERS := stream parse

.PHONY: setup demo viewer docs-images test build bench fuzz clean format

setup:
	@bash scripts/setup

build: setup
	@$(call CONFIGURE,$(BUILD_DIR)) -DKVT_SANITIZE=$(SANITIZE) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The demo host draws the map and a panorama through both back ends against the local map-data
# service and prints one line per picture (build/demo/); the rest goes to build/demo/demo.log.
# DEMO_ARGS=--verbose prints that log too.
demo: setup
	@$(call CONFIGURE,build) >/dev/null
	@cmake --build build -j $(JOBS) --target kvt_demo
	@build/tools/demo/kvt_demo $(DEMO_ARGS)

# The viewer host: the map in a window on this display, moved by mouse and keys (VIEWER_ARGS,
# e.g. --metal; tools/viewer/main.cc lists them).
viewer: setup
	@$(call CONFIGURE,build) >/dev/null
	@cmake --build build -j $(JOBS) --target kvt_viewer
	@build/tools/viewer/kvt_viewer $(VIEWER_ARGS)

# The README's pictures: the demo's map, panorama and street map on the Metal back end, drawn
# again and copied into docs/images/.
docs-images: demo
	@mkdir -p docs/images
	@cp build/demo/map-metal.png docs/images/map.png
	@cp build/demo/panorama-metal.png docs/images/panorama.png
	@cp build/demo/city-metal.png docs/images/city.png
	@echo "docs-images: docs/images/map.png docs/images/panorama.png docs/images/city.png"

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# BENCH=<folder> runs one folder's benchmarks, BENCH_ARGS go to every benchmark program and
# BENCH_VERBOSE=1 shows their raw output (otherwise in build-bench/<folder>.log).
bench: setup
	@bash scripts/setup --bench
	@$(call CONFIGURE,build-bench) -DCMAKE_BUILD_TYPE=Release -DKVT_BENCH=ON >/dev/null
	@JOBS=$(JOBS) bash scripts/bench

# Not run by CI. Inputs that fail are written to build-fuzz/ as crash-* (verify-crash-* for the
# verification fuzzer): add them to the fuzzer's regressions/ folder (messages/fuzz,
# messages/fuzz/text_format_regressions for the text format fuzzer,
# platform/foundation/fuzz, platform_messages/fuzz, platform/coregraphics/fuzz,
# maps/shared/vuvizar/core/fuzz, maps/shared/vuvizar/style/legacy/fuzz,
# maps/shared/vuvizar/labeler/internal/fuzz, maps/pathfinder/offline/client/fuzz,
# model/polyline/fuzz, model/geometry/fuzz, geo/imagery/viewer/internal/fuzz/corpus,
# model/style/fuzz, model/tile/fuzz, sdk/fuzz, network/dash/fuzz, network/dash/paint/fuzz, image/fuzz,
# codecs/webp/fuzz (decoding fuzzer: codecs/webp/fuzz/regressions/decode),
# Vector/tiles/fuzz, Vector/tiles/fuzz/label_candidates, Vector/lines/fuzz/line_extrusion, mapview/indoor/fuzz, sdk/api/values/fuzz,
# panorama/services/fuzz (the reply fuzzer);
# failing verification inputs go to messages/fuzz/verify_corpus; failing label operations to
# model/tile/fuzz/label_op_regressions)
# so that the tests replay them.
fuzz: setup
	@$(call CONFIGURE,build-fuzz) -DKVT_SANITIZE=address,undefined -DKVT_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target kvt_messages_parse_fuzzer \
	  kvt_messages_verify_fuzzer kvt_platform_foundation_fuzzer kvt_platform_coregraphics_fuzzer \
	  $(PLATFORM_MESSAGES_FUZZERS:%=kvt_platform_messages_%_fuzzer) \
	  kvt_vertex_decoder_fuzzer kvt_polyline_fuzzer kvt_ring_tessellator_fuzzer \
	  kvt_metrics_reply_fuzzer kvt_metrics_context_fuzzer \
	  kvt_sdk_fuzzer kvt_style_table_fuzzer kvt_tile_decoder_fuzzer kvt_lazy_style_table_fuzzer \
	  kvt_tile_features_fuzzer kvt_label_op_fuzzer kvt_dash_reply_fuzzer kvt_paint_response_fuzzer \
	  kvt_session_identifier_fuzzer kvt_image_codec_fuzzer kvt_label_candidates_fuzzer \
	  kvt_vector_tile_fuzzer kvt_indoor_metadata_fuzzer kvt_encoded_path_fuzzer \
	  kvt_map_style_json_fuzzer kvt_label_vertex_fuzzer kvt_labeler_engine_fuzzer \
	  kvt_line_extrusion_fuzzer \
	  kvt_webp_lossless_fuzzer kvt_webp_decode_fuzzer kvt_routile_polyline_fuzzer \
	  kvt_messages_descriptor_database_fuzzer kvt_messages_descriptor_builder_fuzzer \
	  kvt_messages_text_format_fuzzer \
	  kvt_messages_dynamic_fuzzer \
	  kvt_geo_imagery_fuzzer kvt_panorama_services_fuzzer kvt_panorama_id_fuzzer
	@mkdir -p build-fuzz/corpus build-fuzz/verify_corpus build-fuzz/foundation-corpus \
	  build-fuzz/coregraphics-corpus build-fuzz/vertex-decoder-corpus build-fuzz/polyline-corpus
	@build-fuzz/kvt_messages_parse_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/ build-fuzz/corpus messages/fuzz/corpus
	@build-fuzz/kvt_messages_verify_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/verify- build-fuzz/verify_corpus messages/fuzz/verify_corpus
	@mkdir -p build-fuzz/descriptor-database-corpus && \
	  build-fuzz/kvt_messages_descriptor_database_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/descriptor-database-corpus \
	  messages/fuzz/descriptor_database_corpus
	@mkdir -p build-fuzz/descriptor-builder-corpus && \
	  build-fuzz/kvt_messages_descriptor_builder_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/descriptor-builder-corpus \
	  messages/fuzz/descriptor_builder_corpus
	@mkdir -p build-fuzz/text-format-corpus && \
	  build-fuzz/kvt_messages_text_format_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/text-format-corpus \
	  messages/fuzz/text_format_corpus
	@mkdir -p build-fuzz/dynamic-corpus && \
	  build-fuzz/kvt_messages_dynamic_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/dynamic- build-fuzz/dynamic-corpus \
	  messages/fuzz/dynamic_corpus
	@build-fuzz/kvt_platform_foundation_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/foundation-corpus \
	  platform/foundation/fuzz/corpus
	@build-fuzz/kvt_platform_coregraphics_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/coregraphics-corpus \
	  platform/coregraphics/fuzz/corpus
	@for f in $(PLATFORM_MESSAGES_FUZZERS); do mkdir -p build-fuzz/platform_messages_$$f && \
	  build-fuzz/kvt_platform_messages_$${f}_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/platform_messages_$$f \
	  platform_messages/fuzz/corpus/$$f || exit 1; done
	@build-fuzz/kvt_vertex_decoder_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/ build-fuzz/vertex-decoder-corpus \
	  maps/shared/vuvizar/core/fuzz/corpus
	@mkdir -p build-fuzz/label-vertex-corpus && build-fuzz/kvt_label_vertex_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/label-vertex-corpus maps/shared/vuvizar/labeler/internal/fuzz/corpus
	@mkdir -p build-fuzz/labeler-engine-corpus && build-fuzz/kvt_labeler_engine_fuzzer $(FUZZ_BOUNDS) \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/labeler-engine-corpus maps/shared/vuvizar/labeler/internal/fuzz/engine/corpus
	@build-fuzz/kvt_polyline_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/ build-fuzz/polyline-corpus model/polyline/fuzz/corpus
	@mkdir -p build-fuzz/ring-tessellator-corpus && build-fuzz/kvt_ring_tessellator_fuzzer \
	  $(FUZZ_BOUNDS) -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/ build-fuzz/ring-tessellator-corpus model/geometry/fuzz/corpus
	@for f in reply context; do mkdir -p build-fuzz/metrics-$$f-corpus && \
	  build-fuzz/kvt_metrics_$${f}_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/ build-fuzz/metrics-$$f-corpus metrics/fuzz/corpus/$$f || exit 1; done
	@mkdir -p build-fuzz/sdk-corpus && build-fuzz/kvt_sdk_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/sdk-corpus sdk/fuzz/corpus
	@mkdir -p build-fuzz/style-table-corpus && build-fuzz/kvt_style_table_fuzzer $(FUZZ_BOUNDS) \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/style-table-corpus model/style/fuzz/corpus
	@mkdir -p build-fuzz/label-op-corpus && build-fuzz/kvt_label_op_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/label-op-corpus model/tile/fuzz/label_op_corpus
	@mkdir -p build-fuzz/tile-decoder-corpus && build-fuzz/kvt_tile_decoder_fuzzer $(FUZZ_BOUNDS) \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/tile-decoder-corpus tiles/fuzz/corpus
	@mkdir -p build-fuzz/lazy-style-table-corpus && build-fuzz/kvt_lazy_style_table_fuzzer $(FUZZ_BOUNDS) \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/lazy-style-table-corpus maps/shared/vuvizar/style/legacy/fuzz/corpus
	@mkdir -p build-fuzz/tile-features-corpus && build-fuzz/kvt_tile_features_fuzzer $(FUZZ_BOUNDS) \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/tile-features-corpus model/tile/fuzz/corpus
	@mkdir -p build-fuzz/dash-reply-corpus && build-fuzz/kvt_dash_reply_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/dash-reply-corpus network/dash/fuzz/corpus
	@mkdir -p build-fuzz/paint-response-corpus && build-fuzz/kvt_paint_response_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/paint-response-corpus network/dash/paint/fuzz/corpus
	@mkdir -p build-fuzz/session-identifier-corpus && build-fuzz/kvt_session_identifier_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/session-identifier-corpus network/fetcher/fuzz/corpus
	@mkdir -p build-fuzz/image-codec-corpus && build-fuzz/kvt_image_codec_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/image-codec-corpus image/fuzz/corpus
	@mkdir -p build-fuzz/label-candidates-corpus && build-fuzz/kvt_label_candidates_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/label-candidates-corpus Vector/tiles/fuzz/label_candidates/corpus
	@mkdir -p build-fuzz/vector-tile-corpus && build-fuzz/kvt_vector_tile_fuzzer $(FUZZ_BOUNDS) \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/vector-tile-corpus Vector/tiles/fuzz/corpus
	@mkdir -p build-fuzz/indoor-metadata-corpus && build-fuzz/kvt_indoor_metadata_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/indoor-metadata-corpus mapview/indoor/fuzz/corpus
	@mkdir -p build-fuzz/encoded-path-corpus && build-fuzz/kvt_encoded_path_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/encoded-path-corpus sdk/api/values/fuzz/corpus
	@mkdir -p build-fuzz/style-json-corpus && build-fuzz/kvt_map_style_json_fuzzer $(FUZZ_BOUNDS) \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/style-json-corpus
	@mkdir -p build-fuzz/line-extrusion-corpus && build-fuzz/kvt_line_extrusion_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/line-extrusion-corpus Vector/lines/fuzz/line_extrusion/corpus
	@mkdir -p build-fuzz/webp-lossless-corpus && build-fuzz/kvt_webp_lossless_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/webp-lossless-corpus codecs/webp/fuzz/corpus
	@mkdir -p build-fuzz/webp-decode-corpus && build-fuzz/kvt_webp_decode_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/webp-decode-corpus codecs/webp/fuzz/decode_corpus
	@mkdir -p build-fuzz/routile-polyline-corpus && build-fuzz/kvt_routile_polyline_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/routile-polyline-corpus maps/pathfinder/offline/client/fuzz/corpus
	@mkdir -p build-fuzz/geo-imagery-corpus && build-fuzz/kvt_geo_imagery_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  $(FUZZ_BOUNDS) build-fuzz/geo-imagery-corpus geo/imagery/viewer/internal/fuzz/corpus
	@mkdir -p build-fuzz/panorama-reply-corpus && build-fuzz/kvt_panorama_services_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  $(FUZZ_BOUNDS) build-fuzz/panorama-reply-corpus panorama/services/fuzz/corpus
	@mkdir -p build-fuzz/panorama-id-corpus && build-fuzz/kvt_panorama_id_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  $(FUZZ_BOUNDS) build-fuzz/panorama-id-corpus

format:
	@git ls-files '*.h' '*.cc' | xargs $$(command -v clang-format-19 || echo clang-format) -i

clean:
	rm -rf build build-*
