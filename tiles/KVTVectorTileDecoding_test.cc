// Vector model tiles from decoded records: what reaches the tile (features in drawing order,
// style table, providers, directives, metadata, lazy labels), which records give no tile, and
// the choice of path for records and legacy bytes. Tile building stands in through a provider
// that records what it is asked.

#include "tiles/KVTVectorTileDecoding.h"

#include "platform/oslog/system_log.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/tile_coordinate.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "model/style/KVTRenderOpAnnotationModel.h"
#include "model/style/KVTStyleTable.h"
#include "sdk/utils/int32_array.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTWireContext.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_vector_tile_decoding_test {

// A feature made by the stand-in: which unpacker made it.
class Feature final : public platform::foundation::Object {
 public:
  // The name is the whole feature; tests read it back to see which unpacker ran, and in what
  // order.
  explicit Feature(std::string kind) : kind(std::move(kind)) {}
  const std::string kind;
};

// Keeps the contents exactly as the decoder handed them over, so a test can check every field,
// including those the base interface does not show.
class StandInTile final : public KVTVectorTile {
 public:
  explicit StandInTile(Contents c) : contents(std::move(c)) {}
  bool usesGlobalStyles() const override { return false; }
  int32_t majorEpoch() const override { return contents.majorEpoch; }
  const std::shared_ptr<KVTStyleTableInternals>& embeddedStyleTable() const override {
    return contents.styleTable;
  }
  const std::vector<KVTFeature>& features() const override { return contents.features; }
  const KVTTileType* tileType() const override { return contents.tileType; }
  const KVTLabelCandidatesFactory& labelCandidatesFactory() const override {
    return contents.labelCandidatesFactory;
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& f : contents.features) out.push_back(static_cast<Feature&>(*f).kind);
    return out;
  }
  const Contents contents;
};

// Answers each unpacking call with a named feature and records the arguments it was given. Tests
// judge the decoder by both: by the names in the finished tile and by the records left here.
class StandInProvider final : public KVTVectorTileProvider {
 public:
  std::shared_ptr<KVTVectorTile> makeVectorTile(KVTVectorTile::Contents contents) override {
    return std::make_shared<StandInTile>(std::move(contents));
  }
  std::shared_ptr<KVTVectorTile> unpackedTile(std::shared_ptr<const KVTTileCoords> coords,
                                              const KVTx_RNVMapTileProto*, std::string_view data,
                                              uint32_t options, size_t offset, const KVTTileType*,
                                              int64_t validationTime,
                                              std::optional<std::string> versionID,
                                              std::shared_ptr<platform::foundation::Object>) override {
    // The values follow the field order of `Legacy` below; the two have to change together.
    legacy = {std::string(data), options, offset, validationTime, versionID.has_value()};
    KVTVectorTile::Contents contents;
    // Only the coordinates are filled, as the legacy test looks at the recorded arguments and not
    // at the tile.
    contents.coords = std::move(coords);
    return makeVectorTile(std::move(contents));
  }
  KVTLabelCandidatesFactory
  createLabelCandidatesFactoryWithTileType(const KVTTileType*, std::shared_ptr<const KVTTileCoords>,
                                           ZRCRef<KVTx_ZRCMessage> proto, int32_t,
                                           std::shared_ptr<platform::foundation::Object>) override {
    // The cast relies on the decoder passing the vector message itself. The bytes are copied, so
    // the check does not depend on how long the message lives.
    labelBytes = std::string(static_cast<KVTCVectorTile&>(*proto).labelGroupData());
    // The tests ask only whether a factory is present, so an empty result is enough.
    return [] { return std::make_shared<vuvizar::labeler::LabelCandidates>(); };
  }
  KVTFeature unpackedRaster(const KVTx_ZRCMessage&, const KVTWireContext& c) override {
    return Make("raster", c);
  }
  KVTFeature unpackedArea(const KVTx_ZRCMessage&, const KVTWireContext& c) override {
    return Make("area", c);
  }
  KVTFeature unpackedMesh(const KVTx_ZRCMessage&, const KVTWireContext& c) override {
    return Make("mesh", c);
  }
  std::vector<KVTFeature> unpackedBuildings(const KVTx_ZRCMessage&,
                                            const KVTWireContext& c) override {
    // The null in the middle must vanish without taking the building after it along: three entries
    // in, two features out.
    return {Make("building", c), nullptr, Make("building", c)};
  }
  KVTFeature unpackedLine(const KVTx_ZRCMessage&, const KVTWireContext&) override {
    return nullptr;  // an operation that gives no feature is skipped
  }
  KVTFeature unpackedPoint(const KVTx_ZRCMessage&, const KVTWireContext& c) override {
    return Make("point", c);
  }
  KVTFeature unpackedPointOfInterest(const KVTx_ZRCMessage&, const KVTWireContext& c,
                                     bool clientInjected) override {
    // The flag picks the name, so a decoder that passed true would show up as "injected" in the
    // list of kinds.
    return Make(clientInjected ? "injected" : "poi", c);
  }
  KVTFeature unpackedLineLabel(const KVTx_ZRCMessage&, const KVTWireContext& c) override {
    return Make("lineLabel", c);
  }

