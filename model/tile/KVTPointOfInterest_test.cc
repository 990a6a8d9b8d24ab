/*
 * Checks how label operations become points of interest, using messages built by hand. The helpers
 * create an operation, attach extensions, placements and representations to it, and pass it to
 * unpackedPOIWithProto with a tile or world context. Further cases copy and merge finished points,
 * and some call the free functions directly, two of them through tables of inputs and results.
 * Each case builds its own messages, and doctest runs a case again from the top for each subcase,
 * so changes made in one subcase do not reach the next.
 */
#include "model/style/KVTModelFeatureStyle.h"
#include "model/tile/KVTAlternateLabelRepresentation.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/KVTPointOfInterestExtensions.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "model/tile/testdata/wire_context_for_test.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/incident_metadata.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "schemas/photo_places/omni_maps_data.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "schemas/tactile_directions/entity_details_common.schema.platform.h"
#include "schemas/tactile_directions/logged_feature.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_point_of_interest_test {

using Tile = KVTx_LQVCClientVectorTileExtensionsRoot;
using Op = ZRCRef<KVTx_LQVCLabelRenderOp>;

// Sequential varints at sixteenth-pixel resolution, tile (14, 8000, 6000).
KVTWireContextPtr TileContext() {
  // The zoom of 14 is what the later expectations count from: a minimum of 112 eighths equals it,
  // and 120 eighths lies one level above.
  return kvt_tile_fixtures::TileWireContext(LQVCVertexEncoding_EncodingSequentialVarint,
                                            LQVCVertexResolution_Resolution16ThPixel, 14, 8000,
                                            6000);
}

// Appends an element and leaves the existing ones in place, so repeated calls on one group build
// up several elements.
void AddText(KVTx_LQVCLabelGroup* group, const char* text) {
  ZRCRef<KVTx_LQVCLabelElement> element = KVTx_LQVCLabelElement::create();
  element->setText(text);
  group->elementArray()->addObject(std::move(element));
}

// A label op with a primary text, a style id and a pinned anchor.
Op LabelOp(const char* primary = "Cafe") {
  Op op = KVTx_LQVCLabelRenderOp::create();
  AddText(op->primary(), primary);
  op->setMultiZoomStyleId(900);
  // The explicit length is needed: built from the literal alone, the string would stop at the
  // first zero byte and be empty. Each zero byte is a complete varint of value 0.
  op->pointPosition()->position()->setPointData(std::string("\x00\x00", 2));
  return op;
}

// Wraps a message of whatever type as an extension value. The reference is taken by value, so a
// caller that passes a copy can go on filling the same message after it is attached.
template <typename T>
void SetExtension(KVTx_LQVCLabelRenderOp& op, const KVTx_ZRCExtensionDescriptor* extension,
                  ZRCRef<T> value) {
  op.setExtension(extension, ZRCExtensionValue::ofObject(std::move(value)));
}

// Attaches an empty message first and returns a reference to that same message. Fields set by the
// caller afterwards are therefore seen when the operation is unpacked.
ZRCRef<KVTx_LQVCInteractivityMetadata> Interactivity(KVTx_LQVCLabelRenderOp& op) {
  ZRCRef<KVTx_LQVCInteractivityMetadata> metadata = KVTx_LQVCInteractivityMetadata::create();
  SetExtension(op, Tile::interactivityMetadataForLabel(), metadata);
  return metadata;
}

// A negative min_eighths leaves the minimum unset, which is how a test asks for a representation
// that is not placed. The maximum is not set here, while the preference always is.
void AddPlacement(KVTx_LQVCLabelRenderOp& op, int32_t tag, int32_t min_eighths,
                  int32_t preference) {
  ZRCRef<KVTx_LQVCLabelRenderOp_LabelRepresentationZooms> zooms =
      KVTx_LQVCLabelRenderOp_LabelRepresentationZooms::create();
  zooms->setRepresentationTag(tag);
  if (min_eighths >= 0) zooms->setMinZoomEighths(min_eighths);
  zooms->setRepresentationPreferenceValue(preference);
  op.representationPlacementInstructionArray()->addObject(std::move(zooms));
}

