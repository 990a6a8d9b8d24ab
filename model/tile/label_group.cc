/*
 * Builds a label row from its elements: both constructors go through Initialize, which stores the
 * elements and alignment and derives the text that equality checks first.
 */
#include "model/tile/label_group.h"

#include <utility>

namespace kvtcore::model {

LabelGroup::LabelGroup(LabelElement&& element) {
  std::vector<LabelElement> elements;
  elements.push_back(std::move(element));
  Initialize(std::move(elements), Alignment());
}

LabelGroup::LabelGroup(std::vector<LabelElement>&& elements, const Alignment& alignment) {
  Initialize(std::move(elements), alignment);
}

void LabelGroup::Initialize(std::vector<LabelElement>&& elements, const Alignment& alignment) {
  label_elements_ = std::move(elements);
  alignment_ = alignment;
  for (const LabelElement& element : label_elements_) {
    if (!element.text().empty()) text_ += element.text();
    // The two tests are independent: an element with both text and the line-break bit gives its
    // text, then the line feed.
    if (element.isLineBreak()) text_ += '\n';
  }
}

bool LabelGroup::operator==(const LabelGroup& other) const {
  return text_ == other.text_ && alignment_.value() == other.alignment_.value() &&
         label_elements_ == other.label_elements_;
}

}  // namespace kvtcore::model