  // The context lives only while the tile is decoded: what it carried is kept.
  KVTFeature Make(const char* kind, const KVTWireContext& context) {
    // One entry is added per feature made. The shared pointers keep coordinates and style table
    // alive, so their addresses can still be compared after decoding.
    contexts.push_back({context.tileCoords(), context.styleTable()});
    return std::make_shared<Feature>(kind);
  }
  // The defaults differ on purpose from what the legacy path should pass: offset 99 against 0,
  // time -1 against 0, and a version id said to be present. A call that never arrives therefore
  // fails the checks instead of passing by accident.
  struct Legacy {
    std::string data;
    uint32_t options = 0;
    size_t offset = 99;
    int64_t validationTime = -1;
    bool hasVersionID = true;
  } legacy;
  std::string labelBytes;
  struct Context {
    std::shared_ptr<const KVTTileCoords> coords;
    std::shared_ptr<KVTStyleTableInternals> styleTable;
  };
  std::vector<Context> contexts;
};

struct ScopedProvider {
  std::shared_ptr<StandInProvider> provider = std::make_shared<StandInProvider>();
  std::shared_ptr<KVTVectorTileProvider> previous = KVTSetVectorTileProvider(provider);
  ~ScopedProvider() { KVTSetVectorTileProvider(previous); }
};

template <typename T>
void AddOps(ZRCObjectArray* array, int count, void (*prepare)(T&) = nullptr) {
  for (int i = 0; i < count; ++i) {
    auto op = T::create();
    // The operation is prepared before it is added; without `prepare` it stays as created.
    if (prepare != nullptr) prepare(*op);
    array->addObject(ZRCMessageRef(op));
  }
}

// A tile at (12, 5, 6) with one operation or more of every kind, in the order they are not drawn.
ZRCRef<KVTx_LQVCClientVectorTile> PaintTile() {
  auto tile = KVTx_LQVCClientVectorTile::create();
  auto coords = ZJUTileCoordinateProto::create();
  coords->setZoom(12);
  coords->setX(5);
  coords->setY(6);
  tile->setCoords(coords);
  // Any value but 0 passes the decoder's resolution check.
  tile->tileOptions()->setVertexResolution(static_cast<LQVCVertexResolution>(1));
  // Three labels are added and two features expected: the point label, then the line label. The
  // one without a position gives none.
  AddOps<KVTx_LQVCLabelRenderOp>(tile->labelGroup()->labelOpArray(), 1, [](auto& op) {
    op.setPointPosition(KVTx_LQVCAbsoluteLabelPosition::create());
  });
  AddOps<KVTx_LQVCLabelRenderOp>(tile->labelGroup()->labelOpArray(), 1, [](auto& op) {
    op.setLinePosition(KVTx_LQVCPolylineLabelPosition::create());
  });
  AddOps<KVTx_LQVCLabelRenderOp>(tile->labelGroup()->labelOpArray(), 1);  // no position
  AddOps<KVTx_LQVCPointRenderOp>(tile->pointGroup()->pointOpArray(), 1);
  AddOps<KVTx_LQVCLineRenderOp>(tile->lineGroup()->lineOpArray(), 2);
  AddOps<KVTx_LQVCVolumeRenderOp>(tile->volumeGroup()->volumeOpArray(), 1, [](auto& op) {
    op.setMesh(KVTx_LQVCStripifiedMesh::create());
  });
  // Without a mesh, this second volume goes to the buildings unpacker and yields two features.
  AddOps<KVTx_LQVCVolumeRenderOp>(tile->volumeGroup()->volumeOpArray(), 1);
  AddOps<KVTx_LQVCAreaRenderOp>(tile->areaGroup()->areaOpArray(), 2);
  AddOps<KVTx_LQVCRasterRenderOp>(tile->rasterGroup()->rasterOpArray(), 1);
  // Three styles, so the table's count can be told from that of any pair of operations here.
  AddOps<KVTx_LQVCMultiZoomStyle>(tile->multiZoomStyleTableArray(), 3);
  for (const char* name : {"Provider A", "Provider B"}) {
    auto provider = KVTx_LQVCProvider::create();
    provider->setDescription_p(name);
    tile->providerTable()->providerArray()->addObject(ZRCMessageRef(provider));
  }
  AddOps<KVTx_LQVCRenderOpAnnotation>(tile->annotationGroup()->annotationArray(), 2);
  // One bit more than the decoder lets through, to show that the mask is applied.
  tile->setAttributes(0x7);
  return tile;
}

