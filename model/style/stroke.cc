/*
 * Builds strokes from plain values or from a stroke-style message, and compares, hashes and prints
 * them. For a message, the stamp URL and both cap URLs go through one resolving helper, which
 * yields either a usable string or the kNoTextureURL marker. The constructor then takes ownership
 * of the strings and dashes and derives the width in points. Equality and hash must stay in step:
 * whatever enters the hash has to be covered by equality too.
 */
#include "model/style/stroke.h"

#include "model/geometry/string_printf.h"
#include "model/style/KVTCompactStyleComponentResolver.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <optional>

namespace kvtcore::model {
namespace kvt_stroke_internal {

// A URL of the message, completed through the resolver when it names a prefix index.
std::string ResolvedURL(bool has_url, std::string_view url, bool has_index, int32_t index,
                        const KVTCompactStyleComponentResolver* resolver) {
  // The presence flag decides first: a prefix index without a URL is ignored.
  if (!has_url) return Stroke::kNoTextureURL;
  if (resolver != nullptr && has_index) {
    // The index is widened with its sign before it turns unsigned, so -1 is passed as 2^64 - 1,
    // not as 2^32 - 1.
    std::optional<std::string> completed =
        resolver->URL(url, static_cast<uint64_t>(static_cast<int64_t>(index)));
    // A URL that cannot be completed is dropped entirely; the bare suffix is not used in its
    // place.
    if (!completed) return Stroke::kNoTextureURL;
    return std::move(*completed);
  }
  // Reached without a resolver or without a prefix index. In the first case an index that is
  // present is ignored and the URL stays as the message gives it.
  return std::string(url);
}

std::string CapURL(bool has_cap, const KVTx_LQVCCustomCapStyle* cap,
                   const KVTCompactStyleComponentResolver* resolver) {
  // Both the flag and the pointer are tested, so a cap that is flagged but null counts as no cap.
  if (!has_cap || cap == nullptr) return Stroke::kNoTextureURL;
  return ResolvedURL(cap->hasAlphaMaskURL(), cap->alphaMaskURL(), cap->hasAlphaMaskURLPrefixIndex(),
                     cap->alphaMaskURLPrefixIndex(), resolver);
}

}  // namespace kvt_stroke_internal

// A constant-initialised array, so it is already usable by strokes built during static
// initialisation.
const char Stroke::kNoTextureURL[] = "kNoTextureURL";

Stroke::Stroke()
    : Stroke(0, 0, 0, {}, 0, kNoTextureURL, kNoTextureURL, kNoTextureURL, 0) {}

Stroke::Stroke(uint32_t color, uint32_t end_color, uint16_t width_eighths,
               std::vector<int16_t>&& dashes, int32_t orthogonal_offset_eighths,
               std::string texture_url, std::string start_cap_url, std::string end_cap_url,
               float animation_duration)
    : color_(color),
      end_color_(end_color),
      width_eighths_(width_eighths),
      dashes_(std::move(dashes)),
      width_(width_eighths * 0.125f),
      orthogonal_offset_eighths_(orthogonal_offset_eighths),
      texture_url_(std::move(texture_url)),
      start_cap_url_(std::move(start_cap_url)),
      end_cap_url_(std::move(end_cap_url)),
      animation_duration_(animation_duration) {}

bool Stroke::IsURL(const std::string& url) {
  // The marker is compared by content, so a copied string or a message URL spelling the same text
  // also counts as no URL.
  return !url.empty() && url != kNoTextureURL;
}

bool Stroke::operator==(const Stroke& other) const {
  // URLs are compared as stored. A stroke with an empty texture URL therefore differs from one
  // holding the marker, although has_texture_url() is false for both.
  return width_eighths_ == other.width_eighths_ && color_ == other.color_ &&
         end_color_ == other.end_color_ && dashes_ == other.dashes_ &&
         orthogonal_offset_eighths_ == other.orthogonal_offset_eighths_ &&
         texture_url_ == other.texture_url_ && start_cap_url_ == other.start_cap_url_ &&
         end_cap_url_ == other.end_cap_url_;
}

int32_t Stroke::Hash() const {
  uint32_t h = 1;
  // Sizes stand in for the dashes and URLs, so strokes differing only in their contents collide
  // and equality has to tell them apart. Equal strokes have equal sizes and so equal hashes.
  const uint32_t parts[] = {color_,
                            end_color_,
                            width_eighths_,
                            static_cast<uint32_t>(dashes_.size()),
                            static_cast<uint32_t>(orthogonal_offset_eighths_),
                            static_cast<uint32_t>(texture_url_.size()),
                            static_cast<uint32_t>(start_cap_url_.size()),
                            static_cast<uint32_t>(end_cap_url_.size())};
  // Unsigned arithmetic wraps on overflow, where signed would be undefined. With both colours 2, h
  // goes from 1 to 33 and then to 1025.
  for (uint32_t x : parts) h = 31 * h + x;
  return static_cast<int32_t>(h);
}

std::string Stroke::StringValue() const {
  // Only the number of dashes is printed and the duration is left out, so equal text does not
  // prove equal strokes. An absent URL shows as the marker.
  return utils::kvtutils::StringPrintf(
      "ColorARGB:0x%X end_color:0x%X width:%0.2f width_eights:%d dashes:%zu offset:%d stamp:%s "
      "start_cap:%s end_cap:%s",
      color_, end_color_, static_cast<double>(width_), static_cast<int>(width_eighths_),
      dashes_.size(), orthogonal_offset_eighths_, texture_url_.c_str(), start_cap_url_.c_str(),
      end_cap_url_.c_str());
}

Stroke MakeSimpleStroke(uint32_t color, int32_t width_eighths) {
  // Only the low 16 bits of the width remain: 65537 becomes 1 and -1 becomes 65535.
  return Stroke(color, color, static_cast<uint16_t>(width_eighths), {}, 0, Stroke::kNoTextureURL,
                Stroke::kNoTextureURL, Stroke::kNoTextureURL, 0);
}

Stroke MakeStrokeFromStrokeStyle(const KVTx_LQVCStrokeStyle& style,
                                 const KVTCompactStyleComponentResolver* resolver) {
  std::vector<int16_t> dashes;
  const KVTx_ZRCInt32Array* dash_array = style.dashArray();
  const uint64_t dash_count = style.dashArray_Count();
  dashes.reserve(dash_count);
  for (uint64_t i = 0; i < dash_count; ++i) {
    // The array is dereferenced only here, so a count of 0 never touches the pointer. A dash of
    // 40000 wraps to -25536.
    dashes.push_back(static_cast<int16_t>(dash_array->valueAtIndex(i)));
  }
  std::string texture = kvt_stroke_internal::ResolvedURL(
      style.hasStampTextureURL(), style.stampTextureURL(), style.hasStampTextureURLPrefixIndex(),
      style.stampTextureURLPrefixIndex(), resolver);
  std::string start = kvt_stroke_internal::CapURL(style.hasStartCapStyle(),
                                                  style.startCapStyle(), resolver);
  std::string end =
      kvt_stroke_internal::CapURL(style.hasEndCapStyle(), style.endCapStyle(), resolver);
  // The message's single colour is used for both ends, and its width is taken as eighths without
  // conversion.
  return Stroke(style.colorArgb(), style.colorArgb(), static_cast<uint16_t>(style.width()),
                std::move(dashes), style.orthogonalOffset(), std::move(texture), std::move(start),
                std::move(end), style.animationDuration());
}

}  // namespace kvtcore::model
