#pragma once

// KVTMultiZoomStyle: a feature's look across zooms: model styles strictly ascending by tile
// zoom, one per key zoom, plus the index of its sub-style map in the lazy table
// (kKVTNoSubstyle when it has none). Filled by its factory, then only read: safe to share.

#include <cstdint>
#include <memory>
#include <vector>

class KVTLazyMultiZoomStyleTable;
class KVTModelStyle;
class KVTx_LQVCCompactMultiZoomStyle;
class KVTx_LQVCMultiZoomStyle;

// No sub-style tag or index.
inline constexpr int64_t kKVTNoSubstyle = 0x7FFFFFFFFFFFFFFF;

class KVTMultiZoomStyle : public std::enable_shared_from_this<KVTMultiZoomStyle> {
 public:
  using Styles = std::vector<std::shared_ptr<KVTModelStyle>>;

  static std::shared_ptr<KVTMultiZoomStyle> init();
  static std::shared_ptr<KVTMultiZoomStyle> initWithStyles(const Styles& styles);
  // Null when the message has no key zooms. Key zooms without any style kind, outside zooms
  // 0-31 or not above the last style's zoom give nothing (and are not unpacked).
  static std::shared_ptr<KVTMultiZoomStyle> multiZoomStyleFromProto(const KVTx_LQVCMultiZoomStyle& proto);
  static std::shared_ptr<KVTMultiZoomStyle>
  multiZoomStyleFromCompactProto(const KVTx_LQVCCompactMultiZoomStyle& proto,
                                 const KVTLazyMultiZoomStyleTable* table);

  const Styles& styles() const { return styles_; }
  uint64_t substyleIndex() const { return substyle_index_; }
  void setSubstyleIndex(uint64_t index) { substyle_index_ = index; }
  void setStyles(const Styles& styles);
  // Appends only a style whose tile zoom is above the last one's; drops it silently otherwise.
  void addStyle(std::shared_ptr<KVTModelStyle> style);

 private:
  Styles styles_;
  uint64_t substyle_index_ = kKVTNoSubstyle;
};
