#pragma once

// Colours of drawing: a colour space and its components followed by alpha, each a double
// normally in [0, 1] (values are kept as given). Immutable values shared through
// std::shared_ptr.
//
// Thread safety: immutable; safe to share between threads.

#include "platform/coregraphics/color_space.h"

#include <memory>
#include <vector>

namespace platform::coregraphics {

class Color {
  struct Private {};

 public:
  // Null unless there is one component more than the space has (alpha last).
  static std::shared_ptr<const Color> create(std::shared_ptr<const ColorSpace> space,
                                             std::vector<double> components);

  Color(Private, std::shared_ptr<const ColorSpace> space, std::vector<double> components);

  const std::shared_ptr<const ColorSpace>& colorSpace() const { return space_; }
  // The space's components, then alpha.
  const std::vector<double>& components() const { return components_; }
  size_t numberOfComponents() const { return components_.size(); }
  double alpha() const { return components_.back(); }

 private:
  const std::shared_ptr<const ColorSpace> space_;
  const std::vector<double> components_;
};

// Equal spaces (the same model and, for indexed spaces, table) and equal components. Two null
// colours are equal; a null and another are not.
bool ColorEqualToColor(const Color* a, const Color* b);

}  // namespace platform::coregraphics
