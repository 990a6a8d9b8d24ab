// The panorama engine's interface messages on the wire.

#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"
#include "schemas/paint_protocol/panorama_viewer.schema.h"
#include "schemas/paint_protocol/panorama_viewer.schema.platform.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>

namespace api = geo_imagery_viewer::api;

TEST_CASE("photo fields are written only when set, and unknown enum values survive a round trip") {
  api::Photo photo;
  CHECK(photo.SerializeAsString().empty());
  // An unset field reads as its default, so the getter alone can't tell unset from set.
  CHECK(photo.projection_format() == api::PROJECTION_FORMAT_SPHERICAL);
  photo.set_projection_format(api::PROJECTION_FORMAT_SPHERICAL);
  // Setting the default value still writes it: 0x60 is field 12 as a varint, followed by the value
  // 1.
  CHECK(photo.SerializeAsString() == std::string("\x60\x01", 2));

  // Closed enums: values past the listed ones go to the unknown fields, not the field.
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The second row nests its value: 0a 02 opens field 1 with two bytes, and 08 08 inside is field
  // 1 holding 8. Each row leaves the other's field absent, so the same checks fit both.
  for (const Case& c : {Case{"projection format 3", std::string("\x60\x03", 2)},
                        Case{"photo id frontend 8", std::string("\x0a\x02\x08\x08", 4)}}) {
    CAPTURE(c.name);
    api::Photo parsed;
    REQUIRE(parsed.ParseFromString(c.bytes));
    CHECK_FALSE(parsed.has_projection_format());
    CHECK(parsed.projection_format() == api::PROJECTION_FORMAT_SPHERICAL);
    CHECK_FALSE(parsed.id().has_frontend());
    // The rejected value is kept and written back byte for byte, so passing a message through
    // loses nothing.
    CHECK(parsed.SerializeAsString() == c.bytes);
  }
}

TEST_CASE("merging photos appends nav arrows after the receiver's own") {
  api::Photo into;
  into.add_nav_arrows()->set_heading(1);
  api::Photo from;
  from.add_nav_arrows()->set_heading(2);
  from.add_nav_arrows()->set_heading(3);
  into.MergeFrom(from);
  // One arrow of its own plus two merged ones; the order 1, 2, 3 shows that nothing was replaced.
  REQUIRE(into.nav_arrows_size() == 3);
  CHECK(into.nav_arrows(0).heading() == 1);
  CHECK(into.nav_arrows(2).heading() == 3);

  into.mutable_location()->set_latitude(5);
  into.clear_location();
  CHECK_FALSE(into.has_location());
  // Reading a cleared submessage gives the default one, with latitude 0 and not the earlier 5.
  CHECK(into.location().latitude() == 0);
}

TEST_CASE("vertex connections are written as one tag per value") {
  api::Vertex vertex;
  vertex.add_connections(4);
  vertex.add_connections(7);
  // 0x18 is field 3 as a varint, repeated before each value. The packed form would be 1a 02 04 07
  // instead.
  CHECK(vertex.SerializeAsString() == std::string("\x18\x04\x18\x07", 4));

  api::AreaConnectivityResponse response;
  response.mutable_region()->mutable_lo()->set_latitude(1);
  response.add_continuation_tokens()->set_token("next");
  response.set_self_reference_token("self");
  // Zero is set on purpose: the check at the end needs its presence, not only its value, to
  // survive the round trip.
  response.set_index_of_first_external_vertex(0);
  api::AreaConnectivityResponse back;
  REQUIRE(back.ParseFromString(response.SerializeAsString()));
  CHECK(back.vertices_size() == 0);
  CHECK(back.region().lo().latitude() == 1);
  CHECK(back.continuation_tokens(0).token() == "next");
  CHECK(back.self_reference_token() == "self");
  CHECK(back.has_index_of_first_external_vertex());
}

TEST_CASE("click intersections name and parse exactly the eight listed values") {
  CHECK(api::ClickIntersection_Name(128).empty());
  // 3 is the kinds 1 and 2 combined, which a mask may hold but which is not itself a listed value.
  CHECK(api::ClickIntersection_Name(3).empty());
  CHECK(api::ClickIntersection_Name(64) == "INTERSECT_GEOSPATIAL_CONTENT");
  api::ClickIntersection value = api::INTERSECT_NONE;
  REQUIRE(api::ClickIntersection_Parse("INTERSECT_RAIL_TAP", &value));
  CHECK(value == 16);
  // The beginning of a listed name is not enough; the whole name has to match.
  CHECK_FALSE(api::ClickIntersection_Parse("INTERSECT_RAIL", &value));

  api::ClickResult result;
  REQUIRE(result.ParseFromString(std::string("\x08\x03", 2)));
  CHECK_FALSE(result.has_intersection());
  CHECK(result.SerializeAsString() == std::string("\x08\x03", 2));
}

TEST_CASE("option messages start from their documented defaults") {
  api::RenderOptions render;
  CHECK(render.photo_a_opacity() == 1.0f);
  // This flag defaults to true, so an empty message leaves the fetch disabled and enabling it
  // takes an explicit false.
  CHECK(render.photo_b_hi_res_fetch_disabled());
  CHECK(render.display_density() == 1.0f);
  CHECK(render.tap_feedback().max_radius_px() == 175.0f);
  // Reading defaults, even through the nested tap feedback, sets nothing, so there is still
  // nothing to write.
  CHECK(render.SerializeAsString().empty());

  api::IconOptions icon;
  CHECK(icon.opacity() == 1.0f);
  CHECK(icon.scale() == 1.0f);
  CHECK(icon.anchor_offset_x() == 0.5f);
  CHECK(icon.anchor_offset_y() == 0.5f);
  CHECK(icon.icon_bounds().bottom() == 1.0);
  CHECK(icon.icon_bounds().right() == 1.0);

  api::Map map;
  CHECK(map.bytes_per_entry() == 1);
  api::PanoSemanticMap semantic;
  CHECK(semantic.label_set() == api::LABEL_SET_QW45);

  api::Tile tile;
  // 0x28 is field 5 as a varint; its value 3 is not a listed colour space, so the field stays
  // unset.
  REQUIRE(tile.ParseFromString(std::string("\x28\x03", 2)));
  CHECK_FALSE(tile.has_preferred_color_space());
}

TEST_CASE("render options read the same in the engine and the platform layer") {
  api::RenderOptions engine;
  engine.set_photo_a_opacity(0.25f);
  // False differs from the default, so it reaches the platform side only if the explicit value is
  // written.
  engine.set_photo_b_hi_res_fetch_disabled(false);
  engine.set_display_density(3);
  engine.set_hide_nav_arrows(true);
  std::optional<platform::foundation::Error> error;
  auto platform = QWRenderOptions::parseFromData(engine.SerializeAsString(), &error);
  REQUIRE(platform != nullptr);
  CHECK(platform->photoAOpacity() == 0.25f);
  CHECK_FALSE(platform->photoBHiResFetchDisabled());
  CHECK(platform->displayDensity() == 3.0f);
  CHECK(platform->hideNavArrows());
  // A field the engine never set must stay unset across the layers, not arrive as a set default.
  CHECK_FALSE(platform->hasPhotoBOpacity());

  // The way back: one field changed on the platform side must arrive together with those the
  // engine set before.
  platform->setUiNavArrowOpacity(0.5f);
  api::RenderOptions back;
  REQUIRE(back.ParseFromString(platform->data()->view()));
  CHECK(back.ui_nav_arrow_opacity() == 0.5f);
  CHECK(back.display_density() == 3.0f);
  CHECK(back.hide_nav_arrows());
}
