/*
 * Turns the strokes a set of lines can take over a zoom range into fixed-size records in one Metal
 * buffer. Create first resolves the model styles through the style table to learn the stroke
 * count, the record regions needed and the dash patterns. The constructor then sizes the buffer
 * and writes the default slot, and AddStrokeStyle fills the records of one style, stroke and zoom
 * per call. All writing has to end before the buffer reaches the registry, which compares finished
 * bytes and may hand back an equal buffer already alive. Readers find their records through the
 * style's 1-based index, by the same arithmetic the writer uses.
 */
#include "Vector/lines/Metal/metal_line_style_buffer.h"

#include "Vector/base/Metal/metal_dash_texture.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/dash_group_key.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTLine.h"
#include "base/report_error.h"
#include "corelib/synchronization/mutex.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/stroke.h"
#include "platform/metal/buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace kvtcore::vector {
namespace metal_line_style_buffer_internal {

// The 23 here has to equal kZoomCount, since RecordNumber steps through a slot by kZoomCount
// records. A markup slot takes all three sizes: 736 + 1104 + 1104 = 2944 bytes.
constexpr uint64_t kStyleRecordsPerSlot = 23 * sizeof(MetalLineStyle);   // 736
constexpr uint64_t kCapRecordsPerSlot = 23 * sizeof(MetalLineCapStyle);  // 1104
constexpr uint64_t kMarkupRecordsPerSlot = 23 * sizeof(MetalLineMarkupStyle);

// The stamp atlas holds colour images, the cap atlas masks.
constexpr MetalStrokeTextureCache::Format kStampFormat = MetalStrokeTextureCache::kColor;
// Stamps and caps are looked up under different formats, so the same key can be asked for in
// either; every cap lookup has to pass this one.
constexpr MetalStrokeTextureCache::Format kCapFormat = MetalStrokeTextureCache::kAlpha;

// What a slot draws where it has no stamp or cap image of its own: a stamp blended over the
// colour shows nothing through transparent black, a stamp multiplied into it needs white, and a
// cap mask needs full coverage.
constexpr const char* gEmptyStampBlendKey = MetalStrokeTextureCache::kTransparentBlackKey;
constexpr const char* gEmptyStampMultiplyKey = MetalStrokeTextureCache::kOpaqueWhiteKey;
constexpr const char* gEmptyCapKey = MetalStrokeTextureCache::kOpaqueWhiteKey;

// The constructor's template and AddStrokeStyle's fallback both take their key from here, so a
// stroke without a texture and one whose texture is not in the atlas end up with the same kind of
// empty stamp.
const char* EmptyStampKey(bool tint_texture_with_color) {
  return tint_texture_with_color ? gEmptyStampMultiplyKey : gEmptyStampBlendKey;
}

std::shared_ptr<KVTModelFeatureStyle> FeatureStyleOf(const KVTLine& line) {
  return line.style();
}

// The element's inset rectangle and slice, the fallback key's when the key has none, zeros
// without either.
void CoordinateRectForAtlasElement(const std::string& key, MetalStrokeTextureCache::Format format,
                                   MetalStrokeTextureCache* cache, bool flip,
                                   const char* fallback_key, float rect[4], uint16_t* page) {
  MetalStrokeTextureCache::ElementPtr element;
  if (cache != nullptr) {
    element = cache->ElementForKey(key, format);
    // The fallback is tried only after the key itself has failed, in the same format, and it gets
    // the same flip as the image it stands in for.
    if (element == nullptr && fallback_key != nullptr) {
      element = cache->ElementForKey(fallback_key, format);
    }
  }
  // Reached without a cache, or when neither key has an element. The outputs are still written, so
  // a caller never keeps a rectangle from an earlier use.
  if (element == nullptr) {
    std::fill(rect, rect + 4, 0.0f);
    if (page != nullptr) *page = 0;
    return;
  }
  const math::Vector4f r = element->TextureCoordinateRect(/*inset=*/true, flip);
  rect[0] = r.x;
  rect[1] = r.y;
  rect[2] = r.z;
  rect[3] = r.w;
  // The page is optional: the constructor passes null when it fills its templates, and the
  // template's page fields then keep the zero they were initialised with.
  if (page != nullptr) *page = static_cast<uint16_t>(element->slice());
}

// Process-wide, not per buffer: after the first overflow report, later ones from any buffer stay
// silent.
std::atomic<bool> g_reported_base_index_overflow{false};

// Layers of one look (a host's outlines of one colour and width, each its own layer) build
// equal buffers: the first one still alive serves them all. A buffer is read-only once built
// and its bytes hold the atlas places read while it was built, so a buffer of equal bytes
// draws alike whatever the atlas did since; one built after the atlas moved an image differs
// in those bytes and is kept apart.
class EqualBufferRegistry {
 public:
  // Answers a live buffer that draws as `made`, or registers `made` and answers it. The hash only
  // narrows the search to one bucket; DrawsAs decides, so two different buffers with equal hashes
  // simply sit side by side in the bucket.
  std::shared_ptr<MetalLineStyleBuffer> Share(std::shared_ptr<MetalLineStyleBuffer> made) {
    // Hashing reads the whole buffer, so it is done before the lock is taken and does not hold up
    // other threads.
    const uint64_t key = made->ContentHash();
    // Buffers looked at are let go after the lock: the last hold of one ends in its destructor.
    std::vector<std::shared_ptr<MetalLineStyleBuffer>> looked_at;
    // Declared after looked_at on purpose: locals are destroyed in reverse order, so the mutex is
    // released before the vector drops its holds.
    KVTx_corex::MutexLock lock(&mutex_);
    std::vector<std::weak_ptr<MetalLineStyleBuffer>>& bucket = buffers_[key];
    std::erase_if(bucket, [](const auto& kept) { return kept.expired(); });
    for (const std::weak_ptr<MetalLineStyleBuffer>& kept : bucket) {
      // The lock can still give null although expired entries were just erased, because the last
      // owner may let go on another thread at any moment; hence the null check on the next line.
      looked_at.push_back(kept.lock());
      if (looked_at.back() != nullptr && looked_at.back()->DrawsAs(*made)) return looked_at.back();
    }
    bucket.push_back(made);
    // Buckets of buffers no layer holds any more go once the table has doubled since the
    // last sweep, so that it stays about as large as the buffers alive.
    if (buffers_.size() > 2 * swept_size_ + 64) {
      // The first sweep comes when the table holds 65 buckets. If 40 survive it, the next one
      // waits for more than 2 × 40 + 64 = 144. The bucket just added to survives, since `made` is
      // still held here.
      std::erase_if(buffers_, [](auto& entry) {
        std::erase_if(entry.second, [](const auto& kept) { return kept.expired(); });
        return entry.second.empty();
      });
      swept_size_ = buffers_.size();
    }
    return made;
  }

