/*
 * Looks up a line's style zoom by zoom, picks one stroke out of the first style found, and
 * separately turns a stroke width into half that width in world units.
 */
#include "Vector/groups/line_stroke_metrics.h"

#include "Vector/tiles/KVTLine.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/stroke.h"

#include <vector>

namespace kvtcore::vector {

std::shared_ptr<const model::Stroke> GetMasterStrokeForLine(const KVTLine& line,
                                                            const KVTStyleTableProtocol& style_table,
                                                            int min_zoom, int max_zoom) {
  if (min_zoom > max_zoom) return nullptr;
  const KVTFeatureStylePtr feature_style = line.style();
  std::shared_ptr<KVTModelStyle> style;
  for (int zoom = min_zoom; zoom <= max_zoom && style == nullptr; ++zoom) {
    style = style_table.styleForFeatureStyle(feature_style, zoom);
    if (zoom == max_zoom) break;  // no overflow at INT_MAX
  }
  if (style == nullptr || style->strokes().empty()) return nullptr;
  const std::vector<model::Stroke>& strokes = style->strokes();
  const model::Stroke* master = &strokes.front();
  for (const model::Stroke& stroke : strokes) {
    if (stroke.width() != 0 || stroke.color() != 0) {
      master = &stroke;
      break;
    }
  }
  // The aliasing constructor makes the result point at one element of the style's vector while
  // counting as an owner of the whole style.
  return std::shared_ptr<const model::Stroke>(style, master);
}

float GetLineExtrusionDistanceWorldUnits(float width, int world_units_scale) {
  // Width 8 at scale 256 gives 256 × 8 / 256 × 0.5 = 4.
  return static_cast<float>(world_units_scale) * width * (1.0f / 256.0f) * 0.5f;
}

}  // namespace kvtcore::vector
