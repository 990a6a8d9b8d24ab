/*
 * Builds colour schemes from a table of short colour codes and bundles them with typography and
 * shape schemes in a container. A defaults name selects a table column, and each code in it is
 * parsed into a palette tint, optionally with alpha or blended over a backing colour. The dynamic
 * set instead joins four columns into colours that resolve by interface style and contrast. Table
 * rows, role indexes and key names all follow the order of the role macros, and lookup, copying,
 * comparison and description rely on that shared order.
 */
#include "ui/kits/content/color_schemes.h"

#include "platform/coregraphics/color.h"
#include "platform/uikit/color.h"
#include "ui/design/shape_scheme.h"
#include "ui/kits/content/typography/typography_scheme.h"
#include "ui/kits/tokens/color_dynamic.h"
#include "ui/kits/viewkit/palettes.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

using platform::uikit::Color;

namespace {

// Each role's colour in the five fixed sets, then the high-contrast light and dark variants of
// the dynamic set (its normal variants are the 201907 and Dark201907 columns). A cell names a
// brand palette tint (B blue, R red, Gn green, Y yellow, G grey), W white, K black or N5
// (#050505); "@a" gives it alpha a; "/X" composites it over the opaque colour X.
struct Row {
  // Indexed by Column. The last two cells are read only when the dynamic set is filled.
  const char* cells[7];
};
// The row number is used directly as the index into the scheme's colours, so a role added to the
// macros needs its row at the same position. A row left out at the end would compile but leave
// null cells, which the parser cannot read.
constexpr Row kRows[KVTx_QNDCColorScheme::kColorCount] = {
    // 201808   Dark201811     201904       201907       Dark201907     light HC    dark HC
    {{"B600", "B300", "B600", "B600", "B300", "B800", "B200"}},  // primary
    {{"B500", "B400", "B500", "B500", "B400", "B700", "B300"}},  // primaryVariant
    {{"B50", "B300@0.24/G900", "B50", "B50", "B300@0.24/G900", "B100", "B300@0.34/G900"}},
    {{"R600", "R300", "R600", "R600", "R300", "R800", "R200"}},  // error
    {{"W", "G900", "W", "W", "G900", "W", "G900"}},              // surface
    {{"W", "G900", "W", "W", "G900", "W", "N5"}},                // background
    {{"W", "G900", "W", "W", "G900", "W", "N5"}},                // onPrimary
    {{"B700", "B300", "B700", "B700", "B100", "B700", "W"}},     // onSecondary
    {{"G800", "G200", "G800", "G800", "G200", "N5", "W"}},       // onSurface
    {{"G800", "G200", "G900", "G900", "G200", "N5", "W"}},       // onBackground
    {{"G700", "G500", "G700", "G700", "G500", "G800", "G400"}},  // onSurfaceVariant
    {{"B100", "B300@0.24/K", "B100", "B100", "B300@0.24/K", "B200", "B300@0.34/K"}},
    {{"W", "G900", "W", "W", "G900", "W", "N5"}},                // onError
    {{"G300", "G700", "G300", "G300", "G700", "G500", "G600"}},  // hairline
    {{"G800@0.38", "G200@0.38", "G800@0.38", "G800@0.38", "G200@0.38", "N5@0.38", "W@0.38"}},
    {{"G800@0.12", "G200@0.12", "G800@0.12", "G800@0.12", "G200@0.12", "N5@0.12", "W@0.12"}},
    {{"B600", "B300", "B600", "B900", "B200", "B900", "B100"}},  // primaryStateContent
    {{"B600", "B300", "B600", "B600", "B300", "B800", "B200"}},  // primaryStateLayer
    {{"W", "G900", "W", "W", "G900", "W", "N5"}},                // onPrimaryStateContent
    {{"W", "G900", "W", "G900", "W", "G900", "W"}},              // onPrimaryStateLayer
    {{"G800", "G200", "G800", "G900", "G50", "N5", "W"}},        // onSurfaceStateContent
    {{"G800", "G200", "G800", "G800", "G200", "N5", "W"}},       // onSurfaceStateLayer
    {{"B700", "B300", "B700", "B900", "W", "B900", "W"}},        // onSecondaryStateContent
    {{"B700", "B300", "B700", "B700", "B100", "B700", "W"}},     // onSecondaryStateLayer
    {{"R600", "R600", "R600", "R900", "R200", "R900", "R100"}},  // errorStateContent
    {{"G800", "K", "G800", "G800", "K", "G800", "N5"}},          // shadow
    {{"G900", "W", "G900", "G900", "W", "G900", "W"}},           // inverseSurface
    {{"G200", "G800", "G200", "G200", "G800", "G200", "G800"}},  // inverseOnSurface
    {{"G500", "G700", "G500", "G500", "G700", "G500", "G700"}},  // inverseOnSurfaceVariant
    {{"B300", "B600", "B300", "B300", "B600", "B300", "B600"}},  // inversePrimary
    {{"B300", "B600", "B300", "B300", "B600", "B300", "B600"}},  // inversePrimaryStateLayer
    {{"B200", "B900", "B200", "B200", "B900", "B200", "B900"}},  // inversePrimaryStateContent
    {{"B700", "B300", "B700", "B700", "B300", "B800", "B200"}},  // textFieldPrimary
    {{"G100", "G800", "G100", "G100", "G800", "G100", "G700"}},  // textFieldSurface
    {{"G700", "G400", "G700", "G700", "G400", "G800", "G600"}},  // textFieldOnSurfaceVariant
    {{"B100", "B300@0.24/K", "B100", "B100", "B300@0.24/G900", "B200", "B300@0.34/G900"}},
    {{"B600", "B300", "B600", "B600", "B300", "B600", "B300"}},         // brandedStateLayer
    {{"B600", "B300", "B600", "B900", "B200", "B900", "B200"}},         // brandedStateContent
    {{"B500", "B400", "B500", "B500", "B400", "B500", "B400"}},         // brandedBlue
    {{"B600", "B300", "B600", "B600", "B300", "B600", "B300"}},         // brandedBlueVariant
    {{"Gn500", "Gn400", "Gn500", "Gn500", "Gn400", "Gn500", "Gn400"}},  // brandedGreen
    {{"Gn600", "Gn300", "Gn600", "Gn600", "Gn300", "Gn600", "Gn300"}},  // brandedGreenVariant
    {{"R500", "R400", "R500", "R500", "R400", "R500", "R400"}},         // brandedRed
    {{"R600", "R300", "R600", "R600", "R300", "R600", "R300"}},         // brandedRedVariant
    {{"Y500", "Y400", "Y500", "Y500", "Y400", "Y500", "Y400"}},         // brandedYellow
    {{"Y600", "Y300", "Y600", "Y600", "Y300", "Y600", "Y300"}},         // brandedYellowVariant
};

// Must follow the order of the cells in a row. The first five values also index kDefaultsNames, so
// the two high-contrast columns have to stay last.
enum Column { k201808, kDark201811, k201904, k201907, kDark201907, kLightHigh, kDarkHigh };

// The dynamic set has no entry because it does not correspond to a single column; fillFromDefaults
// tests for it separately.
constexpr const char* kDefaultsNames[] = {
    QNDCColorSchemeDefaultsOrbanoVekto201808,     QNDCColorSchemeDefaultsOrbanoVektoDark201811,
    QNDCColorSchemeDefaultsOrbanoVekto201904,     QNDCColorSchemeDefaultsOrbanoVekto201907,
    QNDCColorSchemeDefaultsOrbanoVektoDark201907,
};

// Turns a code without alpha or backing into a colour. The three fixed names are matched whole;
// otherwise the prefix picks a palette and the rest is the tint name, so "B600" asks the blue
// palette for "600".
VKCColor OpaqueColor(std::string_view name) {
  if (name == "W") return Color::colorWithWhite(1, 1);
  if (name == "K") return Color::colorWithWhite(0, 1);
  if (name == "N5") return Color::colorWithRed(5 / 255.0, 5 / 255.0, 5 / 255.0, 1);
  std::shared_ptr<KVTx_QNDCQNPalette> palette;
  size_t digits = 1;
  // Green has a two-letter prefix and must be tested before the final branch, or "Gn500" would go
  // to grey with the tint "n500". "G500" fails this test and ends in the grey branch.
  if (name.starts_with("Gn")) {
    palette = KVTx_QNDCQNPalette::orbanoGreenPalette();
    digits = 2;
  } else if (name[0] == 'B') {
    palette = KVTx_QNDCQNPalette::orbanoBluePalette();
  } else if (name[0] == 'R') {
    palette = KVTx_QNDCQNPalette::orbanoRedPalette();
  } else if (name[0] == 'Y') {
    palette = KVTx_QNDCQNPalette::orbanoYellowPalette();
  } else {
    palette = KVTx_QNDCQNPalette::orbanoGreyPalette();
  }
  return palette->tint(name.substr(digits));
}

// The alpha is the last component, and it is replaced, not multiplied. The change is made on a
// copy of the components in the same colour space, so the shared source colour is untouched.
VKCColor WithAlpha(const VKCColor& color, double alpha) {
  std::vector<double> components = color->components();
  components.back() = alpha;
  return Color::colorWithColorSpace(color->colorSpace(), std::move(components));
}

VKCColor CellColor(std::string_view cell) {
  const size_t at = cell.find('@');
  if (at == std::string_view::npos) return OpaqueColor(cell);
  const size_t over = cell.find('/');
  const std::string alphaText(cell.substr(at + 1, over - at - 1));
  // The alphas are single-precision constants widened to double.
  const double alpha = static_cast<float>(std::strtod(alphaText.c_str(), nullptr));
  VKCColor color = WithAlpha(OpaqueColor(cell.substr(0, at)), alpha);
  if (over == std::string_view::npos) return color;
  return KVTx_vkc_blendColor(color, OpaqueColor(cell.substr(over + 1)));
}

}  // namespace