 private:
  KVTx_corex::Mutex mutex_;
  // Weak pointers, so the registry never keeps a buffer alive; the layers that use it own it.
  std::unordered_map<uint64_t, std::vector<std::weak_ptr<MetalLineStyleBuffer>>> buffers_
      GUARDED_BY(mutex_);
  size_t swept_size_ GUARDED_BY(mutex_) = 0;
};

// Allocated once and never deleted, so it can still be used while other static objects are being
// destroyed at exit. Initialisation of the local static is thread-safe in C++.
EqualBufferRegistry& Registry() {
  static EqualBufferRegistry* const registry = new EqualBufferRegistry;
  return *registry;
}

}  // namespace metal_line_style_buffer_internal
using namespace metal_line_style_buffer_internal;

// Both members stay null when the shared resources or their Metal half are missing, so callers
// test the members and not the result.
MetalLineSharedResources
MetalLineSharedResourcesOf(const std::shared_ptr<KVTVectorMapSharedResources>& shared_resources) {
  MetalLineSharedResources result;
  if (shared_resources == nullptr || shared_resources->metalResources() == nullptr) return result;
  result.device = shared_resources->metalResources()->device();
  result.vector_resources = shared_resources->metalVectorResources();
  return result;
}

// Scales each colour channel by alpha and rounds to nearest by adding 0.5 before truncating. For
// 0x80FF0000, alpha is 128/255, so red becomes 128 and the bytes are 128, 0, 0, 128.
void MetalLineStyleBuffer::PremultipliedColorBytes(uint32_t argb, uint8_t out[4]) {
  const float a = static_cast<float>(argb >> 24) / 255.0f;
  out[0] = static_cast<uint8_t>(static_cast<float>((argb >> 16) & 0xff) * a + 0.5f);
  out[1] = static_cast<uint8_t>(static_cast<float>((argb >> 8) & 0xff) * a + 0.5f);
  out[2] = static_cast<uint8_t>(static_cast<float>(argb & 0xff) * a + 0.5f);
  out[3] = static_cast<uint8_t>(255.0f * a + 0.5f);
}

