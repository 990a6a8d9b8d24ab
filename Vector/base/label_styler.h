#pragma once

// kvtcore::vector::LabelStyler: what a feature style makes of label text: its point size and
// its label font. (Colours and the sprite builders join it as label rendering lands.)
//
// Thread safety: stateless; callable from any thread.

#include "Vector/base/label_font.h"

class KVTModelStyle;

namespace kvtcore::model {
class TextStyle;
}  // namespace kvtcore::model

namespace kvtcore::vector {

class LabelStyler {
 public:
  // Text style size x scale x DynamicTextScale(dynamic_text); 0 without a text style.
  static float POILabelTextSize(const KVTModelStyle* style, float scale, bool dynamic_text);
  // The regular type turned italic, bold, light and medium, in that order, as the text style's
  // attribute bits say; regular without a text style.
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
