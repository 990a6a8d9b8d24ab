#pragma once

// kvtcore::model::LabelGroup: one row of a label: its elements in layout order, how the row is
// anchored and justified, and its whole text (each element's text, with a line feed after
// each line break) for measuring, naming and accessibility.
//
// A copyable value built once; safe to share between threads.

#include "model/style/alignment.h"
#include "model/tile/label_element.h"

#include <string>
#include <vector>

namespace kvtcore::model {

class LabelGroup {
 public:
  LabelGroup() = default;
  // One element, anchored and justified at the centre.
  explicit LabelGroup(LabelElement&& element);
  LabelGroup(std::vector<LabelElement>&& elements, const Alignment& alignment);

  // Replaces the elements and alignment and appends their text to the group's text.
  void Initialize(std::vector<LabelElement>&& elements, const Alignment& alignment);

  const std::vector<LabelElement>& label_elements() const { return label_elements_; }
  const Alignment& alignment() const { return alignment_; }
  const std::string& text() const { return text_; }
  bool empty() const { return label_elements_.empty(); }

  bool operator==(const LabelGroup& other) const;
  bool operator!=(const LabelGroup& other) const { return !(*this == other); }

 private:
  std::vector<LabelElement> label_elements_;
  Alignment alignment_;
  std::string text_;
};

}  // namespace kvtcore::model
