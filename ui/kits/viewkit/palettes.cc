/*
 * Stores and looks up palette colours, builds the brand palettes, and holds two sets of single
 * colours: one fixed, one that picks a light or dark value by the interface style. Brand palettes
 * are built lazily, one shared object per accessor, and paletteClass offers them as a table of
 * functions that the general palette class calls through. The fixed set is created once for the
 * life of the program, while the light and dark set sits behind a mutex and can be replaced.
 */
#include "ui/kits/viewkit/palettes.h"

#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"
#include "ui/kits/tokens/color_tokens.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

using platform::uikit::Color;
using ColorPtr = std::shared_ptr<Color>;

// 8-bit components over 255 in single precision, as the palette tokens are made.
ColorPtr Rgb(uint32_t rgb, float alpha = 1) {
  // The division is done in float and only then widened, so the components carry single-precision
  // rounding; dividing in double would give slightly different values. For 0x1A73E8, part(16)
  // takes 0x1A, the red.
  auto part = [rgb](int shift) {
    return static_cast<double>(static_cast<float>((rgb >> shift) & 0xFF) / 255.0f);
  };
  return Color::colorWithRed(part(16), part(8), part(0), alpha);
}

// Gives the column order of the brand tables and the list of tints that setColors guarantees; a
// change here affects both.
constexpr std::array<const char*, 10> kTintNames = {
    VKCPaletteTint50Name,  VKCPaletteTint100Name, VKCPaletteTint200Name, VKCPaletteTint300Name,
    VKCPaletteTint400Name, VKCPaletteTint500Name, VKCPaletteTint600Name, VKCPaletteTint700Name,
    VKCPaletteTint800Name, VKCPaletteTint900Name,
};
constexpr std::array<const char*, 4> kAccentNames = {
    VKCPaletteAccent100Name,
    VKCPaletteAccent200Name,
    VKCPaletteAccent400Name,
    VKCPaletteAccent700Name,
};

// The values follow kTintNames and kAccentNames by position. An empty accents list is zero-filled,
// so has_accents is what tells "none" from four blacks.
struct BrandTable {
  std::array<uint32_t, 10> tints;
  std::array<uint32_t, 4> accents;
  bool has_accents;
};

std::shared_ptr<KVTx_QNDCQNPalette> MakeBrand(const BrandTable& table) {
  VKCPaletteColors tints;
  VKCPaletteColors accents;
  for (size_t i = 0; i < kTintNames.size(); ++i) tints[kTintNames[i]] = Rgb(table.tints[i]);
  if (table.has_accents) {
    for (size_t i = 0; i < kAccentNames.size(); ++i)
      accents[kAccentNames[i]] = Rgb(table.accents[i]);
  }
  return std::make_shared<KVTx_QNDCQNPalette>(std::move(tints), std::move(accents));
}

// Uses find, not operator[], so asking for an unknown name gives null and leaves the map
// unchanged.
ColorPtr Lookup(const VKCPaletteColors& colors, std::string_view name) {
  auto found = colors.find(name);
  return found == colors.end() ? nullptr : found->second;
}

}  // namespace

// Points at exactly ten names with no null terminator after them, so a caller must stop at ten by
// itself. The array is static and the pointer stays valid.
const char* const* KVTx_VKCPalette::requiredTintKeys() {
  return kTintNames.data();
}

std::shared_ptr<KVTx_VKCPalette> KVTx_VKCPalette::initWithTints(VKCPaletteColors tints,
                                                                VKCPaletteColors accents) {
  std::shared_ptr<KVTx_VKCPalette> palette(new KVTx_VKCPalette());
  palette->setColors(std::move(tints), std::move(accents));
  return palette;
}

// Replaces both maps whole; nothing of the earlier colours is merged in.
void KVTx_VKCPalette::setColors(VKCPaletteColors tints, VKCPaletteColors accents) {
  for (const char* name : kTintNames) {
    // Ensures that every standard tint has an entry, so a lookup by those names does not come up
    // missing. Only absent keys are filled. Accents get no such treatment, which is how a palette
    // without accents reports null for them.
    if (!tints.contains(name)) tints[name] = Color::clearColor();
  }
  tints_ = std::move(tints);
  accents_ = std::move(accents);
}