std::shared_ptr<KVTx_QNDCColorScheme>
KVTx_QNDCColorScheme::initWithColorSchemeDefaults(std::string defaults) {
  // The constructor only stores the name and leaves every colour null, so the fill has to follow
  // before the scheme is handed out.
  auto scheme = std::make_shared<KVTx_QNDCColorScheme>(std::move(defaults));
  scheme->fillFromDefaults();
  return scheme;
}

// Tries the five fixed sets first, then the dynamic one. A name that matches none returns with the
// colours null and the overlay flag false.
void KVTx_QNDCColorScheme::fillFromDefaults() {
  for (int column = k201808; column <= kDark201907; ++column) {
    if (defaults_ != kDefaultsNames[column]) continue;
    for (size_t role = 0; role < kColorCount; ++role) {
      colors_[role] = CellColor(kRows[role].cells[column]);
    }
    // Only the 201907 dark set turns the overlay on; the 201811 dark set leaves it off.
    elevationOverlay_ = column == kDark201907;
    return;
  }
  if (defaults_ != QNDCColorSchemeDefaultsOrbanoVektoDynamic201907) return;
  // Each colour is nested two deep: the outer choice is dark or light, the inner one high or
  // normal contrast, with the dark and high variants passed first. The primary role thus gives
  // B600 in light, B800 in light with high contrast, B300 in dark and B200 in dark with high
  // contrast. The loop must finish before the state-layer colour below is rebuilt, because that
  // reuses the stored on-surface colour.
  for (size_t role = 0; role < kColorCount; ++role) {
    const Row& row = kRows[role];
    colors_[role] = KVTx_colorWithUserInterfaceStyleDarkColor(
        KVTx_colorWithAccessibilityContrastHigh(CellColor(row.cells[kDarkHigh]),
                                                CellColor(row.cells[kDark201907])),
        KVTx_colorWithAccessibilityContrastHigh(CellColor(row.cells[kLightHigh]),
                                                CellColor(row.cells[k201907])));
  }
  // Its light side is the scheme's own on-surface colour, so the two always resolve alike.
  colors_[k_onSurfaceStateLayerColor] = KVTx_colorWithUserInterfaceStyleDarkColor(
      KVTx_colorWithAccessibilityContrastHigh(
          CellColor(kRows[k_onSurfaceStateLayerColor].cells[kDarkHigh]),
          CellColor(kRows[k_onSurfaceStateLayerColor].cells[kDark201907])),
      colors_[k_onSurfaceColor]);
  // The flag is a plain value that does not follow the interface style, so it is on for this
  // scheme in light appearance too.
  elevationOverlay_ = true;
}

