// The engine's style messages, annotations, predicates and tile options: the defaults readers
// rely on, the written forms, and bytes of types the engine does not take apart.

#include "corelib/strings/cord.h"
#include "platform_messages/test_bytes_for_test.h"
#include "schemas/dive_raved_client/labeling_geometry.schema.h"
#include "schemas/dive_raved_client/three_dimensional_styles.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/legend_named_style.schema.h"
#include "schemas/tile_wire_for_test.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_styles_test {

using zrc_test::Bytes;
using kvt_tile_wire_test::RoundTrip;
namespace drc = dive_raved_client;

// A renderer reads these getters without asking whether a field was set, so a changed default
// would alter how existing tiles look although their bytes stay the same. Since unset fields are
// not written, the bytes give no hint of it.
TEST_CASE("unset style fields read their defaults and write nothing") {
  const drc::GltfMaterialStyle material;
  CHECK(material.field_2() == 0xFFFFFFFFu);
  CHECK(material.field_3() == 1.0f);
  CHECK(material.field_4() == 1.0f);
  CHECK(material.field_16() == 1.0f);
  CHECK(material.field_5() == 0xFF000000u);
  CHECK(material.field_7() == 0.5f);
  CHECK(material.SerializeAsString().empty());

  const drc::StrokeStyle stroke;
  CHECK(stroke.pbr_roughness_factor() == 1.0f);
  CHECK(stroke.emissive_color_factor_rgb() == 0xFF000000u);
  CHECK(stroke.SerializeAsString().empty());
  // Each check from here on uses a fresh temporary, so no value set for one check can reach
  // another.
  CHECK(drc::RasterStyle().z_plane() == -1);
  CHECK(drc::MultiZoomStyle().global());
  CHECK(drc::IconStyle().icon_scale() == 1);
  CHECK(drc::IconStyle().icon_url_prefix_index() == -1);
  CHECK(drc::IconStyle().icon_scale_float() == 1.0f);
  CHECK(drc::LabelStyle().primary_group_anchor_point() == drc::AbsoluteLabelPosition::Center);
  CHECK(drc::LabelStyle().projection_behavior() == drc::LabelStyle::ProjectionScreenAligned);
  CHECK(drc::LabelPositionOptions().secondary_tie_point() ==
        drc::LabelRenderOp::CenterLeftToCenterRight);
  // A position option falls back to left justification while a LabelGroup falls back to center,
  // although both use the same enumeration. The default belongs to the field, not to the type.
  CHECK(drc::LabelPositionOptions().justification() == drc::LabelGroup::LeftJustify);
  CHECK(drc::TextBoxStyle().shape_type() == drc::TextBoxStyle::Rect);
  CHECK(drc::DepthAlphaStyle().mode() == drc::DepthAlphaStyle::MODE_1);
  CHECK(drc::ShadowStyle().field_1() == drc::ShadowStyle::FIELD1_1);
  CHECK(drc::ShadowStyle().field_2() == 1.0f);
  CHECK(drc::ModelStyle().field_3() == drc::ModelStyle::FIELD3_1);
  CHECK(drc::LineLabelCandidate().allow_flip());
  CHECK(drc::LineLabelCandidate().multi_zoom_style_id() == -1);
  CHECK(drc::LineLabelCandidateSet().multi_zoom_style_index() == -1);
  // The two predicates differ in the same way: an annotation predicate with no operator asks for
  // all targets to match, an attribute set predicate for any.
  CHECK(drc::AnnotationPredicate().op() == drc::TargetMatchesAll);
  CHECK(drc::AnnotationAttributeSetPredicate().op() == drc::TargetMatchesAny);
}

TEST_CASE("tile options keep a third field whose default is 1") {
  drc::TileOptions options;
  // An empty input is a valid message with nothing set, so the parse succeeds and the third field
  // still reads 1.
  REQUIRE(options.ParseFromString(""));
  CHECK(options.field_3() == drc::TileOptions::FIELD3_1);
  CHECK(options.SerializeAsString().empty());
  // Present with its default value is not the same as unset: the field now takes two bytes, 0x18
  // for field 3 and the value 1.
  options.set_field_3(drc::TileOptions::FIELD3_1);
  CHECK(options.SerializeAsString() == Bytes({0x18, 0x01}));
  options.Clear();
  CHECK_FALSE(options.has_field_3());
  // A resolution of 22 is none: kept aside, and the field reads 0.
  REQUIRE(options.ParseFromString(Bytes({0x10, 0x16})));
  CHECK(options.vertex_resolution() == drc::ResolutionUnknown);
  CHECK(options.unknown_fields() == Bytes({0x10, 0x16}));
}

