#pragma once

// KVTPolylineDrawStyle: how one span of a host polyline or polygon outline is drawn by the
// client overlay renderer. Each factory makes one draw mode:
//
//   1 palette stroke (width, palette colour code, priority)     2 the same, dimmed
//   3 solid colour stroke                                        4 textured stroke (texture keys,
//   5 per-size list of styles (the widest listed width)            or a ready texture state)
//   6 tinted texture (the tint in strokeColor, colour code 16)   7 named map style
//
// Fields a factory does not set are zero, empty or none; modes 3-5 and 7 take palette colour
// code 27. `combinesWith` tells whether spans of two styles may be drawn in one batch.
// Equality and hash cover every field; texture states compare by identity only.
//
// Thread safety: immutable and shared; the hash is cached on first use with an atomic store of
// a pure function of the fields, so racing threads store the same value.

#include "platform/foundation/object.h"
#include "renderer/reffed_ptr.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kvtcore::renderer {
class TextureState;
}  // namespace kvtcore::renderer
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

// The consumed style and the style transform tags of a named-style stroke.
struct KVTPolylineDrawStyleNamedStyleOptions {
  int32_t consumedStyle = 0;
  std::optional<std::set<int32_t>> styleTransforms;
};

class KVTPolylineDrawStyle final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using StylePtr = std::shared_ptr<const KVTPolylineDrawStyle>;
  using ColorPtr = std::shared_ptr<const platform::uikit::Color>;
  using TextureStatePtr = kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::TextureState>;

  enum DrawMode : int32_t {
    kPaletteStroke = 1,
    kDimPaletteStroke = 2,
    kSolidColor = 3,
    kTexture = 4,
    kStyleList = 5,
    kTextureTint = 6,
    kNamedStyle = 7,
  };

  // Stores every field as given (lists and the set copied, the texture state shared).
  static StylePtr initWithStrokeWidth(double strokeWidth, ColorPtr strokeColor,
                                      int32_t textureStrokeColor, std::string textureKey,
                                      std::string consumedTextureKey, TextureStatePtr textureState,
                                      std::vector<StylePtr> styleList, std::vector<double> sizeList,
                                      int32_t drawMode, int32_t relativeDrawPriority,
                                      int32_t namedStyle, int32_t consumedStyle,
                                      std::optional<std::set<int32_t>> styleTransforms);

  // Modes 1 and 2.
  static StylePtr styleWithStrokeWidth(double strokeWidth, int32_t textureStrokeColor, bool dim,
                                       int32_t relativeDrawPriority);
  // Mode 3.
  static StylePtr styleWithStrokeWidth(double strokeWidth, ColorPtr strokeColor,
                                       int32_t relativeDrawPriority);
  // Mode 4, by texture keys.
  static StylePtr styleWithStrokeWidth(double strokeWidth, std::string textureKey,
                                       std::string consumedTextureKey,
                                       int32_t relativeDrawPriority);
  // Mode 4, with a ready texture state and empty keys.
  static StylePtr styleWithStrokeWidth(double strokeWidth, TextureStatePtr textureState,
                                       int32_t relativeDrawPriority);
  // Mode 5: priority 0, the width of the widest listed style (the lowest finite double for an
  // empty list).
  static StylePtr styleWithStyleList(std::vector<StylePtr> styleList, std::vector<double> sizeList);
  // Mode 6.
  static StylePtr styleWithStrokeWidthTextureTint(double strokeWidth, ColorPtr textureTint,
                                                  int32_t relativeDrawPriority);
  // Mode 7: width 0.
  static StylePtr styleWithNamedStyle(int32_t namedStyle,
                                      const KVTPolylineDrawStyleNamedStyleOptions& options,
                                      int32_t relativeDrawPriority);

  KVTPolylineDrawStyle(Private, double strokeWidth, ColorPtr strokeColor,
                       int32_t textureStrokeColor, std::string textureKey,
                       std::string consumedTextureKey, TextureStatePtr textureState,
                       std::vector<StylePtr> styleList, std::vector<double> sizeList,
                       int32_t drawMode, int32_t relativeDrawPriority, int32_t namedStyle,
                       int32_t consumedStyle, std::optional<std::set<int32_t>> styleTransforms);
  ~KVTPolylineDrawStyle() override;

  // A list style's listed styles each get the delta (the list keeps priority 0); any other
  // style is copied with its priority moved by the delta.
  StylePtr styleByAddingRelativePriority(int32_t delta) const;
  // A list style's listed styles each get the tags; any other style is copied with the union
  // of its tags and the given ones.
  StylePtr styleByAddingStyleTransforms(const std::set<int32_t>& styleTransforms) const;
  // The palette colour code of the consumed part of the line.
  int32_t consumedStrokeColor() const;
  bool combinesWith(const KVTPolylineDrawStyle& other) const;
  bool isDim() const { return drawMode_ == kDimPaletteStroke; }
  // The receiver: styles are immutable.
  StylePtr copy() const;

  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;

  const std::string& textureKey() const { return textureKey_; }
  const std::string& consumedTextureKey() const { return consumedTextureKey_; }
  int32_t drawMode() const { return drawMode_; }
  int32_t textureStrokeColor() const { return textureStrokeColor_; }
  int32_t relativeDrawPriority() const { return relativeDrawPriority_; }
  int32_t namedStyle() const { return namedStyle_; }
  int32_t consumedStyle() const { return consumedStyle_; }
  double strokeWidth() const { return strokeWidth_; }
  const ColorPtr& strokeColor() const { return strokeColor_; }
  const TextureStatePtr& textureState() const { return textureState_; }
  const std::vector<StylePtr>& styleList() const { return styleList_; }
  const std::vector<double>& sizeList() const { return sizeList_; }
  const std::optional<std::set<int32_t>>& styleTransforms() const { return styleTransforms_; }

 private:
  uint64_t ComputeHash() const;

  const std::string textureKey_;
  const std::string consumedTextureKey_;
  mutable std::atomic<uint64_t> hash_{0};  // 0 until computed
  const int32_t drawMode_;
  const int32_t textureStrokeColor_;
  const int32_t relativeDrawPriority_;
  const int32_t namedStyle_;
  const int32_t consumedStyle_;
  const double strokeWidth_;
  const ColorPtr strokeColor_;
  const TextureStatePtr textureState_;
  const std::vector<StylePtr> styleList_;
  const std::vector<double> sizeList_;
  const std::optional<std::set<int32_t>> styleTransforms_;
};
