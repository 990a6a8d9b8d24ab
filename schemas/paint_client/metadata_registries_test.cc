// The paint client's metadata registries: which extensions each root's registry resolves, what
// a painted tile parsed with or without them keeps, and the legend named styles.

#include "platform_messages/coded_output_stream.h"
#include "platform_messages/descriptor.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/extension_descriptor.h"
#include "platform_messages/root_object.h"
#include "platform_messages/test_bytes_for_test.h"
#include "platform_messages/unknown_fields.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "schemas/paint_client/morvane_status.schema.platform.h"
#include "schemas/paint_protocol/layer_description.schema.platform.h"
#include "schemas/photo_places/context_signals.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "schemas/testdata/fixture_for_test.h"
#include "testing/fresh_process.h"

#include <doctest/doctest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Extension = const KVTx_ZRCExtensionDescriptor* (*)();
using Tile = KVTx_LQVCClientVectorTileExtensionsRoot;
using Metadata = KVTx_LQVCMetadataExtensions;
using Legend = KVTx_LQVCLegendNamedStyleClientExtensionsRoot;

// The tile root's own 28, the metadata root's 13 and the labeler's one, then the legend's 7.
const Extension kTileExtensions[] = {Tile::interactivityMetadataForArea,
                                     Tile::indoorBuildingMetadata,
                                     Tile::indoorRelationMetadata,
                                     Tile::isIndoorLevelBackground,
                                     Tile::mapsApiMetadataForArea,
                                     Tile::batchLoggingInstructionForArea,
                                     Tile::interactivityMetadataForPoint,
                                     Tile::mapsApiMetadataForPoint,
                                     Tile::imageryMetadataForLine,
                                     Tile::roadMetadata,
                                     Tile::interactivityMetadataForLine,
                                     Tile::mapsApiMetadataForLine,
                                     Tile::batchLoggingInstructionForLine,
                                     Tile::adMetadata,
                                     Tile::entityMetadataForLabel,
                                     Tile::incidentMetadata,
                                     Tile::imageryMetadata,
                                     Tile::loggingMetadataForLabel,
                                     Tile::visualElementMetadata,
                                     Tile::categoricalSearchMetadata,
                                     Tile::accessibilityMetadata,
                                     Tile::mobileMapsApiMetadata,
                                     Tile::interactivityMetadataForLabel,
                                     Tile::indoorRelationLabelMetadata,
                                     Tile::batchLoggingInstruction,
                                     Tile::interactivityMetadataForVolume,
                                     Tile::hasIndoorContent,
                                     Tile::batchLoggingInstructionForVolume,
                                     Metadata::adMetadata,
                                     Metadata::entityMetadata,
                                     Metadata::incidentMetadata,
                                     Metadata::imageryMetadata,
                                     Metadata::loggingMetadata,
                                     Metadata::visualElementMetadata,
                                     Metadata::categoricalSearchMetadata,
                                     Metadata::accessibilityMetadata,
                                     Metadata::poiLoggingInstruction,
                                     Metadata::mobileMapsApiMetadata,
                                     Metadata::interactivityMetadata,
                                     Metadata::batchLoggingInstruction,
                                     Metadata::labelInteractivityMetadata,
                                     ZJRLClientVectorOpsMetadataRoot::interactivityMetadata};
// Kept apart from the tile list because the expected result differs: the tile root's registry must
// not find these seven, while the decoder's registry must.
const Extension kLegendExtensions[] = {
    Legend::legendNamedStyleForPoint,        Legend::legendNamedStyleForArea,
    Legend::legendNamedStyleForLabel,        Legend::legendNamedStyleForLabelGroup,
    Legend::legendNamedStyleForLabelElement, Legend::legendNamedStyleForLine,
    Legend::legendNamedStyleForVolume};

// Searches by the extended class and the field number, not by the descriptor itself. Callers
// compare the returned pointer with the accessor's singleton, and null means the registry has no
// entry for that pair.
const KVTx_ZRCExtensionDescriptor* Lookup(const KVTx_ZRCExtensionRegistry* registry,
                                          const KVTx_ZRCExtensionDescriptor* extension) {
  return registry->extensionForDescriptor(extension->containingMessageClass()->descriptor(),
                                          extension->fieldNumber());
}

// Tells whether a message kept a field number without giving it a type. Together with hasExtension
// this shows on which side of the registry a field ended up.
bool HasUnknown(const KVTx_ZRCMessage* message, int32_t number) {
  return !KVTx_ZRCUnknownFields::initFromMessage(message)->fields(number).empty();
}

