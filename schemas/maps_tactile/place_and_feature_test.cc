// The place, feature and geometry messages that label operations carry: the bytes they write,
// the defaults they read, what they keep of input they do not take apart, their required
// fields, the extension numbers they ride under and their name tables. Expected bytes were
// encoded by hand with python3.

#include "platform_messages/test_bytes_for_test.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/logging_flags/visual_element_lite.schema.h"
#include "schemas/maps_spotlight/spotlight_item_metadata.schema.h"
#include "schemas/maps_tactile/directions/directions_enums.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/paint_protocol/incident_metadata.schema.h"
#include "schemas/paint_protocol/indoor.schema.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.h"
#include "schemas/paint_protocol/tile_coordinate.schema.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.h"
#include "schemas/rnv/webview/common/draw_metadata.schema.h"
#include "schemas/tactile_directions/directions/directions_common.schema.h"
#include "schemas/tactile_directions/directions/directions_polyline.schema.h"
#include "schemas/tactile_directions/directions/directions_result_common.schema.h"
#include "schemas/tactile_directions/entity_details_common.schema.h"
#include "schemas/tactile_directions/logged_feature.schema.h"
#include "schemas/tactile_directions/serving_directions/duration.schema.h"
#include "schemas/tactile_directions/shared/directions/directions_constants.schema.h"
#include "schemas/tile_wire_for_test.h"

#include <doctest/doctest.h>

#include <climits>
#include <string>

