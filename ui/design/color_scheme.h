#pragma once

// Colour schemes. The older primary/secondary schemes (a basic scheme whose light and dark
// variants are worked out from brightness when not given, and a tonal scheme reading two tonal
// palettes); the semantic scheme of ten roles with light, dark and dynamic defaults (dynamic
// colours follow the interface style and the accessibility contrast); and the container scheme
// that bundles a colour, a typography and a shape scheme for a component to apply.
//
// Schemes and palettes are mutable values of their owners; copies share the (immutable) colour
// objects and, for the tonal scheme, the palettes.
//
// Thread safety: none needed beyond the owner's (main thread).

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::uikit {
class Color;
}  // namespace platform::uikit

class KVTx_VKCShapeScheme;
class KVTx_VKCShapeScheming;
class KVTx_VKCTypographyScheme;
class KVTx_VKCTypographyScheming;

using VKCColor = std::shared_ptr<platform::uikit::Color>;

class KVTx_VKCColorScheme {
 public:
  virtual ~KVTx_VKCColorScheme() = default;
  virtual VKCColor primaryColor() const = 0;
  virtual VKCColor primaryLightColor() const { return nullptr; }
  virtual VKCColor primaryDarkColor() const { return nullptr; }
  virtual VKCColor secondaryColor() const { return nullptr; }
  virtual VKCColor secondaryLightColor() const { return nullptr; }
  virtual VKCColor secondaryDarkColor() const { return nullptr; }
};

class KVTx_VKCBasicColorScheme : public KVTx_VKCColorScheme {
 public:
  static std::shared_ptr<KVTx_VKCBasicColorScheme> init();
  static std::shared_ptr<KVTx_VKCBasicColorScheme>
  initWithPrimaryColor(VKCColor primary, VKCColor primaryLight, VKCColor primaryDark,
                       VKCColor secondary, VKCColor secondaryLight, VKCColor secondaryDark);
  // The secondary colours are the same three.
  static std::shared_ptr<KVTx_VKCBasicColorScheme>
  initWithPrimaryColor(VKCColor primary, VKCColor primaryLight, VKCColor primaryDark);
  // Light and dark variants from brightness; the secondary colours repeat the primary ones.
  static std::shared_ptr<KVTx_VKCBasicColorScheme> initWithPrimaryColor(VKCColor primary);
  static std::shared_ptr<KVTx_VKCBasicColorScheme> initWithPrimaryColor(VKCColor primary,
                                                                        VKCColor secondary);
  // Brightness + 0.2 (at most 1) and − 0.2 (at least 0) in single precision, with the same
  // hue, saturation and alpha; null for a colour without that form.
  static VKCColor lighterColorForColor(const VKCColor& color);
  static VKCColor darkerColorForColor(const VKCColor& color);

  VKCColor primaryColor() const override { return colors_[0]; }
  VKCColor primaryLightColor() const override { return colors_[1]; }
  VKCColor primaryDarkColor() const override { return colors_[2]; }
  VKCColor secondaryColor() const override { return colors_[3]; }
  VKCColor secondaryLightColor() const override { return colors_[4]; }
  VKCColor secondaryDarkColor() const override { return colors_[5]; }
  void setPrimaryColor(VKCColor c) { colors_[0] = std::move(c); }
  void setPrimaryLightColor(VKCColor c) { colors_[1] = std::move(c); }
  void setPrimaryDarkColor(VKCColor c) { colors_[2] = std::move(c); }
  void setSecondaryColor(VKCColor c) { colors_[3] = std::move(c); }
  void setSecondaryLightColor(VKCColor c) { colors_[4] = std::move(c); }
  void setSecondaryDarkColor(VKCColor c) { colors_[5] = std::move(c); }

  std::shared_ptr<KVTx_VKCBasicColorScheme> copy() const;

 private:
  VKCColor colors_[6];
};

class KVTx_VKCTonalPalette {
 public:
  // Indices are not checked here; reading a colour through one out of range gives null.
  static std::shared_ptr<KVTx_VKCTonalPalette> initWithColors(std::vector<VKCColor> colors,
                                                              uint64_t mainColorIndex,
                                                              uint64_t lightColorIndex,
                                                              uint64_t darkColorIndex);
  const std::vector<VKCColor>& colors() const { return colors_; }
  uint64_t mainColorIndex() const { return main_; }
  uint64_t lightColorIndex() const { return light_; }
  uint64_t darkColorIndex() const { return dark_; }
  VKCColor mainColor() const { return At(main_); }
  VKCColor lightColor() const { return At(light_); }
  VKCColor darkColor() const { return At(dark_); }
  std::shared_ptr<KVTx_VKCTonalPalette> copy() const;

 private:
  VKCColor At(uint64_t index) const { return index < colors_.size() ? colors_[index] : nullptr; }
  std::vector<VKCColor> colors_;
  uint64_t main_ = 0, light_ = 0, dark_ = 0;
};

class KVTx_VKCTonalColorScheme : public KVTx_VKCColorScheme {
 public:
  // Stores the palettes themselves.
  static std::shared_ptr<KVTx_VKCTonalColorScheme>
  initWithPrimaryTonalPalette(std::shared_ptr<KVTx_VKCTonalPalette> primary,
                              std::shared_ptr<KVTx_VKCTonalPalette> secondary);
  const std::shared_ptr<KVTx_VKCTonalPalette>& primaryTonalPalette() const { return primary_; }
  const std::shared_ptr<KVTx_VKCTonalPalette>& secondaryTonalPalette() const { return secondary_; }

