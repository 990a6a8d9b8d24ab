/*
 * Builds immutable stroke styles and answers whether two of them are equal or may share a batch.
 * The factories all pass through initWithStrokeWidth, the single place where an object is made,
 * and the two styleByAdding methods derive a changed style by building another one the same way. A
 * list style holds other styles, so deriving, comparing and hashing it recurse into its entries.
 * Batching and equality are separate questions: combinesWith ignores some fields and allows a
 * width tolerance, while isEqual is exact and hash must agree with it.
 */
#include "model/polyline/KVTPolylineDrawStyle.h"

#include "platform/coregraphics/color.h"
#include "platform/uikit/color.h"
#include "renderer/gl/texture_state.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace kvt_polyline_draw_style {

// Widths closer than this draw alike, so their spans may share a batch.
constexpr double kCombineWidthTolerance = 0.01;
// Modes that carry no palette colour of their own draw with this code.
constexpr int32_t kDefaultColorCode = 27;
// consumedStrokeColor turns this code into 26, whereas the default code 27 stays 27, so a tint
// style reports a different consumed code from the other modes without a palette colour.
constexpr int32_t kTintColorCode = 16;

// Truncates toward zero and saturates; NaN gives 0.
int32_t SaturatingInt32(double value) {
  // NaN has to go first: it fails both comparisons below and would reach the cast, which is
  // undefined for a value int32_t cannot hold.
  if (std::isnan(value)) return 0;
  // Both limits are tested while the value is still a double, for the same reason: 3e9 gives
  // 2147483647 instead of an undefined conversion.
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Fixed colours compare by space and components; a dynamic colour only equals itself, since
// what it draws depends on the traits at the time.
bool ColorsEqual(const KVTPolylineDrawStyle::ColorPtr& a, const KVTPolylineDrawStyle::ColorPtr& b) {
  // Identity also settles the case of two missing colours, so past this line a single null means
  // the colours differ.
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->isDynamic() || b->isDynamic()) return false;
  return platform::coregraphics::ColorEqualToColor(a->CGColor().get(), b->CGColor().get());
}

// Red, green, blue and alpha; a grey colour gives its white three times; none gives zeros.
void ColorComponents(const KVTPolylineDrawStyle::ColorPtr& color, double rgba[4]) {
  // The zeros are written before anything else so that a missing colour leaves defined values for
  // ComputeHash to mix in.
  rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
  if (color == nullptr) return;
  if (color->getRed(&rgba[0], &rgba[1], &rgba[2], &rgba[3])) return;
  double white = 0;
  if (color->getWhite(&white, &rgba[3])) rgba[0] = rgba[1] = rgba[2] = white;
}

// Sets iterate in ascending order, so equal sets hash alike however they were filled: {1, 2}
// starts at its size 2, then 2 * 31 + 1 = 63, then 63 * 31 + 2 = 1955. A missing set and an empty
// one both give 0; isEqual still tells them apart.
uint64_t SetHash(const std::optional<std::set<int32_t>>& set) {
  if (!set) return 0;
  uint64_t h = set->size();
  for (int32_t tag : *set) h = h * 31 + static_cast<uint64_t>(static_cast<int64_t>(tag));
  return h;
}

}  // namespace kvt_polyline_draw_style

// The class record isEqual tests against before it downcasts. constinit fixes it at compile time,
// so other static initialisers can use it in any order.
constinit const platform::foundation::ObjectClass KVTPolylineDrawStyle::kClass{
    "KVTPolylineDrawStyle", &platform::foundation::Object::kClass};