namespace kvt_place_feature_test {

using kvt_tile_wire_test::RoundTrip;
using kvt_tile_wire_test::Write;
using zrc_test::Bytes;

// The byte is taken as an int so that callers can write 0xFF directly; the cast makes it the one
// char that the string repeats. A count of 0 gives an empty string.
std::string Repeat(int byte, int count) { return std::string(count, static_cast<char>(byte)); }

// A negative int32 is written sign-extended: nine 0xFF bytes and 0x01 for -1.
const std::string kMinusOne = Repeat(0xFF, 9) + Bytes({0x01});

// As these messages track whether a field was set, zeros, defaults and an empty string all appear
// in the output once assigned. Rows for the location, the tile size and the empty token depend on
// that.
TEST_CASE("place and feature values write the bytes the server sends") {
  struct Case {
    const char* what;
    std::string written;
    std::string expected;
  };
  // The signed encodings differ, and mixing them up changes the bytes. Zigzag maps n to 2n, or to
  // -2n - 1 when n is negative: -1 becomes 1 and fits in one byte, and -1000 becomes 1999, written
  // 0xCF, 0x0F. A plain int32 of -1 is extended to 64 bits and takes ten bytes.
  const Case cases[] = {
      {"a camera with only its original zoom 5 (two-byte tag after field 6)",
       Write<maps_shared::geom::Camera>([](auto& m) { m.set_original_zoom(5); }),
       Bytes({0xA0, 0x06, 0x05})},
      {"a negative original zoom, sign-extended",
       Write<maps_shared::geom::Camera>([](auto& m) { m.set_original_zoom(-1); }),
       Bytes({0xA0, 0x06}) + kMinusOne},
      {"a location at zero still writes its three doubles",
       Write<maps_shared::geom::Location>([](auto& m) {
         // Doubles use wire type 1 and a fixed eight bytes, so fields 1, 2 and 3 have the tags
         // 0x09, 0x11 and 0x19 and the message is 27 bytes long whatever the values are.
         m.set_altitude(0);
         m.set_longitude(0);
         m.set_latitude(0);
       }),
       Bytes({0x09}) + Repeat(0, 8) + Bytes({0x11}) + Repeat(0, 8) + Bytes({0x19}) + Repeat(0, 8)},
      {"a rotation with only its tilt 1.0",
       Write<maps_shared::geom::Rotation>([](auto& m) { m.set_tilt(1.0f); }),
       Bytes({0x15, 0x00, 0x00, 0x80, 0x3F})},
      {"a level reference's number -1000 in zigzag",
       Write<maps::indoor::IndoorLevelReference>([](auto& m) { m.set_number_e3(-1000); }),
       Bytes({0x10, 0xCF, 0x0F})},
      {"a level's elevation -1 in zigzag",
       Write<maps::indoor::IndoorLevelProto>([](auto& m) { m.set_average_elevation_meters(-1); }),
       Bytes({0x28, 0x01})},
      {"an incident id 1, fixed64 least significant first",
       Write<maps_roadtraffic::IncidentMetadata>([](auto& m) { m.set_incident_id(1); }),
       Bytes({0x09, 0x01}) + Repeat(0, 7)},
      {"appearances 31 and 1, one tag each",
       Write<maps_tactile::LoggedFeature>([](auto& m) {
         // The values keep the order in which they were added, 31 before 1, and are not sorted.
         // The field is not packed, so the tag 0x10 is repeated for each value.
         m.add_appearance(maps_tactile::LoggedFeature_Appearance_PROMOTED_POI);
         m.add_appearance(maps_tactile::LoggedFeature_Appearance_PRIMARY_RESULT);
       }),
       Bytes({0x10, 0x1F, 0x10, 0x01})},
      {"a rating 5 behind its two-byte tag",
       Write<maps_tactile::LoggedFeature>([](auto& m) { m.set_rating(5); }),
       Bytes({0x80, 0x01, 0x05})},
      {"a visibility set to its default",
       Write<maps_tactile::LoggedFeature>(
           [](auto& m) { m.set_visibility(maps_tactile::LoggedFeature_Visibility_COMPLETE); }),
       Bytes({0x28, 0x01})},
      {"a tile size set to its default 256",
       Write<maps_util::TileCoordinateProto>([](auto& m) { m.set_tile_size(256); }),
       Bytes({0x20, 0x80, 0x02})},
      {"one scale value 2.0 as a packed double",
       Write<maps_util::Transform3D>([](auto& m) { m.add_scale(2.0); }),
       Bytes({0x0A, 0x08}) + Repeat(0, 6) + Bytes({0x00, 0x40})},
      {"an empty continuation token",
       Write<geo_photo::ImageryCoverageMetadata>([](auto& m) { m.set_gps_continuation_token(""); }),
       Bytes({0x12, 0x00})},
      {"a spotlight item set to 1",
       Write<maps_spotlight::SpotlightItemMetadata>(
           [](auto& m) { m.set_field_1(maps_spotlight::SpotlightItemMetadata_Field1_FIELD1_1); }),
       Bytes({0x08, 0x01})},
      {"a hotel's unsigned 4294967295 in five bytes, its signed -1 in ten",
       Write<maps_spotlight::HotelMetadata>([](auto& m) {
         // Both fields hold 32 one-bits but are written differently. The unsigned value needs five
         // groups of 7 bits, the last carrying the 4 bits left over (0x0F). The signed one is
         // first extended to 64 bits, which takes ten bytes.
         m.set_field_4(4294967295u);
         m.set_field_8(-1);
       }),
       Bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x40}) + kMinusOne},
      {"latitude steps [1] and longitude steps [-1] in zigzag",
       Write<maps_tactile::directions::KVTx_CompactPolyline>([](auto& m) {
         // These lists are packed: one tag, a byte count, then the values. The step 1 becomes 2 in
         // zigzag and -1 becomes 1, so the lists read 0x0A, 0x01, 0x02 and 0x12, 0x01, 0x01.
         m.add_latitude_e7_diff(1);
         m.add_longitude_e7_diff(-1);
       }),
       Bytes({0x0A, 0x01, 0x02, 0x12, 0x01, 0x01})},
      {"an icon's subscript position 0.5 as fixed32",
       Write<maps_tactile::directions::ComponentIcon>(
           [](auto& m) { m.set_subscript_position_relative_to_width_of_icon(0.5f); }),
       Bytes({0x3D, 0x00, 0x00, 0x00, 0x3F})},
      {"a duration of -1 seconds",
       Write<geo_serving_proto::directions::Duration>([](auto& m) { m.set_seconds(-1); }),
       Bytes({0x08}) + kMinusOne},
      {"a distance in kilometres",
       Write<maps_tactile::directions::Distance>(
           [](auto& m) { m.set_units(maps_tactile::directions::Distance_Units_KILOMETERS); }),
       Bytes({0x18, 0x00})},
      {"a pinnable zoom bound set to its default",
       Write<maps_tactile::Entity>([](auto& m) { m.set_pinnable_zoom_bound(INT_MAX); }),
       Bytes({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0x07})},
      {"a visual element's index -1, its flag and its ad index 1 (two-byte tags)",
       Write<logs::VisualElementLiteProto>([](auto& m) {
         // Numbers above 15 no longer fit a one-byte tag. The index is field 3 (0x18), the flag
         // field 130 (1040, written 0x90, 0x08) and the ad index field 149 (1192, written 0xA8,
         // 0x09).
         m.set_element_index(-1);
         m.set_do_not_log_urls(true);
         m.set_ad_impression_index(1);
       }),
       Bytes({0x18}) + kMinusOne + Bytes({0x90, 0x08, 0x01, 0xA8, 0x09, 0x01})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(c.written == c.expected);
  }
}

