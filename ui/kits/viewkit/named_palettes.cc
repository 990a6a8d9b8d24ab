/*
 * Produces palettes in three ways: from fixed tables of hex values, by deriving every tint and
 * accent from one target colour in HSB, and by forwarding to the function table of the brand
 * palettes. The first two fill colour maps keyed by the entries of kNames and hand them to
 * initWithTints. A name's position in kNames ties everything together: it picks the table column
 * and is the variable in the tint formulas. Fixed palettes are built on first use and shared from
 * then on. A separate function blends one colour over another.
 */
#include "platform/coregraphics/color_space.h"
#include "platform/uikit/color.h"
#include "ui/kits/viewkit/palettes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace {

using platform::uikit::Color;
using ColorPtr = std::shared_ptr<Color>;

// One row: tints in the order of the first ten kNames, accents in the order of the last four. The
// flag is needed because an empty accents list is filled with zeros, which would otherwise read as
// four blacks.
struct NamedTable {
  std::array<uint32_t, 10> tints;
  std::array<uint32_t, 4> accents;
  bool has_accents;
};

// Named palettes: ten tints, then the accents (none for brown, grey and blue grey).
const NamedTable kNamedTables[] = {
    {{0xFFEBEE, 0xFFCDD2, 0xEF9A9A, 0xE57373, 0xEF5350, 0xF44336, 0xE53935, 0xD32F2F, 0xC62828,
      0xB71C1C},
     {0xFF8A80, 0xFF5252, 0xFF1744, 0xD50000},
     true},  // redPalette
    {{0xFCE4EC, 0xF8BBD0, 0xF48FB1, 0xF06292, 0xEC407A, 0xE91E63, 0xD81B60, 0xC2185B, 0xAD1457,
      0x880E4F},
     {0xFF80AB, 0xFF4081, 0xF50057, 0xC51162},
     true},  // pinkPalette
    {{0xF3E5F5, 0xE1BEE7, 0xCE93D8, 0xBA68C8, 0xAB47BC, 0x9C27B0, 0x8E24AA, 0x7B1FA2, 0x6A1B9A,
      0x4A148C},
     {0xEA80FC, 0xE040FB, 0xD500F9, 0xAA00FF},
     true},  // purplePalette
    {{0xEDE7F6, 0xD1C4E9, 0xB39DDB, 0x9575CD, 0x7E57C2, 0x673AB7, 0x5E35B1, 0x512DA8, 0x4527A0,
      0x311B92},
     {0xB388FF, 0x7C4DFF, 0x651FFF, 0x6200EA},
     true},  // deepPurplePalette
    {{0xE8EAF6, 0xC5CAE9, 0x9FA8DA, 0x7986CB, 0x5C6BC0, 0x3F51B5, 0x3949AB, 0x303F9F, 0x283593,
      0x1A237E},
     {0x8C9EFF, 0x536DFE, 0x3D5AFE, 0x304FFE},
     true},  // indigoPalette
    {{0xE3F2FD, 0xBBDEFB, 0x90CAF9, 0x64B5F6, 0x42A5F5, 0x2196F3, 0x1E88E5, 0x1976D2, 0x1565C0,
      0x0D47A1},
     {0x82B1FF, 0x448AFF, 0x2979FF, 0x2962FF},
     true},  // bluePalette
    {{0xE1F5FE, 0xB3E5FC, 0x81D4FA, 0x4FC3F7, 0x29B6F6, 0x03A9F4, 0x039BE5, 0x0288D1, 0x0277BD,
      0x01579B},
     {0x80D8FF, 0x40C4FF, 0x00B0FF, 0x0091EA},
     true},  // lightBluePalette
    {{0xE0F7FA, 0xB2EBF2, 0x80DEEA, 0x4DD0E1, 0x26C6DA, 0x00BCD4, 0x00ACC1, 0x0097A7, 0x00838F,
      0x006064},
     {0x84FFFF, 0x18FFFF, 0x00E5FF, 0x00B8D4},
     true},  // cyanPalette
    {{0xE0F2F1, 0xB2DFDB, 0x80CBC4, 0x4DB6AC, 0x26A69A, 0x009688, 0x00897B, 0x00796B, 0x00695C,
      0x004D40},
     {0xA7FFEB, 0x64FFDA, 0x1DE9B6, 0x00BFA5},
     true},  // tealPalette
    {{0xE8F5E9, 0xC8E6C9, 0xA5D6A7, 0x81C784, 0x66BB6A, 0x4CAF50, 0x43A047, 0x388E3C, 0x2E7D32,
      0x1B5E20},
     {0xB9F6CA, 0x69F0AE, 0x00E676, 0x00C853},
     true},  // greenPalette
    {{0xF1F8E9, 0xDCEDC8, 0xC5E1A5, 0xAED581, 0x9CCC65, 0x8BC34A, 0x7CB342, 0x689F38, 0x558B2F,
      0x33691E},
     {0xCCFF90, 0xB2FF59, 0x76FF03, 0x64DD17},
     true},  // lightGreenPalette
    {{0xF9FBE7, 0xF0F4C3, 0xE6EE9C, 0xDCE775, 0xD4E157, 0xCDDC39, 0xC0CA33, 0xAFB42B, 0x9E9D24,
      0x827717},
     {0xF4FF81, 0xEEFF41, 0xC6FF00, 0xAEEA00},
     true},  // limePalette
    {{0xFFFDE7, 0xFFF9C4, 0xFFF59D, 0xFFF176, 0xFFEE58, 0xFFEB3B, 0xFDD835, 0xFBC02D, 0xF9A825,
      0xF57F17},
     {0xFFFF8D, 0xFFFF00, 0xFFEA00, 0xFFD600},
     true},  // yellowPalette
    {{0xFFF8E1, 0xFFECB3, 0xFFE082, 0xFFD54F, 0xFFCA28, 0xFFC107, 0xFFB300, 0xFFA000, 0xFF8F00,
      0xFF6F00},
     {0xFFE57F, 0xFFD740, 0xFFC400, 0xFFAB00},
     true},  // amberPalette
    {{0xFFF3E0, 0xFFE0B2, 0xFFCC80, 0xFFB74D, 0xFFA726, 0xFF9800, 0xFB8C00, 0xF57C00, 0xEF6C00,
      0xE65100},
     {0xFFD180, 0xFFAB40, 0xFF9100, 0xFF6D00},
     true},  // orangePalette
    {{0xFBE9E7, 0xFFCCBC, 0xFFAB91, 0xFF8A65, 0xFF7043, 0xFF5722, 0xF4511E, 0xE64A19, 0xD84315,
      0xBF360C},
     {0xFF9E80, 0xFF6E40, 0xFF3D00, 0xDD2C00},
     true},  // deepOrangePalette
    {{0xEFEBE9, 0xD7CCC8, 0xBCAAA4, 0xA1887F, 0x8D6E63, 0x795548, 0x6D4C41, 0x5D4037, 0x4E342E,
      0x3E2723},
     {},
     false},  // brownPalette
    {{0xFAFAFA, 0xF5F5F5, 0xEEEEEE, 0xE0E0E0, 0xBDBDBD, 0x9E9E9E, 0x757575, 0x616161, 0x424242,
      0x212121},
     {},
     false},  // greyPalette
    {{0xECEFF1, 0xCFD8DC, 0xB0BEC5, 0x90A4AE, 0x78909C, 0x607D8B, 0x546E7A, 0x455A64, 0x37474F,
      0x263238},
     {},
     false},  // blueGreyPalette
};