// A decoded vector (or diff) record of `paint` with edition 9 and, when given, a major epoch.
ZRCRef<KVTCTile> Decoded(ZRCRef<KVTx_LQVCClientVectorTile> paint, std::optional<int32_t> epoch,
                         bool diff = false) {
  auto kind = KVTCVectorTileMetadata::create();
  kind->setTileEdition(9);
  // Callers pass another epoch for the record, or none, so 77 in a tile shows that the value came
  // from this inner metadata.
  kind->setMajorEpoch(77);
  auto metadata = KVTCTileMetadata::create();
  // Metadata and payload, further down, switch on the same flag, so their cases always match.
  // Otherwise the decoder would find no metadata for the payload and report edition 0.
  if (diff) {
    metadata->setPsmDiffTileMetadata(kind);
  } else {
    metadata->setVectorTileMetadata(kind);
  }
  // With no epoch given the field stays unset, which is different from 0: only an unset field lets
  // the inner epoch through.
  if (epoch) metadata->setMajorEpoch(*epoch);
  metadata->setValidationTime(5000);
  metadata->setVersionId("v3");
  metadata->setLegalCountry("FR");
  auto ids = KVTx_ZRCInt32Array::arrayWithCapacity(2);
  ids->addValue(11);
  ids->addValue(12);
  metadata->setExperimentIdArray(ids);
  auto vector = KVTCVectorTile::create();
  vector->setPaintTile(std::move(paint));
  vector->setLabelGroupData("labels!");
  auto tile = KVTCTile::create();
  tile->setTileMetadata(metadata);
  if (diff) {
    tile->setPsmDiffTile(vector);
  } else {
    tile->setVectorTile(vector);
  }
  return tile;
}