// Public because std::make_shared constructs from outside the class; the private tag type steers
// other code to the factories, which guarantee shared ownership. The initialisers follow the
// declaration order of the fields, which is the order they run in whatever is written here.
KVTPolylineDrawStyle::KVTPolylineDrawStyle(
    Private, double strokeWidth, ColorPtr strokeColor, int32_t textureStrokeColor,
    std::string textureKey, std::string consumedTextureKey, TextureStatePtr textureState,
    std::vector<StylePtr> styleList, std::vector<double> sizeList, int32_t drawMode,
    int32_t relativeDrawPriority, int32_t namedStyle, int32_t consumedStyle,
    std::optional<std::set<int32_t>> styleTransforms)
    : textureKey_(std::move(textureKey)), consumedTextureKey_(std::move(consumedTextureKey)),
      drawMode_(drawMode), textureStrokeColor_(textureStrokeColor),
      relativeDrawPriority_(relativeDrawPriority), namedStyle_(namedStyle),
      consumedStyle_(consumedStyle), strokeWidth_(strokeWidth),
      strokeColor_(std::move(strokeColor)), textureState_(std::move(textureState)),
      styleList_(std::move(styleList)), sizeList_(std::move(sizeList)),
      styleTransforms_(std::move(styleTransforms)) {}

// The header merely forward-declares TextureState; defining the destructor here means its full
// type is known when textureState_ is destroyed.
KVTPolylineDrawStyle::~KVTPolylineDrawStyle() = default;

// Does not check that the fields suit the draw mode, nor that the mode is a known one; a mode
// outside the enum is stored and then combines with nothing.
KVTPolylineDrawStyle::StylePtr KVTPolylineDrawStyle::initWithStrokeWidth(
    double strokeWidth, ColorPtr strokeColor, int32_t textureStrokeColor, std::string textureKey,
    std::string consumedTextureKey, TextureStatePtr textureState, std::vector<StylePtr> styleList,
    std::vector<double> sizeList, int32_t drawMode, int32_t relativeDrawPriority,
    int32_t namedStyle, int32_t consumedStyle, std::optional<std::set<int32_t>> styleTransforms) {
  return std::make_shared<const KVTPolylineDrawStyle>(
      Private{}, strokeWidth, std::move(strokeColor), textureStrokeColor, std::move(textureKey),
      std::move(consumedTextureKey), std::move(textureState), std::move(styleList),
      std::move(sizeList), drawMode, relativeDrawPriority, namedStyle, consumedStyle,
      std::move(styleTransforms));
}

// Dimming is recorded in the mode alone, with no field of its own, which is why combinesWith has
// to name both palette modes to let dim and plain spans share a batch.
KVTPolylineDrawStyle::StylePtr
KVTPolylineDrawStyle::styleWithStrokeWidth(double strokeWidth, int32_t textureStrokeColor, bool dim,
                                           int32_t relativeDrawPriority) {
  return initWithStrokeWidth(strokeWidth, nullptr, textureStrokeColor, "", "", nullptr, {}, {},
                             dim ? kDimPaletteStroke : kPaletteStroke, relativeDrawPriority, 0, 0,
                             std::nullopt);
}

KVTPolylineDrawStyle::StylePtr
KVTPolylineDrawStyle::styleWithStrokeWidth(double strokeWidth, ColorPtr strokeColor,
                                           int32_t relativeDrawPriority) {
  return initWithStrokeWidth(strokeWidth, std::move(strokeColor),
                             kvt_polyline_draw_style::kDefaultColorCode, "", "", nullptr, {}, {},
                             kSolidColor, relativeDrawPriority, 0, 0, std::nullopt);
}

KVTPolylineDrawStyle::StylePtr
KVTPolylineDrawStyle::styleWithStrokeWidth(double strokeWidth, std::string textureKey,
                                           std::string consumedTextureKey,
                                           int32_t relativeDrawPriority) {
  return initWithStrokeWidth(strokeWidth, nullptr, kvt_polyline_draw_style::kDefaultColorCode,
                             std::move(textureKey), std::move(consumedTextureKey), nullptr, {}, {},
                             kTexture, relativeDrawPriority, 0, 0, std::nullopt);
}