TEST_CASE("unset fields read their defaults and write nothing; Clear restores them") {
  maps_tactile::LoggedFeature feature;
  CHECK(feature.visibility() == maps_tactile::LoggedFeature_Visibility_COMPLETE);
  maps_tactile::Entity entity;
  CHECK(entity.pinnable_zoom_bound() == INT_MAX);
  logs::VisualElementLiteProto element;
  // Both indexes read -1 when unset, so 0 remains usable as a real index. A caller that took 0 for
  // "no index" would be wrong.
  CHECK(element.element_index() == -1);
  CHECK(element.ad_impression_index() == -1);
  maps_tactile::directions::Distance distance;
  CHECK(distance.units() == maps_tactile::directions::Distance_Units_REGIONAL);
  maps_shared::geom::Camera camera;
  // Reading through an unset sub-message yields the type's defaults and does not create it. The
  // camera is in the list below, so a sub-message created by these reads would show up as bytes.
  CHECK(camera.screen_size().width() == 0);
  CHECK(camera.screen_size().height() == 0);
  // Pointers to the common base let one loop cover five unrelated types.
  const KVTx_proto2::KVTx_MessageLite* const unset[] = {&feature, &entity, &element, &distance,
                                                         &camera};
  for (const KVTx_proto2::KVTx_MessageLite* m : unset) {
    CHECK(m->SerializeAsString().empty());
  }

  maps_spotlight::SpotlightItemMetadata item;
  // The tile is not serialized in this test: it has a required y that is not set here, and writing
  // a message in that state is not a valid use.
  maps_util::TileCoordinateProto tile;
  CHECK(item.field_1() == maps_spotlight::SpotlightItemMetadata_Field1_FIELD1_1);
  CHECK(tile.tile_size() == 256);
  CHECK(item.SerializeAsString().empty());
  tile.set_tile_size(512);
  // The item is set to the very value it reads by default. Its getter therefore gives the same
  // answer before and after Clear, and has_field_1 alone can show that the field was dropped.
  item.set_field_1(maps_spotlight::SpotlightItemMetadata_Field1_FIELD1_1);
  tile.Clear();
  item.Clear();
  CHECK(tile.tile_size() == 256);
  CHECK_FALSE(tile.has_tile_size());
  CHECK_FALSE(item.has_field_1());
  CHECK(item.field_1() == maps_spotlight::SpotlightItemMetadata_Field1_FIELD1_1);
}

