// The decoded features of a tile: what each operation gives, their identifiers, attributes,
// clickability and geometry, and the one atomic property, `style`.

#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTBuilding.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "Vector/tiles/KVTRaster.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "sdk/utils/int32_array.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kvt_tile_features_test {

using TileExtensions = KVTx_LQVCClientVectorTileExtensionsRoot;

// A tile context whose vertices are signed 16-bit little-endian pairs (encoding 2). Heights
// scale by 18 - zoom.
KVTWireContextPtr Context(int32_t zoom = 14) {
  ZRCRef<KVTx_LQVCTileOptions> options = KVTx_LQVCTileOptions::create();
  options->setVertexEncoding(static_cast<LQVCVertexEncoding>(2));
  options->setVertexResolution(static_cast<LQVCVertexResolution>(1));
  // The tile stays at x 3, y 5 and only the zoom varies: 3 for the label zoom limits, 16 for
  // building heights, 14 where the zoom does not matter to the checks.
  return KVTWireContext::initWithTileCoords(KVTTileCoords::initWithZoom(zoom, 3, 5),
                                            std::move(options), nullptr);
}

// Packs each value low byte first, so 10 becomes 0A 00 and -12 becomes F4 FF. Lines, polygons and
// points read two values (4 bytes) per vertex; the mesh test reads three per vertex.
std::string Fixed16(std::initializer_list<int16_t> values) {
  std::string out;
  for (const int16_t v : values) {
    // The mask drops the sign bits that widening to int adds, which leaves one byte of the value
    // for each push.
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return out;
}

ZRCRef<KVTx_ZRCInt32Array> Ints(std::initializer_list<int32_t> values) {
  return KVTx_ZRCInt32Array::initWithValues(values.begin(), values.size());
}

// Four corners in strip order, (0,0) (10,0) (0,10) (10,10): a strip of n vertices holds n - 2
// triangles, so an area made from it has two. A polygon without these vertices counts as unusable
// in the area and volume tests.
ZRCRef<KVTx_LQVCPolyPolygon> Square() {
  auto polygon = KVTx_LQVCPolyPolygon::create();
  polygon->setTriangleStripVertices(Fixed16({0, 0, 10, 0, 0, 10, 10, 10}));
  return polygon;
}

TEST_CASE("a line operation gives a line only with vertex data, split at its breaks") {
  const auto context = Context();
  auto op = KVTx_LQVCLineRenderOp::create();
  // An operation without vertex bytes gives null, not a line with no pieces, so callers have to
  // test the result before use.
  CHECK(KVTLine::unpackedLineWithProto(*op, *context) == nullptr);

  op->setVertexData(Fixed16({0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
  auto whole = KVTLine::unpackedLineWithProto(*op, *context);
  REQUIRE(whole != nullptr);
  REQUIRE(whole->lines().size() == 1);
  CHECK(whole->lines()[0]->numberOfVertices() == 5);

  // Breaks are cumulative; a descending one gives an empty piece, one past the data the rest.
  op->setVertexBreakArray(Ints({2, 1, 9}));
  // Over five vertices, break 2 ends the first piece at 2 vertices. Break 1 lies before that, so
  // its piece is empty and the start stays at 2. Break 9 is cut to the end and gives the 3
  // vertices left, and the piece after the last break is empty. Three breaks thus give four
  // pieces.
  auto split = KVTLine::unpackedLineWithProto(*op, *context);
  REQUIRE(split != nullptr);
  std::vector<size_t> sizes;
  for (const auto& line : split->lines()) sizes.push_back(line->numberOfVertices());
  CHECK(sizes == std::vector<size_t>{2, 0, 3, 0});
  CHECK(split->type() == KVTFeatureTypeLine);
  // The operation sets neither a rank nor interactivity metadata, so the rank is 0 and the
  // identifier is the invalid cell with fingerprint 0.
  CHECK(split->rank() == 0);
  CHECK(split->serverID().cellID == kKVTFeatureIDInvalid.cellID);
  CHECK(split->serverID().fprint == 0);
}

TEST_CASE("imagery metadata makes a line clickable, and a restyle adds the override bit") {
  const auto context = Context();
  auto op = KVTx_LQVCLineRenderOp::create();
  op->setVertexData(Fixed16({0, 0, 5, 5}));
  auto plain = KVTLine::unpackedLineWithProto(*op, *context);
  CHECK(plain->clickability() == 0);
  CHECK(plain->imageryCoverageMetadata() == nullptr);

  // The metadata message is empty: that the extension is present is enough to set the attribute
  // and make the line clickable.
  op->setExtension(TileExtensions::imageryMetadataForLine(),
                   ZRCExtensionValue::ofObject(ZIDImageryCoverageMetadata::create()));
  auto line = KVTLine::unpackedLineWithProto(*op, *context);
  CHECK(line->attributes() == kKVTLineAttributeImageryCoverage);
  CHECK(line->clickability() == 1);
  // Not every feature kind has this method (buildings do not), so ask implements() before calling
  // it.
  REQUIRE(line->implements(KVTModelFeatureMethod::setOverriddenStyleIsClickable));
  line->setOverriddenStyleIsClickable(true);
  // The override adds bit 2 to the line's own bit 1, giving 3. A feature that is not clickable by
  // itself, such as the area or the point below, gets 2 alone.
  CHECK(line->clickability() == 3);
}

// Merges raw wire bytes into the position, which lets a test give anchor numbers just as they
// arrive. The vertices are set after the merge so that each label has geometry; empty bytes parse
// as a message with no fields. Bytes that do not parse fail the running test.
ZRCRef<KVTx_LQVCLabelRenderOp> LineLabelOp(std::string_view positionBytes) {
  auto position = KVTx_LQVCPolylineLabelPosition::create();
  std::optional<platform::foundation::Error> error;
  REQUIRE(position->mergeFromData(positionBytes, nullptr, &error));
  position->setVertexData(Fixed16({0, 0, 8, 8}));
  auto op = KVTx_LQVCLabelRenderOp::create();
  op->setLinePosition(position);
  return op;
}

TEST_CASE("a line label's anchor, flip and tilt bits and zoom range come from its operation") {
  // Wire anchors 0 and 5 are not anchors the labeler knows: they place the label midway.
  struct Case {
    const char* what;
    std::string positionBytes;  // the position message before its vertices are set
    int64_t anchor;
  };
  // 0x20 is the tag of field 4 as a varint and the next byte is the anchor. The anchor 0 row needs
  // its explicit length of 2: taken as a C string it would end at the zero byte and leave a tag
  // without a value.
  const Case cases[] = {
      {"no anchor", "", 1},        {"anchor 0", std::string("\x20\x00", 2), 1},
      {"anchor 2", "\x20\x02", 2}, {"anchor 3", "\x20\x03", 3},
      {"anchor 5", "\x20\x05", 1},
  };
  const auto context = Context(3);
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    auto label = KVTLineLabel::unpackedLabelWithProto(*LineLabelOp(c.positionBytes), *context);
    REQUIRE(label != nullptr);
    CHECK(label->anchor() == c.anchor);
  }

  auto op = LineLabelOp("");
  // The offset is in eighths: -12 / 8 gives the shift of -1.5 checked below.
  op->linePosition()->setOrthogonalOffset(-12);
  // Together the two bits turn on hiding when tilted and turn off flipping. The label at the end
  // of this test has neither bit and shows the opposite of both.
  op->setAttributes(4 | 8);
  // Larger than a signed 16-bit rank can hold. It has to saturate at 32767, since wrapping would
  // give 4464 and change the label's place among the others.
  op->setRank(70000);
  // Tile zoom 3 with a maximum of four levels less: -1, which means no maximum.
  op->setMaxAdditionalZoomEighths(-32);
  auto label = KVTLineLabel::unpackedLabelWithProto(*op, *context);
  CHECK(label->type() == KVTFeatureTypeLineLabel);
  CHECK(label->hidesLabelWhenTilted());
  CHECK_FALSE(label->canFlip());
  CHECK(label->shift() == doctest::Approx(-1.5));
  CHECK(label->rank() == 32767);
  // Having no maximum reads back as 30, not as -1. No minimum is set on the operation, and at tile
  // zoom 3 it comes out as 2.
  CHECK(label->maxZoomLevel() == 30);
  CHECK(label->minZoomLevel() == 2);
  CHECK(label->lines().size() == 1);
  CHECK(label->labelGroups().size() == 1);
  // Compared by address: the label refers to the very operation it was unpacked from, not to a
  // copy with equal fields.
  CHECK(label->renderOpProto() == op.get());

  auto neither = KVTLineLabel::unpackedLabelWithProto(*LineLabelOp(""), *context);
  CHECK_FALSE(neither->hidesLabelWhenTilted());
  CHECK(neither->canFlip());
}

TEST_CASE("a breadcrumb markup line is one polyline of rank 1 with its own draw order") {
  auto polyline = KVTPolyline2D::polylineWithPoint({0, 0}, {10, 10});
  // Without a polyline there is nothing to draw, so the result is null.
  CHECK(KVTMarkupLine::breadcrumbMarkupLineWithPolyline(nullptr, nullptr, 0, 0, 0, 0, "") ==
        nullptr);
  auto line = KVTMarkupLine::breadcrumbMarkupLineWithPolyline(
      polyline, KVTModelFeatureStyle::defaultStyle(), 17, 1.5f, 2.5f, 30.0f, "stamp");
  REQUIRE(line != nullptr);
  CHECK(line->isBreadcrumb());
  CHECK(line->rank() == 1);
  CHECK(line->lines().size() == 1);
  // A breadcrumb line takes a single order number, 17, which becomes the order within the grade;
  // the grade itself is 0.
  CHECK(line->renderOpInfo()->zGrade() == 0);
  CHECK(line->renderOpInfo()->zWithinGrade() == 17);
  CHECK(line->unclippedTotalDistance() == 30.0f);

  std::string key = line->consumedTextureKey();
  key[0] = 'X';
  CHECK(line->consumedTextureKey() == "stamp");
}

TEST_CASE("client lines of one draw order share its render-op info") {
  auto polyline = KVTPolyline2D::polylineWithPoint({0, 0}, {10, 10});
  // Makes a new line on each call, with only the grade and the order within it differing, so equal
  // render-op infos can come only from sharing between lines.
  auto make = [&](int32_t grade, uint32_t z) {
    KVTMarkupLine::Settings settings;
    settings.zGrade = grade;
    settings.zWithinInstance = z;
    return KVTMarkupLine::initWithPolyline(polyline, KVTModelFeatureStyle::defaultStyle(),
                                           settings);
  };
  const auto a = make(3, 17);
  const auto b = make(3, 17);
  // Compares pointers, not values: while one line of an order is alive, another line of that order
  // receives the same object.
  CHECK(a->renderOpInfo() == b->renderOpInfo());
  CHECK(a->renderOpInfo()->zGrade() == 3);
  CHECK(a->renderOpInfo()->zWithinGrade() == 17);
  // A difference in either number alone is enough for a separate info.
  for (const auto& other : {make(3, 18), make(4, 17)}) {
    CHECK(other->renderOpInfo() != a->renderOpInfo());
  }
  // Orders no line holds any more are let go of as lines of many others come and go.
  std::weak_ptr<const KVTRenderOpInfo> gone = make(9, 1)->renderOpInfo();
  // The line made for (9, 1) was a temporary and died at the end of its statement. The weak
  // pointer keeps nothing alive, so it would not have expired if the sharing itself held a strong
  // reference.
  CHECK(gone.expired());
  bool each_its_own = true;
  // Each line is gone before the next is made, so a leftover entry handed out for the wrong order
  // would show up as a wrong zWithinGrade.
  for (uint32_t z = 0; z < 1000; ++z)
    each_its_own &= make(5, z)->renderOpInfo()->zWithinGrade() == z;
  CHECK(each_its_own);
  // Line a is still alive, so its info must have outlasted the thousand short-lived orders and be
  // found again.
  CHECK(make(3, 17)->renderOpInfo() == a->renderOpInfo());
}

TEST_CASE("area operations give triangles, strokes, indoor bits and identifiers") {
  const auto context = Context();
  auto empty = KVTx_LQVCAreaRenderOp::create();
  // A polygon is set but has no vertices, which gives no area, just as a line without vertex data
  // gives no line.
  empty->setPolygon(KVTx_LQVCPolyPolygon::create());
  CHECK(KVTArea::unpackedAreaWithProto(*empty, *context) == nullptr);

  auto full = KVTx_LQVCAreaRenderOp::create();
  // Full coverage needs no polygon. The area covers the tile with two triangles, held as six
  // indices in the indexed list, while the plain triangle list stays empty.
  full->setIsFullCoverage(true);
  auto fullArea = KVTArea::unpackedAreaWithProto(*full, *context);
  REQUIRE(fullArea != nullptr);
  CHECK(fullArea->indexedTriangleList()->indices().size() == 6);
  CHECK(fullArea->triangleList()->triangles().empty());
  CHECK(fullArea->serverID().cellID == kKVTFeatureIDInvalid.cellID);

  // Unstroked: no edges even though the polygon has an outline.
  auto square = KVTx_LQVCAreaRenderOp::create();
  square->setPolygon(Square());
  CHECK_FALSE(KVTArea::unpackedAreaWithProto(*square, *context)->hasStrokes());

  auto interactive = KVTx_LQVCAreaRenderOp::create();
  interactive->setPolygon(Square());
  // The same metadata object is attached again to the indoor area below, where its cell 7 and
  // fingerprint 9 must not be used.
  auto metadata = KVTx_LQVCInteractivityMetadata::create();
  metadata->setCellId(7);
  metadata->setFprint(9);
  interactive->setExtension(TileExtensions::interactivityMetadataForArea(),
                            ZRCExtensionValue::ofObject(metadata));
  auto withID = KVTArea::unpackedAreaWithProto(*interactive, *context);
  CHECK(withID->serverID().cellID == 7);
  CHECK(withID->serverID().fprint == 9);
  // Interactivity metadata supplies the identifier only and sets no attribute bit.
  CHECK(withID->attributes() == 0);

  // Building metadata without an identifier wins over the fingerprint: the invalid identifier.
  auto indoor = KVTx_LQVCAreaRenderOp::create();
  indoor->setPolygon(Square());
  indoor->setExtension(TileExtensions::interactivityMetadataForArea(),
                       ZRCExtensionValue::ofObject(metadata));
  indoor->setExtension(TileExtensions::indoorBuildingMetadata(),
                       ZRCExtensionValue::ofObject(ZJINDIndoorBuildingProto::create()));
  indoor->setExtension(TileExtensions::isIndoorLevelBackground(), ZRCExtensionValue::ofBool(true));
  auto background = KVTArea::unpackedAreaWithProto(*indoor, *context);
  // 12 is 4 + 8: the indoor building metadata and the level background flag contribute one bit
  // between each of them.
  CHECK(background->attributes() == 12);
  CHECK(background->isIndoorLevelBackground());
  CHECK(background->isIndoorBuildingBackground());
  CHECK(background->triangleList()->triangles().size() == 2);
  CHECK(background->serverID().cellID == kKVTFeatureIDInvalid.cellID);
  // Neither indoor bit makes an area clickable, so the override is the only bit after the restyle.
  CHECK(background->clickability() == 0);
  background->setOverriddenStyleIsClickable(true);
  CHECK(background->clickability() == 2);
}

TEST_CASE("a volume gives one building per usable footprint, heights at the tile's scale") {
  auto op = KVTx_LQVCVolumeRenderOp::create();
  op->setMultiZoomStyleId(44);
  // The second footprint has a polygon without vertices and is skipped, so three extruded areas
  // give two buildings and the others are unaffected.
  for (const bool usable : {true, false, true}) {
    auto area = KVTx_LQVCExtrudedArea::create();
    area->setComponent(usable ? Square() : KVTx_LQVCPolyPolygon::create());
    area->setMinZ(3);
    area->setMaxZ(10);
    op->extrudedAreaArray()->addObject(area);
  }
  auto interactivity = KVTx_LQVCInteractivityMetadata::create();
  interactivity->setFprint(99);
  op->setExtension(TileExtensions::interactivityMetadataForVolume(),
                   ZRCExtensionValue::ofObject(interactivity));
  // The shift is 18 - 16 = 2, so heights are multiplied by 4: 3 becomes 12 and 10 becomes 40.
  const auto context = Context(16);  // scale shift 2
  const auto buildings = KVTBuilding::unpackedBuildingsWithProto(*op, *context);
  REQUIRE(buildings.size() == 2);
  // Buildings of one operation share the same info and style objects, and the operation's
  // fingerprint applies to each of them.
  CHECK(buildings[0]->renderOpInfo() == buildings[1]->renderOpInfo());
  CHECK(buildings[0]->style() == buildings[1]->style());
  CHECK(buildings[0]->style()->styleID() == 44);
  CHECK(buildings[1]->fprint() == 99);
  CHECK(buildings[0]->minZ() == 12);
  CHECK(buildings[0]->maxZ() == 40);
  CHECK(buildings[0]->clickability() == 0);
  // A building keeps an original style but cannot be made clickable by a restyle; callers find
  // this out through implements().
  CHECK_FALSE(buildings[0]->implements(KVTModelFeatureMethod::setOverriddenStyleIsClickable));
  CHECK(buildings[0]->implements(KVTModelFeatureMethod::originalStyle));

  // An operation without footprints gives an empty list, so there is no null to test for here.
  CHECK(KVTBuilding::unpackedBuildingsWithProto(*KVTx_LQVCVolumeRenderOp::create(), *context)
            .empty());
}

TEST_CASE("building heights shift with the tile's scale and saturate") {
  struct Case {
    int32_t height, shift, expected;
  };
  // A positive shift multiplies and a negative one divides, rounding down: -3 by -1 is -1.5 and
  // gives -2, and 9 by -1 gives 4. Results too large for 32 bits stop at the limit of their sign.
  // Shifts of 32 or more must work too, although C++ leaves them undefined on a 32-bit value: 5 by
  // 40 saturates, 0 stays 0, and -5 by -40 ends at -1, not 0.
  const Case cases[] = {
      {3, 2, 12},
      {10, 2, 40},
      {-3, -1, -2},
      {9, -1, 4},
      {INT32_MAX, 1, INT32_MAX},
      {INT32_MIN, 3, INT32_MIN},
      {5, 40, INT32_MAX},
      {-5, 40, INT32_MIN},
      {0, 40, 0},
      {-5, -40, -1},
      {5, -40, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.height);
    CAPTURE(c.shift);
    CHECK(KVTShiftedBuildingHeight(c.height, c.shift) == c.expected);
  }
}

TEST_CASE("mesh strips are cut at cumulative breaks, wild breaks clamped into the data") {
  struct Case {
    const char* what;
    std::vector<int32_t> breaks;
    size_t dataSize;
    std::vector<uint64_t> lengths;
  };
  // Breaks 5, 2, 8 over 10 give 0 to 5, then 5 to 8, then 8 to 10: the 2 makes no strip at all,
  // unlike in a line, where a descending break leaves an empty piece. Breaks 4, 50 over 6 give 4,
  // then 2 up to the clamped end, then an empty last strip. Without breaks there is still one
  // strip, even over no data.
  const Case cases[] = {
      {"breaks 3, 7 over 10", {3, 7}, 10, {3, 4, 3}},
      {"no breaks over 5", {}, 5, {5}},
      {"no data", {}, 0, {0}},
      {"past the end", {4, 50}, 6, {4, 2, 0}},
      {"descending skipped", {5, 2, 8}, 10, {5, 3, 2}},
      {"negative skipped", {-1, 3}, 4, {3, 1}},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    std::vector<int32_t> data(c.dataSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int32_t>(i);
    const auto strips = KVTStripsFromStripData(data, c.breaks);
    std::vector<uint64_t> lengths;
    for (const auto& strip : strips) lengths.push_back(strip->count());
    CHECK(lengths == c.lengths);
  }
}

TEST_CASE("a mesh needs vertex data; its triangles, edges and shading come from the mesh") {
  const auto context = Context();
  auto op = KVTx_LQVCVolumeRenderOp::create();
  // Setting a mesh is not enough: one without vertex data gives null.
  op->setMesh(KVTx_LQVCStripifiedMesh::create());
  CHECK(KVTStripifiedMesh::unpackedMeshWithProto(*op, *context) == nullptr);

  auto mesh = KVTx_LQVCStripifiedMesh::create();
  // Mesh vertices have a height as well, so these nine values are three vertices.
  mesh->setVertexData(Fixed16({0, 0, 0, 1, 1, 1, 2, 2, 2}));
  mesh->setVertexNormalData("nn");
  // Eleven indices cut at 3, 7 and 10 give strips of 3, 4, 3 and 1.
  mesh->setTriangleStripDataArray(Ints({0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1}));
  mesh->setTriangleStripBreakArray(Ints({3, 7, 10}));
  // Edges are index pairs, so four entries are two edges.
  mesh->setEdgeIndexArray(Ints({0, 1, 1, 2}));
  op->setMesh(mesh);
  op->setExtension(TileExtensions::hasIndoorContent(), ZRCExtensionValue::ofBool(true));
  auto made = KVTStripifiedMesh::unpackedMeshWithProto(*op, *context);
  REQUIRE(made != nullptr);
  CHECK(made->vertices().size() == 3);
  CHECK(made->strips().size() == 4);
  // Each strip holds its length less two triangles: 1, 2 and 1. The last strip has a single index
  // and must count as 0, not as -1.
  CHECK(made->numberOfTriangles() == 1 + 2 + 1 + 0);
  CHECK(made->numberOfEdges() == 2);
  // Having normal data makes the mesh smooth shaded even though no normals are listed for it here.
  CHECK(made->isSmoothShaded());
  CHECK(made->normals().empty());
  CHECK(made->hasIndoorData());
  CHECK(made->type() == KVTFeatureTypeStripifiedMesh);
}

TEST_CASE("a packed normal decodes in single precision") {
  // Expected values from python3, every step rounded to float32 with struct.
  const auto v = kvtcore::model::stripified_mesh::NormalVector{128, 128}.GetVector();
  // The tolerances leave room for the last digits of single precision only. The y part is compared
  // exactly, since it comes out as a true zero.
  CHECK(v.x == doctest::Approx(-0.012319729663431644).epsilon(1e-6));
  CHECK(v.y == 0.0f);
  CHECK(v.z == doctest::Approx(0.9999241232872009).epsilon(1e-7));
}

TEST_CASE("point and raster features keep the original style when restyled") {
  const auto context = Context();
  auto op = KVTx_LQVCPointRenderOp::create();
  op->setMultiZoomStyleId(5);
  auto position = KVTx_LQVCAbsolutePointPosition::create();
  position->setPointData(Fixed16({4, 4}));
  op->setPosition(position);
  auto point = KVTPointFeature::unpackedPointWithProto(*op, *context);
  REQUIRE(point != nullptr);
  CHECK(point->type() == KVTFeatureTypePointGeometry);
  // Until a restyle, the current and the original style are one and the same object.
  CHECK(point->style() == point->originalStyle());
  CHECK(point->clickability() == 0);
  point->setOverriddenStyleIsClickable(true);
  CHECK(point->clickability() == 2);
  // Held from before the restyle, so that the check after it can tell whether originalStyle()
  // still returns the same object.
  const auto original = point->originalStyle();
  point->setStyle(KVTModelFeatureStyle::defaultStyle());
  CHECK(point->style() == KVTModelFeatureStyle::defaultStyle());
  CHECK(point->originalStyle() == original);
  CHECK(original->styleID() == 5);

  auto rasterOp = KVTx_LQVCRasterRenderOp::create();
  rasterOp->setImageData("png!");
  auto raster = KVTRaster::unpackedRasterWithProto(*rasterOp, *context);
  CHECK(raster->type() == KVTFeatureTypeRaster);
  // The operation names no encoding, and the raster then reports 1.
  CHECK(raster->encoding() == 1);
  CHECK(raster->data() == "png!");
  CHECK(raster->clickability() == 0);
  CHECK(raster->mapsMetadataContainer() == nullptr);
  // A raster offers no setStyle, so the restyling checked on the point does not apply to it.
  CHECK_FALSE(raster->implements(KVTModelFeatureMethod::setStyle));
}

TEST_CASE("style is read whole while another thread replaces it") {
  // The line needs no render-op info or pieces, as only its style is used. It starts with the
  // invalid style, which the reader may still see before the first store and therefore has to
  // accept.
  auto line =
      KVTLine::initWithRenderOpInfo(nullptr, {}, KVTModelFeatureStyle::invalidStyle(), 0, 0, 0);
  const StyleID a{1}, b{2};
  const auto styleA = KVTModelFeatureStyle::styleWithStyleID(&a);
  const auto styleB = KVTModelFeatureStyle::styleWithStyleID(&b);
  // Equal to the stored styles but other objects: recognised by their members.
  const auto equalToA = KVTModelFeatureStyle::styleWithStyleID(&a);
  const auto equalToB = KVTModelFeatureStyle::styleWithStyleID(&b);
  const StyleID c{3};
  const auto neverStored = KVTModelFeatureStyle::styleWithStyleID(&c);
  CHECK(line->styleEquals(*KVTModelFeatureStyle::invalidStyle()));
  CHECK_FALSE(line->styleEquals(*equalToA));
  // Set after the last store, so the reading loop below runs for as long as stores may still
  // happen.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) line->setStyle(i % 2 == 0 ? styleA : styleB);
    done = true;
  });
  // Results are gathered in a flag and checked after the join. Leaving the test by an exception
  // while the writer is still joinable would end the whole program.
  bool sawOnlyWholeStyles = true;
  while (!done) {
    // Read once into a local, so the three comparisons look at one value; separate reads could
    // each fall on a different store.
    const auto style = line->style();
    sawOnlyWholeStyles &=
        style == styleA || style == styleB || style == KVTModelFeatureStyle::invalidStyle();
    // Looked at without the lock while stores go on: a style never stored is never seen.
    sawOnlyWholeStyles &= !line->styleEquals(*neverStored);
  }
  // After the join no store is under way and the last one is visible here, which the checks of the
  // final style depend on.
  writer.join();
  CHECK(sawOnlyWholeStyles);
  // None of the 20000 stores touched the original style.
  CHECK(line->originalStyle() == KVTModelFeatureStyle::invalidStyle());
  // The last store (i = 19999) was B.
  CHECK(line->styleEquals(*equalToB));
  CHECK_FALSE(line->styleEquals(*equalToA));
}

}  // namespace kvt_tile_features_test
