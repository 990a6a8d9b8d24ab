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

#include "Vector/tiles/KVTModelFeature.h"
#include "corelib/container/flat_hash_map.h"

#include <array>
#include <cstdint>

namespace kvtcore::vector {

template <typename Answer>
class FeatureStyleAnswers {
 public:
  template <typename Compute>
  const Answer& For(const KVTModelFeatureBase& feature, int32_t zoom, Compute&& compute) {
    // The key is made in place: a copy of a key just returned through memory would wait for
    // its stores to drain.
    const Key key{feature.styleKey(), zoom};
    if (const Answer* known = Find(key)) return *known;
    return ForStyle(feature.style(), zoom, compute);
  }
  // As above, for a caller that has read the feature's style key already (`style_key`).
  template <typename Compute>
  const Answer& For(const KVTModelFeatureBase& feature, const KVTFeatureStyleKey& style_key,
                    int32_t zoom, Compute&& compute) {
    const Key key{style_key, zoom};
    if (const Answer* known = Find(key)) return *known;
    // A restyle on another thread may have replaced the style since its key was read: the
    // answer is the loaded style's, under the loaded style's key.
    return ForStyle(feature.style(), zoom, compute);
  }

  template <typename Compute>
  const Answer& ForStyle(const KVTModelFeatureStylePtr& style, int32_t zoom, Compute&& compute) {
    const Key key{KVTFeatureStyleKey::Of(style.get()), zoom};
    if (const Answer* known = Find(key)) return *known;
    auto [it, inserted] = answers_.try_emplace(key);
    if (inserted) {
      // The insertion may have moved every answer the recent slots point at.
      recent_ = {};
      last_ = {};
      it->second = compute(style, zoom);
    }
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

  // The answers last used, one slot per few bits of the key's hash: a tile's features take
  // turns among a handful of styles, and a comparison with the one slot its hash names is
  // cheaper (and better predicted) than a probe of the map, which it falls back to.
  struct Recent {
    Key key;
    const Answer* answer = nullptr;
  };
  static constexpr size_t kRecentSlots = 16;

  const Answer* Find(const Key& key) {
    // Features of one style often come in a row (a road's segments, a layer's areas): the
    // answer of the one before needs no hash.
    if (last_.answer != nullptr && last_.key == key) return last_.answer;
    const size_t hash = KeyHash()(key);
    Recent& slot = recent_[hash % kRecentSlots];
    if (slot.answer != nullptr && slot.key == key) {
      last_ = slot;
      return slot.answer;
    }
    const auto it = answers_.find(key);
    if (it == answers_.end()) return nullptr;
    slot = Recent{key, &it->second};
    last_ = slot;
    return slot.answer;
  }
  const Answer& Remember(const Key& key, const Answer& answer) {
    recent_[KeyHash()(key) % kRecentSlots] = Recent{key, &answer};
    last_ = Recent{key, &answer};
    return answer;
  }

  KVTx_corex::flat_hash_map<Key, Answer, KeyHash> answers_;
  std::array<Recent, kRecentSlots> recent_{};
  Recent last_{};
};

}  // namespace kvtcore::vector
