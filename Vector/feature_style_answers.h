#pragma once

// FeatureStyleAnswers<Answer>: what a tile builder works out from a feature style at a zoom
// (the style table's answer, or something read from it), worked out once per distinct feature
// style and zoom. A tile has few distinct styles and many features, each feature with a style
// object of its own, so answers are keyed by the style's value (KVTFeatureStyleKey), not its
// address. Features are recognised by the key their style slot keeps, which reads without the
// slot's lock or a reference-count change; the style object itself is loaded only for the
// first feature of each style, to be passed to `compute`.
//
// `compute(const KVTModelFeatureStylePtr& style, int32_t zoom)` returns the Answer; it may be
// given a null style (a feature without one), whose answer is kept like any other. The
// returned reference holds until the next call. Equal feature styles must be answered alike,
// as the style tables do.
//
// Thread safety: one thread per instance; features may be restyled meanwhile on other threads
// (an answer then belongs to whichever style was loaded).

#include "Vector/KVTModelFeature.h"
#include "corelib/container/flat_hash_map.h"

#include <cstdint>

namespace kvtcore::vector {

template <typename Answer>
class FeatureStyleAnswers {
 public:
  template <typename Compute>
  const Answer& For(const KVTModelFeatureBase& feature, int32_t zoom, Compute&& compute) {
    const Key key{feature.styleKey(), zoom};
    // Neighbouring features mostly share a style: the last answer is checked first.
    if (last_ != nullptr && key == last_key_) return *last_;
    if (const auto it = answers_.find(key); it != answers_.end()) return Remember(key, it->second);
    // A restyle on another thread may have replaced the style since its key was read: the
    // answer is the loaded style's, under the loaded style's key.
    return ForStyle(feature.style(), zoom, compute);
  }

  template <typename Compute>
  const Answer& ForStyle(const KVTModelFeatureStylePtr& style, int32_t zoom, Compute&& compute) {
    const Key key{KVTFeatureStyleKey::Of(style.get()), zoom};
    if (last_ != nullptr && key == last_key_) return *last_;
    auto [it, inserted] = answers_.try_emplace(key);
    if (inserted) it->second = compute(style, zoom);
    return Remember(key, it->second);
  }

 private:
  struct Key {
    KVTFeatureStyleKey style;
    int32_t zoom;
    bool operator==(const Key& other) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      const uint64_t h =
          (key.style.Hash() ^ static_cast<uint32_t>(key.zoom)) * 0x9E3779B97F4A7C15ull;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };

  // An insertion may move every answer, and always sets `last_` afresh.
  const Answer& Remember(const Key& key, const Answer& answer) {
    last_key_ = key;
    last_ = &answer;
    return answer;
  }

  KVTx_corex::flat_hash_map<Key, Answer, KeyHash> answers_;
  Key last_key_{};
  const Answer* last_ = nullptr;
};

}  // namespace kvtcore::vector
