#include "model/style/KVTMultiZoomStyle.h"

#include "model/style/KVTModelStyle.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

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
    result->addStyle(KVTModelStyle::unpackedStyleWithCompactKeyZoom(
        *zooms->objectAtIndexAs<KVTx_LQVCCompactKeyZoom>(i), table));
  }
  if (proto.hasSubStyles()) {
    result->setSubstyleIndex(static_cast<uint64_t>(static_cast<int64_t>(proto.subStyles())));
  }
  return result;
}
