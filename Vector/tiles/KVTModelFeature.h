#pragma once

// What every decoded feature of a vector tile shares: its type code, its render-op info, its
// rank and clickability, and its two styles (`originalStyle` from the tile, `style` replaced
// by restyling). Feature groups, the client styler and the geometry annotation applier read
// features only through these protocols.
//
// Threads: features are built on the tile-building queue and read from other threads later.
// `style` is the one property whose getter and setter are each indivisible (a per-feature
// spin lock, since the standard library here has no atomic shared_ptr); every other setter
// runs only while no other thread reads the feature.
//
// Optional members answer `implements(method)`: callers ask before calling them, as a feature
// class that lacks one leaves it at the protocol's empty default.

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"
#include "sdk/features/feature_id.h"

#include <atomic>
#include <cstdint>
#include <memory>

class KVTModelFeatureStyle;
class KVTRenderOpInfo;
class KVTx_LQVCBatchLoggingInstruction;

// The type codes; the enumerator names are the ones diagnostics print.
enum KVTModelFeatureType : uint32_t {
  KVTFeatureTypeArea = 3,
  KVTFeatureTypeBuilding = 4,
  KVTFeatureTypeRaster = 6,
  KVTFeatureTypePointOfInterest = 7,
  KVTFeatureTypeLine = 8,
  KVTFeatureTypeLineLabel = 11,
  KVTFeatureTypeStripifiedMesh = 12,
  KVTFeatureTypeShader = 13,
  KVTFeatureTypePointGeometry = 14,
};

// Clickability bits: clickable by the tile's own data, and made clickable by a restyle.
inline constexpr uint64_t kKVTFeatureClickableByData = 1;
inline constexpr uint64_t kKVTFeatureClickableByOverride = 2;

using KVTModelFeatureStylePtr = std::shared_ptr<KVTModelFeatureStyle>;

// The optional members of KVTModelFeature.
enum class KVTModelFeatureMethod {
  setStyle,
  originalStyle,
  setOverriddenStyleIsClickable,
};

class KVTModelFeature {
 public:
  virtual ~KVTModelFeature() = default;

  virtual uint32_t type() const = 0;
  virtual const std::shared_ptr<const KVTRenderOpInfo>& renderOpInfo() const = 0;
  virtual int16_t rank() const = 0;
  virtual KVTModelFeatureStylePtr style() const = 0;
  virtual uint64_t clickability() const = 0;
  virtual int32_t clientStylerRevisionNum() const = 0;
  virtual void setClientStylerRevisionNum(int32_t revision) = 0;

  // Whether this class implements an optional member below.
  virtual bool implements(KVTModelFeatureMethod) const { return false; }
  virtual void setStyle(KVTModelFeatureStylePtr) {}
  virtual KVTModelFeatureStylePtr originalStyle() const { return nullptr; }
  virtual void setOverriddenStyleIsClickable(bool) {}
};

class KVTViewportBatchLoggingElement {
 public:
  virtual ~KVTViewportBatchLoggingElement() = default;
  // The feature's instruction for viewport batch logging, or null.
  virtual KVTx_LQVCBatchLoggingInstruction* batchLoggingInstruction() const = 0;
};

// Virtual: a feature class meets KVTModelFeature both here and through KVTModelFeatureBase.
class KVTModelFeatureWithServerID : public virtual KVTModelFeature,
                                    public KVTViewportBatchLoggingElement {
 public:
  virtual KVTFeatureID serverID() const = 0;
};

// The members that make two feature styles equal (isEqualToModelFeatureStyle), as a value: a key
// for per-style answers that needs no reference to the style object, so that reading it costs
// no reference-count change.
struct KVTFeatureStyleKey {
  int64_t style_id = 0;
  int32_t style_index = 0;
  int32_t named_style = 0;
  bool present = false;  // false: no style; the members are then 0

  static KVTFeatureStyleKey Of(const KVTModelFeatureStyle* style);
  friend bool operator==(const KVTFeatureStyleKey&, const KVTFeatureStyleKey&) = default;
  // Mixed for hash tables (the style's own hash is a plain sum of the members).
  size_t Hash() const {
    uint64_t h = static_cast<uint64_t>(style_id) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<uint64_t>(static_cast<uint32_t>(style_index)) << 32) |
         static_cast<uint32_t>(named_style);
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 31) ^ (present ? 0 : 0x55));
  }
};

