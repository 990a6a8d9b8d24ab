/*
 * Describes the themes as one table with a row per role, from which the declarations here and the
 * definitions in color_tokens.cc are both expanded. A row carries the role, the name of its
 * dynamic token and four cells, and the cells are told apart by position alone: exchanging two of
 * them still compiles and changes the colours. In the Error row, for instance, light is Red 600,
 * dark Red 300, light high contrast Red 800 and dark high contrast Red 200. A changed cell reaches
 * both its theme function and the role's dynamic token, since the dynamic token calls the theme
 * functions.
 */
#pragma once

// The design system's theme and dynamic colour tokens (V052), from one table. Each of the 38
// roles has a fixed colour in four themes (light, dark, light high contrast, dark high
// contrast): 152 theme functions QNDTNonDynamicColor<Theme><Role>V052. Each role's dynamic
// token QNDTColor<Role>V052 resolves to the four by interface style and accessibility contrast
// (dark or not first, then high contrast or not); only KVTx_QNDTColorSecondaryV052 carries the
// isolation prefix, as it was exported.
//
// A cell is either a palette entry (the theme function calls that palette token) or a colour of
// the token's own. Every function returns a new colour on each call; nothing is cached.
//
// Thread safety: every token may be called from any thread.

#include "ui/kits/tokens/color_palette.h"

#include <memory>

namespace platform::uikit {
class Color;
}  // namespace platform::uikit

// X(role, dynamic token name, light, dark, light high contrast, dark high contrast); each cell
// PALETTE(palette function) or OWN(0xRRGGBB).
#define KVT_QNDT_COLOR_THEMES_V052(X)                                                              \
  X(Background, QNDTColorBackgroundV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052),        \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052), OWN(0x050505))                              \
  X(Error, QNDTColorErrorV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteRed600V052),                 \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteRed300V052),                                            \
    PALETTE(QNDTNonDynamicColorPaletteRed800V052),                                                 \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteRed200V052))                                            \
  X(ErrorStateContent, QNDTColorErrorStateContentV052,                                             \
    PALETTE(QNDTNonDynamicColorPaletteRed900V052),                                                 \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteRed200V052),                                            \
    PALETTE(QNDTNonDynamicColorPaletteRed900V052), PALETTE(QNDTNonDynamicColorPaletteRed100V052))  \
  X(ErrorStateLayer, QNDTColorErrorStateLayerV052,                                                 \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteRed600V052),                                            \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteRed300V052),                                            \
    PALETTE(QNDTNonDynamicColorPaletteRed800V052),                                                 \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteRed200V052))                                            \
  X(Hairline, QNDTColorHairlineV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey300V052),          \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey700V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey500V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey600V052))                                           \
  X(InverseOnSurface, QNDTColorInverseOnSurfaceV052,                                               \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey200V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey800V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052), OWN(0x050505))                              \
  X(InversePrimary, QNDTColorInversePrimaryV052,                                                   \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue300V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue600V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue200V052),                                           \
    PALETTE(QNDTNonDynamicColorPaletteBlue800V052))                                                \
  X(InversePrimaryStateContent, QNDTColorInversePrimaryStateContentV052,                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue200V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue100V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue900V052))                                           \
  X(InversePrimaryStateLayer, QNDTColorInversePrimaryStateLayerV052,                               \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue300V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue600V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue200V052),                                           \
    PALETTE(QNDTNonDynamicColorPaletteBlue800V052))                                                \
  X(InverseSurface, QNDTColorInverseSurfaceV052,                                                   \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052),                                             \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052))                                             \
  X(OnBackground, QNDTColorOnBackgroundV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),  \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey200V052), OWN(0x050505),                            \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052))                                             \
  X(OnError, QNDTColorOnErrorV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052),              \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052), OWN(0x050505))                              \
  X(OnErrorStateContent, QNDTColorOnErrorStateContentV052,                                         \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052),                                             \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052), OWN(0x050505))                              \
  X(OnErrorStateLayer, QNDTColorOnErrorStateLayerV052,                                             \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey200V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey100V052))                                           \
  X(OnPrimary, QNDTColorOnPrimaryV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052),          \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052), OWN(0x050505))                              \
  X(OnPrimaryStateContent, QNDTColorOnPrimaryStateContentV052,                                     \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052),                                             \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052), OWN(0x050505))                              \
  X(OnPrimaryStateLayer, QNDTColorOnPrimaryStateLayerV052,                                         \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052),                                             \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052))                                             \
  X(OnSecondary, QNDTColorOnSecondaryV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue700V052),    \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue100V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue700V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052))                                             \
  X(OnSecondaryStateContent, QNDTColorOnSecondaryStateContentV052,                                 \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052),                                             \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052))                                             \
  X(OnSecondaryStateLayer, QNDTColorOnSecondaryStateLayerV052,                                     \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue700V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue100V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue700V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052))                                             \
  X(OnSurface, QNDTColorOnSurfaceV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey800V052),        \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey200V052), OWN(0x050505),                            \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052))                                             \
  X(OnSurfaceStateContent, QNDTColorOnSurfaceStateContentV052,                                     \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(QNDTNonDynamicColorPaletteGrey50V052), OWN(0x050505),                                  \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052))                                             \
  X(OnSurfaceStateLayer, QNDTColorOnSurfaceStateLayerV052,                                         \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey800V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey200V052), OWN(0x050505),                            \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052))                                             \
  X(OnSurfaceVariant, QNDTColorOnSurfaceVariantV052,                                               \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey700V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey500V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey800V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey400V052))                                           \
  X(Primary, QNDTColorPrimaryV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue600V052),            \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue300V052),                                           \
    PALETTE(QNDTNonDynamicColorPaletteBlue800V052),                                                \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue200V052))                                           \
  X(PrimaryStateContent, QNDTColorPrimaryStateContentV052,                                         \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue200V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue100V052))                                           \
  X(PrimaryStateLayer, QNDTColorPrimaryStateLayerV052,                                             \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue600V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue300V052),                                           \
    PALETTE(QNDTNonDynamicColorPaletteBlue800V052),                                                \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue200V052))                                           \
  X(PrimaryVariant, QNDTColorPrimaryVariantV052,                                                   \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue500V052),                                           \
    PALETTE(QNDTNonDynamicColorPaletteBlue400V052),                                                \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue700V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue300V052))                                           \
  X(Secondary, KVTx_QNDTColorSecondaryV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue50V052),    \
    OWN(0x394557), PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue100V052), OWN(0x44536C))             \
  X(SecondaryVariant, QNDTColorSecondaryVariantV052,                                               \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue100V052), OWN(0x212B3C),                            \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue200V052), OWN(0x2F3D54))                            \
  X(Shadow, QNDTColorShadowV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey800V052),              \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlackV052),                                             \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey800V052), OWN(0x050505))                            \
  X(Surface, QNDTColorSurfaceV052, PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052),              \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052),                                             \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052))                                           \
  X(TextfieldError, QNDTColorTextfieldErrorV052,                                                   \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteRed700V052),                                            \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteRed200V052),                                            \
    PALETTE(QNDTNonDynamicColorPaletteRed800V052),                                                 \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteRed200V052))                                            \
  X(TextfieldHairline, QNDTColorTextfieldHairlineV052,                                             \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey600V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey400V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey700V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey600V052))                                           \
  X(TextfieldOnSurfaceVariant, QNDTColorTextfieldOnSurfaceVariantV052,                             \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey700V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey400V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey800V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey600V052))                                           \
  X(TextfieldPrimary, QNDTColorTextfieldPrimaryV052,                                               \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue700V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue300V052),                                           \
    PALETTE(QNDTNonDynamicColorPaletteBlue800V052),                                                \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteBlue200V052))                                           \
  X(TextfieldStateLayer, QNDTColorTextfieldStateLayerV052,                                         \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey800V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey100V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey900V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteWhiteV052))                                             \
  X(TextfieldSurface, QNDTColorTextfieldSurfaceV052,                                               \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey100V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey800V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey100V052),                                           \
    PALETTE(KVTx_QNDTNonDynamicColorPaletteGrey700V052))

