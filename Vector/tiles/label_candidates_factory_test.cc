/*
 * Builds small paint tiles in memory, makes a factory from them and checks the candidates that
 * calling the factory returns. A tile from PaintTile goes through Wire to become bytes, Holder
 * puts both into the record the factory expects, and Candidates makes the factory and calls it
 * once. Label, annotation, style and coordinate content is read from bytes, while the vertex
 * options are read from the paint tile object, so a test can give the two different content to see
 * which source was used. Tests that need a zoom table create a TilesFixture before the parameters;
 * the others pass null parameters.
 */
#include "Vector/tiles/label_candidates_factory.h"

#include "platform/oslog/system_log.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/tile_coordinate.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTilesProviderImpl.h"
#include "tiles/testing/zoom_progression_parameters.h"

#include <doctest/doctest.h>

#include <string>
#include <thread>

namespace kvt_label_candidates_factory_test {

using vuvizar::labeler::LabelCandidates;

// The one-to-one zoom table type with a paint tile type of its own, beside the base type.
const KVTTileType* OneToOneType() {
  const KVTTileType* type = KVTTileType::tileTypeByPaintTileType(10);
  REQUIRE(type != nullptr);
  // The flag matters more than the number 10: with it set, MaxTileZoom returns the tile's own zoom
  // before it looks at the parameters.
  REQUIRE(type->useOneToOneZoomTable());
  return type;
}

// A paint tile at (12, 5, 6) whose wire coordinates carry a tile size, so that candidates read
// from the bytes can be told from candidates made from the requested coordinates; `labelOps`
// label operations, one annotation and two styles.
ZRCRef<KVTx_LQVCClientVectorTile> PaintTile(bool withCoords, int labelOps) {
  auto tile = KVTx_LQVCClientVectorTile::create();
  if (withCoords) {
    auto coords = ZJUTileCoordinateProto::create();
    coords->setZoom(12);
    coords->setX(5);
    coords->setY(6);
    coords->setTileSize(512);
    tile->setCoords(coords);
  }
  // The factory takes these two from the paint tile object, never from the wire bytes, so they
  // survive a broken wire field. The values differ, 3 and 2, so that swapping the two fields would
  // show.
  tile->tileOptions()->setVertexResolution(static_cast<LQVCVertexResolution>(3));
  tile->tileOptions()->setVertexEncoding(static_cast<LQVCVertexEncoding>(2));
  for (int i = 0; i < labelOps; ++i) {
    auto op = KVTx_LQVCLabelRenderOp::create();
    // Ranks count up from 40, and the number of operations tells which source a label group came
    // from.
    op->setRank(40 + i);
    tile->labelGroup()->labelOpArray()->addObject(ZRCMessageRef(op));
  }
  auto annotation = KVTx_LQVCRenderOpAnnotation::create();
  annotation->setFprint(99);
  tile->annotationGroup()->annotationArray()->addObject(ZRCMessageRef(annotation));
  // Two different ids in a known order let a test see that the style entries keep their wire
  // order.
  for (uint64_t id : {7u, 8u}) {
    auto style = KVTx_LQVCMultiZoomStyle::create();
    style->setId_p(id);
    tile->multiZoomStyleTableArray()->addObject(ZRCMessageRef(style));
  }
  return tile;
}

// The holder a tile service hands over: the paint tile, its bytes and, when split, the label
// and annotation group bytes set aside.
ZRCRef<KVTx_ZRCMessage> Holder(ZRCRef<KVTx_LQVCClientVectorTile> paint, std::string wire,
                               std::optional<std::string> labels = std::nullopt,
                               std::optional<std::string> annotations = std::nullopt) {
  auto holder = KVTCVectorTile::create();
  holder->setPaintTile(std::move(paint));
  holder->setWireTile(wire);
  // Set only when given: the factory asks the has-flags, and a group not kept here is taken from
  // the wire tile instead.
  if (labels) holder->setLabelGroupData(*labels);
  if (annotations) holder->setAnnotationGroupData(*annotations);
  return ZRCRef<KVTx_ZRCMessage>::retain(holder.get());
}

std::string Wire(const ZRCRef<KVTx_LQVCClientVectorTile>& paint) {
  // Copies the bytes out of the view, so the result does not depend on the serialized data object
  // or on later changes to the tile.
  return std::string(paint->data()->view());
}

std::shared_ptr<LabelCandidates> Candidates(const KVTTileType* type,
                                            ZRCRef<KVTx_ZRCMessage> holder,
                                            std::shared_ptr<platform::foundation::Object> params) {
  // The requested coordinates equal the ones PaintTile writes, so zoom, x and y alone cannot tell
  // the two sources apart; only the tile size can.
  const auto factory = KVTMakeLabelCandidatesFactory(
      type, KVTTileCoords::initWithZoom(12, 5, 6), std::move(holder), 31, std::move(params));
  // Stops the test here when no factory was made, before the call below would use an empty one.
  REQUIRE(factory);
  auto candidates = factory();
  REQUIRE(candidates != nullptr);
  return candidates;
}


// Client parameters live in a services registry with a connection and a clock.
struct TilesFixture {
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  // Member initialisers run before the constructor body, so this holds the provider that was
  // installed before the fixture replaced it.
  std::shared_ptr<KVTTilesProvider> previous = KVTInstalledTilesProvider();
  TilesFixture() {
    KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(
                                     std::make_shared<KVTTestTimingClock>()));
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
    KVTInstallTilesProvider();
  }
  // The destructor body runs before the members are destroyed, so the earlier provider is back in
  // place while the registry and the network still exist.
  ~TilesFixture() { KVTSetTilesProvider(previous); }
};

