/*
 * Exercises wire contexts through their public methods with doctest: which encoding each kind
 * reports, how render operations become KVTRenderOpInfo values, and how those values compare.
 * TileContext and MapsAPI build the fixtures, and each case creates its own messages, so cases
 * share no fixture state. The last case builds KVTRenderOpInfo directly, because the conversion
 * passes null for categorical search metadata and annotations.
 */
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "schemas/paint_protocol/maps_api_metadata.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <doctest/doctest.h>

namespace kvt_wire_context_test {

using Root = KVTx_LQVCClientVectorTileExtensionsRoot;

KVTWireContextPtr TileContext() {
  ZRCRef<KVTx_LQVCTileOptions> options = KVTx_LQVCTileOptions::create();
  options->setVertexEncoding(LQVCVertexEncoding_EncodingDeltaVarint);
  return KVTWireContext::initWithTileCoords(KVTTileCoords::initWithZoom(3, 4, 3),
                                            std::move(options), nullptr);
}

// Adds the pairs in the order given and keeps repeats, which the later-key-wins case depends on;
// an empty list gives a message with no properties.
ZRCRef<ZJAMapsApiMetadataProto>
MapsAPI(std::initializer_list<std::pair<const char*, const char*>> entries) {
  auto message = ZJAMapsApiMetadataProto::create();
  for (const auto& [key, value] : entries) {
    auto pair = ZJAMapsApiMetadataProto_KeyValue::create();
    pair->setKey(key);
    pair->setValue(value);
    message->propertiesArray()->addObject(pair);
  }
  return message;
}

TEST_CASE("a wire context is a tile's or a world-based one") {
  const KVTWireContextPtr tile = TileContext();
  CHECK_FALSE(tile->hasWorldBasedCoordinates());
  CHECK_FALSE(tile->clientInjected());
  CHECK(tile->worldBasedVertexEncoding() == 0);
  // The cast passes the tile's enum value through by number, so the delta-varint option must
  // arrive as 3 on the overlay side.
  CHECK(tile->overlayWireContext().vertex_encoding ==
        static_cast<dive_raved_client::VertexEncoding>(3));
  CHECK_FALSE(tile->overlayWireContext().world_based_vertex_encoding.has_value());

  const KVTWireContextPtr world = KVTWireContext::initWithWorldBasedVertexEncoding(6, nullptr);
  CHECK(world->hasWorldBasedCoordinates());
  CHECK(world->clientInjected());
  CHECK(world->tileCoords() == nullptr);
  CHECK(world->tileOptions() == nullptr);
  CHECK(world->worldBasedVertexEncoding() == 6);
  CHECK(world->overlayWireContext().world_based_vertex_encoding ==
        static_cast<dive_raved_client::WorldBasedVertexEncoding>(6));
  CHECK_FALSE(world->overlayWireContext().vertex_encoding.has_value());
}

TEST_CASE("render-op info takes draw order and extra zoom from each operation class") {
  auto area = KVTx_LQVCAreaRenderOp::create();
  area->setZGrade(-3);
  // Above the signed 32-bit maximum, so it exercises UInt32Field, while the grade of -3 needs
  // Int32Field.
  area->setZWithinGrade(0xFFFFFFF0u);
  area->setMinAdditionalZoomEighths(12);
  // -4 eighths is -0.5, below the minimum extra of 12 / 8 = 1.5: the values are passed on as they
  // are, with no clamping or ordering.
  area->setMaxAdditionalZoomEighths(-4);
  auto line = KVTx_LQVCLineRenderOp::create();
  line->setZGrade(4);
  line->setMinAdditionalZoomEighths(8);
  auto point = KVTx_LQVCPointRenderOp::create();
  point->setZWithinGrade(6);
  // 20 / 8 gives 2.5. A point keeps its zoom fields at 2 and 3 and its grades at 6 and 7, so
  // reading it with the area row would fail here.
  point->setMaxAdditionalZoomEighths(20);
  auto label = KVTx_LQVCLabelRenderOp::create();
  label->setZGrade(9);
  label->setMinAdditionalZoomEighths(-8);
  auto volume = KVTx_LQVCVolumeRenderOp::create();
  volume->setZWithinGrade(5);
  volume->setMaxAdditionalZoomEighths(4);
  // The raster row has 0 for both zoom fields, so its extras must stay 0 without a lookup.
  auto raster = KVTx_LQVCRasterRenderOp::create();
  raster->setZGrade(2);
  // Holds a plain pointer; the references above own the messages and must outlive the table.
  struct Case {
    const char* what;
    const KVTx_ZRCMessage* op;
    int32_t z_grade;
    uint32_t z_within_grade;
    float min_extra, max_extra;
  };
  const Case cases[] = {
      {"area", area.get(), -3, 0xFFFFFFF0u, 1.5f, -0.5f},
      {"line", line.get(), 4, 0, 1.0f, 0.0f},
      {"point", point.get(), 0, 6, 0.0f, 2.5f},
      {"label", label.get(), 9, 0, -1.0f, 0.0f},
      {"volume", volume.get(), 0, 5, 0.0f, 0.5f},
      {"raster", raster.get(), 2, 0, 0.0f, 0.0f},
  };
  const KVTWireContextPtr context = TileContext();
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto info = context->renderOpInfoFromProtoRenderOp(*c.op);
    CHECK(info->zGrade() == c.z_grade);
    CHECK(info->zWithinGrade() == c.z_within_grade);
    // Exact comparison works because each expected value is a small multiple of 1/8, which a float
    // holds exactly.
    CHECK(info->minZoomExtra() == c.min_extra);
    CHECK(info->maxZoomExtra() == c.max_extra);
    // No mappings were passed and no maps-API extension was set, so both kinds of metadata are
    // absent.
    CHECK(info->featureMetadata() == nullptr);
    CHECK_FALSE(info->mapsAPIMetadata().has_value());
  }
}