// The array receives a copy of the reference and the caller gets the other, so attributes, a style
// id or extensions can still be added after the call.
ZRCRef<KVTx_LQVCLabelRenderOp_LabelRepresentation>
AddRepresentation(KVTx_LQVCLabelRenderOp& op, int32_t tag, const char* text) {
  ZRCRef<KVTx_LQVCLabelRenderOp_LabelRepresentation> r =
      KVTx_LQVCLabelRenderOp_LabelRepresentation::create();
  r->setRepresentationTag(tag);
  AddText(r->primary(), text);
  op.alternateRepresentationArray()->addObject(r);
  return r;
}

// The flag also picks the context: client-injected labels get the world context, others the tile
// at zoom 14. A test that needs another pairing calls unpackedPOIWithProto itself.
std::shared_ptr<KVTPointOfInterest> Unpack(const Op& op, bool client_injected = false) {
  const KVTWireContextPtr context =
      client_injected ? kvt_tile_fixtures::WorldWireContext(3) : TileContext();
  return KVTPointOfInterest::unpackedPOIWithProto(*op, *context, client_injected);
}

TEST_CASE("a tile label becomes a point of interest with its groups, zooms and defaults") {
  Op op = LabelOp();
  op->setRank(40000);
  op->setAttributes(1);
  const auto poi = Unpack(op);
  CHECK(poi->sourceTileZoom() == 14);
  CHECK(poi->primaryLabelGroup().text() == "Cafe");
  CHECK(poi->secondaryLabelGroup().empty());
  CHECK(poi->name() == "Cafe");
  // The rank of 40000 is held at 32767, the largest signed 16-bit value; plain truncation to 16
  // bits would give -25536.
  CHECK(poi->rank() == 32767);
  CHECK(poi->style()->styleID() == 900);
  CHECK(poi->layoutStyle() == poi->style());
  // The element carries no style of its own. Style 900 belongs to the operation and shows on the
  // point, not on its elements.
  CHECK(poi->primaryLabelGroup().label_elements()[0].featureStyle()->isValid() == false);
  REQUIRE(poi->absolutePositions().size() == 1);
  CHECK(poi->location().x == poi->absolutePositions()[0].position.x());
  // The anchor's y is 0, yet it lands 65536 units above the southwest corner, so y inside the tile
  // is measured from the opposite edge.
  CHECK(poi->location().y == TileContext()->tileCoords()->southwestCorner().y() + 65536);
  // No secondary group: one empty alignment.
  REQUIRE(poi->relativePositions().size() == 1);
  CHECK(poi->relativePositions()[0].value() == 0);
  // The tile's own zoom range: one level below the tile, no maximum.
  CHECK(poi->minZoomLevel() == 13);
  CHECK(poi->maxZoomLevel() == 30);
  CHECK(poi->preferenceValue() == INT32_MIN);
  // Without placement instructions the tag is -1. The case with alternate representations shows 0
  // for the point itself once instructions exist.
  CHECK(poi->representationTag() == -1);
  CHECK(poi->veType() == -1);
  CHECK(poi->isRequiredWithClobbering());
  CHECK(poi->isMultiRepresentationalCandidateRequired());
  CHECK(poi->hideIconWhenPinned());
  CHECK(poi->isPinnable());
  CHECK(poi->canFlip());
  CHECK(poi->type() == 7);
  CHECK(poi->snippet().empty());
  CHECK(poi->styleTransformTags().empty());
  CHECK(poi->annotationAttributes() == nullptr);
  CHECK(poi->dataBoundValues() == nullptr);
  // The point refers to the very operation it was unpacked from, not to a copy.
  CHECK(poi->renderOp() == op.get());
}