TEST_CASE("a decoded record becomes a vector tile with its features in drawing order") {
  ScopedProvider s;
  const auto coords = KVTTileCoords::initWithZoom(12, 5, 6);
  // Vector and diff records must give the same tile, so both rounds share every check.
  for (const bool diff : {false, true}) {
    const auto made = KVTVectorTileFromTileProto(*Decoded(PaintTile(), 31, diff), coords,
                                                 KVTTileTypeBase(),
                                                 KVTTileDecodeOptionsForWireData(), nullptr);
    REQUIRE(made != nullptr);
    const auto& tile = static_cast<const StandInTile&>(*made);
    // Nine features out of twelve operations: one raster, two areas, a mesh, two buildings from
    // the other volume, a point and two labels. The two lines and the label without a position are
    // gone. The message was filled in nearly the reverse order, so this order can only come from
    // the decoder.
    CHECK(tile.kinds() == std::vector<std::string>{"raster", "area", "area", "mesh", "building",
                                                   "building", "point", "poi", "lineLabel"});
    const auto& c = tile.contents;
    CHECK(c.coords == coords);
    CHECK(c.dataVersion == 9);
    // The record says 31 and the inner metadata 77; the record wins.
    CHECK(c.majorEpoch == 31);
    CHECK(c.validationTime == 5000);
    CHECK(c.versionID == std::optional<std::string>("v3"));
    CHECK(c.legalCountry == std::optional<std::string>("FR"));
    REQUIRE(c.paintExperiments != nullptr);
    CHECK(c.paintExperiments->count() == 2);
    // 0x7 went in.
    CHECK(c.attributes == 0x3);
    CHECK(c.featureProviders == std::vector<std::string>{"Provider A", "Provider B"});
    REQUIRE(c.annotations != nullptr);
    CHECK(c.annotations->count() == 2);
    for (size_t i = 0; i < c.annotations->count(); ++i) {
      const auto* annotation =
          dynamic_cast<const KVTx_LQVCRenderOpAnnotation*>(c.annotations->objectAtIndex(i));
      REQUIRE(annotation != nullptr);
      // The annotations were created without a zoom; 12 is the zoom of the request.
      CHECK(KVTRenderOpAnnotationModel::tileZoomLevel(*annotation) == 12);
    }
    CHECK(c.tileType == KVTTileTypeBase());
    // The decoder does not write these three fields, so they keep their defaults.
    CHECK(c.copyrightYear == 0);
    CHECK(c.tilewrightID.empty());
    CHECK(c.mapDataCopyrights.empty());
    REQUIRE(c.styleTable != nullptr);
    CHECK(c.styleTable->styleCount() == 3);
    // Every feature was unpacked with the one context of this tile.
    REQUIRE_FALSE(s.provider->contexts.empty());
    for (const auto& context : s.provider->contexts) {
      CHECK(context.coords == coords);
      // Compared by address: the tile has to carry the same table its features were unpacked with,
      // not an equal one.
      CHECK(context.styleTable == c.styleTable);
    }
    REQUIRE(c.labelCandidatesFactory);
    CHECK(s.provider->labelBytes == "labels!");
    // The next round builds its own style table, so contexts left over from this one would fail
    // the check above.
    s.provider->contexts.clear();
  }
}

TEST_CASE("the record's major epoch wins over the vector metadata's, and labels wait for 0x10") {
  ScopedProvider s;
  const auto coords = KVTTileCoords::initWithZoom(12, 5, 6);
  auto paint = PaintTile();
  paint->setHasCoords(false);  // a tile without coordinates fits any request
  // The request, zoom 3 at (1, 1), is far from the 12, 5, 6 the message still held before its
  // coordinates were marked absent.
  const auto made = KVTVectorTileFromTileProto(*Decoded(paint, std::nullopt),
                                               KVTTileCoords::initWithZoom(3, 1, 1),
                                               KVTTileTypeBase(), 0, nullptr);
  REQUIRE(made != nullptr);
  // The record was made without an epoch, so the inner one is used.
  CHECK(made->majorEpoch() == 77);
  // Decode options of 0 do not ask for split labels, so no factory is made even though the record
  // has label bytes.
  CHECK_FALSE(made->labelCandidatesFactory());
}