// The names are made from the same macros, in the same order, as the Role values, so entry i names
// colors_[i]. The array is constant and shared by all schemes.
const std::array<const char*, KVTx_QNDCColorScheme::kColorCount>&
KVTx_QNDCColorScheme::colorValueKeys() {
  static constexpr std::array<const char*, kColorCount> kKeys = {
#define KVT_QNDC_ROLE_NAME(name, ...) #name,
      KVT_QNDC_COLOR_ROLES(KVT_QNDC_ROLE_NAME) KVT_QNDC_BRANDED_COLOR_ROLES(KVT_QNDC_ROLE_NAME)
#undef KVT_QNDC_ROLE_NAME
  };
  return kKeys;
}

// Compares the exact text, key by key. Null can mean an unknown key or a known role whose colour
// is absent.
VKCColor KVTx_QNDCColorScheme::valueForKey(std::string_view key) const {
  const auto& keys = colorValueKeys();
  for (size_t i = 0; i < kColorCount; ++i) {
    if (key == keys[i]) return colors_[i];
  }
  return nullptr;
}

std::shared_ptr<KVTx_QNDCColorScheme>
KVTx_QNDCColorScheme::colorSchemeWithColorScheme(const KVTx_QNDCColorScheme& other) {
  // Sets the defaults name; the colours filled in here are all overwritten by the loop.
  auto scheme = initWithColorSchemeDefaults(QNDCColorSchemeDefaultsOrbanoVekto201808);
  for (size_t i = 0; i < kColorCount; ++i) {
    // Colours are shared with the source, not duplicated. A role that is null in the source
    // becomes null here too, so no 201808 default shows through.
    scheme->colors_[i] = other.valueForKey(colorValueKeys()[i]);
  }
  scheme->elevationOverlay_ = other.elevationOverlay_;
  return scheme;
}