// The decoder's registry: the tile root's, then the legend root's.
std::unique_ptr<KVTx_ZRCExtensionRegistry> DecoderRegistry() {
  // Builds a new registry on each call and hands it to the caller. The roots' own registries are
  // only read from, so merging the legend here does not make the tile root resolve legend styles.
  auto registry = std::make_unique<KVTx_ZRCExtensionRegistry>();
  registry->addExtensions(Tile::extensionRegistry());
  registry->addExtensions(Legend::extensionRegistry());
  return registry;
}

// Checks every listed extension against both registries. It is a plain function so that the test
// below can run it inside a fresh process.
void CheckTileRootRegistries() {
  const KVTx_ZRCExtensionRegistry* tile = Tile::extensionRegistry();
  // Built before the loops, so the null results for the legend further down also show that the
  // merge left the tile root's registry as it was.
  const auto decoder = DecoderRegistry();
  // Collects descriptor addresses to catch two accessors that return the same singleton, which the
  // lookups alone would accept.
  std::set<const KVTx_ZRCExtensionDescriptor*> distinct;
  for (Extension e : kTileExtensions) {
    CAPTURE(e()->singletonName());
    // The same pointer must come back, not merely an equal descriptor. A missing entry gives null
    // and fails as well.
    CHECK(Lookup(tile, e()) == e());
    CHECK(Lookup(decoder.get(), e()) == e());
    distinct.insert(e());
  }
  for (Extension e : kLegendExtensions) {
    CAPTURE(e()->singletonName());
    // A legend extension found here would mean that the tile root had merged the legend's
    // registry, and then the partial parse tested further down could not keep styles unknown.
    CHECK(Lookup(tile, e()) == nullptr);
    CHECK(Lookup(decoder.get(), e()) == e());
    distinct.insert(e());
  }
  // 28 + 13 + 1 gives the 42 tile extensions, and the 7 of the legend bring the total to 49.
  // Adding an extension to either list means changing this number and the one in the test's name.
  CHECK(distinct.size() == 49);
  // The legend registry merges nothing; the workspace root merges the visual elements.
  CHECK(Lookup(Legend::extensionRegistry(), Tile::interactivityMetadataForArea()) == nullptr);
  CHECK(Lookup(KVTx_LQVCMorvaneStatusRoot::extensionRegistry(),
               KVTx_LQVCMorvaneStatus::morvaneStatus()) == KVTx_LQVCMorvaneStatus::morvaneStatus());
}

// Roots build their registries on first use; each of these tests runs in a fresh process so
// that what it does is that first use, whatever the tests before it touched.
constexpr char kTileRootTest[] =
    "the tile root resolves its 42 extensions and the decoder's registry all 49";
TEST_CASE(kTileRootTest) {
  // The constant that names the test case is also what the helper receives, so renaming the test
  // in one place keeps the two in step.
  CHECK(kvt_testing::KVTRunInFreshProcess(kTileRootTest, 1, {}, [] {
    CheckTileRootRegistries();
    return true;
  }));
}

TEST_CASE("one field number on four operation classes resolves to four singletons") {
  const KVTx_ZRCExtensionRegistry* tile = Tile::extensionRegistry();
  // Runs parallel to the expected array below: area, line, label, volume. The two are matched by
  // index, so a change of order in one must be made in the other.
  const ZRCClass* classes[] = {&KVTx_LQVCAreaRenderOp::kZRCClass, &KVTx_LQVCLineRenderOp::kZRCClass,
                               &KVTx_LQVCLabelRenderOp::kZRCClass,
                               &KVTx_LQVCVolumeRenderOp::kZRCClass};
  const KVTx_ZRCExtensionDescriptor* expected[] = {
      Tile::interactivityMetadataForArea(), Tile::interactivityMetadataForLine(),
      Tile::interactivityMetadataForLabel(), Tile::interactivityMetadataForVolume()};
  for (int i = 0; i < 4; ++i) {
    CAPTURE(i);
    // The number is the same on each pass and only the class changes. A registry keyed by number
    // alone would return one descriptor for all four and fail on at least three of them.
    CHECK(tile->extensionForDescriptor(classes[i]->descriptor(), 53863091) == expected[i]);
  }
  // The point operation has nothing under this number, so the lookup must give null and not fall
  // back to another class's extension.
  CHECK(tile->extensionForDescriptor(KVTx_LQVCPointRenderOp::classDescriptor(), 53863091) ==
        nullptr);
}