ColorPtr KVTx_VKCPalette::tint(std::string_view name) const {
  return Lookup(tints_, name);
}
ColorPtr KVTx_VKCPalette::accent(std::string_view name) const {
  return Lookup(accents_, name);
}

// The table is taken as variadic arguments because braces do not shield commas from the
// preprocessor: it arrives in many pieces and __VA_ARGS__ joins them again. Each expansion has its
// own static, built on the first call and shared after that.
#define KVT_BRAND_PALETTE(Name, ...)                                                               \
  std::shared_ptr<KVTx_QNDCQNPalette> KVTx_QNDCQNPalette::Name() {                                 \
    static const auto palette = MakeBrand(BrandTable __VA_ARGS__);                                 \
    return palette;                                                                                \
  }
KVT_BRAND_PALETTE(orbanoBluePalette, {{0xE8F0FE, 0xD2E3FC, 0xAECBFA, 0x8AB4F8, 0x669DF6, 0x4285F4,
                                       0x1A73E8, 0x1967D2, 0x185ABC, 0x174EA6},
                                      {0x82B1FF, 0x448AFF, 0x2979FF, 0x2962FF},
                                      true})
KVT_BRAND_PALETTE(orbanoRedPalette, {{0xFCE8E6, 0xFAD2CF, 0xF6AEA9, 0xF28B82, 0xEE675C, 0xEA4335,
                                      0xD93025, 0xC5221F, 0xB31412, 0xA50E0E},
                                     {0xFF8A80, 0xFF5252, 0xFF1744, 0xD50000},
                                     true})
KVT_BRAND_PALETTE(orbanoGreenPalette, {{0xE6F4EA, 0xCEEAD6, 0xA8DAB5, 0x81C995, 0x5BB974, 0x34A853,
                                        0x1E8E3E, 0x188038, 0x137333, 0x0D652D},
                                       {0xB9F6CA, 0x69F0AE, 0x00E676, 0x00C853},
                                       true})
KVT_BRAND_PALETTE(orbanoYellowPalette, {{0xFEF7E0, 0xFEEFC3, 0xFDE293, 0xFDD663, 0xFCC934, 0xFBBC04,
                                         0xF9AB00, 0xF29900, 0xEA8600, 0xE37400},
                                        {0xFFDE80, 0xFFCD40, 0xFFBC00, 0xFF9E00},
                                        true})
KVT_BRAND_PALETTE(orbanoGreyPalette, {{0xF8F9FA, 0xF1F3F4, 0xE8EAED, 0xDADCE0, 0xBDC1C6, 0x9AA0A6,
                                       0x80868B, 0x5F6368, 0x3C4043, 0x202124},
                                      {},
                                      false})
KVT_BRAND_PALETTE(orbanoPinkPalette, {{0xFDE7F3, 0xFDCFE8, 0xFBA9D6, 0xFF8BCB, 0xFF63B8, 0xF439A0,
                                       0xE52592, 0xD01884, 0xB80672, 0x9C166B},
                                      {0xFF80AB, 0xFF4081, 0xF50057, 0xC51162},
                                      true})
KVT_BRAND_PALETTE(orbanoCyanPalette, {{0xE4F7FB, 0xCBF0F8, 0xA1E4F2, 0x78D9EC, 0x4ECDE6, 0x24C1E0,
                                       0x12B5CB, 0x129EAF, 0x098591, 0x007B83},
                                      {0x84FFFF, 0x18FFFF, 0x00E5FF, 0x00B8D4},
                                      true})
#undef KVT_BRAND_PALETTE

