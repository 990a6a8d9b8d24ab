#pragma once

// The brand colour schemes: 46 colour roles and the dark-mode elevation-overlay flag, filled
// from one of six dated sets of defaults (light, dark, or dynamic colours that follow the
// interface style and the accessibility contrast), and the container scheme that bundles a
// brand colour scheme with a brand typography scheme and a shape scheme.
//
// Colours are shared immutable objects; a scheme and its copies share them. Every role except
// the eight branded colours may be replaced by the owner. A defaults name that matches none of
// the six leaves every colour absent.
//
// Thread safety: a scheme belongs to the thread that uses it; the key list is made once and may
// be read from any thread.

#include "ui/design/color_scheme.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class KVTx_QNDCTypographyScheme;

inline constexpr char QNDCColorSchemeDefaultsOrbanoVekto201808[] =
    "QNDCColorSchemeDefaultsOrbanoVekto201808";
inline constexpr char QNDCColorSchemeDefaultsOrbanoVektoDark201811[] =
    "QNDCColorSchemeDefaultsOrbanoVektoDark201811";
inline constexpr char QNDCColorSchemeDefaultsOrbanoVekto201904[] =
    "QNDCColorSchemeDefaultsOrbanoVekto201904";
inline constexpr char QNDCColorSchemeDefaultsOrbanoVekto201907[] =
    "QNDCColorSchemeDefaultsOrbanoVekto201907";
inline constexpr char QNDCColorSchemeDefaultsOrbanoVektoDark201907[] =
    "QNDCColorSchemeDefaultsOrbanoVektoDark201907";
inline constexpr char QNDCColorSchemeDefaultsOrbanoVektoDynamic201907[] =
    "QNDCColorSchemeDefaultsOrbanoVektoDynamic201907";

// The roles, in the order the scheme declares them.
#define KVT_QNDC_COLOR_ROLES(X)                                                                    \
  X(primaryColor, setPrimaryColor)                                                                 \
  X(primaryColorVariant, setPrimaryColorVariant)                                                   \
  X(secondaryColor, setSecondaryColor)                                                             \
  X(errorColor, setErrorColor)                                                                     \
  X(surfaceColor, setSurfaceColor)                                                                 \
  X(backgroundColor, setBackgroundColor)                                                           \
  X(onPrimaryColor, setOnPrimaryColor)                                                             \
  X(onSecondaryColor, setOnSecondaryColor)                                                         \
  X(onSurfaceColor, setOnSurfaceColor)                                                             \
  X(onBackgroundColor, setOnBackgroundColor)                                                       \
  X(onSurfaceColorVariant, setOnSurfaceColorVariant)                                               \
  X(secondaryColorVariant, setSecondaryColorVariant)                                               \
  X(onErrorColor, setOnErrorColor)                                                                 \
  X(hairlineColor, setHairlineColor)                                                               \
  X(disabledContentColor, setDisabledContentColor)                                                 \
  X(disabledContainerColor, setDisabledContainerColor)                                             \
  X(primaryStateContentColor, setPrimaryStateContentColor)                                         \
  X(primaryStateLayerColor, setPrimaryStateLayerColor)                                             \
  X(onPrimaryStateContentColor, setOnPrimaryStateContentColor)                                     \
  X(onPrimaryStateLayerColor, setOnPrimaryStateLayerColor)                                         \
  X(onSurfaceStateContentColor, setOnSurfaceStateContentColor)                                     \
  X(onSurfaceStateLayerColor, setOnSurfaceStateLayerColor)                                         \
  X(onSecondaryStateContentColor, setOnSecondaryStateContentColor)                                 \
  X(onSecondaryStateLayerColor, setOnSecondaryStateLayerColor)                                     \
  X(errorStateContentColor, setErrorStateContentColor)                                             \
  X(shadowColor, setShadowColor)                                                                   \
  X(inverseSurfaceColor, setInverseSurfaceColor)                                                   \
  X(inverseOnSurfaceColor, setInverseOnSurfaceColor)                                               \
  X(inverseOnSurfaceColorVariant, setInverseOnSurfaceColorVariant)                                 \
  X(inversePrimaryColor, setInversePrimaryColor)                                                   \
  X(inversePrimaryStateLayerColor, setInversePrimaryStateLayerColor)                               \
  X(inversePrimaryStateContentColor, setInversePrimaryStateContentColor)                           \
  X(textFieldPrimaryColor, setTextFieldPrimaryColor)                                               \
  X(textFieldSurfaceColor, setTextFieldSurfaceColor)                                               \
  X(textFieldOnSurfaceColorVariant, setTextFieldOnSurfaceColorVariant)                             \
  X(thumbTrackColor, setThumbTrackColor)                                                           \
  X(brandedStateLayerColor, setBrandedStateLayerColor)                                             \
  X(brandedStateContentColor, setBrandedStateContentColor)
// Read-only to owners.
#define KVT_QNDC_BRANDED_COLOR_ROLES(X)                                                            \
  X(brandedBlueColor)                                                                              \
  X(brandedBlueColorVariant)                                                                       \
  X(brandedGreenColor)                                                                             \
  X(brandedGreenColorVariant)                                                                      \
  X(brandedRedColor)                                                                               \
  X(brandedRedColorVariant)                                                                        \
  X(brandedYellowColor)                                                                            \
  X(brandedYellowColorVariant)

// The brand colour scheme's protocol: the component scheme's ten colours and flag, and the
// brand roles beside them.
class KVTx_QNDCColorScheming : public KVTx_VKCColorScheming {
 public:
#define KVT_QNDC_DECLARE_ROLE_GETTER(name, ...) virtual VKCColor name() const = 0;
  KVT_QNDC_COLOR_ROLES(KVT_QNDC_DECLARE_ROLE_GETTER)
  KVT_QNDC_BRANDED_COLOR_ROLES(KVT_QNDC_DECLARE_ROLE_GETTER)
#undef KVT_QNDC_DECLARE_ROLE_GETTER
};