TEST_CASE("a tile keeps legend styles unknown without the legend registry, typed with it") {
  // The same bytes are parsed twice below and only the registry differs, so any difference in what
  // is typed comes from the registry.
  const std::string bytes = zrc_test::Fixture("tile_with_metadata.bin");
  std::optional<platform::foundation::Error> error;
  auto partial = KVTx_LQVCClientVectorTile::parseFromData(bytes, Tile::extensionRegistry(), &error);
  REQUIRE(partial);
  // This pointer refers to an operation inside the first tile. It is pointed at the second tile's
  // operation later, so checks placed after that point read the other parse.
  KVTx_LQVCAreaRenderOp* area =
      partial->areaGroup()->areaOpArray()->objectAtIndexAs<KVTx_LQVCAreaRenderOp>(0);
  // Presence is required before the value is fetched, since the next step casts the object and
  // uses it without a test for null.
  REQUIRE(area->hasExtension(Tile::interactivityMetadataForArea()));
  auto* interactivity = static_cast<KVTx_LQVCInteractivityMetadata*>(
      area->getExtension(Tile::interactivityMetadataForArea()).object());
  CHECK(interactivity->fprint() == 7);
  CHECK_FALSE(area->hasExtension(Legend::legendNamedStyleForArea()));
  // The style and the unregistered number 99999999 stay unknown fields.
  CHECK(HasUnknown(area, 168744373));
  CHECK(HasUnknown(area, 99999999));
  // Fields without a type still count as content: the tile must give back its input exactly, with
  // the style and the unregistered number included.
  CHECK(partial->data()->view() == bytes);

  const auto decoder = DecoderRegistry();
  // With the legend's entries added, the style that was unknown in the first parse must now arrive
  // as a typed extension.
  auto full = KVTx_LQVCClientVectorTile::parseFromData(bytes, decoder.get(), &error);
  REQUIRE(full);
  area = full->areaGroup()->areaOpArray()->objectAtIndexAs<KVTx_LQVCAreaRenderOp>(0);
  REQUIRE(area->hasExtension(Legend::legendNamedStyleForArea()));
  auto* style = static_cast<KVTx_LQVCLegendNamedStyleClientExtension*>(
      area->getExtension(Legend::legendNamedStyleForArea()).object());
  // 840 lies outside the gaps listed in the verifier test at the end, so it is an accepted style
  // number. The same holds for 1481 on the line operation.
  CHECK(style->namedStyleId() == 840);
  // A larger registry types only what it lists. This number is in neither root, so it stays
  // unknown in both parses.
  CHECK(HasUnknown(area, 99999999));
  KVTx_LQVCLineRenderOp* line =
      full->lineGroup()->lineOpArray()->objectAtIndexAs<KVTx_LQVCLineRenderOp>(0);
  // The line operation uses its own legend extension, because each operation class is looked up
  // separately even though the value has the same message type.
  CHECK(static_cast<KVTx_LQVCLegendNamedStyleClientExtension*>(
            line->getExtension(Legend::legendNamedStyleForLine()).object())
            ->namedStyleId() == 1481);
  CHECK(full->data()->view() == bytes);
}

TEST_CASE("a metadata container keeps another family's extension and writes it back unchanged") {
  const std::string bytes = zrc_test::Fixture("metadata_container_foreign.bin");
  std::optional<platform::foundation::Error> error;
  // The registry is a temporary that is destroyed at the end of this statement, so the checks
  // below read the container after its registry is gone.
  auto container =
      KVTx_LQVCMapsMetadataContainer::parseFromData(bytes, DecoderRegistry().get(), &error);
  REQUIRE(container);
  // No registry used here types this number for the container, so it must be held as an unknown
  // field and not dropped.
  CHECK(HasUnknown(container.get(), 25000044));
  REQUIRE(container->hasExtension(Metadata::poiLoggingInstruction()));
  CHECK(static_cast<KVTx_LQVCPoiLoggingInstruction*>(
            container->getExtension(Metadata::poiLoggingInstruction()).object())
            ->disableClientLogging());
  // The typed logging instruction and the foreign field must both be written back, in the form in
  // which they were read.
  CHECK(container->data()->view() == bytes);
}

constexpr char kPipeMetadataTest[] =
    "the pipe-metadata extension has a five-byte tag and registers with the descriptor";
