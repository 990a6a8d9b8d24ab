/*
 * Decides whether a feature can be skipped by asking the style table about its current style and,
 * if that does not show, about the style it had before restyling.
 */
#include "metrics/counterfactual/tiles/feature_parse_cull.h"

#include "Vector/tiles/KVTModelFeature.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTStyleTable.h"

bool KVTShouldCullFeatureParse(const KVTModelFeature& feature,
                               const KVTStyleTableProtocol* styleTable, int32_t tileZoom,
                               int32_t tileMaxZoom) {
  if (styleTable == nullptr || tileZoom != tileMaxZoom - 1) return false;
  const KVTModelFeatureStylePtr style = feature.style();
  if (styleTable->isStyle(style, tileZoom)) return false;
  if (feature.implements(KVTModelFeatureMethod::originalStyle)) {
    const KVTModelFeatureStylePtr original = feature.originalStyle();
    // A missing current style counts as different, so a visible original still keeps the feature.
    const bool differs = original != nullptr &&
                         (style == nullptr || !original->isEqualToModelFeatureStyle(style.get()));
    if (differs && styleTable->isStyle(original, tileZoom)) return false;
  }
  return true;
}