TEST_CASE("a tile's candidates carry its label bytes, coordinates, styles, epoch and options") {
  TilesFixture fixture;
  const auto params = KVTMakeBaseZoomProgressionParameters();
  REQUIRE(params != nullptr);
  const auto paint = PaintTile(true, 1);
  const auto candidates = Candidates(KVTTileTypeBase(), Holder(paint, Wire(paint)), params);

  REQUIRE(candidates->has_label_group());
  REQUIRE(candidates->label_group().label_op_size() == 1);
  CHECK(candidates->label_group().label_op(0).rank() == 40);
  REQUIRE(candidates->annotation_group().annotation_size() == 1);
  CHECK(candidates->annotation_group().annotation(0).fprint() == 99);
  CHECK(candidates->epoch_resources_identifier().epoch() == 31);
  CHECK(candidates->tile().tile_size() == 512);  // parsed from the wire coordinates
  CHECK(candidates->tile().zoom() == 12);
  REQUIRE(candidates->inline_style_size() == 2);
  CHECK(candidates->inline_style(0).id() == 7);
  CHECK(candidates->inline_style(1).id() == 8);
  CHECK(candidates->vertex_resolution() == 3);
  CHECK(candidates->vertex_encoding() == 2);
  CHECK(candidates->paint_tile_type() == 1);
  // The zoom table's answer for the base type, not the tile's own zoom of 12.
  CHECK(candidates->max_tile_zoom() == 13);
  CHECK_FALSE(candidates->has_world_based_vertex_encoding());
  CHECK(candidates->IsInitialized());
}

TEST_CASE("the paint tile type goes only with the base type, the zoom follows the zoom table") {
  struct Case {
    const char* name;
    const KVTTileType* type;
    bool withParameters;
    bool hasPaintTileType;
    int32_t maxTileZoom;
  };
  TilesFixture fixture;
  const auto params = KVTMakeBaseZoomProgressionParameters();
  REQUIRE(params != nullptr);
  // Row one asks the zoom table and gets 13. Row two has no parameters, so MaxTileZoom gives -1.
  // Row three has the same parameters as row one, so its -1 comes from the table itself. Row four
  // returns the tile's zoom, 12, without needing parameters.
  const Case cases[] = {
      {"base, zoom table", KVTTileTypeBase(), true, true, 13},
      {"base, no parameters", KVTTileTypeBase(), false, true, -1},
      {"traffic: another paint type", KVTTileTypeTrafficV2(), true, false, -1},
      {"one-to-one table: the tile's zoom", OneToOneType(), false, false, 12},
  };
  const auto paint = PaintTile(true, 1);
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const auto candidates =
        Candidates(c.type, Holder(paint, Wire(paint)), c.withParameters ? params : nullptr);
    CHECK(candidates->has_paint_tile_type() == c.hasPaintTileType);
    // The field is set even when the answer is -1, so it is present in every row.
    CHECK(candidates->has_max_tile_zoom());
    CHECK(candidates->max_tile_zoom() == c.maxTileZoom);
  }
}

TEST_CASE("kept group bytes win over the wire tile's, and absent coordinates come from the request") {
  const auto wirePaint = PaintTile(false, 1);
  const auto keptPaint = PaintTile(false, 3);
  // These are the bytes of the group message itself, without the tag and length it has inside a
  // tile, because they are parsed straight into the candidates' label group.
  const std::string keptLabels(keptPaint->labelGroup()->data()->view());
  // As the tile services keep it: the label group cut out of the paint tile.
  auto paint = PaintTile(false, 1);
  paint->setHasLabelGroup(false);
  const auto candidates = Candidates(KVTTileTypeTrafficV2(),
                                     Holder(paint, Wire(wirePaint), keptLabels), nullptr);
  // Three operations can only be the kept bytes: the wire tile has one, and the scan skips its
  // group because the slot is already filled.
  CHECK(candidates->label_group().label_op_size() == 3);
  REQUIRE(candidates->has_tile());
  CHECK(candidates->tile().zoom() == 12);
  CHECK(candidates->tile().x() == 5);
  CHECK(candidates->tile().y() == 6);
  // Only zoom, x and y are filled in from the request.
  CHECK_FALSE(candidates->tile().has_tile_size());
}