TEST_CASE("a client-injected label has no tile zoom and is centred on its anchor") {
  Op op = LabelOp("Pin");
  AddText(op->secondary(), "Sub");
  // Set so that the subcases can tell whether a group's own justification is kept: the tile label
  // keeps it, and the client-injected label without an anchor point overrides it.
  op->secondary()->setJustification(LQVCLabelGroup_Justification_LeftJustify);
  SUBCASE("without anchor point: full alignment 5") {
    const auto poi = Unpack(op, true);
    CHECK(poi->sourceTileZoom() == -1);
    CHECK(poi->clientInjected());
    // Both groups end up with the same alignment, although only the secondary group asked for a
    // justification.
    for (const auto* group : {&poi->primaryLabelGroup(), &poi->secondaryLabelGroup()}) {
      CHECK(group->alignment().justification() == 1);
      CHECK(group->alignment().horizontal_attachment() == 1);
      CHECK(group->alignment().vertical_attachment() == 1);
    }
    // The name joins the texts of both groups with a line break, the primary text first.
    CHECK(poi->name() == "Pin\nSub");
  }
  SUBCASE("anchored top left: attachments 2 and 2") {
    op->pointPosition()->setAnchorPoint(LQVCAbsoluteLabelPosition_AnchorPoint_TopLeft);
    const auto poi = Unpack(op, true);
    CHECK(poi->primaryRelativePosition().value() == 0xA1);
    CHECK(poi->primaryLabelGroup().alignment().horizontal_attachment() == 2);
    CHECK(poi->secondaryLabelGroup().alignment().vertical_attachment() == 2);
  }
  // Separates two facts that Unpack ties together: the missing tile zoom follows from the context,
  // while clientInjected reports the flag that was passed.
  SUBCASE("a world-based context without tile has no tile zoom, whatever the flag says") {
    const auto poi = KVTPointOfInterest::unpackedPOIWithProto(
        *op, *kvt_tile_fixtures::WorldWireContext(3), false);
    CHECK(poi->sourceTileZoom() == -1);
    CHECK_FALSE(poi->clientInjected());
  }
  SUBCASE("a tile label keeps the group's justification and no attachment") {
    const auto poi = Unpack(op, false);
    CHECK(poi->secondaryLabelGroup().alignment().value() == 2);
    // The secondary group's justification alone asks for a tie point (the default one).
    REQUIRE(poi->relativePositions().size() == 1);
    // The 2 is the justification the secondary group's alignment has just shown, so both results
    // must come from the same setting.
    CHECK(poi->relativePositions()[0].value() ==
          kvtcore::model::MakeAlignmentWithLabelTiePointPosition(9, 2).value());
  }
}

TEST_CASE("a secondary group without tie point or justification gives no relative position") {
  Op op = LabelOp();
  AddText(op->secondary(), "Open");
  const auto poi = Unpack(op);
  // Not the same as having no secondary group, which gives one alignment of value 0 in the first
  // case. Here the group has text but nothing to place it by, and the list is empty.
  CHECK(poi->relativePositions().empty());
  REQUIRE(poi->secondaryLabelGroup().label_elements().size() == 1);
  const auto& element = poi->secondaryLabelGroup().label_elements()[0];
  CHECK(element.alternateStyle()->namedStyle() == 146);
  CHECK(element.featureStyle() == KVTModelFeatureStyle::invalidStyle());
}