// The `>=` tests rely on the order of the StyleType values: markup includes the cap region as
// well. With 2 strokes and 3 feature styles there are 2 × (3 + 1) = 8 slots, which makes 5888
// bytes for the basic type and 8 × 2944 = 23552 for markup.
uint64_t MetalLineStyleBuffer::LengthForStyleTypeAndCounts(StyleType type,
                                                           uint64_t maximum_stroke_count,
                                                           uint64_t feature_style_count) {
  const uint64_t slots = maximum_stroke_count * (feature_style_count + 1);
  uint64_t per_slot = kStyleRecordsPerSlot;
  if (type >= kStyleTypeTextured) per_slot += kCapRecordsPerSlot;
  if (type >= kStyleTypeMarkup) per_slot += kMarkupRecordsPerSlot;
  return slots * per_slot;
}

// Works in two passes, because the buffer's size depends on totals known only after every line has
// been looked at. The first pass gathers styles per zoom and the totals, the second writes the
// records.
std::shared_ptr<MetalLineStyleBuffer>
MetalLineStyleBuffer::Create(const std::vector<std::shared_ptr<KVTLine>>& lines,
                             const KVTStyleTableProtocol& style_table, int32_t min_zoom,
                             int32_t max_zoom,
                             const std::shared_ptr<KVTVectorMapSharedResources>& shared_resources,
                             bool markup, const std::string& label) {
  const MetalLineSharedResources shared = MetalLineSharedResourcesOf(shared_resources);
  const std::shared_ptr<platform::metal::Device>& device = shared.device;
  const std::shared_ptr<KVTMetalSharedVectorResources>& vector_resources = shared.vector_resources;
  if (device == nullptr) return nullptr;
  // The cache may be null; texture rectangles then come out as zeros, and the buffer is built all
  // the same.
  MetalStrokeTextureCache* cache =
      vector_resources != nullptr ? vector_resources->strokeTextureCache() : nullptr;
  // An inverted range has to be turned away before the span is computed, as the span sizes the
  // by_zoom vectors. Zooms 14 to 16 give a span of 3.
  if (max_zoom < min_zoom) return nullptr;
  const int32_t zoom_span = max_zoom - min_zoom + 1;

  // What one feature style resolves to at one zoom. `consumed` is filled only for markup lines
  // that carry a consumed style.
  struct ModelStyleWithConsumedStyle {
    std::shared_ptr<KVTModelStyle> style;
    std::shared_ptr<KVTModelStyle> consumed;
  };
  struct Found {
    std::vector<ModelStyleWithConsumedStyle> by_zoom;  // index z - min_zoom
    // Taken from the markup lines; where several share a feature style, the last one's key is
    // kept.
    std::string texture_key;
    // Set once some zoom has yielded a stroke, which is also when the feature style is put into
    // `order`, so that it is listed only once.
    bool any = false;
  };
  std::unordered_map<std::shared_ptr<KVTModelFeatureStyle>, Found, model::KVTFeatureStyleHash,
                     model::KVTFeatureStyleCompare>
      found;
  // Feature styles in the order they were first found to have strokes. Indices are given out in
  // this order and not in the hash map's, so equal lines in equal order get equal indices, which
  // DrawsAs requires for sharing.
  std::vector<std::shared_ptr<KVTModelFeatureStyle>> order;
  DashGroupKey dash_group;
  bool any_dash = false;
  bool textured = false;
  bool tint = false;
  bool has_consumed = false;
  uint64_t maximum_strokes = 0;

  for (const std::shared_ptr<KVTLine>& line : lines) {
    if (line == nullptr) continue;
    const std::shared_ptr<KVTModelFeatureStyle> feature = FeatureStyleOf(*line);
    if (feature == nullptr) continue;
    // Null for a non-markup buffer and also for a line that is no KVTMarkupLine, so the consumed
    // style, tint and texture key below are taken from real markup lines only.
    const auto* markup_line = markup ? dynamic_cast<const KVTMarkupLine*>(line.get()) : nullptr;
    const uint32_t start_cap = line->startCap();
    const uint32_t end_cap = line->endCap();
    // Lines with equal feature styles meet in one entry. A later line reuses what an earlier one
    // resolved and fills only what is still empty.
    auto [it, inserted] = found.try_emplace(feature);
    Found& entry = it->second;
    if (entry.by_zoom.empty()) entry.by_zoom.resize(static_cast<size_t>(zoom_span));
    uint64_t line_maximum = 0;
    for (int32_t z = min_zoom; z <= max_zoom; ++z) {
      ModelStyleWithConsumedStyle& pair = entry.by_zoom[static_cast<size_t>(z - min_zoom)];
      std::shared_ptr<KVTModelStyle> style = pair.style;
      // The table is asked only where no earlier line has stored a style for this zoom.
      if (style == nullptr) style = style_table.styleForFeatureStyle(feature, z);
      if (style == nullptr) continue;
      std::shared_ptr<KVTModelStyle> consumed = pair.consumed;
      // The consumed style is looked up apart from the style itself, so a line that has one can
      // supply it even when the style was stored by an earlier line without one.
      if (markup_line != nullptr && consumed == nullptr &&
          markup_line->consumedStyle() != nullptr) {
        consumed = style_table.styleForFeatureStyle(markup_line->consumedStyle(), z);
      }
      if (consumed != nullptr) has_consumed = true;
      for (const model::Stroke& stroke : style->strokes()) {
        // All patterns of all lines go into one group, so that a single dash texture can serve the
        // whole buffer.
        if (!stroke.dashes().empty()) {
          dash_group.Insert(stroke.dashes());
          any_dash = true;
        }
        // A cap image counts only if the line's cap value at that end is 4, while a stroke texture
        // counts for any line. One such stroke is enough to give every slot cap records. The test
        // is skipped for markup, whose type brings the cap region anyway.
        if (!markup && !textured &&
            (stroke.has_texture_url() || (start_cap == 4 && stroke.has_start_cap_url()) ||
             (end_cap == 4 && stroke.has_end_cap_url()))) {
          textured = true;
        }
      }
      // A style without strokes is not stored, so its zoom is treated like one the table had no
      // style for.
      if (!style->strokes().empty()) {
        pair.style = style;
        pair.consumed = consumed;
        if (!entry.any) order.push_back(it->first);
        entry.any = true;
        line_maximum = std::max<uint64_t>(line_maximum, style->strokes().size());
      }
    }
    maximum_strokes = std::max(maximum_strokes, line_maximum);
    if (markup_line != nullptr) {
      // The tint setting belongs to the buffer, not to a record: one markup line that asks for it
      // sets it for all.
      tint = tint || markup_line->tintTextureWithColor();
      entry.texture_key = markup_line->consumedTextureKey();
    }
  }
  // With no stroke at any zoom there would be no slots at all and the length would be zero.
  if (maximum_strokes == 0 || device == nullptr) return nullptr;

  std::shared_ptr<MetalDashTexture> dash_texture;
  if (any_dash && vector_resources != nullptr && vector_resources->dashTexturePool() != nullptr) {
    dash_texture = vector_resources->dashTexturePool()->TextureForPatterns(dash_group);
  }
  // Markup wins over textured, whatever the strokes carry.
  const StyleType type = markup     ? kStyleTypeMarkup
                         : textured ? kStyleTypeTextured
                                    : kStyleTypeBasic;
  auto buffer = std::make_shared<MetalLineStyleBuffer>(Private{}, device, type, tint, has_consumed,
                                                       std::move(dash_texture), maximum_strokes,
                                                       order.size(), cache, label);
  // The allocation can fail without the constructor failing, so it is checked before any record is
  // written.
  if (buffer->buffer() == nullptr) return nullptr;

  static const std::string kNoKey;
  for (const std::shared_ptr<KVTModelFeatureStyle>& feature : order) {
    const Found& entry = found.find(feature)->second;
    const std::string& key = markup ? entry.texture_key : kNoKey;
    for (int32_t z = 0; z < kZoomCount; ++z) {
      // Zooms outside the requested range have no entry in by_zoom; they leave both styles null,
      // and AddStrokeStyle gets null strokes for them.
      const ModelStyleWithConsumedStyle* pair =
          (z >= min_zoom && z <= max_zoom) ? &entry.by_zoom[static_cast<size_t>(z - min_zoom)]
                                           : nullptr;
      const KVTModelStyle* style = pair != nullptr ? pair->style.get() : nullptr;
      const KVTModelStyle* consumed = pair != nullptr ? pair->consumed.get() : nullptr;
      for (uint64_t j = 0; j < maximum_strokes; ++j) {
        // Every style gets a call for every stroke index up to the maximum. If the maximum is 3, a
        // style with one stroke passes null for indices 1 and 2, so those records are written too.
        const model::Stroke* stroke =
            style != nullptr && j < style->strokes().size() ? &style->strokes()[j] : nullptr;
        const model::Stroke* consumed_stroke = consumed != nullptr && j < consumed->strokes().size()
                                                   ? &consumed->strokes()[j]
                                                   : nullptr;
        buffer->AddStrokeStyle(stroke, consumed_stroke, style != nullptr && style->strokeOff(), key,
                               j, feature, z);
      }
    }
  }
  // Built: from here on nothing writes the bytes, so the device takes them once, whole, and
  // keeps no copy to compare them with.
  buffer->buffer()->startMarkingWrites();
  // Sharing has to come last, since it hashes and compares the bytes. The buffer returned may be
  // an earlier, equal one, in which case the one just built is let go.
  return Registry().Share(std::move(buffer));
}