// The lookup by name depends on registration that happens on a class's first use. A fresh process
// keeps earlier tests from having done that already.
TEST_CASE(kPipeMetadataTest) {
  CHECK(kvt_testing::KVTRunInFreshProcess(kPipeMetadataTest, 1, {}, [] {
    // The class's first use registers its root's extensions by name.
    GMLRnvContextPipeMetadata::classDescriptor();
    // Looked up by name before the accessor is called, so the accessor cannot be what made the
    // name known. The check after it then shows that both routes lead to one singleton.
    const KVTx_ZRCExtensionDescriptor* extension =
        ZRCExtensionByName("GMLRnvContextPipeMetadata", "pipeMetadata");
    REQUIRE(extension != nullptr);
    CHECK(extension == GMLRnvContextPipeMetadata::pipeMetadata());
    auto pipe = KVTx_LQVPipeMetadata::create();
    auto context = GMLRnvContextPipeMetadata::create();
    // Gives the extension a content of one field. The nested message is therefore two bytes long,
    // which the expected bytes below rely on.
    context->setIsRouteOverview(true);
    pipe->setExtension(extension, ZRCExtensionValue::ofObject(context));
    // The first five bytes are the tag, 0x02 is the length of the nested message, and 0x08 0x01 is
    // that message with its boolean set to true.
    CHECK(pipe->data()->view() ==
          zrc_test::Bytes({0xFA, 0xF7, 0xBF, 0x80, 0x0D, 0x02, 0x08, 0x01}));
    return true;
  }));
}

TEST_CASE("the legend verifier accepts exactly the 1,624 listed styles") {
  // Holds the 49 single numbers without a style. The unbroken run from 1098 to 1112 adds 15 more
  // and is written as a range in the loop.
  const std::set<int32_t> gaps = {
      63,  164, 302, 319, 320,  332,  333,  553,  554,  555,  556,  557,  636,  890,  891, 892, 897,
      899, 900, 901, 902, 903,  904,  905,  906,  910,  911,  916,  917,  918,  919,  920, 975, 976,
      977, 978, 979, 980, 1301, 1303, 1304, 1584, 1620, 1627, 1635, 1638, 1642, 1650, 1653};
  int accepted = 0, rejected = 0;
  // Starts one below the first style and ends one above the last, so both borders are tested along
  // with everything between them.
  for (int32_t v = -1; v <= 1688; ++v) {
    // True for each number the verifier must reject: the listed gaps, the run, and the two values
    // outside 0 to 1687.
    const bool gap = gaps.count(v) || (v >= 1098 && v <= 1112) || v < 0 || v > 1687;
    CAPTURE(v);
    CHECK(LQVCLegendNamedStyle_IsValidValue(v) == !gap);
    (LQVCLegendNamedStyle_IsValidValue(v) ? accepted : rejected) += 1;
  }
  // 0 to 1687 is 1,688 numbers, and taking away 49 + 15 = 64 gaps leaves 1,624.
  CHECK(accepted == 1624);
  // The 64 gaps plus the two border values, -1 and 1688. Accepted and rejected together make the
  // 1,690 passes of the loop.
  CHECK(rejected == 64 + 2);
  // The two extremes lie far outside the loop and would expose a range check that wraps around.
  CHECK_FALSE(LQVCLegendNamedStyle_IsValidValue(INT32_MIN));
  CHECK_FALSE(LQVCLegendNamedStyle_IsValidValue(INT32_MAX));
  KVTx_ZRCEnumDescriptor* styles = LQVCLegendNamedStyle_EnumDescriptor();
  // The text name cannot be had by splitting the constant at its capitals: that would break the
  // last part before C6, while the real name keeps 0XBDC1C6 whole.
  CHECK(styles->textFormatNameForValue(
            LQVCLegendNamedStyle_LegendStyleLuAirQualityStationPinColor0Xbdc1C6) ==
        "LEGEND_STYLE_LU_AIR_QUALITY_STATION_PIN_COLOR_0XBDC1C6");
  // Here an underscore does stand before the digits, unlike inside the colour above, so digits
  // follow no single splitting rule either.
  CHECK(styles->textFormatNameForValue(LQVCLegendNamedStyle_LegendStyleLocationFov15Degrees) ==
        "LEGEND_STYLE_LOCATION_FOV_15_DEGREES");
  CHECK(styles->textFormatNameForValue(LQVCLegendNamedStyle_LegendStyleSpotlightPin) ==
        "LEGEND_STYLE_SPOTLIGHT_PIN");
}

}  // namespace
