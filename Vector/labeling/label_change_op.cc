/*
 * Turns a callout change into readable text: the kind picks a heading, then labels and identifiers
 * are appended through one shared joiner.
 */
#include "Vector/labeling/label_change_op.h"

#include "Vector/indoor/render_label.h"

#include <cstdio>

namespace kvtcore::vector {

std::string LabelChangeOp::StringValue() const {
  // Stays null for a value outside the four kinds, which the check after the switch turns into the
  // fallback text.
  const char* heading = nullptr;
  switch (kind_) {
  case kLabelChangeOpAdd:
    heading = "kLabelChangeOpAdd:\n";
    break;
  case kLabelChangeOpRemove:
    heading = "kLabelChangeOpRemove:\n";
    break;
  case kLabelChangeOpFadeOut:
    heading = "kLabelChangeOpFadeOut:\n";
    break;
  case kLabelChangeOpUpdate:
    heading = "kLabelChangeOpUpdate:\n";
    break;
  }
  if (heading == nullptr) return "unknown operation kind";
  std::string text = heading;
  // The heading already ends in a newline, so the first item takes no separator; two labels A and
  // B give heading, A, newline, B.
  bool first = true;
  const auto append = [&](const std::string& part) {
    if (!first) text += '\n';
    text += part;
    first = false;
  };
  for (const auto& label : labels_) append(label != nullptr ? label->StringValue() : "(null)");
  for (void* identifier : identifiers_) {
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", identifier);
    append(pointer);
  }
  return text;
}

}  // namespace kvtcore::vector