// With both keys left empty, combinesWith separates two such styles by texture state pointer and
// priority alone.
KVTPolylineDrawStyle::StylePtr
KVTPolylineDrawStyle::styleWithStrokeWidth(double strokeWidth, TextureStatePtr textureState,
                                           int32_t relativeDrawPriority) {
  return initWithStrokeWidth(strokeWidth, nullptr, kvt_polyline_draw_style::kDefaultColorCode, "",
                             "", std::move(textureState), {}, {}, kTexture, relativeDrawPriority, 0,
                             0, std::nullopt);
}

KVTPolylineDrawStyle::StylePtr
KVTPolylineDrawStyle::styleWithStyleList(std::vector<StylePtr> styleList,
                                         std::vector<double> sizeList) {
  // Starts at lowest(), not min(), which is the smallest positive double and would beat a width of
  // zero or less. Null entries are skipped, and a NaN width loses every comparison. Widths 3 and 8
  // give 8. The lengths of the two lists are not compared.
  double width = std::numeric_limits<double>::lowest();
  for (const StylePtr& style : styleList) {
    if (style != nullptr && style->strokeWidth() > width) width = style->strokeWidth();
  }
  return initWithStrokeWidth(width, nullptr, kvt_polyline_draw_style::kDefaultColorCode, "", "",
                             nullptr, std::move(styleList), std::move(sizeList), kStyleList, 0, 0,
                             0, std::nullopt);
}

KVTPolylineDrawStyle::StylePtr
KVTPolylineDrawStyle::styleWithStrokeWidthTextureTint(double strokeWidth, ColorPtr textureTint,
                                                      int32_t relativeDrawPriority) {
  return initWithStrokeWidth(strokeWidth, std::move(textureTint),
                             kvt_polyline_draw_style::kTintColorCode, "", "", nullptr, {}, {},
                             kTextureTint, relativeDrawPriority, 0, 0, std::nullopt);
}

// Among the mode factories this one alone fills in the named style, consumed style and transform
// tags, though styleByAddingStyleTransforms can later tag a style of another mode.
KVTPolylineDrawStyle::StylePtr
KVTPolylineDrawStyle::styleWithNamedStyle(int32_t namedStyle,
                                          const KVTPolylineDrawStyleNamedStyleOptions& options,
                                          int32_t relativeDrawPriority) {
  return initWithStrokeWidth(0, nullptr, kvt_polyline_draw_style::kDefaultColorCode, "", "",
                             nullptr, {}, {}, kNamedStyle, relativeDrawPriority, namedStyle,
                             options.consumedStyle, options.styleTransforms);
}

KVTPolylineDrawStyle::StylePtr
KVTPolylineDrawStyle::styleByAddingRelativePriority(int32_t delta) const {
  // Nested lists are handled by the recursion, and null entries keep their place so that positions
  // in the style list do not shift against sizeList_. Rebuilding through styleWithStyleList
  // recomputes the width and resets the list's other fields to that factory's defaults.
  if (drawMode_ == kStyleList) {
    std::vector<StylePtr> listed;
    listed.reserve(styleList_.size());
    for (const StylePtr& style : styleList_) {
      listed.push_back(style != nullptr ? style->styleByAddingRelativePriority(delta) : nullptr);
    }
    return styleWithStyleList(std::move(listed), sizeList_);
  }
  // Wrapping addition: priorities are opaque order keys.
  const int32_t priority = static_cast<int32_t>(static_cast<uint32_t>(relativeDrawPriority_) +
                                                static_cast<uint32_t>(delta));
  // The new object starts with an empty hash cache, so the old priority's hash is not carried
  // over. A priority of 2147483647 moved by 1 becomes -2147483648.
  return initWithStrokeWidth(strokeWidth_, strokeColor_, textureStrokeColor_, textureKey_,
                             consumedTextureKey_, textureState_, styleList_, sizeList_, drawMode_,
                             priority, namedStyle_, consumedStyle_, styleTransforms_);
}