// The order is part of the arithmetic: 0 to 9 are tints 50 to 900, with tint 500 at 5, and 10 to
// 13 are the accents. Moving an entry changes both the table lookups and the generated colours.
constexpr std::array<const char*, 14> kNames = {
    VKCPaletteTint50Name,    VKCPaletteTint100Name,   VKCPaletteTint200Name,
    VKCPaletteTint300Name,   VKCPaletteTint400Name,   VKCPaletteTint500Name,
    VKCPaletteTint600Name,   VKCPaletteTint700Name,   VKCPaletteTint800Name,
    VKCPaletteTint900Name,   VKCPaletteAccent100Name, VKCPaletteAccent200Name,
    VKCPaletteAccent400Name, VKCPaletteAccent700Name,
};
// Saturation and brightness by accent position (100, 200, 400, 700). A generated accent takes only
// its hue from the target, except for greys, which also keep their saturation.
constexpr double kAccentSaturation[] = {0.49, 0.75, 1.0, 1.0};
constexpr double kAccentBrightness[] = {1.0, 1.0, 1.0, 0.92};
// At or below this saturation a colour counts as grey and the rules keep its saturation.
constexpr double kGreySaturation = 1.0 / 512;

// Exact multiples of 1/255.
ColorPtr Rgb(uint32_t rgb) {
  return Color::colorWithRed(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                             (rgb & 0xFF) / 255.0, 1);
}

