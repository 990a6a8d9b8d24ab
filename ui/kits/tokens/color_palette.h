/*
 * Holds the palette as a single X-macro table and turns it into function declarations. The table
 * takes a macro as its argument and applies it to each row, so the same rows produce the
 * declarations here, the definitions in color_palette.cc and the list of names in the palette
 * test. A new row therefore needs no further edit to be declared and defined. The theme table in
 * color_tokens.h refers to these functions by their full names, so renaming or removing a row also
 * means changing the cells that use it. The table macro stays defined after this header, because
 * the other expansions depend on it.
 */
#pragma once

// The design system's palette (V052): 92 fixed, opaque sRGB colours, black, white and nine
// hues in ten steps. Each token is a function that returns a new colour on every call, its red,
// green and blue the 8-bit value / 255 in single precision and alpha exactly 1. Some tokens
// carry the isolation prefix KVTx_ and others not, as they were exported.
//
// Thread safety: every token may be called from any thread.

#include <memory>

namespace platform::uikit {
// A forward declaration is enough here, since std::shared_ptr may be named, returned and destroyed
// while its element type is incomplete; the deleter is fixed when the pointer is first created.
// Code that looks inside a colour, as the palette test does through getRed and components, has to
// include platform/uikit/color.h itself. Keeping that include out of this header spares users that
// only pass tokens along.
class Color;
}  // namespace platform::uikit

