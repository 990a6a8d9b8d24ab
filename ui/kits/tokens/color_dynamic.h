#pragma once

// Building and resolving dynamic colours (the colour category VektoDynamic): a dynamic colour
// keeps two colours and picks one when it is resolved against a trait collection. Resolution is
// the platform's own: a picked colour that is itself dynamic is resolved with the same traits.
//
// Thread safety: colours are immutable; any thread.

#include <memory>

namespace platform::uikit {
class Color;
class TraitCollection;
}  // namespace platform::uikit

// Resolves to `dark` for the dark interface style, to `defaultColor` for light and unspecified.
std::shared_ptr<platform::uikit::Color>
KVTx_colorWithUserInterfaceStyleDarkColor(std::shared_ptr<platform::uikit::Color> dark,
                                          std::shared_ptr<platform::uikit::Color> defaultColor);

// Resolves to `high` for high accessibility contrast, to `normal` for normal and unspecified.
std::shared_ptr<platform::uikit::Color>
KVTx_colorWithAccessibilityContrastHigh(std::shared_ptr<platform::uikit::Color> high,
                                        std::shared_ptr<platform::uikit::Color> normal);

// The colour resolved against the traits; a fixed colour resolves to itself. Null for null.
std::shared_ptr<const platform::uikit::Color> KVTx_vkc_resolvedColorWithTraitCollection(
    const std::shared_ptr<const platform::uikit::Color>& color,
    const platform::uikit::TraitCollection& traits);