KVTPolylineDrawStyle::StylePtr
KVTPolylineDrawStyle::styleByAddingStyleTransforms(const std::set<int32_t>& transforms) const {
  // The list itself ends up without tags; they live on its entries, to any depth of nesting.
  if (drawMode_ == kStyleList) {
    std::vector<StylePtr> listed;
    listed.reserve(styleList_.size());
    for (const StylePtr& style : styleList_) {
      listed.push_back(style != nullptr ? style->styleByAddingStyleTransforms(transforms)
                                        : nullptr);
    }
    return styleWithStyleList(std::move(listed), sizeList_);
  }
  // A missing set counts as empty, and the result always holds a set. Adding no tags to an
  // untagged style therefore gives one with an empty set, which isEqual treats as different from
  // the original.
  std::set<int32_t> merged = styleTransforms_.value_or(std::set<int32_t>{});
  merged.insert(transforms.begin(), transforms.end());
  return initWithStrokeWidth(strokeWidth_, strokeColor_, textureStrokeColor_, textureKey_,
                             consumedTextureKey_, textureState_, styleList_, sizeList_, drawMode_,
                             relativeDrawPriority_, namedStyle_, consumedStyle_, std::move(merged));
}

// Looks at the palette code alone, whatever the draw mode: 5 gives 6, 9 gives 26, 13 gives 14. A
// list style answers from its own code 27, not from its entries.
int32_t KVTPolylineDrawStyle::consumedStrokeColor() const {
  const int32_t code = textureStrokeColor_;
  if (code >= 4 && code <= 7) return 6;
  if (code >= 8 && code <= 11) return 26;
  if (code >= 12 && code <= 15) return 14;
  if (code == 16) return 26;
  if (code >= 17 && code <= 20) return 25;
  if (code >= 21 && code <= 24) return 26;
  if (code == 26) return 26;
  if (code == 27) return 27;
  // Reached by 0 to 3, by 25 itself, and by codes below zero or above 27.
  return 25;
}

bool KVTPolylineDrawStyle::combinesWith(const KVTPolylineDrawStyle& other) const {
  switch (drawMode_) {
  case kPaletteStroke:
  case kDimPaletteStroke:
    // Colour codes and dimming may differ within a palette batch; priority may not.
    return (other.drawMode_ == kPaletteStroke || other.drawMode_ == kDimPaletteStroke) &&
           other.relativeDrawPriority_ == relativeDrawPriority_ &&
           std::fabs(other.strokeWidth_ - strokeWidth_) <
               kvt_polyline_draw_style::kCombineWidthTolerance;
  // Priority is not compared here, unlike in the palette and texture cases. Two missing colours
  // count as the same object.
  case kSolidColor:
  case kTextureTint:
    // The very same colour object: the batch draws with one colour value.
    return other.drawMode_ == drawMode_ && other.strokeColor_ == strokeColor_ &&
           std::fabs(other.strokeWidth_ - strokeWidth_) <
               kvt_polyline_draw_style::kCombineWidthTolerance;
  // Width is left out: spans 2 and 9 wide still combine when texture and priority match.
  case kTexture:
    return other.drawMode_ == kTexture && other.relativeDrawPriority_ == relativeDrawPriority_ &&
           other.textureKey_ == textureKey_ && other.consumedTextureKey_ == consumedTextureKey_ &&
           other.textureState_.get() == textureState_.get();
  // Name, priority, consumed style and tags may all differ.
  case kNamedStyle:
    return other.drawMode_ == kNamedStyle;
  // List styles end here, so one does not combine even with itself.
  default:
    return false;
  }
}

// Needs an object already owned by a shared_ptr, as the factories ensure; otherwise
// shared_from_this throws. The cast restores the type, since the pointer comes from the base
// class.
KVTPolylineDrawStyle::StylePtr KVTPolylineDrawStyle::copy() const {
  return std::static_pointer_cast<const KVTPolylineDrawStyle>(shared_from_this());
}

