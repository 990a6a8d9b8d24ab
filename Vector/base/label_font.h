#pragma once

// Label fonts: the eight faces of the system font (Noto Sans) labels are set in, and the
// variants of a type. The types come from label styles, and so from tiles.
//
// Thread safety: stateless; callable from any thread.

#include <cstdint>
#include <memory>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext

namespace kvtcore::vector {

enum LabelFontType : int32_t {
  kLabelFontRegular = 0,
  kLabelFontItalic = 1,
  kLabelFontLight = 2,
  kLabelFontMedium = 3,
  kLabelFontBold = 4,
  kLabelFontLightItalic = 5,
  kLabelFontMediumItalic = 6,
  kLabelFontBoldItalic = 7,
};

// Every other value comes back unchanged.
LabelFontType GetItalicLabelFontType(LabelFontType type);  // 0->1, 2->5, 3->6, 4->7
LabelFontType GetBoldLabelFontType(LabelFontType type);    // 0->4, 1->7
LabelFontType GetLightLabelFontType(LabelFontType type);   // 0->2, 1->5
LabelFontType GetMediumLabelFontType(LabelFontType type);  // 0->3, 1->6

// A new font of the type's face at `size` points; null for a type outside 0-7.
std::shared_ptr<const platform::coretext::Font> CreateCTFontForLabelFont(LabelFontType type,
                                                                         float size);
// The interface kit's font of the type: the same face (the two kinds of font are one here).
std::shared_ptr<const platform::coretext::Font> GetUIFontForLabelFont(LabelFontType type,
                                                                      float size);
// Faces load on first use; nothing to do ahead of time.
void KVTPreloadMapLabelFonts();

}  // namespace kvtcore::vector
