#pragma once

// kvtcore::vector::LabelStyler: what a feature style makes of label text: its colours, point
// size and label font. Colours are 32-bit ARGB. A style without a text style (or whose text
// colour is fully transparent) draws grey text, outlined in a translucent white or, for light
// text, grey; an outline is computed only without a text style, so a style's own transparent
// outline stays.
//
// Thread safety: stateless; callable from any thread.

#include "Vector/base/label_font.h"

#include <cstdint>

class KVTModelStyle;

namespace kvtcore::model {
class TextStyle;
}  // namespace kvtcore::model

namespace kvtcore::vector {

class LabelStyler {
 public:
  static constexpr uint32_t kDefaultTextColor = 0xFF9AA0A6;
  // Pinned labels on a light outline.
  static constexpr uint32_t kPinnedDarkTextColor = 0xFF820101;

  static uint32_t TextColor(const KVTModelStyle* style);
  static uint32_t LineLabelTextColor(const KVTModelStyle* style) { return TextColor(style); }
  static uint32_t OutlineColor(const KVTModelStyle* style);
  // The outline of text of `argb`: about 160/255 of its alpha, grey for text of luminance 192
  // or more, else white.
  static uint32_t ComputeOutlineColor(uint32_t argb);
  // The text colour of a point label: a pinned label that is no ad and has no text box takes
  // the secondary style's colour, else dark red on a light outline.
  static uint32_t POILabelTextColor(const KVTModelStyle* style,
                                    const KVTModelStyle* secondary_style, bool pinned, bool is_ad);

  static float LineLabelTextSize(const KVTModelStyle* style, float scale, bool dynamic_text) {
    return POILabelTextSize(style, scale, dynamic_text);
  }
  // The style's size x scale kept within [min, max] (min winning when they cross), x factor x
  // DynamicTextScale(dynamic_text).
  static float TextSizePx(const KVTModelStyle* style, float scale, float min, float max,
                          float factor, bool dynamic_text);
  // `base` turned italic, bold, light and medium, in that order, as the text style's attribute
  // bits say; `base` without a text style.
  static LabelFontType StylizeFont(const KVTModelStyle* style, LabelFontType base);
  static LabelFontType LineLabelFont(const KVTModelStyle* style) {
    return StylizeFont(style, kLabelFontRegular);
  }

  // Text style size x scale x DynamicTextScale(dynamic_text); 0 without a text style.
  static float POILabelTextSize(const KVTModelStyle* style, float scale, bool dynamic_text);
  // StylizeFont from the regular type.
  static LabelFontType POILabelFont(const KVTModelStyle* style);

  // The same for a bare text style (null: none), which is all the two read of a style; the
  // line builder measures through these without building a style per label.
  static float POILabelTextSize(const model::TextStyle* text_style, float scale, bool dynamic_text);
  static LabelFontType POILabelFont(const model::TextStyle* text_style);

  // The user's text-size multiplier (the shared accessibility monitor's) when dynamic text
  // applies; 1 otherwise.
  static float DynamicTextScale(bool dynamic_text_enabled);
  // Makes the shared accessibility monitor now, so that it is made on the main thread rather
  // than on whichever thread first measures text.
  static void PreInitializeOnMainThread();
};

}  // namespace kvtcore::vector