// Needs a non-null Metal buffer, as contents() dereferences it. The dash texture, the device and
// the feature styles are left out, so an equal hash makes only a candidate for DrawsAs. Type and
// tint share one small number: markup with tint gives 2 × 2 + 1 = 5.
uint64_t MetalLineStyleBuffer::ContentHash() const {
  const std::string_view bytes(reinterpret_cast<const char*>(contents()), length_);
  return std::hash<std::string_view>{}(bytes) ^
         (static_cast<uint64_t>(type_) << 1 | (tint_texture_with_color_ ? 1u : 0u)) ^
         (maximum_stroke_count_ * 0x9E3779B97F4A7C15ull) ^ (feature_style_count_ << 20);
}

// Goes from cheap to costly: plain fields first, then the style indices, then the bytes. Dash
// textures and devices are compared as objects, by pointer, not by what they hold.
bool MetalLineStyleBuffer::DrawsAs(const MetalLineStyleBuffer& other) const {
  if (type_ != other.type_ || tint_texture_with_color_ != other.tint_texture_with_color_ ||
      has_consumed_style_ != other.has_consumed_style_ || dash_texture_ != other.dash_texture_ ||
      maximum_stroke_count_ != other.maximum_stroke_count_ ||
      feature_style_count_ != other.feature_style_count_ || length_ != other.length_ ||
      buffer() == nullptr || other.buffer() == nullptr ||
      buffer()->device() != other.buffer()->device() ||
      style_indices_.size() != other.style_indices_.size()) {
    return false;
  }
  // Feature styles compare by value: a layer's own style objects find their records in a
  // buffer another layer's equal styles built.
  for (const auto& [style, index] : style_indices_) {
    // The maps are already known to be the same size, so finding each style of one in the other
    // under the same index proves them equal.
    const auto it = other.style_indices_.find(style);
    if (it == other.style_indices_.end() || it->second != index) return false;
  }
  // Equal lengths were checked above, so neither read runs past its buffer. The explicit padding
  // members of a record are copied from zero-initialised templates, so they cause no false
  // differences between written records.
  return std::memcmp(contents(), other.contents(), length_) == 0;
}