class KVTx_QNDCColorScheme : public KVTx_QNDCColorScheming {
 public:
  static constexpr size_t kColorCount = 46;

  static std::shared_ptr<KVTx_QNDCColorScheme> initWithColorSchemeDefaults(std::string defaults);
  // The 201808 defaults, then every colour and the flag of `other`; the name stays 201808's.
  static std::shared_ptr<KVTx_QNDCColorScheme>
  colorSchemeWithColorScheme(const KVTx_QNDCColorScheme& other);
  // The 46 role names in declaration order.
  static const std::array<const char*, kColorCount>& colorValueKeys();

  const std::string& colorSchemeDefaults() const { return defaults_; }

  // The first ten roles and the flag answer the design system's colour-scheme protocol.
#define KVT_QNDC_DECLARE_ROLE(name, setter)                                                        \
  VKCColor name() const override {                                                                 \
    return colors_[k_##name];                                                                      \
  }                                                                                                \
  void setter(VKCColor color) {                                                                    \
    colors_[k_##name] = std::move(color);                                                          \
  }
#define KVT_QNDC_DECLARE_BRANDED(name)                                                             \
  VKCColor name() const override {                                                                 \
    return colors_[k_##name];                                                                      \
  }
  KVT_QNDC_COLOR_ROLES(KVT_QNDC_DECLARE_ROLE)
  KVT_QNDC_BRANDED_COLOR_ROLES(KVT_QNDC_DECLARE_BRANDED)
#undef KVT_QNDC_DECLARE_ROLE
#undef KVT_QNDC_DECLARE_BRANDED

  bool elevationOverlayEnabledForDarkMode() const override {
    return elevationOverlay_;
  }
  void setElevationOverlayEnabledForDarkMode(bool enabled) {
    elevationOverlay_ = enabled;
  }

  // A colour by its key; null for a key that is not one of the 46.
  VKCColor valueForKey(std::string_view key) const;

  // The same colours, flag and defaults name.
  std::shared_ptr<KVTx_QNDCColorScheme> copy() const;
  // Every colour resolved for the current traits has an equal drawing colour, and the flags
  // are equal. A null scheme is never equal.
  bool isEqualToColorScheme(const KVTx_QNDCColorScheme* other) const;
  // The flag XOR the hash of every colour's current drawing colour (absent counts 0).
  size_t hash() const;
  // "QNDCColorScheme", a "\n<key>=<colour>" line per role, "\nelevationOverlayForDarkMode=<0|1>".
  std::string description() const;

  explicit KVTx_QNDCColorScheme(std::string defaults) : defaults_(std::move(defaults)) {}

 private:
  enum Role : int {
#define KVT_QNDC_ROLE_INDEX(name, ...) k_##name,
    KVT_QNDC_COLOR_ROLES(KVT_QNDC_ROLE_INDEX) KVT_QNDC_BRANDED_COLOR_ROLES(KVT_QNDC_ROLE_INDEX)
#undef KVT_QNDC_ROLE_INDEX
  };
  void fillFromDefaults();

  std::string defaults_;
  std::array<VKCColor, kColorCount> colors_;
  bool elevationOverlay_ = false;
};

// The brand container's protocol: the component container's three schemes, and its colours and
// type as brand schemes.
class KVTx_QNDCContainerScheming : public KVTx_VKCContainerScheming {
 public:
  virtual const std::shared_ptr<KVTx_QNDCColorScheme>& orbanoVektoColorScheme() const = 0;
  virtual const std::shared_ptr<KVTx_QNDCTypographyScheme>& orbanoVektoTypographyScheme() const = 0;
};

class KVTx_QNDCContainerScheme : public KVTx_QNDCContainerScheming {
 public:
  // 201808 colours and the 201808 brand typography; no shape scheme.
  static std::shared_ptr<KVTx_QNDCContainerScheme> init();

  const std::shared_ptr<KVTx_QNDCColorScheme>& orbanoVektoColorScheme() const override {
    return color_;
  }
  void setOrbanoVektoColorScheme(std::shared_ptr<KVTx_QNDCColorScheme> scheme) {
    color_ = std::move(scheme);
  }
  const std::shared_ptr<KVTx_QNDCTypographyScheme>& orbanoVektoTypographyScheme() const override {
    return type_;
  }
  void setOrbanoVektoTypographyScheme(std::shared_ptr<KVTx_QNDCTypographyScheme> scheme) {
    type_ = std::move(scheme);
  }
  const std::shared_ptr<KVTx_VKCShapeScheme>& shapeScheme() const { return shape_; }
  void setShapeScheme(std::shared_ptr<KVTx_VKCShapeScheme> scheme) { shape_ = std::move(scheme); }

  std::shared_ptr<KVTx_VKCColorScheming> colorSchemeForScheming() const override;
  std::shared_ptr<KVTx_VKCTypographyScheming> typographySchemeForScheming() const override;
  std::shared_ptr<KVTx_VKCShapeScheming> shapeSchemeForScheming() const override;

 private:
  std::shared_ptr<KVTx_QNDCColorScheme> color_;
  std::shared_ptr<KVTx_QNDCTypographyScheme> type_;
  std::shared_ptr<KVTx_VKCShapeScheme> shape_;
};

// A container whose colours follow light, dark and high-contrast appearance.
std::shared_ptr<KVTx_QNDCContainerScheme> ZJCSDynamicContainerScheme();