TEST_CASE("feature metadata holds exactly the mapped extensions the operation has") {
  const KVTWireContextPtr context = TileContext();
  auto label = KVTx_LQVCLabelRenderOp::create();
  // No extension is set yet, so even with mappings the result is null rather than an empty
  // message.
  CHECK(context
            ->renderOpInfoFromProtoRenderOp(*label,
                                            &KVTWireContext::pointOfInterestExtensionMappings())
            ->featureMetadata() == nullptr);

  auto ad = KVTLAdMetadata::create();
  label->setExtension(Root::adMetadata(), ZRCExtensionValue::ofObject(ad));
  // Labels have no maps-API extension: their info never holds maps-API metadata.
  const auto info = context->renderOpInfoFromProtoRenderOp(
      *label, &KVTWireContext::pointOfInterestExtensionMappings());
  // A plain pointer obtained from info, which stays in a named variable until the checks are done.
  LQVRoutevoFeatureMetadata* metadata = info->featureMetadata();
  REQUIRE(metadata != nullptr);
  CHECK(metadata->hasAdMetadata());
  // Same address, not just equal content: the info refers to the operation's own submessage.
  CHECK(metadata->adMetadata() == ad.get());
  CHECK_FALSE(metadata->hasIndoorBuildingMetadata());
  CHECK_FALSE(metadata->hasIndoorRelationMetadata());
  CHECK_FALSE(metadata->hasIncidentMetadata());
  CHECK_FALSE(metadata->hasVisualElementMetadata());
  CHECK_FALSE(metadata->hasEntityMetadata());
  CHECK_FALSE(info->mapsAPIMetadata().has_value());
  // Without mappings nothing is gathered; area mappings do not apply to a label op.
  CHECK(context->renderOpInfoFromProtoRenderOp(*label)->featureMetadata() == nullptr);
  CHECK(context->renderOpInfoFromProtoRenderOp(*label, &KVTWireContext::areaExtensionMappings())
            ->featureMetadata() == nullptr);

  auto area = KVTx_LQVCAreaRenderOp::create();
  area->setExtension(Root::indoorBuildingMetadata(),
                     ZRCExtensionValue::ofObject(ZJINDIndoorBuildingProto::create()));
  const auto area_info =
      context->renderOpInfoFromProtoRenderOp(*area, &KVTWireContext::areaExtensionMappings());
  REQUIRE(area_info->featureMetadata() != nullptr);
  CHECK(area_info->featureMetadata()->hasIndoorBuildingMetadata());
  CHECK_FALSE(area_info->featureMetadata()->hasIndoorRelationMetadata());
}