// The `style` slot of a feature: one shared_ptr read and written whole under a spin lock. The
// critical sections are a reference-count change, so spinning beats parking a thread.
//
// Beside the pointer the slot keeps the members that make two styles equal (styles never change
// once made), under a sequence count: recognising a style reads them without the lock, which a
// group building thousands of features did once per feature at the cost of a locked write.
class KVTFeatureStyleSlot {
 public:
  explicit KVTFeatureStyleSlot(KVTModelFeatureStylePtr style);
  KVTFeatureStyleSlot(const KVTFeatureStyleSlot&) = delete;
  KVTFeatureStyleSlot& operator=(const KVTFeatureStyleSlot&) = delete;

  KVTModelFeatureStylePtr load() const;
  void store(KVTModelFeatureStylePtr style);
  // Whether the slot holds a style equal to `style` (isEqualToModelFeatureStyle): a look
  // without the reference-count changes of a copy, for callers that only need to recognise a
  // style they keep themselves.
  bool holdsEqualStyle(const KVTModelFeatureStyle& style) const;
  // The held style's key, read the same way. Inline, and every key it returns is one read
  // without the lock, so that a caller's key stays in registers: a key that comes back through
  // memory makes its first wide use wait until the narrow writes that made it have drained.
  KVTFeatureStyleKey key() const {
    while (true) {
      const uint32_t before = sequence_.load(std::memory_order_acquire);
      if ((before & 1) == 0) {
        const bool present = present_.load(std::memory_order_relaxed);
        const int64_t style_id = style_id_.load(std::memory_order_relaxed);
        const int32_t style_index = style_index_.load(std::memory_order_relaxed);
        const int32_t named_style = named_style_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) == before) {
          return KVTFeatureStyleKey{style_id, style_index, named_style, present};
        }
      }
      waitForStore();
    }
  }

 private:
  // Returns once the store that key() met has finished (stores hold the lock throughout).
  void waitForStore() const;
  void lock() const;
  void unlock() const { locked_.clear(std::memory_order_release); }
  // Copies the members of `style_` (none when null) for lock-free readers; lock held.
  void publishMembers();

  // In this order the copied members add 16 bytes to the slot's 24: every feature has one.
  mutable std::atomic_flag locked_ = ATOMIC_FLAG_INIT;
  std::atomic<bool> present_{false};
  // Odd while a store rewrites `present_` and the members after `style_`.
  std::atomic<uint32_t> sequence_{0};
  KVTModelFeatureStylePtr style_;
  std::atomic<int32_t> style_index_{0};
  std::atomic<int32_t> named_style_{0};
  std::atomic<int64_t> style_id_{0};
};

static_assert(sizeof(KVTFeatureStyleSlot) == 40);

// The parts of KVTModelFeature that every feature class keeps alike: render-op info, the two
// styles and the styler revision.
class KVTModelFeatureBase : public virtual KVTModelFeature {
 public:
  KVTModelFeatureBase(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                      KVTModelFeatureStylePtr style);
  ~KVTModelFeatureBase() override;

  const std::shared_ptr<const KVTRenderOpInfo>& renderOpInfo() const override {
    return renderOpInfo_;
  }
  KVTModelFeatureStylePtr style() const override { return style_.load(); }
  // Whether `style()` equals `style` (see KVTFeatureStyleSlot::holdsEqualStyle).
  bool styleEquals(const KVTModelFeatureStyle& style) const {
    return style_.holdsEqualStyle(style);
  }
  KVTFeatureStyleKey styleKey() const { return style_.key(); }
  // Asks for the cache lines that the render-op info and the style key are read from, for loops
  // that read them from many features scattered on the heap, a few features ahead.
  void prefetchRenderOpInfoAndStyleKey() const {
    __builtin_prefetch(&renderOpInfo_);
    __builtin_prefetch(reinterpret_cast<const char*>(&style_) + sizeof(style_) - 1);
  }
  int32_t clientStylerRevisionNum() const override { return clientStylerRevisionNum_; }
  void setClientStylerRevisionNum(int32_t revision) override {
    clientStylerRevisionNum_ = revision;
  }
  void setStyle(KVTModelFeatureStylePtr style) override { style_.store(std::move(style)); }
  KVTModelFeatureStylePtr originalStyle() const override { return originalStyle_; }

 protected:
  const std::shared_ptr<const KVTRenderOpInfo> renderOpInfo_;
  const KVTModelFeatureStylePtr originalStyle_;
  KVTFeatureStyleSlot style_;
  int32_t clientStylerRevisionNum_ = 0;
};