TEST_CASE("clickability and the deduping key follow the identifiers the label carries") {
  SUBCASE("a valid server identifier") {
    Op op = LabelOp();
    auto interactivity = Interactivity(*op);
    interactivity->setCellId(0x1);
    interactivity->setFprint(1234567890123ull);
    const auto poi = Unpack(op);
    CHECK(poi->clickability());
    // The key is the fprint alone in decimal; the cell id of 1 does not appear in it. The
    // description below prints both parts in hexadecimal, where 1234567890123 is 0x11f71fb04cb.
    CHECK(poi->dedupingKey() == "1234567890123");
    CHECK(poi->description().find(" Cafe [ID:0x1:0x11f71fb04cb]>") != std::string::npos);
  }
  SUBCASE("nothing to identify it") {
    const auto poi = Unpack(LabelOp());
    CHECK_FALSE(poi->clickability());
    // The fallback key is a fixed text, so it cannot tell two unidentified labels apart.
    CHECK(poi->dedupingKey() == "INVALID_DEDUPING_KEY");
    CHECK(poi->description().find("[ID:") == std::string::npos);
  }
  SUBCASE("omni-maps data or imagery make it clickable without an identifier") {
    Op with_omni = LabelOp();
    // The message is left empty on purpose: its presence alone makes the label clickable. The
    // imagery message below is empty for the same reason.
    Interactivity(*with_omni)->setOmnimapsData(GSPOMOmniMapsData::create());
    CHECK(Unpack(with_omni)->clickability());
    CHECK(Unpack(with_omni)->extensions()->omniMapsData() != nullptr);
    Op with_imagery = LabelOp();
    SetExtension(*with_imagery, Tile::imageryMetadata(), ZIDImageryCoverageMetadata::create());
    CHECK(Unpack(with_imagery)->clickability());
  }
  SUBCASE("an incident keys by its id, an entity by its query") {
    Op incident = LabelOp();
    ZRCRef<ZJRTCIncidentMetadata> metadata = ZJRTCIncidentMetadata::create();
    metadata->setIncidentId(77);
    SetExtension(*incident, Tile::incidentMetadata(), metadata);
    const auto a = Unpack(incident);
    CHECK(a->isIncident());
    CHECK(a->clickability());
    CHECK(a->dedupingKey() == "77");

    Op entity = LabelOp();
    ZRCRef<KVTLEntityMetadata> entity_metadata = KVTLEntityMetadata::create();
    // The entity carries both a query and a feature id. The query becomes the key, while the id is
    // still parsed from its hexadecimal text into cell 0x12 and fprint 0x34.
    entity_metadata->entity()->setQuery("coffee");
    entity_metadata->entity()->setFeatureId("0x12:0x34");
    SetExtension(*entity, Tile::entityMetadataForLabel(), entity_metadata);
    const auto b = Unpack(entity);
    CHECK(b->dedupingKey() == "coffee");
    CHECK(b->query() == std::optional<std::string>("coffee"));
    CHECK(b->fullFeatureID().cellID == 0x12);
    CHECK(b->fullFeatureID().fprint == 0x34);
    // A feature id that comes from an entity does not by itself make the label clickable, unlike
    // the server identifier in the first subcase.
    CHECK_FALSE(b->clickability());
  }
  SUBCASE("a promoted counterfactual point keys as promoted") {
    Op op = LabelOp();
    auto interactivity = Interactivity(*op);
    // The cell is 0 and only the fprint is set; the key is then the word promoted, a plus sign and
    // that fprint in decimal.
    interactivity->setCellId(0);
    interactivity->setFprint(42);
    ZRCRef<KVTLLoggingMetadata> logging = KVTLLoggingMetadata::create();
    logging->feature()->appearanceArray()->addRawValue(
        ZJTTLoggedFeature_Appearance_PromotedShopping);
    // Set together with the promoted appearance above; the expected key is for a feature that has
    // both.
    logging->feature()->setIsCounterfactual(true);
    SetExtension(*op, Tile::loggingMetadataForLabel(), logging);
    const auto poi = Unpack(op);
    CHECK(poi->isPromoted());
    CHECK(poi->dedupingKey() == "promoted+42");
  }
}