  VKCColor primaryColor() const override;
  VKCColor primaryLightColor() const override;
  VKCColor primaryDarkColor() const override;
  VKCColor secondaryColor() const override;
  VKCColor secondaryLightColor() const override;
  VKCColor secondaryDarkColor() const override;
  std::shared_ptr<KVTx_VKCTonalColorScheme> copy() const;

 private:
  std::shared_ptr<KVTx_VKCTonalPalette> primary_, secondary_;
};

enum VKCColorSchemeDefaults : int64_t {
  VKCColorSchemeDefaultsLight = 0,
  VKCColorSchemeDefaultsDark = 1,
  VKCColorSchemeDefaultsDynamic = 2,
};

class KVTx_VKCColorScheming {
 public:
  virtual ~KVTx_VKCColorScheming() = default;
  virtual VKCColor primaryColor() const = 0;
  virtual VKCColor primaryColorVariant() const = 0;
  virtual VKCColor secondaryColor() const = 0;
  virtual VKCColor errorColor() const = 0;
  virtual VKCColor surfaceColor() const = 0;
  virtual VKCColor backgroundColor() const = 0;
  virtual VKCColor onPrimaryColor() const = 0;
  virtual VKCColor onSecondaryColor() const = 0;
  virtual VKCColor onSurfaceColor() const = 0;
  virtual VKCColor onBackgroundColor() const = 0;
  virtual bool elevationOverlayEnabledForDarkMode() const = 0;
};

class KVTx_VKCSemanticColorScheme : public KVTx_VKCColorScheming {
 public:
  // No colours, flag false.
  static std::shared_ptr<KVTx_VKCSemanticColorScheme> init();
  // Another value leaves every colour absent and the flag false.
  static std::shared_ptr<KVTx_VKCSemanticColorScheme> initWithDefaults(int64_t defaults);

#define KVT_VKC_SEMANTIC_COLOR(name, setter)                                                       \
  VKCColor name() const override { return name##_; }                                               \
  void setter(VKCColor color) { name##_ = std::move(color); }
  KVT_VKC_SEMANTIC_COLOR(primaryColor, setPrimaryColor)
  KVT_VKC_SEMANTIC_COLOR(primaryColorVariant, setPrimaryColorVariant)
  KVT_VKC_SEMANTIC_COLOR(secondaryColor, setSecondaryColor)
  KVT_VKC_SEMANTIC_COLOR(errorColor, setErrorColor)
  KVT_VKC_SEMANTIC_COLOR(surfaceColor, setSurfaceColor)
  KVT_VKC_SEMANTIC_COLOR(backgroundColor, setBackgroundColor)
  KVT_VKC_SEMANTIC_COLOR(onPrimaryColor, setOnPrimaryColor)
  KVT_VKC_SEMANTIC_COLOR(onSecondaryColor, setOnSecondaryColor)
  KVT_VKC_SEMANTIC_COLOR(onSurfaceColor, setOnSurfaceColor)
  KVT_VKC_SEMANTIC_COLOR(onBackgroundColor, setOnBackgroundColor)
#undef KVT_VKC_SEMANTIC_COLOR
  bool elevationOverlayEnabledForDarkMode() const override { return elevationOverlay_; }
  void setElevationOverlayEnabledForDarkMode(bool enabled) { elevationOverlay_ = enabled; }

  // A scheme of this class (never a subclass) sharing the colours.
  std::shared_ptr<KVTx_VKCSemanticColorScheme> copy() const;

 private:
  VKCColor primaryColor_, primaryColorVariant_, secondaryColor_, errorColor_, surfaceColor_,
      backgroundColor_, onPrimaryColor_, onSecondaryColor_, onSurfaceColor_, onBackgroundColor_;
  bool elevationOverlay_ = false;
};

class KVTx_VKCContainerScheming {
 public:
  virtual ~KVTx_VKCContainerScheming() = default;
  virtual std::shared_ptr<KVTx_VKCColorScheming> colorSchemeForScheming() const = 0;
  virtual std::shared_ptr<KVTx_VKCTypographyScheming> typographySchemeForScheming() const = 0;
  virtual std::shared_ptr<KVTx_VKCShapeScheming> shapeSchemeForScheming() const = 0;
};

class KVTx_VKCContainerScheme : public KVTx_VKCContainerScheming {
 public:
  // Light semantic colours and the fixed typography defaults; no shape scheme.
  static std::shared_ptr<KVTx_VKCContainerScheme> init();

  const std::shared_ptr<KVTx_VKCSemanticColorScheme>& colorScheme() const { return color_; }
  void setColorScheme(std::shared_ptr<KVTx_VKCSemanticColorScheme> s) { color_ = std::move(s); }
  const std::shared_ptr<KVTx_VKCTypographyScheme>& typographyScheme() const { return type_; }
  void setTypographyScheme(std::shared_ptr<KVTx_VKCTypographyScheme> s) { type_ = std::move(s); }
  const std::shared_ptr<KVTx_VKCShapeScheme>& shapeScheme() const { return shape_; }
  void setShapeScheme(std::shared_ptr<KVTx_VKCShapeScheme> s) { shape_ = std::move(s); }

  std::shared_ptr<KVTx_VKCColorScheming> colorSchemeForScheming() const override;
  std::shared_ptr<KVTx_VKCTypographyScheming> typographySchemeForScheming() const override;
  std::shared_ptr<KVTx_VKCShapeScheming> shapeSchemeForScheming() const override;

 private:
  std::shared_ptr<KVTx_VKCSemanticColorScheme> color_;
  std::shared_ptr<KVTx_VKCTypographyScheme> type_;
  std::shared_ptr<KVTx_VKCShapeScheme> shape_;
};