// Nothing the parser cannot interpret may be lost, because these messages are read and written
// again. Position may change, though, so most rows compare against a separately written output.
TEST_CASE("values outside an enumeration and bytes of types not taken apart are kept") {
  struct Case {
    const char* what;
    const KVTx_proto2::KVTx_MessageLite& type;
    std::string in;
    std::string out;
  };
  // No byte here ends a varint, so this cannot be read even as a tag. A field that was parsed as a
  // message would make the whole parse fail.
  const std::string not_a_message = Bytes({0xFF, 0xFF, 0xFF});
  // Known fields come first in order of number, then unknown ones in order of arrival. In the
  // logged feature, 0x10, 0x07 is set aside, so 0x10, 0x01 moves ahead of it. The label bounds and
  // image key are known fields kept as bytes: field 25 arrives first but is written after field
  // 20. The packed run in the first row is accepted on input, although the field is written
  // unpacked.
  const Case cases[] = {
      {"a packed run of appearances is written one tag each",
       maps_tactile::LoggedFeature::default_instance(), Bytes({0x12, 0x02, 0x1F, 0x01}),
       Bytes({0x10, 0x1F, 0x10, 0x01})},
      {"appearance 7, personal appearance 0 and incident provider 5 go aside",
       maps_tactile::LoggedFeature::default_instance(),
       Bytes({0x10, 0x07, 0x18, 0x00, 0x30, 0x05, 0x10, 0x01}),
       Bytes({0x10, 0x01, 0x10, 0x07, 0x18, 0x00, 0x30, 0x05})},
      {"a logged feature's label bounds and image key of any bytes",
       maps_tactile::LoggedFeature::default_instance(),
       Bytes({0xCA, 0x01, 0x03}) + not_a_message + Bytes({0xA2, 0x01, 0x01, 0xFF}),
       Bytes({0xA2, 0x01, 0x01, 0xFF, 0xCA, 0x01, 0x03}) + not_a_message},
      {"a camera's experiment diff of any bytes", maps_shared::geom::Camera::default_instance(),
       Bytes({0x2A, 0x03}) + not_a_message, Bytes({0x2A, 0x03}) + not_a_message},
      {"a level's viewport of any bytes", maps::indoor::IndoorLevelProto::default_instance(),
       Bytes({0x3A, 0x03}) + not_a_message + Bytes({0x40, 0x02}),
       Bytes({0x3A, 0x03}) + not_a_message + Bytes({0x40, 0x02})},
      {"draw metadata that is not UTF-8", rnv::webview::common::DrawMetadata::default_instance(),
       Bytes({0x0A, 0x02, 0xC3, 0x28}), Bytes({0x0A, 0x02, 0xC3, 0x28})},
      {"a spotlight item of 0 and of 2", maps_spotlight::SpotlightItemMetadata::default_instance(),
       Bytes({0x08, 0x00, 0x08, 0x02}), Bytes({0x08, 0x00, 0x08, 0x02})},
      {"an ad type 10", geo_serving_proto::ads::AdRef::default_instance(),
       Bytes({0x20, 0x0A, 0x08, 0x01}), Bytes({0x08, 0x01, 0x20, 0x0A})},
      {"a trip's travel mode 5 and its directions request of any bytes",
       maps_spotlight::TripMetadata::default_instance(),
       Bytes({0x48, 0x05, 0x12, 0x03}) + not_a_message,
       Bytes({0x12, 0x03}) + not_a_message + Bytes({0x48, 0x05})},
      {"an entity class 8", maps_tactile::Entity::default_instance(), Bytes({0x28, 0x08}),
       Bytes({0x28, 0x08})},
      {"an icon's extension field 3 goes after field 7",
       maps_tactile::directions::ComponentIcon::default_instance(),
       Bytes({0x18, 0x05, 0x3D, 0x00, 0x00, 0x00, 0x3F}),
       Bytes({0x3D, 0x00, 0x00, 0x00, 0x3F, 0x18, 0x05})},
      {"an image format 3 and context 8",
       maps_tactile::directions::ComponentIcon_Variant::default_instance(),
       Bytes({0x10, 0x03, 0x28, 0x08, 0x10, 0x01}), Bytes({0x10, 0x01, 0x10, 0x03, 0x28, 0x08})},
      {"a visual element's fields 20 and 300 after the known ones",
       logs::VisualElementLiteProto::default_instance(),
       Bytes({0xA0, 0x01, 0x01, 0xE0, 0x12, 0x02, 0x08, 0x04}),
       Bytes({0x08, 0x04, 0xA0, 0x01, 0x01, 0xE0, 0x12, 0x02})},
      {"imagery assets pass through", geo_photo::ImageryCoverageMetadata::default_instance(),
       Bytes({0x0A, 0x03}) + not_a_message + Bytes({0x0A, 0x00, 0x12, 0x00}),
       Bytes({0x0A, 0x03}) + not_a_message + Bytes({0x0A, 0x00, 0x12, 0x00})},
      {"a transform's two scale values", maps_util::Transform3D::default_instance(),
       Bytes({0x0A, 0x10}) + Repeat(0, 16), Bytes({0x0A, 0x10}) + Repeat(0, 16)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // Besides matching the output, a row passes only if its input is accepted, so these rows also
    // show that odd content does not fail the parse.
    CHECK(RoundTrip(c.type, c.in) == c.out);
  }

  maps::indoor::IndoorLevelProto level;
  REQUIRE(level.ParseFromString(Bytes({0x3A, 0x03}) + not_a_message));
  // A viewport kept as bytes does not count as incomplete, even though its content is no message.
  // Were it otherwise, the level could not pass a complete parse.
  CHECK(level.IsInitialized());
  // The kept bytes belong to the viewport field, not to the unknown fields, so clearing that field
  // removes them and leaves nothing to write.
  level.clear_preferred_viewport();
  CHECK(level.SerializeAsString().empty());
  maps_spotlight::SpotlightItemMetadata item;
  REQUIRE(item.ParseFromString(Bytes({0x08, 0x02})));
  // The 2 was set aside, so the field counts as unset and the getter falls back to the default.
  // The stored bytes can still be written, as the table above shows.
  CHECK_FALSE(item.has_field_1());
  CHECK(item.field_1() == maps_spotlight::SpotlightItemMetadata_Field1_FIELD1_1);
}

TEST_CASE("a tile coordinate without its y fails a complete parse and passes a partial one") {
  // Fields 1 and 2 are present with the values 3 and 4; the required y is missing.
  const std::string zoom_and_x = Bytes({0x08, 0x03, 0x10, 0x04});
  maps_util::TileCoordinateProto tile;
  // The bytes themselves are well formed. The parse reports failure because it ends with a check
  // for required fields, which the partial parse below leaves out.
  CHECK_FALSE(tile.ParseFromString(zoom_and_x));
  REQUIRE(tile.ParsePartialFromString(zoom_and_x));
  CHECK_FALSE(tile.IsInitialized());
  CHECK(tile.x() == 4);
  // Once y is set, no required field is missing, so zoom and x must have been kept from the
  // partial parse.
  tile.set_y(5);
  CHECK(tile.IsInitialized());
  // The argument is a finished string before the parse clears the tile, so reading a message from
  // its own output works.
  CHECK(tile.ParseFromString(tile.SerializeAsString()));
}

TEST_CASE("metadata rides on label operations and containers under its extension numbers") {
  // The tag is kept apart from the payload so that the loop can put the length between them, and
  // so that the later checks can combine a row's tag with a payload of their own.
  struct Case {
    const char* what;
    const KVTx_proto2::KVTx_MessageLite& holder;
    std::string tag;
    std::string payload;
  };
  // Field 1 is an empty string and field 2 a 3-byte message whose number is 0xCF, 0x0F, that is
  // 1999 or -1000 after zigzag. The whole is 7 bytes long.
  const std::string relation = Bytes({0x0A, 0x00, 0x12, 0x03, 0x10, 0xCF, 0x0F});
  // Nine bytes for the fixed64 id and two for field 8 make 11, the 0x0B written as a length
  // further down.
  const std::string incident = Bytes({0x09, 0x01}) + Repeat(0, 7) + Bytes({0x40, 0x02});
  const std::string draw = Bytes({0x0A, 0x01, 0xFF, 0x10, 0x01});
  const std::string imagery = Bytes({0x0A, 0x01, 0xFF, 0x18, 0x07});
  const auto& op = dive_raved_client::LabelRenderOp::default_instance();
  const auto& container = dive_raved_client::MapsMetadataContainer::default_instance();
  // The order of the rows matters: the checks after the loop pick tags by index, with even rows
  // for the operation and odd ones for the container. The same payload has a different number in
  // each holder. The container's tag 0xA2, 0x85, 0xAF, 0x5F, for instance, is 200000162, which is
  // field 25000020 with wire type 2.
  const Case cases[] = {
      {"indoor relation on an operation", op, Bytes({0x92, 0xE0, 0xFF, 0xA1, 0x01}), relation},
      {"indoor relation in a container", container, Bytes({0xA2, 0x85, 0xAF, 0x5F}), relation},
      {"incident on an operation", op, Bytes({0xC2, 0xF5, 0xF3, 0xA4, 0x01}), incident},
      {"incident in a container", container, Bytes({0xC2, 0x84, 0xAF, 0x5F}), incident},
      {"draw metadata on an operation", op, Bytes({0xC2, 0xF1, 0xD5, 0xDF, 0x07}), draw},
      {"draw metadata in a container", container, Bytes({0xA2, 0x87, 0xAF, 0x5F}), draw},
      {"imagery coverage on an operation", op, Bytes({0xEA, 0xE8, 0x83, 0xC5, 0x01}), imagery},
      {"imagery coverage in a container", container, Bytes({0xCA, 0x84, 0xAF, 0x5F}), imagery},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const std::string wire = c.tag + kvt_tile_wire_test::Varint(c.payload.size()) + c.payload;
    CHECK(RoundTrip(c.holder, wire) == wire);
  }

  // Parsed as the registered types; a copy into a container keeps their unknown fields.
  dive_raved_client::LabelRenderOp label_op;
  // The lengths 0x07, 0x0B and 0x05 are written by hand and must equal the sizes of relation,
  // incident and draw. A change to one of those payloads needs the same change here.
  REQUIRE(label_op.ParseFromString(cases[0].tag + Bytes({0x07}) + relation + cases[2].tag +
                                   Bytes({0x0B}) + incident + cases[4].tag + Bytes({0x05}) + draw));
  const auto& levels = label_op.GetExtension(dive_raved_client::indoor_relation_label_metadata);
  // REQUIRE guards the element reads that follow: with an empty list, index 0 would be out of
  // range.
  REQUIRE(levels.on_level_size() == 1);
  CHECK(levels.on_level(0).number_e3() == -1000);
  CHECK(levels.level_id(0).empty());
  CHECK(label_op.GetExtension(dive_raved_client::incident_metadata).incident_id() == 1);
  // This is a reference into label_op, used again for the copy below, so label_op must stay alive
  // and unchanged until then.
  const auto& drawn =
      label_op.GetExtension(rnv::webview::common::DrawMetadata::label_render_op_extension);
  CHECK(drawn.field_1() == Bytes({0xFF}));

  dive_raved_client::MapsMetadataContainer placed;
  // Operation and container use separate extension identifiers, but both carry the same message
  // type, which is what lets CopyFrom move the content across.
  placed.MutableExtension(dive_raved_client::MetadataExtensions::incident_metadata)
      ->CopyFrom(label_op.GetExtension(dive_raved_client::incident_metadata));
  placed.MutableExtension(dive_raved_client::MetadataExtensions::draw_metadata)->CopyFrom(drawn);
  // Extensions are written in order of number, whatever order they were added in: the incident is
  // field 25000008 and the draw metadata field 25000052.
  CHECK(placed.SerializeAsString() == cases[3].tag + Bytes({0x0B}) + incident + cases[5].tag +
                                          Bytes({0x05}) + draw);
}

TEST_CASE("a second ad's set fields replace the first's in a merge; its others stay") {
  maps_spotlight::AdMetadata first;
  // The first ad holds 7, 1 and 2 in three fields; the second sets only the middle one, to 9.
  first.mutable_ad_ref()->set_ads_response_id(7);
  first.mutable_ad_ref()->set_text_ad_index(1);
  first.mutable_ad_ref()->set_text_ad_location_index(2);
  maps_spotlight::AdMetadata second;
  second.mutable_ad_ref()->set_text_ad_index(9);
  // The nested ad_ref is merged field by field, not replaced as a whole. Fields the second ad
  // leaves unset are skipped rather than copied as zeros, which gives 7, 9 and 2.
  first.MergeFrom(second);
  CHECK(first.ad_ref().ads_response_id() == 7);
  CHECK(first.ad_ref().text_ad_index() == 9);
  CHECK(first.ad_ref().text_ad_location_index() == 2);
}

TEST_CASE("enumeration names and their exact parse") {
  using namespace maps_tactile;
  namespace shared = maps_tactile::shared::directions;
  namespace directions = maps_tactile::directions;
  CHECK(LoggedFeature_Appearance_Name(1) == "PRIMARY_RESULT");
  CHECK(LoggedFeature_Appearance_Name(9) == "AD_TIER_1");
  // A number without a name gives an empty string. 7 lies in a gap between named appearances,
  // while 26 further down comes right after the named component type 25.
  CHECK(LoggedFeature_Appearance_Name(7).empty());
  CHECK(LoggedFeature_PersonalAppearance_Name(23) == "SUDDENLY_IMPORTANT_ML");
  CHECK(LoggedFeature_IncidentProvider_Name(16) == "USER_REPORT");
  CHECK(LoggedFeature_PersonalFeatureProvider_Name(2) == "LUMISTRA");
  CHECK(LoggedFeature_LabelContentType_Name(5) == "LODGING_PRICE");
  CHECK(LoggedFeature_LabelContentLocation_Name(3).empty());
  CHECK(LoggedFeature_VisibilityReason_Name(1) == "TRUMPED");
  CHECK(shared::TransitTimeAnchoring_Name(1000) == "TRANSIT_SERVER_DEFINED_TIME");
  CHECK(shared::TransitTimeAnchoring_Name(7).empty());
  CHECK(shared::TravelMode_Name(9) == "TWO_WHEELER");
  CHECK(shared::FareType_Name(2) == "IC_FARE");
  CHECK(shared::TrafficRoutingStrategy_Name(3) == "DYNAMIC_ROUTE_AROUND_TRAFFIC");
  CHECK(shared::VehicleTypePreference_Name(3) == "PREFER_TRAM");
  CHECK(directions::TripType_Name(1) == "COMMUTE");
  CHECK(directions::DirectionOfMotion_Name(2) == "RIGHT_TO_LEFT");
  CHECK(directions::ComponentIcon_Type_Name(1) == "DEPRECATED_ROAD_SHIELD");
  CHECK(directions::RenderableComponent_Type_Name(25) == "VEHICLE_CATEGORY_NAME");
  CHECK(directions::RenderableComponent_Type_Name(26).empty());
  CHECK(directions::Distance_Units_Name(3) == "MILES_YARDS");

  // The variable starts at a value that neither name below stands for. The lower-case name fails
  // and must leave it alone; the exact name then stores 3.
  LoggedFeature_Visibility visibility = LoggedFeature_Visibility_PARTIAL;
  CHECK_FALSE(LoggedFeature_Visibility_Parse("none", &visibility));
  CHECK(visibility == LoggedFeature_Visibility_PARTIAL);
  CHECK(LoggedFeature_Visibility_Parse("NONE", &visibility));
  CHECK(visibility == 3);
  shared::TravelMode mode = shared::DRIVE;
  CHECK(shared::TravelMode_Parse("TAXI", &mode));
  CHECK(mode == 8);
  // The output already holds 8 from the exact name, so the check after this one shows that a
  // failed parse does not reset it to a default.
  CHECK_FALSE(shared::TravelMode_Parse("Taxi", &mode));
  CHECK(mode == 8);
}

}  // namespace kvt_place_feature_test
