/*
 * Answers whether a text box may show a caret at a given anchor point, and formats the box for
 * debug output.
 */
#include "model/style/text_box_style.h"

#include "model/geometry/string_printf.h"
#include "model/style/KVTModelStyleIcon.h"

namespace kvtcore::model {

bool TextBoxStyle::supports_caret_for_anchor_point(const Alignment& anchor) const {
  // A linear search; an empty list, as in a default style, means no caret anywhere.
  for (const Alignment& a : supported_anchor_points_) {
    if (a.value() == anchor.value()) return true;
  }
  return false;
}

std::string TextBoxStyle::StringValue() const {
  // An icon replaces fill and stroke in the text.
  if (box_icon_) {
    return utils::kvtutils::StringPrintf("TextBoxStyle %p: boxIcon:%s", static_cast<const void*>(this),
                        box_icon_->description().c_str());
  }
  return utils::kvtutils::StringPrintf("TextBoxStyle %p: fillColor:%08x stroke:%s", static_cast<const void*>(this),
                      fill_color_, stroke_.StringValue().c_str());
}

}  // namespace kvtcore::model