// The region offsets are computed for every type, even one without those regions, which is why the
// cap and markup accessors test the type first. With 8 slots the cap region starts at 5888 and the
// markup region at 8 × 1840 = 14720.
MetalLineStyleBuffer::MetalLineStyleBuffer(
    Private, const std::shared_ptr<platform::metal::Device>& device, StyleType type,
    bool tint_texture_with_color, bool has_consumed_style,
    std::shared_ptr<MetalDashTexture> dash_texture, uint64_t maximum_stroke_count,
    uint64_t feature_style_count, MetalStrokeTextureCache* cache, const std::string& label)
    : renderer::MetalBuffer(
          device, nullptr,
          LengthForStyleTypeAndCounts(type, maximum_stroke_count, feature_style_count), label),
      type_(type), tint_texture_with_color_(tint_texture_with_color),
      has_consumed_style_(has_consumed_style), dash_texture_(std::move(dash_texture)),
      maximum_stroke_count_(maximum_stroke_count), feature_style_count_(feature_style_count),
      cache_(cache),
      cap_region_offset_(maximum_stroke_count * (feature_style_count + 1) * kStyleRecordsPerSlot),
      markup_region_offset_(maximum_stroke_count * (feature_style_count + 1) *
                            (kStyleRecordsPerSlot + kCapRecordsPerSlot)),
      length_(LengthForStyleTypeAndCounts(type, maximum_stroke_count, feature_style_count)),
      remembered_style_(KVTModelFeatureStyle::defaultStyle()) {
  // The templates have to be complete before slot 0 is copied from them below, and before
  // AddStrokeStyle, which starts every record from them.
  CoordinateRectForAtlasElement(EmptyStampKey(tint_texture_with_color), kStampFormat, cache_, false,
                                nullptr, style_template_.stamp_rect, nullptr);
  CoordinateRectForAtlasElement(gEmptyCapKey, kCapFormat, cache_, false, nullptr,
                                cap_template_.start_cap_rect, nullptr);
  std::memcpy(cap_template_.end_cap_rect, cap_template_.start_cap_rect,
              sizeof cap_template_.end_cap_rect);
  std::memcpy(markup_template_.consumed_rect, style_template_.stamp_rect,
              sizeof markup_template_.consumed_rect);
  // Create notices the failed allocation itself; here it only has to be kept from writing through
  // a null pointer.
  if (buffer() == nullptr) return;
  uint8_t* bytes = contents();
  // Slot 0 is what base index 0 reads: strokes a line does not have draw nothing.
  for (int z = 0; z < kZoomCount; ++z) {
    // All 23 zooms of slot 0 are filled, because a base index of 0 is still combined with a zoom
    // when a record is read.
    std::memcpy(bytes + z * sizeof(MetalLineStyle), &style_template_, sizeof style_template_);
    if (type_ >= kStyleTypeTextured) {
      std::memcpy(bytes + cap_region_offset_ + z * sizeof(MetalLineCapStyle), &cap_template_,
                  sizeof cap_template_);
    }
    if (type_ >= kStyleTypeMarkup) {
      std::memcpy(bytes + markup_region_offset_ + z * sizeof(MetalLineMarkupStyle),
                  &markup_template_, sizeof markup_template_);
    }
  }
}

