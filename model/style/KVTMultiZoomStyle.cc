#include "model/style/KVTMultiZoomStyle.h"

#include "model/style/KVTModelStyle.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

namespace {

// Tile zooms run 0 to 31; a key zoom outside that is bad input and is dropped.
constexpr int32_t kMaxKeyZoom = 31;

// Whether a key zoom at `zoom` could still be added: in range and above the last style. Checked
// before the key zoom is unpacked, so that a table repeating one zoom thousands of times costs
// one unpacking, not thousands that addStyle would then drop.
bool Admits(const KVTMultiZoomStyle& style, int32_t zoom) {
  if (zoom < 0 || zoom > kMaxKeyZoom) return false;
  return style.styles().empty() || zoom > style.styles().back()->tileZoom();
}

}  // namespace

std::shared_ptr<KVTMultiZoomStyle> KVTMultiZoomStyle::init() {
  return std::make_shared<KVTMultiZoomStyle>();
}

std::shared_ptr<KVTMultiZoomStyle> KVTMultiZoomStyle::initWithStyles(const Styles& styles) {
  auto style = init();
  style->setStyles(styles);
  return style;
}

void KVTMultiZoomStyle::setStyles(const Styles& styles) {
  styles_.clear();
  for (const auto& style : styles) addStyle(style);
}

void KVTMultiZoomStyle::addStyle(std::shared_ptr<KVTModelStyle> style) {
  if (style == nullptr) return;
  const int32_t last = styles_.empty() ? -1 : styles_.back()->tileZoom();
  if (style->tileZoom() > last) styles_.push_back(std::move(style));
}

std::shared_ptr<KVTMultiZoomStyle> KVTMultiZoomStyle::multiZoomStyleFromProto(
    const KVTx_LQVCMultiZoomStyle& proto) {
  if (proto.keyZoomArray_Count() == 0) return nullptr;
  auto result = init();
  const ZRCObjectArray* zooms = proto.keyZoomArray();
  for (uint64_t i = 0; i < zooms->count(); ++i) {
    const auto* kz = zooms->objectAtIndexAs<KVTx_LQVCKeyZoom>(i);
    if (!Admits(*result, kz->zoom())) continue;
    // A key zoom with only a shader-op style (or nothing) draws nothing here.
    if (!kz->hasAreaStyle() && !kz->hasLabelStyle() && !kz->hasLineStyle() &&
        !kz->hasPointStyle() && !kz->hasVolumeStyle() && !kz->hasRasterStyle()) {
      continue;
    }
    result->addStyle(KVTModelStyle::unpackedStyleWithKeyZoom(*kz));
  }
  return result;
}

std::shared_ptr<KVTMultiZoomStyle> KVTMultiZoomStyle::multiZoomStyleFromCompactProto(
    const KVTx_LQVCCompactMultiZoomStyle& proto, const KVTLazyMultiZoomStyleTable* table) {
  if (proto.keyZoomArray_Count() == 0) return nullptr;
  auto result = init();
  const ZRCObjectArray* zooms = proto.keyZoomArray();
  for (uint64_t i = 0; i < zooms->count(); ++i) {
    const auto* kz = zooms->objectAtIndexAs<KVTx_LQVCCompactKeyZoom>(i);
    if (!Admits(*result, kz->zoom())) continue;
    result->addStyle(KVTModelStyle::unpackedStyleWithCompactKeyZoom(*kz, table));
  }
  if (proto.hasSubStyles()) {
    result->setSubstyleIndex(static_cast<uint64_t>(static_cast<int64_t>(proto.subStyles())));
  }
  return result;
}