// Pastes the role into four theme names: OnError gives QNDTNonDynamicColorLightOnErrorV052, then
// the Dark, LightHighContrast and DarkHighContrast forms. The dynamic name is taken whole from the
// row, because pasting could not give Secondary its KVTx_ prefix. Roles must be unique, or
// color_tokens.cc would define a function twice. A role that starts with HighContrast can collide
// as well: HighContrastError in the light theme would get the same name as Error in the light high
// contrast theme. The names here must stay in step with the defining macro in color_tokens.cc,
// otherwise callers compile but fail to link.
#define KVT_QNDT_DECLARE_THEME_TOKENS(role, dynamic, light, dark, light_high, dark_high)           \
  std::shared_ptr<platform::uikit::Color> QNDTNonDynamicColorLight##role##V052();                  \
  std::shared_ptr<platform::uikit::Color> QNDTNonDynamicColorDark##role##V052();                   \
  std::shared_ptr<platform::uikit::Color> QNDTNonDynamicColorLightHighContrast##role##V052();      \
  std::shared_ptr<platform::uikit::Color> QNDTNonDynamicColorDarkHighContrast##role##V052();       \
  std::shared_ptr<platform::uikit::Color> dynamic();
// Each row becomes five declarations at global scope. The cell arguments do not appear in the
// declaring macro's body, so PALETTE and OWN need no definition here and their contents vanish
// unread. A misspelled palette function in a cell therefore goes unnoticed by files that merely
// include this header and surfaces when color_tokens.cc is compiled. A row must supply exactly six
// arguments, while the commas that separate them stay outside the parentheses of the cells. Adding
// a role takes one new row and no other edit, as both expansions pick it up.
KVT_QNDT_COLOR_THEMES_V052(KVT_QNDT_DECLARE_THEME_TOKENS)
#undef KVT_QNDT_DECLARE_THEME_TOKENS