MetalLineStyleBuffer::~MetalLineStyleBuffer() = default;

// Dereferences buffer() unchecked, so callers test it for null first.
uint8_t* MetalLineStyleBuffer::contents() const {
  return static_cast<uint8_t*>(buffer()->contents());
}

// Record numbers count from the start of a region and are the same in all three regions. With 3
// feature styles, stroke 1 of style index 2 at zoom 5 has base 2 + 1 × 3 = 5 and record 5 × 23 + 5
// = 120.
int64_t MetalLineStyleBuffer::RecordNumber(uint64_t stroke_index,
                                           const std::shared_ptr<KVTModelFeatureStyle>& style,
                                           int32_t zoom) const {
  if (zoom < 0 || zoom >= kZoomCount || stroke_index >= maximum_stroke_count_) return -1;
  const auto it = style_indices_.find(style);
  if (it == style_indices_.end()) return -1;
  const uint64_t base = it->second + stroke_index * feature_style_count_;
  return static_cast<int64_t>(base * kZoomCount + static_cast<uint64_t>(zoom));
}

// Gives the base without the zoom. Answer 0 means the default slot and can never be a real
// style's, since indices start at 1.
uint16_t MetalLineStyleBuffer::BaseIndexForStrokeAndStyle(
    uint64_t stroke_index, const std::shared_ptr<KVTModelFeatureStyle>& style) const {
  if (stroke_index >= maximum_stroke_count_) return 0;
  const auto it = style_indices_.find(style);
  if (it == style_indices_.end()) return 0;
  // A vertex holds 16 bits: a style whose last stroke's base index does not fit is not drawn
  // at all rather than drawn with another style's records.
  const uint64_t highest = it->second + (maximum_stroke_count_ - 1) * feature_style_count_;
  // The test uses the last stroke, so a style is kept or dropped as a whole. With 3 strokes and
  // 30000 styles the last stroke adds 60000: style index 5535 reaches 65535 and fits, while 5536
  // gets 0 for all its strokes.
  if (highest > kMaximumBaseIndex) {
    // The exchange answers the old value, so only one thread sees false and reports, even when
    // several overflow at once.
    if (!g_reported_base_index_overflow.exchange(true)) {
      KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                              "Line styles past base index %llu are not drawn",
                              static_cast<unsigned long long>(kMaximumBaseIndex));
    }
    return 0;
  }
  return static_cast<uint16_t>(it->second + stroke_index * feature_style_count_);
}

// Offset 0 cannot be mistaken for a found record: the lowest a known style can have is record 23,
// at byte 736. Record 120 lies at 120 × 32 = 3840.
uint64_t MetalLineStyleBuffer::StyleByteOffset(uint64_t stroke_index,
                                               const std::shared_ptr<KVTModelFeatureStyle>& style,
                                               int32_t zoom) const {
  const int64_t record = RecordNumber(stroke_index, style, zoom);
  return record < 0 ? 0 : static_cast<uint64_t>(record) * sizeof(MetalLineStyle);
}

uint64_t MetalLineStyleBuffer::CapByteOffset(uint64_t stroke_index,
                                             const std::shared_ptr<KVTModelFeatureStyle>& style,
                                             int32_t zoom) const {
  const int64_t record = RecordNumber(stroke_index, style, zoom);
  // The type is tested as well as the record, since without a cap region the offset would point
  // past the end of the buffer.
  if (record < 0 || type_ < kStyleTypeTextured) return 0;
  return cap_region_offset_ + static_cast<uint64_t>(record) * sizeof(MetalLineCapStyle);
}