TEST_CASE("a tile without label or annotation groups has no factory") {
  auto empty = KVTx_LQVCClientVectorTile::create();
  const auto coords = KVTTileCoords::initWithZoom(12, 5, 6);
  CHECK_FALSE(KVTMakeLabelCandidatesFactory(KVTTileTypeBase(), coords, Holder(empty, Wire(empty)),
                                            1, nullptr));
  // Kept annotation bytes alone are enough.
  const std::string annotations(PaintTile(false, 0)->annotationGroup()->data()->view());
  // The paint tile has no groups here, so the holder's annotation bytes alone get past the early
  // return.
  CHECK(KVTMakeLabelCandidatesFactory(KVTTileTypeBase(), coords,
                                      Holder(empty, Wire(empty), std::nullopt, annotations), 1,
                                      nullptr));
  // Something other than a decoded vector tile record makes none either.
  CHECK_FALSE(KVTMakeLabelCandidatesFactory(
      KVTTileTypeBase(), coords, ZRCRef<KVTx_ZRCMessage>::retain(empty.get()), 1, nullptr));
}

TEST_CASE("a part that does not parse is reported and the rest is still filled") {
  struct Case {
    const char* name;
    const char* typeName;
  };
  // One row for each kind of part that MakeCandidates parses, with the message type the report
  // must name.
  const Case cases[] = {
      {"labels", "dive_raved_client.LabelRenderOpGroup"},
      {"annotations", "dive_raved_client.RenderOpAnnotationGroup"},
      {"coordinates", "maps_util.TileCoordinateProto"},
      {"style", "dive_raved_client.MultiZoomStyle"},
  };
  // A length-delimited field 1 that claims more bytes than follow.
  const std::string broken("\x0a\x05\x01", 3);
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::string part(c.name);
    // The broken coordinates must be the only ones in that row, so the tile is built without its
    // own.
    auto paint = PaintTile(part != "coordinates", 1);
    std::string wire = Wire(paint);
    // A broken copy of the part: kept bytes for the groups, extra wire fields for the others
    // (the first coordinates and every style entry are read from the wire).
    std::optional<std::string> labels, annotations;
    if (part == "labels") labels = broken;
    if (part == "annotations") annotations = broken;
    // The outer field is well formed: its length, 3, matches the three broken bytes. The scan
    // therefore reads it whole and goes on, and only the later parse of the part fails.
    if (part == "coordinates") wire = std::string("\x0a\x03", 2) + broken + wire;
    // The tag is (3 << 3) | 2 = 26, or 0x1a, the style table field. Added at the end, it becomes a
    // third entry after the two good ones.
    if (part == "style") wire += std::string("\x1a\x03", 2) + broken;

    // Must exist before the factory is called, since parsing, and so reporting, happens in that
    // call.
    platform::oslog::ScopedCapture log;
    const auto candidates =
        Candidates(KVTTileTypeBase(), Holder(paint, wire, labels, annotations), nullptr);
    const auto messages = log.messages();
    REQUIRE_MESSAGE(messages.size() == 1, messages);
    CHECK_MESSAGE(messages[0].find("Failed to parse proto " + std::string(c.typeName) +
                                   " from data.") != std::string::npos,
                  messages);
    CHECK(candidates->epoch_resources_identifier().epoch() == 31);
    CHECK(candidates->vertex_resolution() == 3);
    // Holds for broken coordinates too, because the tile message is created before its bytes are
    // parsed.
    CHECK(candidates->has_tile());
    // The entry is added before it is parsed, so a broken style still counts: 2 + 1 = 3.
    CHECK(candidates->inline_style_size() == (part == "style" ? 3 : 2));
    // In the labels row the broken kept bytes take the place of the good wire group, so its one
    // operation is not expected there.
    if (part != "labels") CHECK(candidates->label_group().label_op_size() == 1);
  }
}

TEST_CASE("the factory runs again and on another thread after the tile is gone") {
  // Declared outside the block so that it outlives the tile, the holder and the coordinates, which
  // are released at the closing brace.
  KVTLabelCandidatesFactory factory;
  {
    const auto paint = PaintTile(true, 2);
    factory = KVTMakeLabelCandidatesFactory(KVTTileTypeBase(), KVTTileCoords::initWithZoom(12, 5, 6),
                                            Holder(paint, Wire(paint)), 4, nullptr);
  }
  REQUIRE(factory);
  const std::string first = factory()->SerializeAsString();
  CHECK(factory()->SerializeAsString() == first);
  std::string fromThread;
  // The copy shares the same read-only inputs as the original. Joining in the same statement makes
  // the result complete before it is compared.
  std::thread([copy = factory, &fromThread] { fromThread = copy()->SerializeAsString(); }).join();
  CHECK(fromThread == first);
  // Both results are alive during the comparison, so equal pointers would mean one shared object.
  CHECK(factory() != factory());  // a new batch on every call
}

}  // namespace kvt_label_candidates_factory_test