bool KVTPolylineDrawStyle::isEqual(const platform::foundation::Object* object) const {
  if (object == this) return true;
  // The class test must come before the static_cast, which checks nothing itself.
  if (object == nullptr || !object->isKindOfClass(kClass)) return false;
  const auto& other = static_cast<const KVTPolylineDrawStyle&>(*object);
  // Widths are compared exactly, so styles that combine may still be unequal. Comparing the list
  // lengths here is what lets the loop below index both lists.
  if (other.strokeWidth_ != strokeWidth_ || other.textureStrokeColor_ != textureStrokeColor_ ||
      other.textureKey_ != textureKey_ || other.consumedTextureKey_ != consumedTextureKey_ ||
      other.textureState_.get() != textureState_.get() || other.drawMode_ != drawMode_ ||
      other.relativeDrawPriority_ != relativeDrawPriority_ || other.namedStyle_ != namedStyle_ ||
      other.consumedStyle_ != consumedStyle_ || other.styleTransforms_ != styleTransforms_ ||
      !kvt_polyline_draw_style::ColorsEqual(other.strokeColor_, strokeColor_) ||
      other.sizeList_ != sizeList_ || other.styleList_.size() != styleList_.size()) {
    return false;
  }
  for (size_t i = 0; i < styleList_.size(); ++i) {
    const StylePtr& a = styleList_[i];
    const StylePtr& b = other.styleList_[i];
    // Covers entries shared by both lists and pairs of nulls, sparing a deep comparison.
    if (a == b) continue;
    if (a == nullptr || b == nullptr || !a->isEqual(b.get())) return false;
  }
  return true;
}

size_t KVTPolylineDrawStyle::hash() const {
  // Relaxed order is enough because the number stands alone and no other data is published through
  // it. Should a computed hash be 0, it is simply computed again on each call with the same
  // result.
  uint64_t h = hash_.load(std::memory_order_relaxed);
  if (h == 0) {
    h = ComputeHash();
    hash_.store(h, std::memory_order_relaxed);
  }
  return static_cast<size_t>(h);
}

// Whatever isEqual treats as equal must feed equal values in here, so a field added to one needs a
// matching look at the other. Each step depends on order: mode 1 with width 1 gives 17 * 1 + 10 =
// 27, and colour code 3 then gives 17 * 27 + 3 = 462.
uint64_t KVTPolylineDrawStyle::ComputeHash() const {
  // Unsigned arithmetic: the hash wraps in 64 bits.
  uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(drawMode_));
  const auto mix = [&h](uint64_t x) { h = 17 * h + x; };
  const auto signed_value = [](int64_t x) { return static_cast<uint64_t>(x); };
  // Tenths are enough for a hash: 2 and 2.0001 both give 20 and collide, and isEqual separates
  // them.
  mix(signed_value(kvt_polyline_draw_style::SaturatingInt32(strokeWidth_ * 10)));
  mix(signed_value(textureStrokeColor_));
  mix(std::hash<std::string>()(textureKey_));
  mix(std::hash<std::string>()(consumedTextureKey_));
  // An address, so hashes of textured styles mean nothing outside the running process.
  mix(reinterpret_cast<uintptr_t>(textureState_.get()));
  mix(signed_value(relativeDrawPriority_));
  mix(signed_value(namedStyle_));
  mix(signed_value(consumedStyle_));
  mix(kvt_polyline_draw_style::SetHash(styleTransforms_));
  mix(styleList_.size());
  mix(sizeList_.size());
  double rgba[4];
  kvt_polyline_draw_style::ColorComponents(strokeColor_, rgba);
  // Truncated, not rounded: 0.5 * 255 = 127.5 gives 127.
  for (double component : rgba)
    mix(signed_value(kvt_polyline_draw_style::SaturatingInt32(component * 255)));
  // Goes through hash(), so entries reuse and fill their own caches.
  for (const StylePtr& style : styleList_) mix(style != nullptr ? style->hash() : 0);
  for (double size : sizeList_) mix(std::hash<double>()(size));
  return h;
}