uint64_t MetalLineStyleBuffer::MarkupByteOffset(uint64_t stroke_index,
                                                const std::shared_ptr<KVTModelFeatureStyle>& style,
                                                int32_t zoom) const {
  const int64_t record = RecordNumber(stroke_index, style, zoom);
  if (record < 0 || type_ < kStyleTypeMarkup) return 0;
  return markup_region_offset_ + static_cast<uint64_t>(record) * sizeof(MetalLineMarkupStyle);
}

const MetalLineStyle* MetalLineStyleBuffer::GetStyle(
    uint64_t stroke_index, const std::shared_ptr<KVTModelFeatureStyle>& style, int32_t zoom) const {
  // Tests the record number itself, so an unknown style gives null and not a pointer to the
  // default slot. The pointer leads into the buffer's own memory and is good only while the buffer
  // lives.
  if (buffer() == nullptr || RecordNumber(stroke_index, style, zoom) < 0) return nullptr;
  return reinterpret_cast<const MetalLineStyle*>(contents() +
                                                 StyleByteOffset(stroke_index, style, zoom));
}

const MetalLineCapStyle* MetalLineStyleBuffer::GetCapStyle(
    uint64_t stroke_index, const std::shared_ptr<KVTModelFeatureStyle>& style, int32_t zoom) const {
  // Null also tells AddStrokeStyle that this type has no cap records to write.
  if (buffer() == nullptr || type_ < kStyleTypeTextured ||
      RecordNumber(stroke_index, style, zoom) < 0) {
    return nullptr;
  }
  return reinterpret_cast<const MetalLineCapStyle*>(contents() +
                                                    CapByteOffset(stroke_index, style, zoom));
}

const MetalLineMarkupStyle* MetalLineStyleBuffer::GetMarkupStyle(
    uint64_t stroke_index, const std::shared_ptr<KVTModelFeatureStyle>& style, int32_t zoom) const {
  if (buffer() == nullptr || type_ < kStyleTypeMarkup ||
      RecordNumber(stroke_index, style, zoom) < 0) {
    return nullptr;
  }
  return reinterpret_cast<const MetalLineMarkupStyle*>(contents() +
                                                       MarkupByteOffset(stroke_index, style, zoom));
}

