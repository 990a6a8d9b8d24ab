// A synthetic painted tile of about 1 MB (thousands of line, area, point and label operations
// with vertex bytes and packed breaks), parsed by the platform classes against the engine
// classes emitted from the same schema file, each into a fresh heap message, in the same run.
// Goal: the platform classes take at most twice the engine classes' time.
// A second tile gives its labels interactivity metadata and legend named styles (the metadata
// the engine registers on label operations), parsed with the full registry on both sides (the
// decoder's registry of tile and legend roots; the engine's generated extensions). Goal: the
// same.

#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// These counts set the tile's size: 3000 x 180 line bytes, 1500 x 200 area bytes, 2000 x 8 point
// bytes and 500 x 8 label bytes make 860,000 bytes of vertex data, and the remaining fields bring
// it to about 1 MB.
constexpr int kLines = 3000;
constexpr int kAreas = 1500;
constexpr int kPoints = 2000;
constexpr int kLabels = 500;

// Bytes that vary from operation to operation, as decoded vertices would.
std::string VertexBytes(int op, size_t size) {
  std::string bytes(size, '\0');
  // The factor 37 is odd, so a run repeats only after 256 bytes, longer than any size requested
  // here. For op = 2, i = 3 the byte is 111 + 22 = 133.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + op * 11) & 0xFF);
  return bytes;
}

using Tile = KVTx_LQVCClientVectorTileExtensionsRoot;
using Legend = KVTx_LQVCLegendNamedStyleClientExtensionsRoot;

// Builds the extension value for label i and moves the message into it, so the caller holds the
// only handle. The fingerprint uses i + 1 so that label 0 does not get zero.
ZRCExtensionValue Interactivity(int i) {
  auto metadata = KVTx_LQVCInteractivityMetadata::create();
  metadata->setFprint(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1));
  metadata->setCellId(static_cast<uint64_t>(i) << 20);
  metadata->setDisplayName("Feature " + std::to_string(i));
  metadata->setIsSearchResult(i % 5 == 0);
  return ZRCExtensionValue::ofObject(std::move(metadata));
}

// With 500 labels the modulo never takes effect, so each label's style id equals its index.
ZRCExtensionValue Style(int i) {
  auto style = KVTx_LQVCLegendNamedStyleClientExtension::create();
  style->setNamedStyleId(i % 1600);
  return ZRCExtensionValue::ofObject(std::move(style));
}

// Builds the tile with the platform classes and returns its encoded bytes. The flag adds only the
// two label extensions; everything else is the same for both tests, so their inputs differ in
// nothing but metadata.
std::string MakeTile(bool metadata) {
  auto tile = KVTx_LQVCClientVectorTile::create();
  // Submessages such as the options and the groups are reached through their getters and filled in
  // place, with no separate create step; array entries are created first and then added.
  tile->tileOptions()->setVertexEncoding(LQVCVertexEncoding_EncodingDeltaVarint);
  tile->tileOptions()->setVertexResolution(LQVCVertexResolution_Resolution16ThPixel);
  tile->setMajorEpoch(1234);
  for (int i = 0; i < kLines; ++i) {
    auto line = KVTx_LQVCLineRenderOp::create();
    line->setVertexData(VertexBytes(i, 180));
    // Packed breaks at 9, 18, 27 and 36 split the 45 vertices into five runs of nine. The 180 data
    // bytes make four per vertex.
    for (int b = 1; b <= 4; ++b) line->vertexBreakArray()->addValue(b * 9);
    line->setVertexCount(45);
    line->setMultiZoomStyleId(1000 + i % 97);
    line->setZGrade(i % 7);
    line->setZWithinGrade(static_cast<uint32_t>(i));
    line->setStartCap(LQVCLineRenderOp_CapShape_CapNone);
    // The move empties the local handle, so every field has to be set before this line.
    tile->lineGroup()->lineOpArray()->addObject(std::move(line));
  }
  for (int i = 0; i < kAreas; ++i) {
    auto area = KVTx_LQVCAreaRenderOp::create();
    KVTx_LQVCPolyPolygon* polygon = area->polygon();
    polygon->setLoopData(VertexBytes(i, 200));
    // Breaks at 20 and 35 split the 50 vertices into loops of 20, 15 and 15.
    polygon->loopBreakArray()->addValue(20);
    polygon->loopBreakArray()->addValue(35);
    // Thirty indices make ten triangles. The modulo keeps each index below the vertex count of 50:
    // for i = 1, t = 7 the sum is 50 and wraps to 0. Raise or lower both 50s together.
    for (int t = 0; t < 30; ++t) polygon->triangleIndexArray()->addValue((t * 7 + i) % 50);
    polygon->setVertexCount(50);
    area->setMultiZoomStyleId(2000 + i % 53);
    area->setZGrade(i % 5);
    tile->areaGroup()->areaOpArray()->addObject(std::move(area));
  }
  for (int i = 0; i < kPoints; ++i) {
    auto point = KVTx_LQVCPointRenderOp::create();
    point->position()->setPointData(VertexBytes(i, 8));
    point->setMultiZoomStyleIndex(i % 211);
    point->setZWithinGrade(static_cast<uint32_t>(i));
    tile->pointGroup()->pointOpArray()->addObject(std::move(point));
  }
  for (int i = 0; i < kLabels; ++i) {
    auto label = KVTx_LQVCLabelRenderOp::create();
    auto element = KVTx_LQVCLabelElement::create();
    element->setText("Label " + std::to_string(i));
    label->primary()->elementArray()->addObject(std::move(element));
    label->pointPosition()->position()->setPointData(VertexBytes(i, 8));
    // Both extensions go on every label, so checking label 0 after the parse is representative of
    // the rest.
    if (metadata) {
      label->setExtension(Tile::interactivityMetadataForLabel(), Interactivity(i));
      label->setExtension(Legend::legendNamedStyleForLabel(), Style(i));
    }
    tile->labelGroup()->labelOpArray()->addObject(std::move(label));
  }
  return std::string(tile->data()->view());
}

