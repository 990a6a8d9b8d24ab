/*
 * Applies the host's style handlers to tile features and keeps cached tiles in step with them. A
 * handler change raises the revision and marks the cached tiles of its key. A tile build copies
 * handlers and revision, stamps its features with that revision and writes overridden styles into
 * an inline style table. When the built tile enters the cache, the stamps are compared with the
 * current revision, which catches handlers that changed during the build. The monitor guards the
 * shared state and is released before handlers or the delegate are called.
 */
#include "Vector/styling/KVTMapClientStyler.h"

#include "Vector/styling/KVTUWFRenderTile.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/stroke.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <optional>
#include <utility>

// Initialised at compile time, so the class object can be used during static initialisation of
// other files.
constinit const platform::foundation::ObjectClass KVTMapClientStyler::kClass{
    "KVTMapClientStyler", &platform::foundation::Object::kClass};

namespace kvt_map_client_styler {

using kvtcore::model::Stroke;

// Alpha is the top byte of an ARGB value: 0x01000000 counts as visible, 0x00FF0000 does not.
bool HasAlpha(uint32_t argb) { return (argb >> 24) != 0; }

// The feature-type key wins over the dataset key; neither: no key.
std::optional<std::string> StylerKey(const KVTMapsAPIMetadata& metadata) {
  // The first name present decides. Metadata with both names yields only the feature-type key, and
  // the dataset key is not tried later if no handler is stored for it.
  for (std::string_view name :
       {KVTMapsAPIMetadataKeyForFeatureType, KVTMapsAPIMetadataKeyForDatasetID}) {
    if (auto it = metadata.find(name); it != metadata.end()) {
      return KVTMapClientStyleHandlerKey(name, it->second);
    }
  }
  return std::nullopt;
}

// The features the cache callbacks register: lines, areas and point geometry, in that order.
std::vector<std::shared_ptr<KVTModelFeature>> StyleableFeatures(const KVTUWFRenderTile& tile) {
  std::vector<std::shared_ptr<KVTModelFeature>> features;
  for (uint32_t type : {KVTFeatureTypeArea, KVTFeatureTypeLine, KVTFeatureTypePointGeometry}) {
    std::vector<std::shared_ptr<KVTModelFeature>> of_type = tile.getFeaturesForFeatureType(type);
    features.insert(features.end(), of_type.begin(), of_type.end());
  }
  return features;
}

// The result points into the feature's render info and is not a copy, so it must not be used after
// that info is gone.
const KVTMapsAPIMetadata* MetadataOf(const KVTModelFeature& feature) {
  const std::shared_ptr<const KVTRenderOpInfo>& info = feature.renderOpInfo();
  if (!info || !info->mapsAPIMetadata()) return nullptr;
  return &*info->mapsAPIMetadata();
}

// The tile's styleable features that carry a styler key, each with its key.
std::vector<std::pair<std::string, std::shared_ptr<KVTModelFeature>>>
KeyedFeatures(const KVTUWFRenderTile& tile) {
  std::vector<std::pair<std::string, std::shared_ptr<KVTModelFeature>>> keyed;
  for (std::shared_ptr<KVTModelFeature>& feature : StyleableFeatures(tile)) {
    const KVTMapsAPIMetadata* metadata = MetadataOf(*feature);
    if (!metadata) continue;
    if (std::optional<std::string> key = StylerKey(*metadata)) {
      // The vector being walked is a temporary of this loop, so its pointers can be moved out. A
      // key appears once for each feature that carries it, so callers must cope with repeats.
      keyed.emplace_back(std::move(*key), std::move(feature));
    }
  }
  return keyed;
}

// Copies the stroke, replacing only what the flags name. A colour override sets both the start and
// end colour, so a gradient becomes one flat colour; dashes, offset, textures, caps and animation
// are kept.
Stroke WithOverride(const Stroke& stroke, const KVTInternalFeatureStyle& override_style) {
  const uint16_t flags = override_style.componentFlags;
  const uint32_t color =
      (flags & kKVTFeatureStyleStrokeColor) ? override_style.strokeColor : stroke.color();
  const uint32_t end_color =
      (flags & kKVTFeatureStyleStrokeColor) ? override_style.strokeColor : stroke.end_color();
  const uint16_t width = (flags & kKVTFeatureStyleStrokeWidth)
                             ? override_style.strokeWidthEighths
                             : stroke.width_eighths();
  std::vector<int16_t> dashes = stroke.dashes();
  return Stroke(color, end_color, width, std::move(dashes), stroke.orthogonal_offset_eighths(),
                stroke.texture_url(), stroke.start_cap_url(), stroke.end_cap_url(),
                stroke.animation_duration());
}

// Builds a new style property by property and leaves the tile's own style as it is. A property
// added to the model style has to be copied here too, or restyled features lose it.
std::shared_ptr<KVTModelStyle> RestyledZoomStyle(const KVTModelStyle& zoom_style,
                                                 const KVTInternalFeatureStyle& override_style) {
  const uint16_t f = override_style.componentFlags;
  auto builder = KVTModelStyleBuilder::init();
  builder->setTileZoom(zoom_style.tileZoom());
  builder->setTextStyle(zoom_style.textStyle());
  if (zoom_style.hasTextBoxStyle()) {
    kvtcore::model::TextBoxStyle box = zoom_style.textBoxStyle();
    builder->setTextBoxStyle(&box);
  }
  builder->setIcon(zoom_style.icon());
  builder->setZPlane(zoom_style.zPlane());
  builder->setProjection(zoom_style.projection());
  builder->setPrimaryGroupAnchorAlignment(zoom_style.primaryGroupAnchorAlignment());
  builder->setAnchorOffsetX(zoom_style.anchorOffsetX());
  builder->setAnchorOffsetY(zoom_style.anchorOffsetY());
  builder->setInterGroupPadding(zoom_style.interGroupPadding());
  builder->setAnnotationRankingOptions(
      ZRCRef<KVTx_LQVCAnnotationRankingOptions>::retain(zoom_style.annotationRankingOptions()));
  builder->setAnnotationDirective(zoom_style.annotationDirective());
  builder->setMaxAnnotationCount(zoom_style.maxAnnotationCount());
  builder->setAnimation(ZRCRef<KVTx_LQVCAnimation>::retain(zoom_style.animation()));
  builder->setAnimationClass(zoom_style.animationClass());
  builder->setTexture(zoom_style.texture());
  // Starts as the source's component flags. The stroke, fill and radius steps below set or clear
  // their own bits, and the result is handed to the builder once, at the end.
  uint8_t c = zoom_style.componentFlags();

  if (zoom_style.hasStrokes()) {
    std::vector<Stroke> strokes = zoom_style.strokes();
    if (!strokes.empty() && (f & (kKVTFeatureStyleStrokeColor | kKVTFeatureStyleStrokeWidth))) {
      // The stroke that shows, so the host's colour lands where the eye sees the outline.
      size_t target = strokes.size() - 1;
      // Searches from the last stroke back. With three strokes of which the last has zero alpha,
      // the second is changed; if none is visible, the last one is. The test runs before the
      // decrement, so the unsigned index stops at 0 without wrapping.
      for (size_t i = strokes.size(); i-- > 0;) {
        if (HasAlpha(strokes[i].color()) && strokes[i].width_eighths() != 0) {
          target = i;
          break;
        }
      }
      strokes[target] = WithOverride(strokes[target], override_style);
    }
    builder->setStrokes(&strokes);
  } else if ((f & kKVTFeatureStyleStrokeColor) && HasAlpha(override_style.strokeColor) &&
             (f & kKVTFeatureStyleStrokeWidth) && override_style.strokeWidthEighths != 0) {
    // A style without strokes gains one only when the override gives both a visible colour and a
    // width above 0. Either alone is ignored here, as there is no stroke to supply the other half.
    std::vector<Stroke> strokes;
    strokes.emplace_back(override_style.strokeColor, override_style.strokeColor,
                         override_style.strokeWidthEighths, std::vector<int16_t>{}, 0,
                         Stroke::kNoTextureURL, Stroke::kNoTextureURL, Stroke::kNoTextureURL,
                         0.0f);
    builder->setStrokes(&strokes);
    c |= kKVTModelStyleComponentStroke;
  }

  if (f & kKVTFeatureStyleFillColor) {
    if (HasAlpha(override_style.fillColor)) {
      std::vector<uint32_t> fill{override_style.fillColor};
      builder->setFillColors(&fill);
      c |= kKVTModelStyleComponentFill;
    } else {
      // A fill override with zero alpha removes the fill: the component bit is cleared and no
      // colours are passed on.
      c &= ~kKVTModelStyleComponentFill;
    }
  } else if (!zoom_style.fillColors().empty()) {
    std::vector<uint32_t> fill(zoom_style.fillColors().begin(), zoom_style.fillColors().end());
    builder->setFillColors(&fill);
  }

  if (f & kKVTFeatureStylePointRadius) {
    // The override also sets the radius bit, so a style that had no radius gains one.
    builder->setRadiusEighths(override_style.pointRadiusEighths);
    c |= kKVTModelStyleComponentRadius;
  } else {
    builder->setRadiusEighths(zoom_style.radiusEighths());
  }
  builder->setComponentFlags(c);
  return builder->style();
}

// Whether a zoom style makes the feature clickable: a visible fill (not for lines) or a visible
// stroke; for point geometry only zoom styles with a radius count.
bool QualifiesForClick(const KVTModelStyle& zoom_style, uint32_t type) {
  if (type == KVTFeatureTypePointGeometry && !zoom_style.hasRadius()) return false;
  if (type != KVTFeatureTypeLine) {
    for (uint32_t color : zoom_style.fillColors()) {
      if (HasAlpha(color)) return true;
    }
  }
  // Both conditions must hold on the same stroke: an opaque colour with width 0, or width 8 with
  // colour 0x00FFFFFF, does not count.
  for (const Stroke& stroke : zoom_style.strokes()) {
    if (stroke.width_eighths() != 0 && HasAlpha(stroke.color())) return true;
  }
  return false;
}

}  // namespace kvt_map_client_styler