// X(function name, 0xRRGGBB), in palette order.
#define KVT_QNDT_COLOR_PALETTE_V052(X)                                                             \
  X(KVTx_QNDTNonDynamicColorPaletteBlackV052, 0x000000)                                            \
  X(KVTx_QNDTNonDynamicColorPaletteWhiteV052, 0xFFFFFF)                                            \
  X(KVTx_QNDTNonDynamicColorPaletteBlue50V052, 0xE8F0FE)                                           \
  X(KVTx_QNDTNonDynamicColorPaletteBlue100V052, 0xD2E3FC)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteBlue200V052, 0xAECBFA)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteBlue300V052, 0x8AB4F8)                                          \
  X(QNDTNonDynamicColorPaletteBlue400V052, 0x669DF6)                                               \
  X(KVTx_QNDTNonDynamicColorPaletteBlue500V052, 0x4285F4)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteBlue600V052, 0x1A73E8)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteBlue700V052, 0x1967D2)                                          \
  X(QNDTNonDynamicColorPaletteBlue800V052, 0x185ABC)                                               \
  X(KVTx_QNDTNonDynamicColorPaletteBlue900V052, 0x174EA6)                                          \
  X(QNDTNonDynamicColorPaletteCyan50V052, 0xE4F7FB)                                                \
  X(QNDTNonDynamicColorPaletteCyan100V052, 0xCBF0F8)                                               \
  X(QNDTNonDynamicColorPaletteCyan200V052, 0xA1E4F2)                                               \
  X(KVTx_QNDTNonDynamicColorPaletteCyan300V052, 0x78D9EC)                                          \
  X(QNDTNonDynamicColorPaletteCyan400V052, 0x4ECDE6)                                               \
  X(QNDTNonDynamicColorPaletteCyan500V052, 0x24C1E0)                                               \
  X(QNDTNonDynamicColorPaletteCyan600V052, 0x12B5CB)                                               \
  X(QNDTNonDynamicColorPaletteCyan700V052, 0x129EAF)                                               \
  X(QNDTNonDynamicColorPaletteCyan800V052, 0x098591)                                               \
  X(KVTx_QNDTNonDynamicColorPaletteCyan900V052, 0x007B83)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteGreen50V052, 0xE6F4EA)                                          \
  X(QNDTNonDynamicColorPaletteGreen100V052, 0xCEEAD6)                                              \
  X(QNDTNonDynamicColorPaletteGreen200V052, 0xA8DAB5)                                              \
  X(KVTx_QNDTNonDynamicColorPaletteGreen300V052, 0x81C995)                                         \
  X(QNDTNonDynamicColorPaletteGreen400V052, 0x5BB974)                                              \
  X(QNDTNonDynamicColorPaletteGreen500V052, 0x34A853)                                              \
  X(QNDTNonDynamicColorPaletteGreen600V052, 0x1E8E3E)                                              \
  X(KVTx_QNDTNonDynamicColorPaletteGreen700V052, 0x188038)                                         \
  X(KVTx_QNDTNonDynamicColorPaletteGreen800V052, 0x137333)                                         \
  X(QNDTNonDynamicColorPaletteGreen900V052, 0x0D652D)                                              \
  X(QNDTNonDynamicColorPaletteGrey50V052, 0xF8F9FA)                                                \
  X(KVTx_QNDTNonDynamicColorPaletteGrey100V052, 0xF1F3F4)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteGrey200V052, 0xE8EAED)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteGrey300V052, 0xDADCE0)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteGrey400V052, 0xBDC1C6)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteGrey500V052, 0x9AA0A6)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteGrey600V052, 0x80868B)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteGrey700V052, 0x5F6368)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteGrey800V052, 0x3C4043)                                          \
  X(KVTx_QNDTNonDynamicColorPaletteGrey900V052, 0x202124)                                          \
  X(QNDTNonDynamicColorPaletteOrange50V052, 0xFEEFE3)                                              \
  X(QNDTNonDynamicColorPaletteOrange100V052, 0xFEDFC8)                                             \
  X(QNDTNonDynamicColorPaletteOrange200V052, 0xFDC69C)                                             \
  X(QNDTNonDynamicColorPaletteOrange300V052, 0xFCAD70)                                             \
  X(QNDTNonDynamicColorPaletteOrange400V052, 0xFA903E)                                             \
  X(QNDTNonDynamicColorPaletteOrange500V052, 0xFA7B17)                                             \
  X(QNDTNonDynamicColorPaletteOrange600V052, 0xE8710A)                                             \
  X(QNDTNonDynamicColorPaletteOrange700V052, 0xD56E0C)                                             \
  X(QNDTNonDynamicColorPaletteOrange800V052, 0xC26401)                                             \
  X(KVTx_QNDTNonDynamicColorPaletteOrange900V052, 0xB06000)                                        \
  X(QNDTNonDynamicColorPalettePink50V052, 0xFDE7F3)                                                \
  X(QNDTNonDynamicColorPalettePink100V052, 0xFDCFE8)                                               \
  X(QNDTNonDynamicColorPalettePink200V052, 0xFBA9D6)                                               \
  X(KVTx_QNDTNonDynamicColorPalettePink300V052, 0xFF8BCB)                                          \
  X(QNDTNonDynamicColorPalettePink400V052, 0xFF63B8)                                               \
  X(QNDTNonDynamicColorPalettePink500V052, 0xF439A0)                                               \
  X(QNDTNonDynamicColorPalettePink600V052, 0xE52592)                                               \
  X(KVTx_QNDTNonDynamicColorPalettePink700V052, 0xD01884)                                          \
  X(QNDTNonDynamicColorPalettePink800V052, 0xB80672)                                               \
  X(QNDTNonDynamicColorPalettePink900V052, 0x9C166B)                                               \
  X(QNDTNonDynamicColorPalettePurple50V052, 0xF3E8FD)                                              \
  X(QNDTNonDynamicColorPalettePurple100V052, 0xE9D2FD)                                             \
  X(QNDTNonDynamicColorPalettePurple200V052, 0xD7AEFB)                                             \
  X(QNDTNonDynamicColorPalettePurple300V052, 0xC58AF9)                                             \
  X(QNDTNonDynamicColorPalettePurple400V052, 0xAF5CF7)                                             \
  X(QNDTNonDynamicColorPalettePurple500V052, 0xA142F4)                                             \
  X(QNDTNonDynamicColorPalettePurple600V052, 0x9334E6)                                             \
  X(QNDTNonDynamicColorPalettePurple700V052, 0x8430CE)                                             \
  X(QNDTNonDynamicColorPalettePurple800V052, 0x7627BB)                                             \
  X(QNDTNonDynamicColorPalettePurple900V052, 0x681DA8)                                             \
  X(KVTx_QNDTNonDynamicColorPaletteRed50V052, 0xFCE8E6)                                            \
  X(QNDTNonDynamicColorPaletteRed100V052, 0xFAD2CF)                                                \
  X(KVTx_QNDTNonDynamicColorPaletteRed200V052, 0xF6AEA9)                                           \
  X(KVTx_QNDTNonDynamicColorPaletteRed300V052, 0xF28B82)                                           \
  X(QNDTNonDynamicColorPaletteRed400V052, 0xEE675C)                                                \
  X(KVTx_QNDTNonDynamicColorPaletteRed500V052, 0xEA4335)                                           \
  X(KVTx_QNDTNonDynamicColorPaletteRed600V052, 0xD93025)                                           \
  X(KVTx_QNDTNonDynamicColorPaletteRed700V052, 0xC5221F)                                           \
  X(QNDTNonDynamicColorPaletteRed800V052, 0xB31412)                                                \
  X(QNDTNonDynamicColorPaletteRed900V052, 0xA50E0E)                                                \
  X(KVTx_QNDTNonDynamicColorPaletteYellow50V052, 0xFEF7E0)                                         \
  X(QNDTNonDynamicColorPaletteYellow100V052, 0xFEEFC3)                                             \
  X(KVTx_QNDTNonDynamicColorPaletteYellow200V052, 0xFDE293)                                        \
  X(KVTx_QNDTNonDynamicColorPaletteYellow300V052, 0xFDD663)                                        \
  X(QNDTNonDynamicColorPaletteYellow400V052, 0xFCC934)                                             \
  X(KVTx_QNDTNonDynamicColorPaletteYellow500V052, 0xFBBC04)                                        \
  X(QNDTNonDynamicColorPaletteYellow600V052, 0xF9AB00)                                             \
  X(QNDTNonDynamicColorPaletteYellow700V052, 0xF29900)                                             \
  X(QNDTNonDynamicColorPaletteYellow800V052, 0xEA8600)                                             \
  X(QNDTNonDynamicColorPaletteYellow900V052, 0xE37400)

// Uses the name exactly as the row spells it, with no token pasting, because some rows carry the
// KVTx_ prefix and others do not. The row for Blue 400 becomes
// std::shared_ptr<platform::uikit::Color> QNDTNonDynamicColorPaletteBlue400V052(); and its value
// 0x669DF6 is dropped. A changed value thus leaves the declaration as it was and takes effect
// where color_palette.cc expands the table. The semicolon belongs to this macro, since the table
// puts nothing between its rows.
#define KVT_QNDT_DECLARE_PALETTE_TOKEN(name, rgb) std::shared_ptr<platform::uikit::Color> name();
// Expands to 92 declarations at global scope, outside the forward-declared namespace. They are
// declarations only, so many source files can include this header while the single definition of
// each function stays in color_palette.cc. The order of the rows does not matter to this
// expansion, but the palette test expects the black token in the first row and Yellow 900 in the
// last, so a row added at either end needs that test changed too. The helper macro is undefined
// straight afterwards, which keeps its name from reaching the files that include this one.
KVT_QNDT_COLOR_PALETTE_V052(KVT_QNDT_DECLARE_PALETTE_TOKEN)
#undef KVT_QNDT_DECLARE_PALETTE_TOKEN
