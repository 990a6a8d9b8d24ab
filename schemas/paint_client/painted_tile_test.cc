// The painted tile as the tile services read it: autocreated groups, the defaults readers rely
// on, the two vertex encodings, the deferred label group, the labeler's extension, and cached
// records that must survive other builds.

#include "platform_messages/extension_registry.h"
#include "platform_messages/test_bytes_for_test.h"
#include "platform_messages/unknown_fields.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "schemas/testdata/fixture_for_test.h"

#include <doctest/doctest.h>

#include <string>

namespace {

using zrc_test::Bytes;

TEST_CASE("an empty tile parses and its groups autocreate without being set") {
  std::optional<platform::foundation::Error> error;
  // Empty input is a valid message with nothing set, not a parse failure, so the result must be
  // non-null.
  auto tile = KVTx_LQVCClientVectorTile::parseFromData("", &error);
  REQUIRE(tile);
  CHECK_FALSE(tile->hasPointGroup());
  // Reading an unset group returns a usable placeholder instead of null. Callers can chain through
  // it, but must ask hasPointGroup to learn whether the tile really has one.
  KVTx_LQVCPointRenderOpGroup* points = tile->pointGroup();
  REQUIRE(points != nullptr);
  CHECK_FALSE(tile->hasPointGroup());
  // The placeholder must not be written out either: after the read, the tile still serialises to
  // zero bytes.
  CHECK(tile->data()->length() == 0);
  // The first change attaches the placeholder to the tile.
  tile->labelGroup()->labelOpArray()->addObject(KVTx_LQVCLabelRenderOp::create());
  CHECK(tile->hasLabelGroup());
}

TEST_CASE("unset render-operation fields read the defaults the map model relies on") {
  auto line = KVTx_LQVCLineRenderOp::create();
  auto water = KVTx_LQVCWaterShaderData::create();
  auto polygon = KVTx_LQVCPolyPolygon::create();
  auto label = KVTx_LQVCLabelRenderOp::create();
  auto icon = KVTx_LQVCIconStyle::create();
  // Values are widened to 64 bits so that enums, signed numbers and colours fit one table.
  struct Case {
    const char* field;
    int64_t value;
    int64_t expected;
    bool present;
  };
  // Items in a braced list are evaluated from left to right, so each getter runs before its
  // presence test. The row thus also shows that reading a default does not mark the field as set.
  // The colour 0xFF000000 must arrive as 4278190080; a signed 32-bit getter would widen it to
  // -16777216 and fail.
  const Case cases[] = {
      {"startCap", line->startCap(), LQVCLineRenderOp_CapShape_CapRoundedOut, line->hasStartCap()},
      {"endCap", line->endCap(), 1, line->hasEndCap()},
      {"jointShape", line->jointShape(), LQVCJointShape_Bevel, line->hasJointShape()},
      {"blurRadius", water->blurRadius(), 32, water->hasBlurRadius()},
      {"coverageMargin", water->coverageMargin(), 32, water->hasCoverageMargin()},
      {"triangleFanStartIndex", polygon->triangleFanStartIndex(), -1,
       polygon->hasTriangleFanStartIndex()},
      {"clientSideTessellateStartIndex", polygon->clientSideTessellateStartIndex(), -1,
       polygon->hasClientSideTessellateStartIndex()},
      {"secondaryRelativePosition", label->secondaryRelativePosition(),
       LQVCLabelRenderOp_TiePointPosition_CenterLeftToCenterRight,
       label->hasSecondaryRelativePosition()},
      {"highlightColorRgb", icon->highlightColorRgb(), 0xFF000000, icon->hasHighlightColorRgb()},
      {"iconScale", icon->iconScale(), 1, icon->hasIconScale()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.field);
    CHECK(c.value == c.expected);
    // Default and presence are checked together because a field explicitly set to its default
    // reads the same value but counts as present.
    CHECK_FALSE(c.present);
  }
}

TEST_CASE("vertex encoding 1 is known to tile options and unknown to client vector operations") {
  std::optional<platform::foundation::Error> error;
  // tileOptions (2) {vertexEncoding (1) 1}.
  auto tile = KVTx_LQVCClientVectorTile::parseFromData(Bytes({0x12, 0x02, 0x08, 0x01}), &error);
  REQUIRE(tile);
  // Tile options list 1 as a value of their enum, so it is typed and present.
  CHECK(tile->tileOptions()->vertexEncoding() == LQVCVertexEncoding_EncodingSequentialVarint);
  CHECK(tile->tileOptions()->hasVertexEncoding());

  // The same two bytes that sat inside the tile options above, now read as a whole message whose
  // field 1 uses a different enum.
  const std::string opsBytes = Bytes({0x08, 0x01});
  auto ops = KVTx_LQVCClientVectorOps::parseFromData(opsBytes, &error);
  REQUIRE(ops);
  // A number the enum does not list is not stored in the field. The getter falls back to the
  // default, and the field counts as absent.
  CHECK(ops->vertexEncoding() == LQVCWorldBasedVertexEncoding_WorldEncodingUnknown);
  CHECK_FALSE(ops->hasVertexEncoding());
  // Starts at 0 so that the 1 checked below can only have come from the unknown fields.
  uint64_t kept = 0;
  CHECK(KVTx_ZRCUnknownFields::initFromMessage(ops.get())->getFirstVarint(1, &kept));
  CHECK(kept == 1);
  // The rejected number is still written back, so passing the message on does not lose a value
  // that another reader may know.
  CHECK(ops->data()->view() == opsBytes);
}

TEST_CASE("a tile keeps both its label group and the label group bytes") {
  // labelGroup (10) {labelOp {}} and labelGroupBytes (21) holding the same group serialised.
  const std::string group = Bytes({0x0A, 0x00});
  // A tag is the field number times 8 plus 2 for length-prefixed data. Field 10 gives 82, or 0x52.
  // Field 21 gives 170, which is above 127 and so takes two bytes, 0xAA 0x01.
  const std::string bytes = Bytes({0x52, 0x02, 0x0A, 0x00, 0xAA, 0x01, 0x02, 0x0A, 0x00});
  std::optional<platform::foundation::Error> error;
  auto tile = KVTx_LQVCClientVectorTile::parseFromData(bytes, &error);
  REQUIRE(tile);
  CHECK(tile->hasLabelGroup());
  // The count stays at 1, so the serialised copy in the other field was not merged into the typed
  // group.
  CHECK(tile->labelGroup()->labelOpArray_Count() == 1);
  // The deferred field comes back as raw bytes. A reader that wants the operations in it has to
  // parse them itself.
  CHECK(tile->labelGroupBytes() == group);
  CHECK(tile->data()->view() == bytes);
}

TEST_CASE("the labeler's interactivity metadata is typed only through its root's registry") {
  const std::string bytes = zrc_test::Fixture("label_op_interactivity.bin");
  std::optional<platform::foundation::Error> error;
  // The registry has to be passed at parse time, since it decides whether the extension is typed
  // or left unknown.
  auto typed = KVTx_LQVCLabelRenderOp::parseFromData(
      bytes, ZJRLClientVectorOpsMetadataRoot::extensionRegistry(), &error);
  REQUIRE(typed);
  const KVTx_ZRCExtensionDescriptor* extension =
      ZJRLClientVectorOpsMetadataRoot::interactivityMetadata();
  REQUIRE(typed->hasExtension(extension));
  // The cast is unchecked and relies on this descriptor's message class, so the descriptor and the
  // target type must be changed together.
  auto* metadata =
      static_cast<KVTx_ZJRLLabelInteractivityMetadata*>(typed->getExtension(extension).object());
  REQUIRE(metadata != nullptr);
  CHECK(metadata->isSearchResult());
  CHECK(typed->data()->view() == bytes);

  // Parsed without a registry, the same operation does not report the extension, yet its bytes
  // must still come back whole.
  auto plain = KVTx_LQVCLabelRenderOp::parseFromData(bytes, &error);
  REQUIRE(plain);
  CHECK_FALSE(plain->hasExtension(extension));
  CHECK(plain->data()->view() == bytes);
}

TEST_CASE("a cached tile from another build round-trips byte for byte") {
  const std::string bytes = zrc_test::Fixture("cached_tile_unknown_fields.bin");
  std::optional<platform::foundation::Error> error;
  auto cached = KVTCCachedTile::parseFromData(bytes, &error);
  REQUIRE(cached);
  CHECK(cached->tileMetadata()->versionId() == "v7");
  CHECK(cached->tileMetadata()->metadataOneOfCase() == 3);
  CHECK(cached->tileMetadata()->vectorTileMetadata()->perTileEpoch() == -1);
  // The wire tile is stored as opaque bytes and is compared without being parsed.
  CHECK(cached->wireTile() == Bytes({0x0A, 0x00}));
  CHECK(cached->data()->view() == bytes);
  // Lowering the epoch, as epoch invalidation does, keeps the unknown fields.
  cached->tileMetadata()->setMajorEpoch(-1);
  auto again = KVTCCachedTile::parseFromData(cached->data()->view(), &error);
  REQUIRE(again);
  // Messages are compared here, not bytes, because the input fixture no longer matches once the
  // epoch has changed. An unknown field lost on the way would make the two differ.
  CHECK(again->isEqual(*cached));
}

TEST_CASE("label and client vector operations cross between engine and platform classes as bytes") {
  // Platform to engine: a label operation as the point-of-interest builder makes it.
  auto label = KVTx_LQVCLabelRenderOp::create();
  auto element = KVTx_LQVCLabelElement::create();
  element->setText("Café");
  element->setMultiZoomStyleIndex(3);
  label->primary()->elementArray()->addObject(std::move(element));
  // Neither the point position nor its inner position was set before. Writing through the chain is
  // what attaches both to the label.
  label->pointPosition()->position()->setPointData(Bytes({0x01, 0x02, 0x03, 0x04}));
  label->setSecondaryRelativePosition(LQVCLabelRenderOp_TiePointPosition_TopLeftToTopRight);
  label->styleTransformTagArray()->addValue(9);  // a tag without a name travels as a number
  // Copied into a string of its own because the bytes are used again after the engine has parsed
  // them.
  const std::string labelBytes(label->data()->view());
  dive_raved_client::LabelRenderOp engineLabel;
  REQUIRE(engineLabel.ParseFromString(labelBytes));
  CHECK(engineLabel.primary().element(0).text() == "Café");
  // Equal bytes mean that both sides write the same fields in the same order, and that the
  // nameless tag and the accented text crossed unchanged.
  CHECK(engineLabel.SerializeAsString() == labelBytes);

  // Engine to platform: client vector operations with a world-based encoding.
  dive_raved_client::ClientVectorOps engineOps;
  engineOps.set_vertex_encoding(dive_raved_client::WORLD_ENCODING_LAT_LNG_E7);
  dive_raved_client::PointRenderOp* point = engineOps.mutable_point_group()->add_point_op();
  point->mutable_position()->set_point_data(Bytes({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x0F}));
  // A negative id is used so that the crossing also covers a signed value. It is not read back by
  // name; the comparison of bytes at the end covers it.
  point->set_multi_zoom_style_id(-5);
  const std::string opsBytes = engineOps.SerializeAsString();
  std::optional<platform::foundation::Error> error;
  auto ops = KVTx_LQVCClientVectorOps::parseFromData(opsBytes, &error);
  REQUIRE(ops);
  // The two sides have separate enum types, so this shows that their numbers for the encoding
  // agree.
  CHECK(ops->vertexEncoding() == LQVCWorldBasedVertexEncoding_WorldEncodingLatLngE7);
  CHECK(ops->pointGroup()->pointOpArray_Count() == 1);
  CHECK(ops->data()->view() == opsBytes);
}

}  // namespace