TEST_CASE("maps-API metadata becomes a dictionary, later keys winning; none when empty") {
  const KVTWireContextPtr context = TileContext();
  auto area = KVTx_LQVCAreaRenderOp::create();
  // The repeat of k is not adjacent, so the check covers replacement after another key has been
  // added.
  area->setExtension(
      Root::mapsApiMetadataForArea(),
      ZRCExtensionValue::ofObject(MapsAPI({{"k", "1"}, {"other", "x"}, {"k", "2"}})));
  const auto info = context->renderOpInfoFromProtoRenderOp(*area);
  REQUIRE(info->mapsAPIMetadata().has_value());
  CHECK(*info->mapsAPIMetadata() == KVTMapsAPIMetadata{{"k", "2"}, {"other", "x"}});

  auto line = KVTx_LQVCLineRenderOp::create();
  // The extension is present but has no pairs, which must look the same as no extension.
  line->setExtension(Root::mapsApiMetadataForLine(), ZRCExtensionValue::ofObject(MapsAPI({})));
  CHECK_FALSE(context->renderOpInfoFromProtoRenderOp(*line)->mapsAPIMetadata().has_value());

  auto point = KVTx_LQVCPointRenderOp::create();
  point->setExtension(Root::mapsApiMetadataForPoint(),
                      ZRCExtensionValue::ofObject(MapsAPI({{"id", "7"}})));
  CHECK(context->renderOpInfoFromProtoRenderOp(*point)->mapsAPIMetadata() ==
        KVTMapsAPIMetadata{{"id", "7"}});
}

TEST_CASE("render-op infos: equality and hash ignore categorical search metadata") {
  auto search = KVTx_LQVCategoricalSearchMetadata::create();
  search->setPhotoPinType(LQVCategoricalSearchMetadata_PhotoPinType_LocalRecentPhotoPin);
  const auto plain = KVTRenderOpInfo::initWithFeatureMetadata(
      nullptr, nullptr, KVTMapsAPIMetadata{{"a", "b"}}, 3, 4, 1.5f, 0, nullptr);
  const auto photo = KVTRenderOpInfo::initWithFeatureMetadata(
      nullptr, search, KVTMapsAPIMetadata{{"a", "b"}}, 3, 4, 1.5f, 0, nullptr);
  // The two differ only in the second argument, the categorical search metadata. Equal infos must
  // also hash alike, or hashed containers could keep both.
  CHECK(plain->isEqual(photo.get()));
  CHECK(plain->hash() == photo->hash());
  // Equal infos can still answer this differently, so one cannot stand in for the other where the
  // pin matters.
  CHECK(photo->isPhotoPinResult());
  CHECK_FALSE(plain->isPhotoPinResult());
  // Search metadata with no pin type set does not make a photo pin.
  CHECK_FALSE(KVTRenderOpInfo::initWithFeatureMetadata(nullptr,
                                                       KVTx_LQVCategoricalSearchMetadata::create(),
                                                       std::nullopt, 0, 0, 0, 0, nullptr)
                  ->isPhotoPinResult());

  // Each variant changes one argument of plain: grade 2 for 3, no dictionary, or added
  // annotations, so a failing check points at one compared field.
  const auto other_grade = KVTRenderOpInfo::initWithFeatureMetadata(
      nullptr, nullptr, KVTMapsAPIMetadata{{"a", "b"}}, 2, 4, 1.5f, 0, nullptr);
  const auto no_dictionary = KVTRenderOpInfo::initWithFeatureMetadata(
      nullptr, nullptr, std::nullopt, 3, 4, 1.5f, 0, nullptr);
  const auto with_annotations = KVTRenderOpInfo::initWithFeatureMetadata(
      nullptr, nullptr, KVTMapsAPIMetadata{{"a", "b"}}, 3, 4, 1.5f, 0,
      KVTx_LQVCAnnotationContentExtensions::create());
  CHECK_FALSE(plain->isEqual(other_grade.get()));
  CHECK_FALSE(plain->isEqual(no_dictionary.get()));
  CHECK_FALSE(plain->isEqual(with_annotations.get()));
  // Null and an object of another class compare unequal instead of failing.
  CHECK_FALSE(plain->isEqual(nullptr));
  CHECK_FALSE(plain->isEqual(TileContext().get()));

  // The text is compared in full, so field order, spacing and the six decimals are all pinned;
  // absent feature metadata prints as (null).
  CHECK(no_dictionary->description() ==
        "Metadata (null) mapsAPIMetadata Empty MapsApiMetada maxZoomExtra 0.000000 minZoomExtra "
        "1.500000 zGrade 3 zWithinGrade 4");
}

}  // namespace kvt_wire_context_test
