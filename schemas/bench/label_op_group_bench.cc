// The label-op group of a synthetic 1 MB tile (point and line labels with groups of elements,
// positions, style references, annotation attributes, representations, data-bound values and
// metadata extensions: interactivity metadata, legend named styles on operations, groups and
// elements) parsed by the engine's classes with their registered extensions, against the
// platform layer's twin parsing the same bytes with the tile decoder's registry (the tile and
// legend roots). Each side parses into a fresh heap message. Goal: the engine at least as fast.

#include "platform_messages/extension_registry.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace {

namespace drc = dive_raved_client;

// Fills element e of label i from the two indices alone, so repeated runs build identical bytes.
// The moduli give each field its own cycle: i = 10, e = 1 yields the text "Label 10 subtitle",
// style 40010, a line break, sprite index 10 at x -1 and y 0, and no named style, because 10 % 3
// is 1.
void SetElement(drc::LabelElement* element, int i, int e) {
  element->set_text("Label " + std::to_string(i) + (e == 0 ? "" : " subtitle"));
  element->set_multi_zoom_style_id(40000 + i % 300);
  if (e == 1) element->set_line_break(true);
  element->add_sprite_index(i % 64);
  element->add_sprite_x_pos(-(i % 9));
  element->add_sprite_y_pos(i % 5);
  if (i % 3 == 0) {
    element->MutableExtension(drc::legend_named_style_for_label_element)->set_named_style_id(
        i % 1600);
  }
}

// About 1 MB of label operations as vector tiles carry them.
std::string MakeGroup() {
  drc::LabelRenderOpGroup group;
  // The encoded size, not a count, ends the loop. It is tested before an operation is added, so
  // the group finishes at or just over 1048576 bytes, by less than one operation.
  for (int i = 0; group.ByteSizeLong() < (1u << 20); ++i) {
    drc::LabelRenderOp* op = group.add_label_op();
    for (int e = 0; e < 2; ++e) SetElement(op->mutable_primary()->add_element(), i, e);
    op->mutable_primary()->set_justification(drc::LabelGroup::LeftJustify);
    // Labels 0, 4, 8 and so on get a secondary group, which is also where the group-level
    // extension is exercised.
    if (i % 4 == 0) {
      SetElement(op->mutable_secondary()->add_element(), i, 0);
      op->mutable_secondary()->MutableExtension(drc::legend_named_style_for_label_group)
          ->set_named_style_id(145);
    }
    // An operation gets either a line position or a point position. The line's 40 bytes go with 10
    // vertices, four bytes each; the cast to char makes the fill byte repeat every 256 operations.
    if (i % 5 == 0) {
      drc::PolylineLabelPosition* line = op->mutable_line_position();
      line->set_vertex_data(std::string(40, static_cast<char>(i)));
      line->set_vertex_count(10);
    } else {
      op->mutable_point_position()->mutable_position()->set_point_data(
          std::string(6, static_cast<char>(i)));
    }
    op->set_multi_zoom_style_id(1000 + i % 97);
    op->set_z_grade(i % 7);
    op->set_z_within_grade(static_cast<uint32_t>(i));
    op->set_rank(i % 1000);
    op->set_min_additional_zoom_eighths(-8);
    op->set_attributes(i % 2 == 0 ? 1 : 16);
    // The unsigned product wraps modulo 2^64, and the odd factor keeps ids distinct for distinct
    // i. Adding 1 keeps the first id from being zero.
    op->set_base_tile_op_id(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1));
    op->add_style_transform_tag(10);
    drc::AnnotationAttribute* attribute = op->add_annotation_attribute();
    attribute->set_namespace_id(9);
    attribute->set_attribute_id(i % 13);
    // The alternate representation and its placement instruction carry the same tag, 1; change
    // them together.
    if (i % 6 == 0) {
      drc::LabelRenderOp_LabelRepresentation* tiny = op->add_alternate_representation();
      tiny->set_representation_tag(1);
      SetElement(tiny->mutable_primary()->add_element(), i, 0);
      drc::LabelRenderOp_LabelRepresentationZooms* zooms =
          op->add_representation_placement_instruction();
      zooms->set_representation_tag(1);
      zooms->set_min_zoom_eighths(96);
    }
    // Set on every operation without a condition, since the test requires this extension on
    // operation 0.
    drc::InteractivityMetadata* metadata =
        op->MutableExtension(drc::interactivity_metadata_for_label);
    metadata->set_fprint(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 7));
    // The cast comes before the shift: as a 32-bit int, i << 20 would overflow from i = 2048 on.
    metadata->set_cell_id(static_cast<uint64_t>(i) << 20);
    metadata->set_display_name("Feature " + std::to_string(i));
    if (i % 2 == 0) {
      op->MutableExtension(drc::legend_named_style_for_label)->set_named_style_id(i % 1600);
    }
  }
  return group.SerializeAsString();
}

}  // namespace

// Checks first that both sides decode the whole input, then times them; a parser that skipped
// extensions would otherwise look fast.
TEST_CASE("label-op group: engine classes against their platform twin") {
  const std::string bytes = MakeGroup();
  std::printf("label-op group of %zu bytes\n", bytes.size());
  // Both timed and untimed platform parses use this registry by reference, so it has to outlive
  // the Compare call.
  KVTx_ZRCExtensionRegistry registry;
  registry.addExtensions(KVTx_LQVCClientVectorTileExtensionsRoot::extensionRegistry());
  registry.addExtensions(KVTx_LQVCLegendNamedStyleClientExtensionsRoot::extensionRegistry());
  auto platform = KVTx_LQVCLabelRenderOpGroup::parseFromData(bytes, &registry, nullptr);
  REQUIRE(platform);
  auto* first = platform->labelOpArray()->objectAtIndexAs<KVTx_LQVCLabelRenderOp>(0);
  REQUIRE(first->hasExtension(KVTx_LQVCClientVectorTileExtensionsRoot::interactivityMetadataForLabel()));
  auto engine = std::make_unique<drc::LabelRenderOpGroup>();
  REQUIRE(engine->ParseFromString(bytes));
  REQUIRE(engine->label_op(0).HasExtension(drc::interactivity_metadata_for_label));
  // Nothing in operation 0 may land among the unknown fields, which would mean that the engine had
  // left it undecoded.
  REQUIRE(engine->label_op(0).unknown_fields().empty());
  REQUIRE(engine->SerializeAsString() == bytes);
  REQUIRE(platform->data()->view() == bytes);

  kvt::bench::Compare(
      "schemas: parse the label-op group of a 1 MB tile (engine classes, registered extensions)",
      "the platform twin with the tile decoder's registry",
      kvt::bench::Goal::Faster(1.0),
      [&] {
        // The message is created and destroyed inside the lambda, so allocation and teardown count
        // on this side, as they do for the temporary on the platform side.
        auto group = std::make_unique<drc::LabelRenderOpGroup>();
        kvt::bench::DoNotOptimize(group->ParseFromString(bytes));
        kvt::bench::DoNotOptimize(group);
      },
      [&] {
        kvt::bench::DoNotOptimize(
            KVTx_LQVCLabelRenderOpGroup::parseFromData(bytes, &registry, nullptr));
      });
}
