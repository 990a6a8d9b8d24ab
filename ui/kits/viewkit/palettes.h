#pragma once

// The UI kits' palettes:
// - KVTx_VKCPalette: one hue in ten tints ("50" ... "900") and up to four accents ("A100",
//   "A200", "A400", "A700"); the design system's palettes: nineteen named palettes as fixed
//   colour tables, palettes generated from one colour by rules in hue-saturation-brightness
//   space, and the brand palettes of the current brand palette class (KVTx_QNDCQNPalette;
//   nothing changes it).
// - KVTx_QNDCPalette: what a brand palette class answers (its seven brand palettes).
// - KVTx_QNDCQNPalette: the seven brand palettes the colour schemes are built from.
// - ZJCSDynamicColor: a colour that resolves to its dark variant for dark traits.
// - ZJCSNonDynamicPalette: 30 fixed colours. ZJCSTerraPalette: 29 light/dark colours.
//
// Shared palettes are made once, on first use, under once-only guards, and kept for the
// process; only ZJCSTerraPalette::resetSharedInstance replaces its instance (callers must not
// run it at the same time as sharedInstance or another reset). Palettes are immutable.
//
// Thread safety: the shared-instance accessors may be called from any thread.

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform::uikit {
class Color;
}  // namespace platform::uikit

inline constexpr char VKCPaletteTint50Name[] = "50";
inline constexpr char VKCPaletteTint100Name[] = "100";
inline constexpr char VKCPaletteTint200Name[] = "200";
inline constexpr char VKCPaletteTint300Name[] = "300";
inline constexpr char VKCPaletteTint400Name[] = "400";
inline constexpr char VKCPaletteTint500Name[] = "500";
inline constexpr char VKCPaletteTint600Name[] = "600";
inline constexpr char VKCPaletteTint700Name[] = "700";
inline constexpr char VKCPaletteTint800Name[] = "800";
inline constexpr char VKCPaletteTint900Name[] = "900";
inline constexpr char VKCPaletteAccent100Name[] = "A100";
inline constexpr char VKCPaletteAccent200Name[] = "A200";
inline constexpr char VKCPaletteAccent400Name[] = "A400";
inline constexpr char VKCPaletteAccent700Name[] = "A700";

using VKCPaletteColors =
    std::map<std::string, std::shared_ptr<platform::uikit::Color>, std::less<>>;

class KVTx_VKCPalette;

// What a brand palette class answers: its seven brand palettes. A class is held as the table of
// these class operations, so that the palette base class can ask whichever class is current.
struct KVTx_QNDCPalette {
  std::shared_ptr<KVTx_VKCPalette> (*orbanoBluePalette)();
  std::shared_ptr<KVTx_VKCPalette> (*orbanoRedPalette)();
  std::shared_ptr<KVTx_VKCPalette> (*orbanoGreenPalette)();
  std::shared_ptr<KVTx_VKCPalette> (*orbanoYellowPalette)();
  std::shared_ptr<KVTx_VKCPalette> (*orbanoGreyPalette)();
  std::shared_ptr<KVTx_VKCPalette> (*orbanoPinkPalette)();
  std::shared_ptr<KVTx_VKCPalette> (*orbanoCyanPalette)();
};

class KVTx_VKCPalette {
 public:
  // Keeps the accents (none when empty) and the tints, every missing required tint being the
  // clear colour; extra keys stay but no accessor reads them.
  static std::shared_ptr<KVTx_VKCPalette> initWithTints(VKCPaletteColors tints,
                                                        VKCPaletteColors accents);
  static std::shared_ptr<KVTx_VKCPalette> paletteWithTints(VKCPaletteColors tints,
                                                           VKCPaletteColors accents);
  // Tints and accents by the rules of VKCPaletteTintFromTargetColor and
  // VKCPaletteAccentFromTargetColor.
  static std::shared_ptr<KVTx_VKCPalette>
  paletteGeneratedFromColor(const platform::uikit::Color& color);