std::string KVTMapClientStyleHandlerKey(std::string_view keyName, std::string_view value) {
  std::string key;
  // Room for both parts and the colon: "_?f" with "AREA" gives "_?f:AREA", 3 + 1 + 4 = 8
  // characters.
  key.reserve(keyName.size() + 1 + value.size());
  key.append(keyName).append(1, ':').append(value);
  return key;
}

std::shared_ptr<KVTMapClientStyler> KVTMapClientStyler::init() {
  // The constructor is public because make_shared needs it; the private tag type keeps outside
  // code on this path.
  return std::make_shared<KVTMapClientStyler>(Private{});
}

void KVTMapClientStyler::restyleWithClientStyleHandler(KVTMapClientStyleHandler handler,
                                                       const std::string& styleHandlerKey) {
  std::shared_ptr<KVTMapClientStylerDelegate> delegate;
  {
    std::lock_guard<std::mutex> lock(monitor_);
    // Revision and handler change under one lock, so a build that copies them sees both changes or
    // neither. The number is shared by all keys.
    ++styleRevisionNum_;
    styleHandlers_[styleHandlerKey] = std::move(handler);
    if (auto it = tiles_.find(styleHandlerKey); it != tiles_.end()) {
      // One pass does two jobs: live tiles are marked for refetch, and entries whose tile has died
      // are dropped.
      std::erase_if(it->second, [](const auto& entry) {
        const std::shared_ptr<KVTUWFRenderTile> tile = entry.second.lock();
        if (tile != nullptr) tile->setShouldRefetch(true);
        return tile == nullptr;
      });
    }
    delegate = delegate_.lock();
  }
  // Called after the lock is released, because the mutex is not recursive and a delegate that
  // calls back into the styler would deadlock. The strong reference taken above keeps the delegate
  // alive for the call.
  if (delegate != nullptr) delegate->stylerDidUpdateHandler(*this);
}