const KVTx_QNDCPalette& KVTx_QNDCQNPalette::paletteClass() {
  // The entries are matched by position and all look alike, so a swapped pair would compile and
  // return the wrong palette. The lambdas convert the pointer to the base palette type, and no
  // palette is built until its entry is called.
  static const KVTx_QNDCPalette palette_class = {
      [] { return std::shared_ptr<KVTx_VKCPalette>(orbanoBluePalette()); },
      [] { return std::shared_ptr<KVTx_VKCPalette>(orbanoRedPalette()); },
      [] { return std::shared_ptr<KVTx_VKCPalette>(orbanoGreenPalette()); },
      [] { return std::shared_ptr<KVTx_VKCPalette>(orbanoYellowPalette()); },
      [] { return std::shared_ptr<KVTx_VKCPalette>(orbanoGreyPalette()); },
      [] { return std::shared_ptr<KVTx_VKCPalette>(orbanoPinkPalette()); },
      [] { return std::shared_ptr<KVTx_VKCPalette>(orbanoCyanPalette()); },
  };
  return palette_class;
}

// Both colours are captured, and the choice is made each time the provider runs, so one colour
// object serves both styles. Any style other than dark, an unspecified one included, gets the
// light colour.
ColorPtr ZJCSDynamicColor(ColorPtr light, ColorPtr dark) {
  return Color::colorWithDynamicProvider([light = std::move(light), dark = std::move(dark)](
                                             const platform::uikit::TraitCollection& t) {
    return t.userInterfaceStyle() == platform::uikit::UserInterfaceStyle::kDark ? dark : light;
  });
}

std::shared_ptr<ZJCSNonDynamicPalette> ZJCSNonDynamicPalette::sharedInstance() {
  // Built on the first call and never replaced, unlike ZJCSTerraPalette, since these colours do
  // not depend on the interface style.
  static const auto palette = std::make_shared<ZJCSNonDynamicPalette>(Private{});
  return palette;
}

// white_ is made from a white level, while the rest, black_ included, are RGB colours.
ZJCSNonDynamicPalette::ZJCSNonDynamicPalette(Private)
    : white_(Color::colorWithWhite(1, 1)), black_(Rgb(0x000000)), grey50_(Rgb(0xF8F9FA)),
      grey100_(Rgb(0xF1F3F4)), grey200_(Rgb(0xE8EAED)), grey300_(Rgb(0xDADCE0)),
      grey400_(Rgb(0xBDC1C6)), grey600_(Rgb(0x80868B)), grey650_(Rgb(0x70757A)),
      grey800_(Rgb(0x3C4043)), grey900_(Rgb(0x202124)), blue600_(Rgb(0x1A73E8)),
      red300_(Rgb(0xF28B82)), red500_(Rgb(0xEA4335)), red600_(Rgb(0xD93025)),
      red700_(Rgb(0xC5221F)), red800_(Rgb(0xB31412)), purple600_(Rgb(0x9334E6)),
      yellow100_(Rgb(0xFEEFC3)), yellow200_(Rgb(0xFDE293)), yellow300_(Rgb(0xFDD663)),
      yellow700_(Rgb(0xF29900)), yellow900_(Rgb(0xE37400)), green200_(Rgb(0xA8DAB5)),
      green300_(Rgb(0x81C995)), green500_(Rgb(0x34A853)), green600_(Rgb(0x1E8E3E)),
      green700_(Rgb(0x188038)), green800_(Rgb(0x137333)), green900_(Rgb(0x0D652D)) {}

namespace {
// Guards the g_terra pointer, not the palette behind it. Access to g_terra goes through the two
// functions below, which both take the lock.
std::mutex g_terra_mutex;
std::shared_ptr<ZJCSTerraPalette> g_terra;

ColorPtr White() {
  return Color::colorWithWhite(1, 1);
}
ColorPtr Dyn(ColorPtr light, ColorPtr dark) {
  return ZJCSDynamicColor(std::move(light), std::move(dark));
}
}  // namespace