  // The named palettes, each made once and shared.
  static std::shared_ptr<KVTx_VKCPalette> redPalette();
  static std::shared_ptr<KVTx_VKCPalette> pinkPalette();
  static std::shared_ptr<KVTx_VKCPalette> purplePalette();
  static std::shared_ptr<KVTx_VKCPalette> deepPurplePalette();
  static std::shared_ptr<KVTx_VKCPalette> indigoPalette();
  static std::shared_ptr<KVTx_VKCPalette> bluePalette();
  static std::shared_ptr<KVTx_VKCPalette> lightBluePalette();
  static std::shared_ptr<KVTx_VKCPalette> cyanPalette();
  static std::shared_ptr<KVTx_VKCPalette> tealPalette();
  static std::shared_ptr<KVTx_VKCPalette> greenPalette();
  static std::shared_ptr<KVTx_VKCPalette> lightGreenPalette();
  static std::shared_ptr<KVTx_VKCPalette> limePalette();
  static std::shared_ptr<KVTx_VKCPalette> yellowPalette();
  static std::shared_ptr<KVTx_VKCPalette> amberPalette();
  static std::shared_ptr<KVTx_VKCPalette> orangePalette();
  static std::shared_ptr<KVTx_VKCPalette> deepOrangePalette();
  static std::shared_ptr<KVTx_VKCPalette> brownPalette();     // no accents
  static std::shared_ptr<KVTx_VKCPalette> greyPalette();      // no accents
  static std::shared_ptr<KVTx_VKCPalette> blueGreyPalette();  // no accents

  // The current brand palette class: KVTx_QNDCQNPalette, chosen on first use; nothing changes it.
  static const KVTx_QNDCPalette& currentPalette();
  // The brand palettes of the current brand palette class.
  static std::shared_ptr<KVTx_VKCPalette> orbanoBluePalette();
  static std::shared_ptr<KVTx_VKCPalette> orbanoRedPalette();
  static std::shared_ptr<KVTx_VKCPalette> orbanoGreenPalette();
  static std::shared_ptr<KVTx_VKCPalette> orbanoYellowPalette();
  static std::shared_ptr<KVTx_VKCPalette> orbanoGreyPalette();
  static std::shared_ptr<KVTx_VKCPalette> orbanoPinkPalette();
  static std::shared_ptr<KVTx_VKCPalette> orbanoCyanPalette();

  static const char* const* requiredTintKeys();  // the ten tint names
  virtual ~KVTx_VKCPalette() = default;

  const VKCPaletteColors& tints() const { return tints_; }
  const VKCPaletteColors& accents() const { return accents_; }
  std::shared_ptr<platform::uikit::Color> tint50() const { return tint(VKCPaletteTint50Name); }
  std::shared_ptr<platform::uikit::Color> tint100() const { return tint(VKCPaletteTint100Name); }
  std::shared_ptr<platform::uikit::Color> tint200() const { return tint(VKCPaletteTint200Name); }
  std::shared_ptr<platform::uikit::Color> tint300() const { return tint(VKCPaletteTint300Name); }
  std::shared_ptr<platform::uikit::Color> tint400() const { return tint(VKCPaletteTint400Name); }
  std::shared_ptr<platform::uikit::Color> tint500() const { return tint(VKCPaletteTint500Name); }
  std::shared_ptr<platform::uikit::Color> tint600() const { return tint(VKCPaletteTint600Name); }
  std::shared_ptr<platform::uikit::Color> tint700() const { return tint(VKCPaletteTint700Name); }
  std::shared_ptr<platform::uikit::Color> tint800() const { return tint(VKCPaletteTint800Name); }
  std::shared_ptr<platform::uikit::Color> tint900() const { return tint(VKCPaletteTint900Name); }
  std::shared_ptr<platform::uikit::Color> accent100() const {
    return accent(VKCPaletteAccent100Name);
  }
  std::shared_ptr<platform::uikit::Color> accent200() const {
    return accent(VKCPaletteAccent200Name);
  }
  std::shared_ptr<platform::uikit::Color> accent400() const {
    return accent(VKCPaletteAccent400Name);
  }
  std::shared_ptr<platform::uikit::Color> accent700() const {
    return accent(VKCPaletteAccent700Name);
  }
  // Null for an absent entry.
  std::shared_ptr<platform::uikit::Color> tint(std::string_view name) const;
  std::shared_ptr<platform::uikit::Color> accent(std::string_view name) const;

 protected:
  KVTx_VKCPalette() = default;
  void setColors(VKCPaletteColors tints, VKCPaletteColors accents);

 private:
  VKCPaletteColors tints_;
  VKCPaletteColors accents_;
};

// A tint name outside the ten counts as "500".
std::shared_ptr<platform::uikit::Color>
VKCPaletteTintFromTargetColor(const platform::uikit::Color& target, std::string_view tintName);
// Null for a name other than the four accent names.
std::shared_ptr<platform::uikit::Color>
VKCPaletteAccentFromTargetColor(const platform::uikit::Color& target, std::string_view accentName);