void KVTMapClientStyler::cacheDidAddKeyForObject(
    KVTRenderTileCache&, const std::string&,
    const std::shared_ptr<platform::foundation::Object>& object) {
  using namespace kvt_map_client_styler;
  if (!object || !object->isKindOfClass(KVTUWFRenderTile::kClass)) return;
  auto tile = std::static_pointer_cast<KVTUWFRenderTile>(object);
  // The tile's features are read before the lock is taken, which keeps the time under the monitor
  // short.
  const auto keyed = KeyedFeatures(*tile);
  std::lock_guard<std::mutex> lock(monitor_);
  for (const auto& [key, feature] : keyed) {
    TileSet& tiles = tiles_[key];
    std::erase_if(tiles, [](const auto& entry) { return entry.second.expired(); });
    tiles[tile.get()] = tile;
    // Styled under an older handler set: the tile must be built again.
    if (!tile->shouldRefetch() && feature->clientStylerRevisionNum() != styleRevisionNum_) {
      tile->setShouldRefetch(true);
    }
  }
}

void KVTMapClientStyler::cacheRemovedKeyObject(
    KVTRenderTileCache&, const std::string&,
    const std::shared_ptr<platform::foundation::Object>& object) {
  using namespace kvt_map_client_styler;
  if (!object || !object->isKindOfClass(KVTUWFRenderTile::kClass)) return;
  auto tile = std::static_pointer_cast<KVTUWFRenderTile>(object);
  // The keys are worked out again from the tile, so its features' metadata must be the same as
  // when it was added; otherwise its entry stays under the old key until it expires and is swept.
  const auto keyed = KeyedFeatures(*tile);
  std::lock_guard<std::mutex> lock(monitor_);
  for (const auto& [key, feature] : keyed) {
    // Uses find so that a removal does not create an empty set for an unknown key. Erasing the
    // tile again for a second feature with the same key does nothing.
    if (auto it = tiles_.find(key); it != tiles_.end()) it->second.erase(tile.get());
  }
}