// Parses without a registry, which suffices because this tile carries no extensions. The counts
// and the byte-for-byte round trips run before the timing, so that the ratio compares two complete
// parses.
TEST_CASE("painted tile: platform classes against engine classes of the same schema") {
  const std::string bytes = MakeTile(false);
  std::printf("painted tile of %zu bytes\n", bytes.size());
  auto platform = KVTx_LQVCClientVectorTile::parseFromData(bytes, nullptr);
  REQUIRE(platform);
  REQUIRE(platform->lineGroup()->lineOpArray_Count() == kLines);
  auto engine = std::make_unique<dive_raved_client::ClientVectorTile>();
  REQUIRE(engine->ParseFromString(bytes));
  REQUIRE(engine->line_group().line_op_size() == kLines);
  // Both read the same tile: what each writes back is the input.
  REQUIRE(engine->SerializeAsString() == bytes);
  REQUIRE(platform->data()->view() == bytes);

  kvt::bench::Compare(
      "schemas: parse a 1 MB painted tile (platform classes, parseFromData)",
      "engine classes of the same schema parsing into a fresh heap message",
      kvt::bench::Goal::Within(2),
      [&] { kvt::bench::DoNotOptimize(KVTx_LQVCClientVectorTile::parseFromData(bytes, nullptr)); },
      [&] {
        // A new message per run keeps the engine from reusing memory of an earlier parse, matching
        // the platform side, which returns a new message from every call.
        auto tile = std::make_unique<dive_raved_client::ClientVectorTile>();
        kvt::bench::DoNotOptimize(tile->ParseFromString(bytes));
        kvt::bench::DoNotOptimize(tile);
      });
}

TEST_CASE("painted tile with metadata: both sides parse with their full registries") {
  const std::string bytes = MakeTile(true);
  std::printf("painted tile with metadata of %zu bytes\n", bytes.size());
  // Two roots are needed because the label extensions come from two schema files: one registers
  // the interactivity metadata, the other the named style. The timed lambda reads the registry by
  // reference.
  KVTx_ZRCExtensionRegistry registry;
  registry.addExtensions(Tile::extensionRegistry());
  registry.addExtensions(Legend::extensionRegistry());
  auto platform = KVTx_LQVCClientVectorTile::parseFromData(bytes, &registry, nullptr);
  REQUIRE(platform);
  auto* label =
      platform->labelGroup()->labelOpArray()->objectAtIndexAs<KVTx_LQVCLabelRenderOp>(0);
  // Shows that the registry was really used: both extensions must be present as decoded fields on
  // the label.
  REQUIRE(label->hasExtension(Tile::interactivityMetadataForLabel()));
  REQUIRE(label->hasExtension(Legend::legendNamedStyleForLabel()));
  auto engine = std::make_unique<dive_raved_client::ClientVectorTile>();
  REQUIRE(engine->ParseFromString(bytes));
  const dive_raved_client::LabelRenderOp& engine_label = engine->label_group().label_op(0);
  // The engine takes no registry argument; its extensions are known through the generated headers,
  // so the same two are checked here to keep the work on both sides equal.
  REQUIRE(engine_label.HasExtension(dive_raved_client::interactivity_metadata_for_label));
  REQUIRE(engine_label.HasExtension(dive_raved_client::legend_named_style_for_label));
  REQUIRE(engine->SerializeAsString() == bytes);
  REQUIRE(platform->data()->view() == bytes);

  kvt::bench::Compare(
      "schemas: parse a painted tile with interactivity and legend-style metadata (platform "
      "classes with the decoder's registry)",
      "engine classes of the same schema files with their generated extensions",
      kvt::bench::Goal::Within(2),
      [&] {
        // The null argument declines error details; the parse of these same bytes was already
        // required to succeed above.
        kvt::bench::DoNotOptimize(
            KVTx_LQVCClientVectorTile::parseFromData(bytes, &registry, nullptr));
      },
      [&] {
        auto tile = std::make_unique<dive_raved_client::ClientVectorTile>();
        kvt::bench::DoNotOptimize(tile->ParseFromString(bytes));
        kvt::bench::DoNotOptimize(tile);
      });
}

}  // namespace