TEST_CASE("labeler interactivity and style transforms set their bits and flags") {
  Op op = LabelOp();
  ZRCRef<KVTx_ZJRLLabelInteractivityMetadata> labeler =
      KVTx_ZJRLLabelInteractivityMetadata::create();
  labeler->setIsSearchResult(true);
  labeler->setIsLandmark(true);
  labeler->setIsPlaceholder(true);
  labeler->setPlaceholderId(99);
  // Selecting the placemark in the metadata makes the point a placemark but does not make it
  // selected, as the checks below show.
  labeler->placemarkMetadata()->setIsSelected(true);
  SetExtension(*op, ZJRLClientVectorOpsMetadataRoot::interactivityMetadata(), labeler);
  op->styleTransformTagArray()->addValue(3);
  auto poi = Unpack(op);
  CHECK(poi->isSearchResult());
  CHECK(poi->isLandmarkPOI());
  CHECK(poi->isPlaceholder());
  CHECK(poi->placeholderId() == 99);
  CHECK(poi->isPlacemark());
  CHECK_FALSE(poi->isSelected());
  // Adding tag 10 to the same operation is the only change before the second unpacking, so the tag
  // is what selects the point. Tag 3 alone did not.
  op->styleTransformTagArray()->addValue(10);
  CHECK(Unpack(op)->isSelected());
}

TEST_CASE("placement instructions give the zoom range and preference of a representation") {
  ZRCRef<ZRCObjectArray> instructions = ZRCObjectArray::array();
  // Negative eighths and a preference of INT32_MIN mean that the field is left unset, so the rows
  // below can also cover missing fields.
  auto add = [&](int32_t tag, int32_t min_eighths, int32_t max_eighths, int32_t preference) {
    ZRCRef<KVTx_LQVCLabelRenderOp_LabelRepresentationZooms> z =
        KVTx_LQVCLabelRenderOp_LabelRepresentationZooms::create();
    z->setRepresentationTag(tag);
    if (min_eighths >= 0) z->setMinZoomEighths(min_eighths);
    if (max_eighths >= 0) z->setMaxZoomEighths(max_eighths);
    if (preference != INT32_MIN) z->setRepresentationPreferenceValue(preference);
    instructions->addObject(std::move(z));
  };
  add(0, 112, -1, 5);
  add(1, 130, 150, INT32_MIN);
  add(1, 10, 20, 1);  // never read: the first match decides
  add(2, -1, 160, 3);
  struct Case {
    const char* what;
    int32_t tag, tile_zoom;
    float min_extra, max_extra;
    float min, max;
    int32_t preference;
  };
  // In the third row the minimum is the larger of 130 / 8 = 16.25 and 14 + 3 = 17, and the maximum
  // the smaller of 150 / 8 = 18.75 and 14 + 2 = 16. The fifth row finds no instruction, so the
  // maximum is just 14 + 1.5. In the last row the tile zoom becomes 0, which 112 / 8 = 14 does not
  // equal, so the minimum does not back off.
  const Case cases[] = {
      {"min equal to the tile zoom backs off one level", 0, 14, 0, 0, 13, 30, 5},
      {"eighths above the tile zoom", 1, 14, 0, 0, 16.25f, 18.75f, INT32_MIN},
      {"the op's extra zoom raises the minimum", 1, 14, 3, 2, 17, 16, INT32_MIN},
      {"no minimum: not placed", 2, 14, 0, 0, -1, 20, 3},
      {"no instruction for the tag", 7, 14, 0, 1.5f, -1, 15.5f, INT32_MIN},
      {"negative tile zoom counts as 0", 0, -1, 0, 0, 14, 30, 5},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // No row expects 0, so an output that the function failed to write would be noticed.
    float min = 0, max = 0;
    int32_t preference = 0;
    KVTModelPlacementInstructionsForRepresentation(c.tag, instructions.get(), c.tile_zoom, &min,
                                                   &max, &preference, c.min_extra, c.max_extra);
    CHECK(min == c.min);
    CHECK(max == c.max);
    CHECK(preference == c.preference);
  }
  // The value 5 must survive: tag 0 has an instruction that would give 13, but with two of the
  // outputs null the function returns before it writes.
  float min = 5;
  KVTModelPlacementInstructionsForRepresentation(0, instructions.get(), 14, &min, nullptr, nullptr,
                                                 0, 0);
  CHECK(min == 5);

  Op op = LabelOp();
  // The minimum of 13 is also the default of a label without instructions, so the preference of 8
  // is what proves that this instruction was read.
  AddPlacement(*op, 0, 112, 8);
  const auto poi = Unpack(op);
  CHECK(poi->minZoomLevel() == 13);
  CHECK(poi->preferenceValue() == 8);
}