std::shared_ptr<KVTStyleTable> KVTMapClientStyler::updateClientStyleTable(
    const KVTStyleTableInternals* styleTable,
    const std::vector<std::shared_ptr<KVTModelFeature>>& features) {
  using namespace kvt_map_client_styler;
  if (!styleTable || features.empty()) return nullptr;
  std::map<std::string, KVTMapClientStyleHandler, std::less<>> handlers;
  int32_t revision;
  {
    std::lock_guard<std::mutex> lock(monitor_);
    // Handlers run on this copy without the lock, so they may call the styler themselves. A change
    // during the build is not picked up here; the older revision stamped on the features reveals
    // it later.
    handlers = styleHandlers_;
    revision = styleRevisionNum_;
  }
  std::shared_ptr<KVTStyleTableBuilder> builder =
      KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(styleTable);
  bool restyled = false;
  for (const std::shared_ptr<KVTModelFeature>& feature : features) {
    // Features that cannot both give their original style and take a new one are left untouched,
    // without a stamp.
    if (!feature || !feature->implements(KVTModelFeatureMethod::setStyle) ||
        !feature->implements(KVTModelFeatureMethod::originalStyle)) {
      continue;
    }
    const bool clickability =
        feature->implements(KVTModelFeatureMethod::setOverriddenStyleIsClickable);
    // The reset comes before any early exit. A feature restyled in an earlier build thus starts
    // from its tile style instead of stacking overrides, and one that no longer has a handler
    // still gets its old look and the current stamp.
    feature->setStyle(feature->originalStyle());
    feature->setClientStylerRevisionNum(revision);
    if (clickability) feature->setOverriddenStyleIsClickable(false);

    const KVTMapsAPIMetadata* metadata = MetadataOf(*feature);
    if (!metadata) continue;
    const KVTModelStyles* zoom_styles = styleTable->stylesForFeatureStyle(feature->originalStyle());
    if (!zoom_styles || zoom_styles->empty()) continue;

    KVTModelStyles restyled_styles;
    std::optional<std::string> key = StylerKey(*metadata);
    // With no handlers at all, or no key, the feature keeps its tile style and can still become
    // clickable through it. When handlers exist but none is stored for this key, or it returns no
    // override, the feature stays unclickable.
    if (!handlers.empty() && key) {
      auto handler = handlers.find(*key);
      if (handler == handlers.end() || !handler->second) continue;
      const KVTInternalFeatureStyle override_style = handler->second(*metadata);
      if (override_style.componentFlags == 0) continue;
      if (feature->type() == KVTFeatureTypePointGeometry &&
          (override_style.componentFlags & kKVTFeatureStylePointRadius)) {
        if (auto* point = dynamic_cast<KVTPointFeature*>(feature.get())) {
          const int width = (override_style.componentFlags & kKVTFeatureStyleStrokeWidth)
                                ? override_style.strokeWidthEighths
                                : 0;
          // The widths are in eighths: a radius of 40 and a stroke of 16 give 56 / 8.0 = 7. The
          // stroke counts only if the override sets it; the tile style's own stroke width is not
          // added.
          point->setClickRadius((override_style.pointRadiusEighths + width) / 8.0);
        }
      }
      restyled_styles.reserve(zoom_styles->size());
      for (const std::shared_ptr<KVTModelStyle>& zoom_style : *zoom_styles) {
        restyled_styles.push_back(RestyledZoomStyle(*zoom_style, override_style));
      }
      feature->setStyle(builder->addInlineStyle(KVTMultiZoomStyle::initWithStyles(restyled_styles)));
      restyled = true;
      // Clickability below is judged on the restyled look. The pointer refers to a local of this
      // iteration and must not be kept beyond it.
      zoom_styles = &restyled_styles;
    }
    if (clickability) {
      for (const std::shared_ptr<KVTModelStyle>& zoom_style : *zoom_styles) {
        // One qualifying zoom style is enough to make the feature clickable at large.
        if (QualifiesForClick(*zoom_style, feature->type())) {
          feature->setOverriddenStyleIsClickable(true);
          break;
        }
      }
    }
  }
  return restyled ? builder->styleTable() : nullptr;
}

std::shared_ptr<KVTMapClientStylerDelegate> KVTMapClientStyler::delegate() const {
  std::lock_guard<std::mutex> lock(monitor_);
  // Held weakly, so the styler does not keep its delegate alive; the result is null once the
  // delegate is gone.
  return delegate_.lock();
}

void KVTMapClientStyler::setDelegate(std::weak_ptr<KVTMapClientStylerDelegate> delegate) {
  std::lock_guard<std::mutex> lock(monitor_);
  delegate_ = std::move(delegate);
}
