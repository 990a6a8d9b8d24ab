/*
 * Turns the builder's current fields into a finished style and leaves the builder as it was.
 */
#include "model/style/KVTModelStyleBuilder.h"

#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTModelStyleTexture.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

std::shared_ptr<KVTModelStyle> KVTModelStyleBuilder::style() const {
  // initWithComponentFlags empties the vectors and the box style it is given, so it gets local
  // copies. Passing the members themselves would leave a second style() call without fills,
  // strokes or box.
  std::vector<uint32_t> fills = fill_colors_;
  std::vector<kvtcore::model::Stroke> strokes = strokes_;
  kvtcore::model::TextBoxStyle box = text_box_style_;
  return KVTModelStyle::initWithComponentFlags(
      component_flags_, off_bits_, &fills, &strokes, radius_eighths_, text_style_, &box, icon_,
      texture_, nullptr, z_plane_, tile_zoom_, projection_, primary_group_anchor_alignment_,
      anchor_offset_x_, anchor_offset_y_, inter_group_padding_, {}, annotation_ranking_options_,
      annotation_directive_, max_annotation_count_, animation_, animation_class_,
      light_diffuse_factor_, light_ambient_, light_color_);
}