TEST_CASE("alternate representations are placed by tag and named by their display names") {
  Op op = LabelOp("Main");
  // These flags belong to the operation itself; the attribute checks below show that they do not
  // reach its representations.
  op->setAttributes(1 | 4);
  // Tag 0 is the point's own representation; the other tags belong to the alternates added below.
  AddPlacement(*op, 0, 112, 0);
  // 120 eighths is zoom 15, above the tile's 14, so the minimum stays 15 and does not back off.
  AddPlacement(*op, 1, 120, 4);
  AddPlacement(*op, 2, -1, 4);  // no minimum: representation 2 is dropped
  AddRepresentation(*op, 1, "Small");
  AddRepresentation(*op, 2, "Dropped");
  AddRepresentation(*op, 1, "Later")->setAttributes(3);
  AddRepresentation(*op, 3, "Unplaced");  // no instruction at all

  SUBCASE("the later of two representations of one tag names that tag") {
    const auto poi = Unpack(op);
    // Five labels go in counting the point itself, and two alternates come out: both with tag 1.
    // Tag 2 has no minimum zoom and tag 3 has no instruction.
    REQUIRE(poi->alternateRepresentations().size() == 2);
    CHECK(poi->representationTag() == 0);
    CHECK(poi->name() == "Main");
    // Names are looked up by tag, so the representation that shows Small is called Later as well.
    // Without a style id of their own, both take the default style and not the operation's 900.
    for (const auto& r : poi->alternateRepresentations()) {
      CHECK(r->representationTag() == 1);
      CHECK(r->name() == "Later");
      CHECK(r->minZoomLevel() == 15);
      CHECK(r->preferenceValue() == 4);
      CHECK(r->style() == KVTModelFeatureStyle::defaultStyle());
      CHECK(r->veType() == -1);
    }
    const auto& later = poi->alternateRepresentations()[1];
    CHECK(later->primaryLabelGroup().text() == "Later");
    // The bits that come from the operation's flags are the representation's alone.
    CHECK(later->attributes() == 0x1000);
    // This representation sets no attributes, so none of the operation's flags may show through.
    // The later one set 3, which converts to 0x1000.
    CHECK(poi->alternateRepresentations()[0]->attributes() == 0);

    // The merge takes text, name and tag from the representation but keeps the point's server
    // identifier. The result carries no alternates of its own.
    const auto merged = KVTPointOfInterest::mergePOI(*poi, *later);
    CHECK(merged->primaryLabelGroup().text() == "Later");
    CHECK(merged->name() == "Later");
    CHECK(merged->representationTag() == 1);
    CHECK(merged->alternateRepresentations().empty());
    CHECK(merged->isMultiRepresentationalCandidateRequired());
    CHECK(merged->serverID().cellID == poi->serverID().cellID);
  }
  SUBCASE("an interactivity may name a tag after another representation") {
    auto interactivity = Interactivity(*op);
    interactivity->setInferDisplayNamesFromRepresentation(1);
    // The label still shows Main; only the name is taken from the representation with tag 1.
    CHECK(Unpack(op)->name() == "Later");
    interactivity->setInferDisplayNamesFromRepresentation(5);
    // No representation has tag 5. The name is then empty and does not fall back to the label's
    // own text.
    CHECK(Unpack(op)->name().empty());
  }
  SUBCASE("a holder's extensions and style are the representation's") {
    auto r = AddRepresentation(*op, 4, "Held");
    // The placement is added after the representation, which is fine because the two are matched
    // by tag when the operation is unpacked.
    AddPlacement(*op, 4, 130, 1);
    r->setMultiZoomStyleId(321);
    ZRCRef<KVTx_LQVCInteractivityMetadata> interactivity = KVTx_LQVCInteractivityMetadata::create();
    // Differs from the text Held, so the check on the name shows that the display name is
    // preferred to the text.
    interactivity->setDisplayName("Held name");
    ZRCRef<KVTx_LQVVisualElementMetadata> ve = KVTx_LQVVisualElementMetadata::create();
    ve->setPrimaryLabelGroupVeType(12);
    // The extensions go on the representation's holder and not on the operation, since they
    // describe this representation alone.
    r->extensionsHolder()->setExtension(Tile::interactivityMetadataForLabel(),
                                        ZRCExtensionValue::ofObject(interactivity));
    r->extensionsHolder()->setExtension(Tile::visualElementMetadata(),
                                        ZRCExtensionValue::ofObject(ve));
    const auto poi = Unpack(op);
    REQUIRE(poi->alternateRepresentations().size() == 3);
    // Index 2 because the alternates keep the order in which they were added, after the two with
    // tag 1.
    const auto& held = poi->alternateRepresentations()[2];
    CHECK(held->name() == "Held name");
    CHECK(held->style()->styleID() == 321);
    CHECK(held->veType() == 12);
    // The metadata sets only the primary type, so the secondary one keeps its default.
    CHECK(held->secondaryVeType() == -1);
  }
}