// Each record is first reset to its template and then filled with what the stroke has, so fields
// the stroke says nothing about hold the empty images or zero.
void MetalLineStyleBuffer::AddStrokeStyle(const model::Stroke* stroke,
                                          const model::Stroke* consumed_stroke, bool stroke_off,
                                          const std::string& texture_key, uint64_t j,
                                          const std::shared_ptr<KVTModelFeatureStyle>& feature,
                                          int32_t z) {
  if (feature == nullptr || buffer() == nullptr) return;
  auto it = style_indices_.find(feature);
  if (it == style_indices_.end()) {
    // The first call for a style gives it the next 1-based index; index 0 stays with the default
    // slot. Create's call order therefore decides the indices.
    it = style_indices_.emplace(feature, style_indices_.size() + 1).first;
  }
  // Styles beyond the counts the buffer was made for have no room.
  if (it->second > feature_style_count_ || j >= maximum_stroke_count_) return;
  if (z < 0 || z >= kZoomCount) return;
  const std::shared_ptr<KVTModelFeatureStyle>& f = it->first;
  // The range checks above make this non-null, so it is used without a test, while cap and markup
  // depend on the type. The getters hand out const records because readers must not write; only
  // the writer casts that away.
  MetalLineStyle* style = const_cast<MetalLineStyle*>(GetStyle(j, f, z));
  MetalLineCapStyle* cap = const_cast<MetalLineCapStyle*>(GetCapStyle(j, f, z));
  MetalLineMarkupStyle* markup = const_cast<MetalLineMarkupStyle*>(GetMarkupStyle(j, f, z));
  *style = style_template_;
  if (cap != nullptr) *cap = cap_template_;
  if (markup != nullptr) *markup = markup_template_;

  // Copies what textures a zoom without a stroke keeps (never width or colour).
  auto copy_texture_fields = [&](int32_t from, int32_t to) {
    const MetalLineStyle* source = GetStyle(j, f, from);
    MetalLineStyle* target = const_cast<MetalLineStyle*>(GetStyle(j, f, to));
    std::memcpy(target->stamp_rect, source->stamp_rect, sizeof target->stamp_rect);
    target->stamp_page = source->stamp_page;
    target->dash_row = source->dash_row;
    target->visible = source->visible;
    if (type_ >= kStyleTypeTextured) {
      const MetalLineCapStyle* cap_source = GetCapStyle(j, f, from);
      MetalLineCapStyle* cap_target = const_cast<MetalLineCapStyle*>(GetCapStyle(j, f, to));
      // Stops at the padding, so it takes the first 36 bytes: two rectangles of 16 bytes and two
      // 2-byte pages.
      std::memcpy(cap_target, cap_source, offsetof(MetalLineCapStyle, padding));
    }
    if (type_ >= kStyleTypeMarkup) {
      const MetalLineMarkupStyle* m_source = GetMarkupStyle(j, f, from);
      MetalLineMarkupStyle* m_target = const_cast<MetalLineMarkupStyle*>(GetMarkupStyle(j, f, to));
      // Copied field by field, since end_color and consumed_color lie in the same record and must
      // stay as they are.
      std::memcpy(m_target->consumed_rect, m_source->consumed_rect, sizeof m_target->consumed_rect);
      m_target->consumed_page = m_source->consumed_page;
    }
  };

  if (stroke == nullptr) {
    if (z >= 1 && f == remembered_style_) copy_texture_fields(z - 1, z);
    remembered_style_ = f;
    if (gap_start_zoom_ < 0) gap_start_zoom_ = z;
    return;
  }

  // Half the stroke's full width is stored: a width of 3 becomes 1.5.
  style->half_width = stroke->width() * 0.5f;
  PremultipliedColorBytes(stroke->color(), style->color);
  // A style that is switched off keeps its width and colour in the record; only this flag tells it
  // from a drawn one.
  style->visible = stroke_off ? 0 : 1;
  const char* empty_stamp_key = EmptyStampKey(tint_texture_with_color_);
  // Without a texture the template's empty stamp stays. With one that the atlas does not hold, the
  // fallback key gives the empty stamp for this buffer's tint setting.
  if (stroke->has_texture_url()) {
    CoordinateRectForAtlasElement(stroke->texture_url(), kStampFormat, cache_, false,
                                  empty_stamp_key, style->stamp_rect, &style->stamp_page);
  }
  if (dash_texture_ != nullptr)
    style->dash_row = dash_texture_->RowCoordinateForPattern(stroke->dashes());
  if (cap != nullptr) {
    // Cap images are read flipped, unlike stamps, which pass false. Each end is handled by itself,
    // so one end can have an image while the other keeps full coverage.
    if (stroke->has_start_cap_url()) {
      CoordinateRectForAtlasElement(stroke->start_cap_url(), kCapFormat, cache_, true, gEmptyCapKey,
                                    cap->start_cap_rect, &cap->start_cap_page);
    }
    if (stroke->has_end_cap_url()) {
      CoordinateRectForAtlasElement(stroke->end_cap_url(), kCapFormat, cache_, true, gEmptyCapKey,
                                    cap->end_cap_rect, &cap->end_cap_page);
    }
  }
  if (markup != nullptr) {
    PremultipliedColorBytes(stroke->end_color(), markup->end_color);
    // Without a consumed stroke at this index the consumed colour stays at the template's zeros.
    if (consumed_stroke != nullptr) {
      PremultipliedColorBytes(consumed_stroke->color(), markup->consumed_color);
    }
    // Presence is tested first because a missing image must lead to the stroke's own stamp below,
    // not to an empty one. The lookup in the branch is a separate one, and its fallback key covers
    // the case that it finds nothing.
    if (!texture_key.empty() && cache_ != nullptr &&
        cache_->ElementForKey(texture_key, kStampFormat) != nullptr) {
      CoordinateRectForAtlasElement(texture_key, kStampFormat, cache_, false, gEmptyStampBlendKey,
                                    markup->consumed_rect, &markup->consumed_page);
    } else {
      // Relies on stamp_rect and stamp_page having been set for this stroke above, so this block
      // has to stay after the stamp lookup.
      std::memcpy(markup->consumed_rect, style->stamp_rect, sizeof markup->consumed_rect);
      markup->consumed_page = style->stamp_page;
    }
  }
  if (z >= 1 && f == remembered_style_ && gap_start_zoom_ >= 0 && gap_start_zoom_ < z) {
    for (int32_t i = gap_start_zoom_; i < z; ++i) copy_texture_fields(z, i);
  }
  gap_start_zoom_ = -1;
}

}  // namespace kvtcore::vector