// Output follows a fixed order whatever the input order was: typed fields by number, then
// extensions, then unknown fields as they arrived. The annotation row shows all three: fields 4
// and 12, extension 25000000, and at the end field 6, although its number is lower than 12.
TEST_CASE("written forms: out-of-range values, packing, raw bytes and the order of fields") {
  struct Case {
    const char* what;
    const KVTx_proto2::KVTx_MessageLite& type;
    std::string in;
    std::string out;
  };
  // 0x52 is 10 * 8 + 2, a length-delimited field of three bytes. When the field occurs twice, the
  // contents are joined into one record, 3 + 1 = 4 bytes under a single tag.
  const std::string cap = Bytes({0x52, 0x03, 0xFF, 0x00, 0x01});  // field 10: not a message
  // Long tags can be worked out by sevens of bits: 0xC0 0x3E is 0x40 + 62 * 128 = 8000 = 1000 * 8,
  // field 1000 as a varint. In the key zoom row it comes after field 7, and both come after field
  // 9, because they are kept as unknown; in the predicate row the same number is a typed field and
  // is sorted.
  const Case cases[] = {
      {"texture type 4 kept aside", drc::AreaStyle::default_instance(), Bytes({0x60, 0x04}),
       Bytes({0x60, 0x04})},
      {"packed stroke indexes of an area written one by one", drc::AreaStyle::default_instance(),
       Bytes({0x32, 0x02, 0x05, 0x07}), Bytes({0x30, 0x05, 0x30, 0x07})},
      {"a cap style of any bytes, twice: the two concatenated", drc::StrokeStyle::default_instance(),
       cap + Bytes({0x52, 0x01, 0x02}), Bytes({0x52, 0x04, 0xFF, 0x00, 0x01, 0x02})},
      {"a key zoom's point style bytes and fields 7 and 1000", drc::KeyZoom::default_instance(),
       Bytes({0x38, 0x01, 0x4A, 0x02, 0xFF, 0xFF, 0xC0, 0x3E, 0x05}),
       Bytes({0x4A, 0x02, 0xFF, 0xFF, 0x38, 0x01, 0xC0, 0x3E, 0x05})},
      {"an icon's field 1000000 and field 15", drc::IconStyle::default_instance(),
       Bytes({0x78, 0x01, 0x80, 0xA4, 0xE8, 0x03, 0x02}),
       Bytes({0x78, 0x01, 0x80, 0xA4, 0xE8, 0x03, 0x02})},
      {"tie point 16 of a position option", drc::LabelPositionOptions::default_instance(),
       Bytes({0x08, 0x10}), Bytes({0x08, 0x10})},
      {"a shadow style of kind 5", drc::ShadowStyle::default_instance(), Bytes({0x08, 0x05}),
       Bytes({0x08, 0x05})},
      {"a predicate's style tag last, with its two-byte tag", drc::AnnotationPredicate::default_instance(),
       Bytes({0xC0, 0x3E, 0xA5, 0x07, 0x10, 0x01}), Bytes({0x10, 0x01, 0xC0, 0x3E, 0xA5, 0x07})},
      {"a data-bound value with two values set", drc::DataBoundValue::default_instance(),
       Bytes({0x38, 0x05, 0x5A, 0x01, 'x'}), Bytes({0x38, 0x05, 0x5A, 0x01, 'x'})},
      {"an annotation's fields in order, field 6 and an extension after them",
       drc::RenderOpAnnotation::default_instance(),
       Bytes({0x80, 0x84, 0xAF, 0x5F, 0x01, 0x60, 0x03, 0x30, 0x01, 0x21, 1, 0, 0, 0, 0, 0, 0, 0}),
       Bytes({0x21, 1, 0, 0, 0, 0, 0, 0, 0, 0x60, 0x03, 0x80, 0x84, 0xAF, 0x5F, 0x01, 0x30, 0x01})},
      {"compact key zoom fields 16 and 17 with two-byte tags", drc::CompactKeyZoom::default_instance(),
       Bytes({0x88, 0x01, 0x00, 0x80, 0x01, 0x02}), Bytes({0x80, 0x01, 0x02, 0x88, 0x01, 0x00})},
      {"an icon animation's sixth field", drc::IconAnimation::default_instance(),
       Bytes({0x32, 0x02, 0x08, 0x05}), Bytes({0x32, 0x02, 0x08, 0x05})},
      {"a geometry stats' bytes in a label-op group", drc::LabelRenderOpGroup::default_instance(),
       Bytes({0x12, 0x03, 0x08, 0xFF, 0x7F}), Bytes({0x12, 0x03, 0x08, 0xFF, 0x7F})},
      {"a material's texture references", drc::GltfMaterialStyle::default_instance(),
       Bytes({0x4A, 0x01, 0x07, 0x6A, 0x00}), Bytes({0x4A, 0x01, 0x07, 0x6A, 0x00})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(RoundTrip(c.type, c.in) == c.out);
  }
}

TEST_CASE("merging appends repeated styles and concatenates kept bytes") {
  // Merging adds to a list and never replaces it: the target's width 1 stays in front, and the
  // source's 2 and 3 follow in their order.
  drc::LineStyle target, source;
  target.add_stroke_style()->set_width(1);
  source.add_stroke_style()->set_width(2);
  source.add_stroke_style()->set_width(3);
  target.MergeFrom(source);
  REQUIRE(target.stroke_style_size() == 3);
  CHECK(target.stroke_style(0).width() == 1);
  CHECK(target.stroke_style(2).width() == 3);

  // Bytes carried without being taken apart are joined, so 0x0A and 0x0B end up in one record of
  // length 2. For contents that are messages this matches the wire format's own rule, where
  // parsing two encodings end to end merges them.
  drc::StrokeStyle a, b;
  REQUIRE(a.ParseFromString(Bytes({0x52, 0x01, 0x0A})));
  REQUIRE(b.ParseFromString(Bytes({0x52, 0x01, 0x0B})));
  a.MergeFrom(b);
  CHECK(a.SerializeAsString() == Bytes({0x52, 0x02, 0x0A, 0x0B}));

  drc::KeyZoom zoom, copy;
  REQUIRE(zoom.ParseFromString(Bytes({0x4A, 0x02, 0x01, 0x02})));
  // Assignment must carry the kept bytes along; a copy without them would lose the point style
  // when written.
  copy = zoom;
  CHECK(copy.SerializeAsString() == Bytes({0x4A, 0x02, 0x01, 0x02}));
}

// x and y are required, and the check reaches through everything that contains a coordinate. A
// single point with one value missing makes the whole group incomplete, however deeply it sits.
TEST_CASE("coordinates need both values, and what holds them needs them too") {
  drc::Coord2Proto x_only;
  x_only.set_x(1.5f);
  CHECK_FALSE(x_only.IsInitialized());
  drc::Point2List points;
  *points.add_points() = x_only;
  CHECK_FALSE(points.IsInitialized());
  drc::LabelRenderOpGroup group;
  *group.add_label_op()->mutable_point_position()->mutable_position()->mutable_point() = x_only;
  CHECK_FALSE(group.IsInitialized());
  // A complete parse refuses such bytes; a partial one keeps them.
  const std::string bytes = group.SerializePartialAsString();
  drc::LabelRenderOpGroup parsed;
  CHECK_FALSE(parsed.ParseFromString(bytes));
  CHECK(parsed.ParsePartialFromString(bytes));
  // Only this object becomes complete. The list and the group were given copies, so they still
  // lack their y.
  x_only.set_y(2.5f);
  CHECK(x_only.IsInitialized());
}

// The same 3025 bytes are set once as a cord appended in three pieces and once as a single string.
// The length has to be the total over the pieces, and the pieces have to be written in order, for
// the two outputs to agree.
TEST_CASE("vertex data held in chained buffers writes the bytes it holds") {
  KVTx_corex::Cord vertices;
  vertices.Append(std::string(20, 'a'));
  vertices.Append(std::string(3000, 'b'));
  vertices.Append(std::string(5, 'c'));
  drc::PolylineLabelPosition chained, flat;
  chained.set_vertex_data(vertices);
  flat.set_vertex_data(std::string(20, 'a') + std::string(3000, 'b') + std::string(5, 'c'));
  CHECK(chained.SerializeAsString() == flat.SerializeAsString());
}

TEST_CASE("enumerations of the tile schema name their values") {
  CHECK(drc::WorldBasedVertexEncoding_Name(drc::SCREEN_SPACE_FLOAT) == "SCREEN_SPACE_FLOAT");
  // The numbering has gaps: 2 lies below the valid 5 and still has no name.
  CHECK(drc::WorldBasedVertexEncoding_Name(2).empty());
  drc::WorldBasedVertexEncoding encoding = drc::WORLD_ENCODING_UNKNOWN;
  CHECK(drc::WorldBasedVertexEncoding_Parse("SCREEN_SPACE_FLOAT", &encoding));
  CHECK(encoding == 5);
  // Only the schema's exact spelling is accepted; a camel case form of the same name is refused.
  CHECK_FALSE(drc::WorldBasedVertexEncoding_Parse("ScreenSpaceFloat", &encoding));
  CHECK(drc::LegendNamedStyle_Name(145) == "LEGEND_STYLE_SPOTLIGHT_PIN");
  // 62 is a value and its neighbor 63 is not, so validity cannot be tested by comparing with a
  // smallest and a largest number.
  CHECK(drc::LegendNamedStyle_IsValid(62));
  CHECK_FALSE(drc::LegendNamedStyle_IsValid(63));
  CHECK_FALSE(drc::LegendNamedStyle_IsValid(1688));
  // Text forms that the values' names do not derive keep their own spelling.
  for (const char* name : {"LEGEND_STYLE_LU_AIR_QUALITY_STATION_PIN_COLOR_0XBDC1C6",
                           "LEGEND_STYLE_LOCATION_FOV_15_DEGREES"}) {
    CAPTURE(name);
    // Each pass starts from the undefined style, so the name read back can come only from this
    // pass's parse and not from the name before it.
    drc::LegendNamedStyle style = drc::LEGEND_STYLE_UNDEFINED;
    REQUIRE(drc::LegendNamedStyle_Parse(name, &style));
    CHECK(drc::LegendNamedStyle_Name(style) == name);
  }
  CHECK(drc::StyleTransforms_Tag_Name(83) == "TransformManeuverLandmarkHighlight");
}

}  // namespace kvt_styles_test