TEST_CASE("copies keep every property but the ones they replace") {
  Op op = LabelOp();
  Interactivity(*op)->setFprint(5);
  auto poi = Unpack(op);
  // Neither this number nor the flag below comes from the message. They are set on the finished
  // point, so a copy that was rebuilt from the operation would lose them.
  poi->setClientStylerRevisionNum(3);
  poi->setIsMultiRepresentationalCandidateRequired(true);

  const auto ranked = KVTPointOfInterest::createFromPOI(*poi, 7);
  CHECK(ranked->rank() == 7);
  CHECK(ranked->name() == poi->name());
  CHECK(ranked->clientStylerRevisionNum() == 3);
  CHECK(ranked->isMultiRepresentationalCandidateRequired());

  const auto moved = KVTPointOfInterest::createFromPOI(*poi, 1, KVTFeatureIDMake(2, 9), 11, 0x10);
  // The key comes from the new identifier's fprint, 9, and not from the 5 set on the operation.
  CHECK(moved->dedupingKey() == "9");
  CHECK(moved->minZoomLevel() == 11);
  CHECK(moved->clickability());

  // The list holds 10, the style transform tag that selects a point in the labeler case. The
  // original point has no such tag and is no placeholder, so these properties must come from the
  // arguments.
  const auto merged = KVTPointOfInterest::mergePOI(
      *poi, poi->extensions(), poi->primaryLabelGroup(), poi->secondaryLabelGroup(), {10},
      KVTx_LQVCAnnotationContentExtensions::create(), 2, 4, -1, 0, true, 6, nullptr);
  CHECK(merged->maxZoomLevel() == 30);
  CHECK(merged->isSelected());
  CHECK(merged->isPlaceholder());
  CHECK(merged->placeholderId() == 6);
  REQUIRE(merged->renderOpInfo() != nullptr);
  // The annotation content is replaced while the rest of the operation's info, such as the zGrade
  // checked below, is carried over from the original point.
  CHECK(merged->renderOpInfo()->annotationContentExtensions() != nullptr);
  CHECK(merged->renderOpInfo()->zGrade() == poi->renderOpInfo()->zGrade());
  CHECK(merged->isMultiRepresentationalCandidateRequired());
}