std::shared_ptr<KVTx_QNDCColorScheme> KVTx_QNDCColorScheme::copy() const {
  // Copies the name, the flag and the colour pointers. Setting a role on the copy afterwards
  // replaces only its own pointer and leaves this scheme as it was.
  return std::make_shared<KVTx_QNDCColorScheme>(*this);
}

// Compares what the colours resolve to now, so a dynamic scheme can equal a fixed one under some
// traits and differ under others. The defaults name plays no part.
bool KVTx_QNDCColorScheme::isEqualToColorScheme(const KVTx_QNDCColorScheme* other) const {
  if (other == nullptr) return false;
  if (other == this) return true;
  for (size_t i = 0; i < kColorCount; ++i) {
    // The drawing colours are held in locals because the comparison takes raw pointers, which must
    // stay valid until it returns.
    const auto mine = colors_[i] ? colors_[i]->CGColor() : nullptr;
    const auto theirs = other->colors_[i] ? other->colors_[i]->CGColor() : nullptr;
    if (!platform::coregraphics::ColorEqualToColor(mine.get(), theirs.get())) return false;
  }
  return elevationOverlay_ == other->elevationOverlay_;
}

// Leaves out the defaults name, as the equality test does. The value follows the current traits,
// so a dynamic scheme's hash can change with the appearance. XOR ignores which role a colour
// fills: swapping two roles gives the same result, and two equal colours cancel out.
size_t KVTx_QNDCColorScheme::hash() const {
  size_t result = elevationOverlay_ ? 1 : 0;
  for (const VKCColor& color : colors_) {
    if (color == nullptr) continue;
    size_t h = 0;
    for (double component : color->CGColor()->components()) {
      // Multiplying by 31 makes the order of components count, so red and blue swapped within one
      // colour normally hash differently.
      h = h * 31 + std::hash<double>()(component);
    }
    result ^= h;
  }
  return result;
}

std::string KVTx_QNDCColorScheme::description() const {
  std::string text = "QNDCColorScheme";
  for (size_t i = 0; i < kColorCount; ++i) {
    text += "\n";
    text += colorValueKeys()[i];
    text += "=";
    if (colors_[i] == nullptr) {
      text += "(null)";
      continue;
    }
    const auto cg = colors_[i]->CGColor();
    // The label depends only on the number of components: two, a grey level and alpha, reads as
    // grey, and any other number as RGB.
    text += cg->components().size() == 2 ? "GenericGray" : "DeviceRGB";
    for (double component : cg->components()) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, " %g", component);
      text += buffer;
    }
  }
  text += elevationOverlay_ ? "\nelevationOverlayForDarkMode=1" : "\nelevationOverlayForDarkMode=0";
  return text;
}

// The shape scheme stays null until setShapeScheme is called, and shapeSchemeForScheming returns
// that null as it is.
std::shared_ptr<KVTx_QNDCContainerScheme> KVTx_QNDCContainerScheme::init() {
  auto scheme = std::make_shared<KVTx_QNDCContainerScheme>();
  scheme->color_ =
      KVTx_QNDCColorScheme::initWithColorSchemeDefaults(QNDCColorSchemeDefaultsOrbanoVekto201808);
  scheme->type_ = KVTx_QNDCTypographyScheme::initWithDefaults(QNDCTypographySchemeDefaults201808);
  return scheme;
}

// Hands out the same scheme object under its protocol type, so a role changed later through the
// brand scheme is visible to whoever holds this pointer.
std::shared_ptr<KVTx_VKCColorScheming> KVTx_QNDCContainerScheme::colorSchemeForScheming() const {
  return color_;
}
std::shared_ptr<KVTx_VKCTypographyScheming>
KVTx_QNDCContainerScheme::typographySchemeForScheming() const {
  return type_;
}
std::shared_ptr<KVTx_VKCShapeScheming> KVTx_QNDCContainerScheme::shapeSchemeForScheming() const {
  return shape_;
}

// Makes a new container on each call and swaps only the colours; the 201808 typography and the
// absent shape scheme from init() remain.
std::shared_ptr<KVTx_QNDCContainerScheme> ZJCSDynamicContainerScheme() {
  auto scheme = KVTx_QNDCContainerScheme::init();
  scheme->setOrbanoVektoColorScheme(KVTx_QNDCColorScheme::initWithColorSchemeDefaults(
      QNDCColorSchemeDefaultsOrbanoVektoDynamic201907));
  return scheme;
}
