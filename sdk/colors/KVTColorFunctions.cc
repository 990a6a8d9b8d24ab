/*
 * Resolves colours against fixed light and dark traits and builds the dynamic, clear, equality and
 * cache-key answers on the two results. Comparison runs through KVTGetColorComponents, which
 * brings grey and RGB colours to the same four numbers, and then applies one shared tolerance.
 * Hashing works on exact component bits instead, so colours that compare equal can still get
 * different cache keys. The only shared state is the table of trait pairs, built on first use and
 * constant afterwards.
 */
#include "sdk/colors/KVTColorFunctions.h"

#include "corelib/strings/str_format.h"
#include "platform/coregraphics/color.h"
#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

using platform::uikit::TraitCollection;
using platform::uikit::UserInterfaceStyle;

const double kComponentTolerance = static_cast<double>(0.003f);

struct StylePair {
  std::shared_ptr<const TraitCollection> light =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kLight);
  std::shared_ptr<const TraitCollection> dark =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark);
};

// One pair of trait collections per family of functions, made once.
const StylePair& Pair(int family) {
  // Both entries are filled by the member initialisers the first time through, and the language
  // makes that initialisation thread-safe. The index is not checked, so it must be 0 or 1.
  static const StylePair kPairs[2];
  return kPairs[family];
}
const TraitCollection& Light(int family) {
  return *Pair(family).light;
}
const TraitCollection& Dark(int family) {
  return *Pair(family).dark;
}

constexpr int kViewKitFamily = 0;
constexpr int kKitFamily = 1;

KVTColorPtr Resolved(const KVTColorPtr& color, const TraitCollection& traits) {
  // Null passes straight through, so callers that dereference the result must rule out a null
  // colour first.
  return color != nullptr ? color->resolvedColorWithTraitCollection(traits) : nullptr;
}

bool ComponentsEqual(const KVTColorPtr& a, const KVTColorPtr& b) {
  std::array<double, 4> ca, cb;
  if (!KVTGetColorComponents(a, &ca) || !KVTGetColorComponents(b, &cb)) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (!KVTAreColorComponentsEqual(ca[i], cb[i])) return false;
  }
  return true;
}

}  // namespace

KVTColorPtr ZJCSLightModeColor(const KVTColorPtr& color) {
  return Resolved(color, Light(kViewKitFamily));
}
KVTColorPtr ZJCSDarkModeColor(const KVTColorPtr& color) {
  return Resolved(color, Dark(kViewKitFamily));
}
KVTColorPtr KVTLightModeColor(const KVTColorPtr& color) {
  return Resolved(color, Light(kKitFamily));
}
KVTColorPtr KVTDarkModeColor(const KVTColorPtr& color) {
  return Resolved(color, Dark(kKitFamily));
}

std::shared_ptr<platform::uikit::Color>
KVTDynamicColor(std::shared_ptr<platform::uikit::Color> light,
                std::shared_ptr<platform::uikit::Color> dark) {
  // The closure holds both pointers, keeping the two colours alive with it. The choice is made
  // when the provider is called, not here.
  return platform::uikit::Color::colorWithDynamicProvider(
      [light = std::move(light), dark = std::move(dark)](const TraitCollection& traits) {
        return traits.userInterfaceStyle() == UserInterfaceStyle::kDark ? dark : light;
      });
}

bool KVTColorIsDynamic(const KVTColorPtr& color) {
  if (color == nullptr) return false;
  // This uses the platform's equality, not the tolerance that KVTAreColorsEqual applies.
  return !platform::coregraphics::ColorEqualToColor(KVTLightModeColor(color)->CGColor().get(),
                                                    KVTDarkModeColor(color)->CGColor().get());
}

bool KVTColorIsOpaque(const KVTColorPtr& color) {
  return color != nullptr && KVTAreColorComponentsEqual(color->CGColor()->alpha(), 1);
}

bool KVTColorIsClearOrNil(const KVTColorPtr& color) {
  if (color == nullptr) return true;
  return KVTAreColorComponentsEqual(KVTLightModeColor(color)->CGColor()->alpha(), 0) &&
         KVTAreColorComponentsEqual(KVTDarkModeColor(color)->CGColor()->alpha(), 0);
}

bool KVTGetColorComponents(const KVTColorPtr& color, std::array<double, 4>* components) {
  if (components == nullptr || color == nullptr) return false;
  auto& c = *components;
  // RGB is tried first and grey is the fallback: white 0.25 with alpha 0.5 becomes {0.25, 0.25,
  // 0.25, 0.5}.
  if (color->getRed(&c[0], &c[1], &c[2], &c[3])) return true;
  double white = 0, alpha = 0;
  if (color->getWhite(&white, &alpha)) {
    c = {white, white, white, alpha};
    return true;
  }
  return false;
}

bool KVTAreColorComponentsEqual(double a, double b) {
  // The comparison is strict, and NaN equals nothing. Equality does not chain: 0 matches 0.002 and
  // 0.002 matches 0.004, but 0 does not match 0.004.
  return std::fabs(a - b) < kComponentTolerance;
}

bool KVTAreColorsEqual(const KVTColorPtr& a, const KVTColorPtr& b) {
  // Identity comes first, so a colour whose components cannot be read still equals itself.
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return ComponentsEqual(KVTLightModeColor(a), KVTLightModeColor(b)) &&
         ComponentsEqual(KVTDarkModeColor(a), KVTDarkModeColor(b));
}

size_t KVTColorHash(const platform::coregraphics::Color* color) {
  if (color == nullptr) return 0;
  uint64_t hash = 0;
  for (double component : color->components()) {
    // Negative zero compares equal to 0 but has its sign bit set, so both zeros are mapped to the
    // same bits.
    const uint64_t bits = component == 0 ? 0 : std::bit_cast<uint64_t>(component);
    // Unsigned arithmetic wraps modulo 2^64. Leading zero components leave the hash at 0, while a
    // zero after a non-zero component still multiplies it.
    hash = (hash ^ bits) * 3001;
  }
  return static_cast<size_t>(hash);
}

std::string KVTColorCacheKey(const KVTColorPtr& color) {
  if (color == nullptr)
    return KVTx_corex::StrFormat("lightTint%zu/darkTint%zu", size_t{0}, size_t{0});
  return KVTx_corex::StrFormat("lightTint%zu/darkTint%zu",
                               KVTColorHash(KVTLightModeColor(color)->CGColor().get()),
                               KVTColorHash(KVTDarkModeColor(color)->CGColor().get()));
}