std::shared_ptr<ZJCSTerraPalette> ZJCSTerraPalette::sharedInstance() {
  // The lock spans the test and the creation, so concurrent first calls cannot build two
  // instances. The constructor runs while it is held, and std::mutex is not recursive, so nothing
  // the constructor calls may come back to this function.
  std::lock_guard lock(g_terra_mutex);
  if (g_terra == nullptr) g_terra = std::make_shared<ZJCSTerraPalette>(Private{});
  return g_terra;
}

// Later sharedInstance calls get the new palette. Callers that still hold the old pointer keep
// that instance and its colours alive.
void ZJCSTerraPalette::resetSharedInstance() {
  // Built before the lock is taken, so other threads wait only for the pointer swap.
  auto fresh = std::make_shared<ZJCSTerraPalette>(Private{});
  std::lock_guard lock(g_terra_mutex);
  g_terra = std::move(fresh);
}

// Each pair is light first, then dark. A name with a Dark part tells the dark partner:
// red700Dark200_ is 0xC5221F in light and 0xF6AEA9, the red 200 tint, in dark, and Alpha24 marks a
// dark colour at 0.24 opacity. Other names follow the light value only: white_ turns into 0x202124
// in dark. grey50_, grey100_ and grey200_ share one dark value and cannot be told apart there, and
// grey950_ is clear in light.
ZJCSTerraPalette::ZJCSTerraPalette(Private)
    : white_(Dyn(White(), Rgb(0x202124))), whiteDarkGrey950_(Dyn(White(), Rgb(0x191A1C))),
      grey50_(Dyn(Rgb(0xF8F9FA), Rgb(0x3C4043))), grey100_(Dyn(Rgb(0xF1F3F4), Rgb(0x3C4043))),
      grey200_(Dyn(Rgb(0xE8EAED), Rgb(0x3C4043))), grey300_(Dyn(Rgb(0xDADCE0), Rgb(0x5F6368))),
      grey650_(Dyn(Rgb(0x70757A), Rgb(0x9AA0A6))), grey700_(Dyn(Rgb(0x5F6368), Rgb(0x9AA0A6))),
      grey800_(Dyn(Rgb(0x3C4043), Rgb(0xE8EAED))), grey900_(Dyn(Rgb(0x202124), White())),
      grey900Dark200_(Dyn(Rgb(0x202124), Rgb(0xE8EAED))),
      grey950_(Dyn(Color::clearColor(), Rgb(0x191A1C))),
      red50Dark300Alpha24_(Dyn(Rgb(0xFCE8E6), Rgb(0xF28B82, 0.24f))),
      red100_(Dyn(Rgb(0xFAD2CF), Rgb(0xF28B82, 0.6f))), red500_(Dyn(Rgb(0xEA4335), Rgb(0xEE675C))),
      red700Dark300_(Dyn(Rgb(0xC5221F), Rgb(0xF28B82))),
      red700Dark200_(Dyn(Rgb(0xC5221F), Rgb(0xF6AEA9))),
      red900Dark100_(Dyn(Rgb(0xA50E0E), Rgb(0xFAD2CF))),
      red900Dark50_(Dyn(Rgb(0xA50E0E), Rgb(0xFCE8E6))),
      yellow50Dark300Alpha24_(Dyn(Rgb(0xFEF7E0), Rgb(0xFDD663, 0.24f))),
      yellow100_(Dyn(Rgb(0xFEEFC3), Rgb(0xFDD663, 0.6f))),
      yellow900Dark100_(Dyn(Rgb(0xE37400), Rgb(0xFEEFC3))),
      yellow900Dark50_(Dyn(Rgb(0xE37400), Rgb(0xFEF7E0))),
      green100_(Dyn(Rgb(0xCEEAD6), Rgb(0x81C995, 0.6f))),
      green500_(Dyn(Rgb(0x34A853), Rgb(0x5BB974))),
      green700Dark200_(Dyn(Rgb(0x188038), Rgb(0xA8DAB5))),
      green900Dark100_(Dyn(Rgb(0x0D652D), Rgb(0xCEEAD6))),
      green900Dark50_(Dyn(Rgb(0x0D652D), Rgb(0xE6F4EA))), shadowColor_(QNDTColorShadowV052()) {}