TEST_CASE("visual-element types: tile labels from their metadata, overrides for every label") {
  ZRCRef<KVTLLoggingMetadata> interactive = KVTLLoggingMetadata::create();
  interactive->feature()->appearanceArray()->addRawValue(
      ZJTTLoggedFeature_Appearance_GenericInteractive);
  ZRCRef<KVTLEntityMetadata> area = KVTLEntityMetadata::create();
  area->entity()->setEntityClass(ZJTTEntity_EntityClass_Area);
  ZRCRef<KVTx_LQVVisualElementMetadata> ve = KVTx_LQVVisualElementMetadata::create();
  // Only the secondary type is set, so the rows with this override can show that the primary type
  // is left alone.
  ve->setSecondaryLabelGroupVeType(77);
  struct Case {
    const char* what;
    const KVTx_LQVVisualElementMetadata* ve;
    const KVTLLoggingMetadata* logging;
    const KVTLEntityMetadata* entity;
    bool client;
    int32_t primary, secondary;
  };
  // An interactive area first gets 5210 and 6558, then the area replaces the primary type, leaving
  // 9853 and 6558. In the override row the first step gives the same pair and the metadata
  // replaces only the secondary type, leaving 5210 and 77.
  const Case cases[] = {
      {"nothing", nullptr, nullptr, nullptr, false, -1, -1},
      {"generic interactive", nullptr, interactive.get(), nullptr, false, 5210, 6558},
      {"area entity", nullptr, interactive.get(), area.get(), false, 9853, 6558},
      {"client-injected ignores the metadata", nullptr, interactive.get(), area.get(), true, -1,
       -1},
      {"visual-element override", ve.get(), interactive.get(), nullptr, false, 5210, 77},
      {"override also when client-injected", ve.get(), nullptr, nullptr, true, -1, 77},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // The value -1 plays the caller's default; rows that expect it check that the function left
    // the output untouched.
    int32_t primary = -1, secondary = -1;
    KVTDetermineVeTypesForLabel(c.ve, c.logging, c.entity, c.client, &primary, &secondary);
    CHECK(primary == c.primary);
    CHECK(secondary == c.secondary);
  }
}

TEST_CASE("indoor identifiers, enum arrays and representation attributes") {
  // The expected hash equals the fprint, and the cell of 3 leaves no trace in it.
  CHECK(KVTIndoorIDHash(KVTFeatureIDMake(3, 0xABCDEF)) == 0xABCDEF);
  CHECK(KVTIndoorIDsAreEqual(kKVTFeatureIDInvalid, KVTFeatureIDMake(~0ull, 5)));
  CHECK_FALSE(KVTIndoorIDIsValid(kKVTFeatureIDInvalid));

  ZRCRef<KVTLLoggingMetadata> logging = KVTLLoggingMetadata::create();
  KVTx_ZRCEnumArray* appearances = logging->feature()->appearanceArray();
  appearances->addRawValue(31);
  appearances->addRawValue(999);  // outside the enumeration: still compared as sent
  CHECK(KVTZRCEnumArrayContains(appearances, 999));
  CHECK_FALSE(KVTZRCEnumArrayContains(appearances, 21));
  // A null array counts as empty, so callers may pass an absent array without testing it first.
  CHECK_FALSE(KVTZRCEnumArrayContains(nullptr, 21));

  // Bits 11, 12, 13, 17 and 28 come from the representation, the rest from the point.
  CHECK(KVTModelOverrideDefaultRepresentationPOIAttributes(0x10003810 | 0x20000, 3) ==
        (0x10 | 0x1000));
  // Bit 10, which is 0x400, is not among the five replaced bits and is kept, while the attribute 8
  // converts to bit 28. In the check above, all five bits are set on the point; only 0x10 survives
  // the mask, and the attributes of 3 bring back bit 12 alone.
  CHECK(KVTModelOverrideDefaultRepresentationPOIAttributes(0x400, 8) == (0x400 | 0x10000000));
}

}  // namespace kvt_point_of_interest_test