// The name's index in kNames; 5 (tint 500) for any other name.
int NameToIndex(std::string_view name) {
  // Since an unknown name gives the same result as tint 500, a caller that must tell them apart
  // has to check the name itself.
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (name == kNames[i]) return static_cast<int>(i);
  }
  return 5;
}

// The zero defaults matter: they are the hue and saturation of a grey, and the whole result for a
// colour that cannot be read.
struct Hsb {
  double h = 0, s = 0, b = 0, a = 0;
};

// Tries HSB first, then a white level, which becomes the brightness with hue and saturation 0. A
// colour that offers neither comes out as all zeros, so the tint rules treat it as black.
Hsb ColorToHSB(const Color& color) {
  Hsb hsb;
  if (color.getHue(&hsb.h, &hsb.s, &hsb.b, &hsb.a)) return hsb;
  // Clears whatever the failed call may have written, so that no stray hue or saturation joins the
  // white level.
  hsb = {};
  if (!color.getWhite(&hsb.b, &hsb.a)) hsb = {};
  return hsb;
}

// Turns a table row into a palette. Without accents the accent map stays empty, and looking up an
// accent in that palette gives null rather than a colour.
std::shared_ptr<KVTx_VKCPalette> MakeNamed(const NamedTable& table) {
  VKCPaletteColors tints;
  VKCPaletteColors accents;
  for (size_t i = 0; i < 10; ++i) tints[kNames[i]] = Rgb(table.tints[i]);
  if (table.has_accents) {
    // Accents start at index 10 of kNames, so the third one (i = 2) goes under kNames[12], accent
    // 400.
    for (size_t i = 0; i < 4; ++i) accents[kNames[10 + i]] = Rgb(table.accents[i]);
  }
  return KVTx_VKCPalette::initWithTints(std::move(tints), std::move(accents));
}

// Red, green, blue and alpha of an RGB or grey colour; false for other spaces.
bool Rgba(const Color& color, double out[4]) {
  // The output is meaningful only when the function returns true; a failed attempt may leave part
  // of it written.
  if (color.getRed(&out[0], &out[1], &out[2], &out[3])) return true;
  double white = 0;
  if (!color.getWhite(&white, &out[3])) return false;
  // A grey has one level for all three channels; its alpha was already stored in out[3] by the
  // call above.
  out[0] = out[1] = out[2] = white;
  return true;
}

// A colour without a colour space counts as not monochrome, which sends the blend below to its RGB
// result.
bool IsMonochrome(const Color& color) {
  auto space = color.colorSpace();
  return space != nullptr && space->model() == platform::coregraphics::ColorSpaceModel::kMonochrome;
}

}  // namespace

