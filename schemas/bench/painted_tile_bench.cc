// A synthetic painted tile of about 1 MB (thousands of line, area, point and label operations
// with vertex bytes and packed breaks), parsed by the platform classes against the engine
// classes emitted from the same schema file, each into a fresh heap message, in the same run.
// Goal: the platform classes take at most twice the engine classes' time.

#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kLines = 3000;
constexpr int kAreas = 1500;
constexpr int kPoints = 2000;
constexpr int kLabels = 500;

// Bytes that vary from operation to operation, as decoded vertices would.
std::string VertexBytes(int op, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + op * 11) & 0xFF);
  return bytes;
}

std::string MakeTile() {
  auto tile = KVTx_LQVCClientVectorTile::create();
  tile->tileOptions()->setVertexEncoding(LQVCVertexEncoding_EncodingDeltaVarint);
  tile->tileOptions()->setVertexResolution(LQVCVertexResolution_Resolution16ThPixel);
  tile->setMajorEpoch(1234);
  for (int i = 0; i < kLines; ++i) {
    auto line = KVTx_LQVCLineRenderOp::create();
    line->setVertexData(VertexBytes(i, 180));
    for (int b = 1; b <= 4; ++b) line->vertexBreakArray()->addValue(b * 9);
    line->setVertexCount(45);
    line->setMultiZoomStyleId(1000 + i % 97);
    line->setZGrade(i % 7);
    line->setZWithinGrade(static_cast<uint32_t>(i));
    line->setStartCap(LQVCLineRenderOp_CapShape_CapNone);
    tile->lineGroup()->lineOpArray()->addObject(std::move(line));
  }
  for (int i = 0; i < kAreas; ++i) {
    auto area = KVTx_LQVCAreaRenderOp::create();
    KVTx_LQVCPolyPolygon* polygon = area->polygon();
    polygon->setLoopData(VertexBytes(i, 200));
    polygon->loopBreakArray()->addValue(20);
    polygon->loopBreakArray()->addValue(35);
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
    tile->labelGroup()->labelOpArray()->addObject(std::move(label));
  }
  return std::string(tile->data()->view());
}

TEST_CASE("painted tile: platform classes against engine classes of the same schema") {
  const std::string bytes = MakeTile();
  std::printf("painted tile of %zu bytes\n", bytes.size());
  auto platform = KVTx_LQVCClientVectorTile::parseFromData(bytes, nullptr);
  REQUIRE(platform);
  REQUIRE(platform->lineGroup()->lineOpArray_Count() == kLines);
  auto engine = std::make_unique<dive_raved_client::ClientVectorTile>();
  REQUIRE(engine->ParseFromString(bytes));
  REQUIRE(engine->lineGroup().lineOpArray_size() == kLines);
  // Both read the same tile: what each writes back is the input.
  REQUIRE(engine->SerializeAsString() == bytes);
  REQUIRE(platform->data()->view() == bytes);

  kvt::bench::Compare(
      "schemas: parse a 1 MB painted tile (platform classes, parseFromData)",
      "engine classes of the same schema parsing into a fresh heap message",
      kvt::bench::Goal::Within(2),
      [&] { kvt::bench::DoNotOptimize(KVTx_LQVCClientVectorTile::parseFromData(bytes, nullptr)); },
      [&] {
        auto tile = std::make_unique<dive_raved_client::ClientVectorTile>();
        kvt::bench::DoNotOptimize(tile->ParseFromString(bytes));
        kvt::bench::DoNotOptimize(tile);
      });
}

}  // namespace