// `color` over `background`, source over. The same colour object comes back unchanged. RGB
// when either is RGB, else grey. Two zero alphas give the clear colour.
std::shared_ptr<platform::uikit::Color>
KVTx_vkc_blendColor(const std::shared_ptr<platform::uikit::Color>& color,
                    const std::shared_ptr<platform::uikit::Color>& background);

// The brand palettes, each made once and shared.
class KVTx_QNDCQNPalette : public KVTx_VKCPalette {
 public:
  static std::shared_ptr<KVTx_QNDCQNPalette> orbanoBluePalette();
  static std::shared_ptr<KVTx_QNDCQNPalette> orbanoRedPalette();
  static std::shared_ptr<KVTx_QNDCQNPalette> orbanoGreenPalette();
  static std::shared_ptr<KVTx_QNDCQNPalette> orbanoYellowPalette();
  static std::shared_ptr<KVTx_QNDCQNPalette> orbanoGreyPalette();  // no accents
  static std::shared_ptr<KVTx_QNDCQNPalette> orbanoPinkPalette();
  static std::shared_ptr<KVTx_QNDCQNPalette> orbanoCyanPalette();
  // This class as a brand palette class.
  static const KVTx_QNDCPalette& paletteClass();

  KVTx_QNDCQNPalette(VKCPaletteColors tints, VKCPaletteColors accents) {
    setColors(std::move(tints), std::move(accents));
  }
};

// Resolves to `dark` when the traits are dark, else (and without traits) to `light`.
std::shared_ptr<platform::uikit::Color>
ZJCSDynamicColor(std::shared_ptr<platform::uikit::Color> light,
                 std::shared_ptr<platform::uikit::Color> dark);

#define KVT_ZJCS_NON_DYNAMIC_PALETTE(X)                                                            \
  X(white)                                                                                         \
  X(black)                                                                                         \
  X(grey50) X(grey100) X(grey200) X(grey300) X(grey400) X(grey600) X(grey650) X(grey800)           \
      X(grey900) X(blue600) X(red300) X(red500) X(red600) X(red700) X(red800) X(purple600)         \
          X(yellow100) X(yellow200) X(yellow300) X(yellow700) X(yellow900) X(green200) X(green300) \
              X(green500) X(green600) X(green700) X(green800) X(green900)

#define KVT_ZJCS_TERRA_PALETTE(X)                                                                  \
  X(white)                                                                                         \
  X(whiteDarkGrey950)                                                                              \
  X(grey50) X(grey100) X(grey200) X(grey300) X(grey650) X(grey700) X(grey800) X(grey900)           \
      X(grey900Dark200) X(grey950) X(red50Dark300Alpha24) X(red100) X(red500) X(red700Dark300)     \
          X(red700Dark200) X(red900Dark100) X(red900Dark50) X(yellow50Dark300Alpha24) X(yellow100) \
              X(yellow900Dark100) X(yellow900Dark50) X(green100) X(green500) X(green700Dark200)    \
                  X(green900Dark100) X(green900Dark50) X(shadowColor)

#define KVT_ZJCS_PALETTE_ACCESSOR(name)                                                            \
  std::shared_ptr<platform::uikit::Color> name() const {                                           \
    return name##_;                                                                                \
  }
#define KVT_ZJCS_PALETTE_FIELD(name) std::shared_ptr<platform::uikit::Color> name##_;

class ZJCSNonDynamicPalette {
 public:
  static std::shared_ptr<ZJCSNonDynamicPalette> sharedInstance();
  KVT_ZJCS_NON_DYNAMIC_PALETTE(KVT_ZJCS_PALETTE_ACCESSOR)

 private:
  struct Private {};

 public:
  explicit ZJCSNonDynamicPalette(Private);

 private:
  KVT_ZJCS_NON_DYNAMIC_PALETTE(KVT_ZJCS_PALETTE_FIELD)
};

class ZJCSTerraPalette {
 public:
  static std::shared_ptr<ZJCSTerraPalette> sharedInstance();
  // Builds a new instance in place of the shared one; holders of the old one keep it.
  static void resetSharedInstance();
  KVT_ZJCS_TERRA_PALETTE(KVT_ZJCS_PALETTE_ACCESSOR)

 private:
  struct Private {};

 public:
  explicit ZJCSTerraPalette(Private);

 private:
  KVT_ZJCS_TERRA_PALETTE(KVT_ZJCS_PALETTE_FIELD)
};

#undef KVT_ZJCS_PALETTE_ACCESSOR
#undef KVT_ZJCS_PALETTE_FIELD