// The local static is initialised once, even with concurrent first calls, and later calls return
// the same object. The number is the row in kNamedTables, where only the trailing comments name
// the rows, so reordering the table means changing these numbers too. The other fixed palettes
// below work the same way.
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::redPalette() {
  static const auto palette = MakeNamed(kNamedTables[0]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::pinkPalette() {
  static const auto palette = MakeNamed(kNamedTables[1]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::purplePalette() {
  static const auto palette = MakeNamed(kNamedTables[2]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::deepPurplePalette() {
  static const auto palette = MakeNamed(kNamedTables[3]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::indigoPalette() {
  static const auto palette = MakeNamed(kNamedTables[4]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::bluePalette() {
  static const auto palette = MakeNamed(kNamedTables[5]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::lightBluePalette() {
  static const auto palette = MakeNamed(kNamedTables[6]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::cyanPalette() {
  static const auto palette = MakeNamed(kNamedTables[7]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::tealPalette() {
  static const auto palette = MakeNamed(kNamedTables[8]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::greenPalette() {
  static const auto palette = MakeNamed(kNamedTables[9]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::lightGreenPalette() {
  static const auto palette = MakeNamed(kNamedTables[10]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::limePalette() {
  static const auto palette = MakeNamed(kNamedTables[11]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::yellowPalette() {
  static const auto palette = MakeNamed(kNamedTables[12]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::amberPalette() {
  static const auto palette = MakeNamed(kNamedTables[13]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::orangePalette() {
  static const auto palette = MakeNamed(kNamedTables[14]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::deepOrangePalette() {
  static const auto palette = MakeNamed(kNamedTables[15]);
  return palette;
}
// The first of the three rows without accents; the palettes from here to blueGreyPalette have
// tints only.
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::brownPalette() {
  static const auto palette = MakeNamed(kNamedTables[16]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::greyPalette() {
  static const auto palette = MakeNamed(kNamedTables[17]);
  return palette;
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::blueGreyPalette() {
  static const auto palette = MakeNamed(kNamedTables[18]);
  return palette;
}

// Tint 500 is the target itself with saturation and brightness clamped; lighter tints move towards
// a pale end point, darker ones towards a deeper one. The hue is kept throughout, and the target's
// alpha is ignored, since the result is opaque.
ColorPtr VKCPaletteTintFromTargetColor(const Color& target, std::string_view tintName) {
  // Held as a double so that i / 5 below is a fraction; with an int, tints 50 to 400 would all get
  // 0.
  const double i = NameToIndex(tintName);
  const Hsb hsb = ColorToHSB(target);
  double saturation = hsb.s;
  // Without this test the clamp would raise a grey to 0.6 saturation, and a white target, whose
  // hue is 0, would yield red tints.
  if (hsb.s > kGreySaturation) {
    const double s = std::clamp(hsb.s, 0.6, 1.0);
    // Maps the clamped saturation from 0.6..1 to 0..1. A target at 0.3 is raised to 0.6 and gives
    // t = 0; a fully saturated one gives t = 1.
    const double t = (s - 0.6) / 0.4;
    if (i <= 5) {
      // Runs from a pale value between 0.06 and 0.12 at tint 50 up to s at tint 500. For pure red,
      // s = t = 1, so tint 50 gets 0.12 and tint 500 gets 1.
      saturation = (1 - i / 5) * ((1 - t) * 0.06 + t * 0.12) + (i / 5) * s;
    } else {
      // Goes from 0.25 at tint 600 to 1 at tint 900, where the saturation ends between 0.7 (t = 0)
      // and 1 (t = 1).
      const double g = (i - 5) / 4;
      saturation = (1 - g) * s + g * ((1 - t) * 0.7 + t);
    }
  }
  // The lower bound keeps dark targets usable: at 0.5 the darkest tint still has a brightness of
  // about 0.254. It applies to greys as well.
  const double b = std::clamp(hsb.b, 0.5, 1.0);
  double brightness;
  if (i <= 5) {
    // Rescales 0.5..1 to 0..1, so tint 50 has a brightness of 0.95 for the darkest targets and 1
    // for the brightest.
    const double u = (b - 0.5) * 2;
    brightness = (1 - i / 5) * ((1 - u) * 0.95 + u) + (i / 5) * b;
  } else {
    const double k = i - 5;
    // A quadratic fall with k from 1 to 4. For b = 1, tint 900 gets 1 - 0.143429 - 0.102857 =
    // 0.753714.
    brightness = b - 0.03585714285714282 * k - 0.00642857142857143 * k * k;
  }
  return Color::colorWithHue(hsb.h, saturation, brightness, 1);
}

ColorPtr VKCPaletteAccentFromTargetColor(const Color& target, std::string_view accentName) {
  // An unknown name has index 5 and gives -5, and tint names give -10 to -1, so both end in the
  // null return below.
  const int j = NameToIndex(accentName) - 10;
  if (j < 0 || j > 3 || accentName != kNames[10 + j]) return nullptr;
  const Hsb hsb = ColorToHSB(target);
  // A grey target gives grey accents: white keeps saturation 0 for all four, differing only by the
  // brightness table.
  const double saturation = hsb.s <= kGreySaturation ? hsb.s : kAccentSaturation[j];
  return Color::colorWithHue(hsb.h, saturation, kAccentBrightness[j], 1);
}

std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::paletteWithTints(VKCPaletteColors tints,
                                                                   VKCPaletteColors accents) {
  // Standard tints absent from the map are filled with the clear colour on the way in; absent
  // accents stay absent.
  return initWithTints(std::move(tints), std::move(accents));
}

std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::paletteGeneratedFromColor(const Color& color) {
  VKCPaletteColors tints;
  VKCPaletteColors accents;
  for (size_t i = 0; i < 10; ++i)
    tints[kNames[i]] = VKCPaletteTintFromTargetColor(color, kNames[i]);
  // These indices cover exactly the accent names, so none of the calls returns null and no empty
  // entry is stored.
  for (size_t i = 10; i < 14; ++i) {
    accents[kNames[i]] = VKCPaletteAccentFromTargetColor(color, kNames[i]);
  }
  return paletteWithTints(std::move(tints), std::move(accents));
}

// The reference is bound once, to a function-local static of KVTx_QNDCQNPalette, so it stays valid
// after the call and callers need not own it.
const KVTx_QNDCPalette& KVTx_VKCPalette::currentPalette() {
  static const KVTx_QNDCPalette& current = KVTx_QNDCQNPalette::paletteClass();
  return current;
}

// This and the brand accessors below go through the function table and keep nothing here; the
// sharing of each palette happens behind that table.
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::orbanoBluePalette() {
  return currentPalette().orbanoBluePalette();
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::orbanoRedPalette() {
  return currentPalette().orbanoRedPalette();
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::orbanoGreenPalette() {
  return currentPalette().orbanoGreenPalette();
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::orbanoYellowPalette() {
  return currentPalette().orbanoYellowPalette();
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::orbanoGreyPalette() {
  return currentPalette().orbanoGreyPalette();
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::orbanoPinkPalette() {
  return currentPalette().orbanoPinkPalette();
}
std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::orbanoCyanPalette() {
  return currentPalette().orbanoCyanPalette();
}

ColorPtr KVTx_vkc_blendColor(const ColorPtr& color, const ColorPtr& background) {
  // Also covers two nulls, which give null. With one null, the next line returns the other colour
  // unblended.
  if (color == background) return color;
  if (color == nullptr || background == nullptr) return color != nullptr ? color : background;
  double c[4], b[4];
  if (!Rgba(*color, c) || !Rgba(*background, b)) return color;
  // Source over: what the colour leaves uncovered shows the background. Alpha 0.5 over an opaque
  // background gives 0.5 + 1 * 0.5 = 1.
  const double alpha = c[3] + b[3] * (1 - c[3]);
  // Happens when both sides are fully transparent; returning here keeps the division in channel
  // from dividing by zero.
  if (alpha == 0) return Color::clearColor();
  // The components are not premultiplied, so each is weighted by its alpha and the sum is divided
  // by the result's alpha.
  auto channel = [&](int k) { return (c[k] * c[3] + b[k] * b[3] * (1 - c[3])) / alpha; };
  // Two greys stay a grey colour; channel 0 is enough because all three are equal. If either side
  // is not grey, the result is RGB.
  if (IsMonochrome(*color) && IsMonochrome(*background)) {
    return Color::colorWithWhite(channel(0), alpha);
  }
  return Color::colorWithRed(channel(0), channel(1), channel(2), alpha);
}