TEST_CASE("records that are not this tile's vector tile give none") {
  ScopedProvider s;
  const auto coords = KVTTileCoords::initWithZoom(12, 5, 6);
  const uint32_t options = KVTTileDecodeOptionsForWireData();
  // The capture must be open before the first decode, as it is the evidence both for silence and
  // for the single report.
  platform::oslog::ScopedCapture log;

  // Only y differs here, and only the zoom in the next check; each alone is enough to refuse the
  // tile.
  CHECK(KVTVectorTileFromTileProto(*Decoded(PaintTile(), 1), KVTTileCoords::initWithZoom(12, 5, 7),
                                   KVTTileTypeBase(), options, nullptr) == nullptr);
  CHECK(KVTVectorTileFromTileProto(*Decoded(PaintTile(), 1), KVTTileCoords::initWithZoom(11, 5, 6),
                                   KVTTileTypeBase(), options, nullptr) == nullptr);
  // This has to stand before the resolution case, which adds a message of its own. An empty log
  // here shows that a mismatch of coordinates is not reported.
  CHECK_MESSAGE(log.messages().empty(), log.messages());

  // The coordinates of this tile fit, so the resolution is the only reason left for refusing it.
  auto unknown = PaintTile();
  unknown->tileOptions()->setVertexResolution(static_cast<LQVCVertexResolution>(0));
  CHECK(KVTVectorTileFromTileProto(*Decoded(unknown, 1), coords, KVTTileTypeBase(), options,
                                   nullptr) == nullptr);
  const auto messages = log.messages();
  // Exactly one message: the refusal is reported once, and the two mismatches before it added
  // nothing.
  REQUIRE_MESSAGE(messages.size() == 1, messages);
  CHECK_MESSAGE(messages[0].find("Unknown vertex resolution") != std::string::npos, messages);

  auto image = KVTCTile::create();
  // Empty metadata gets the record past the first check, so it is the image payload that makes the
  // vector path give up.
  image->setTileMetadata(KVTCTileMetadata::create());
  image->imageTile()->setImageTile("png");
  CHECK(KVTVectorTileFromTileProto(*image, coords, KVTTileTypeBase(), options, nullptr) ==
        nullptr);

  // Kept for last, because everything after it runs without a provider. The scope object still
  // restores the one from before the test.
  KVTSetVectorTileProvider(nullptr);  // no tile building: no vector tiles
  // The same record and request succeed in the first test, so null can only come from the missing
  // provider.
  CHECK(KVTVectorTileFromTileProto(*Decoded(PaintTile(), 1), coords, KVTTileTypeBase(), options,
                                   nullptr) == nullptr);
}

TEST_CASE("model tiles take the image or the vector path by record kind and by tile type") {
  ScopedProvider s;
  const auto coords = KVTTileCoords::initWithZoom(12, 5, 6);

  auto metadata = KVTCTileMetadata::create();
  // The image metadata's case selects the image path; edition 4 is looked for in the tile below.
  metadata->imageTileMetadata()->setTileEdition(4);
  auto image = KVTCTile::create();
  image->setTileMetadata(metadata);
  image->imageTile()->setImageTile("jpeg bytes");
  const KVTModelTile fromImage = KVTModelTileFromTileProto(*image, coords, 0, KVTTileTypeSatellite(),
                                                           0x17, nullptr);
  // Tests the concrete class, since both paths return the same general tile pointer.
  REQUIRE(dynamic_cast<KVTImageTile*>(fromImage.get()) != nullptr);
  CHECK(KVTTileFromObject(fromImage.get())->dataVersion() == 4);
  CHECK(fromImage->conformsToProtocol(kKVTTileProtocol));

  const KVTModelTile fromVector =
      KVTModelTileFromTileProto(*Decoded(PaintTile(), 1), coords, 0, KVTTileTypeBase(), 0x17, nullptr);
  CHECK(dynamic_cast<StandInTile*>(fromVector.get()) != nullptr);

  // The length is given because the bytes begin with zeros, where a plain C string would end at
  // once. It counts 4 + 4 + 7 = 15.
  const std::string legacy("\x00\x00\x00\x05\xff\xff\xff\xffpayload", 15);
  const KVTModelTile fromLegacy =
      KVTModelTileFromLegacyData(legacy, nullptr, 0x17, 0, KVTTileTypeBase(), coords, nullptr);
  CHECK(dynamic_cast<StandInTile*>(fromLegacy.get()) != nullptr);
  // The bytes arrive whole, with the leading eight still in place: the decoder strips nothing
  // before handing them on.
  CHECK(s.provider->legacy.data == legacy);
  CHECK(s.provider->legacy.options == 0x17);
  // The recorder started at 99 and -1, so the zeros here and below were really passed.
  CHECK(s.provider->legacy.offset == 0);
  CHECK(s.provider->legacy.validationTime == 0);
  CHECK_FALSE(s.provider->legacy.hasVersionID);

  // Legacy bytes of an image type are image bytes, never handed to tile building.
  CHECK(KVTModelTileFromLegacyData("DRAT", nullptr, 0x17, 0, KVTTileTypeSatellite(), coords,
                                   nullptr) == nullptr);
  CHECK(s.provider->legacy.data == legacy);
}

}  // namespace kvt_vector_tile_decoding_test
