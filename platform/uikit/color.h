#pragma once

// Colours of the user interface: a colour space and its components, alpha last, each a double
// normally in [0, 1] (values are kept as given). Immutable values shared through
// std::shared_ptr.
//
// Thread safety: immutable; safe to share between threads.

#include "platform/coregraphics/color_space.h"

#include <memory>
#include <vector>

namespace platform::uikit {

class Color {
  struct Private {};

 public:
  // Device RGB.
  static std::shared_ptr<Color> colorWithRed(double red, double green, double blue, double alpha);
  // Device grey.
  static std::shared_ptr<Color> colorWithWhite(double white, double alpha);
  // The space's components followed by alpha; null unless there is one component more than
  // the space has.
  static std::shared_ptr<Color>
  colorWithColorSpace(std::shared_ptr<const coregraphics::ColorSpace> space,
                      std::vector<double> components);

  Color(Private, std::shared_ptr<const coregraphics::ColorSpace> space,
        std::vector<double> components);

  const std::shared_ptr<const coregraphics::ColorSpace>& colorSpace() const { return space_; }
  // The space's components, then alpha.
  const std::vector<double>& components() const { return components_; }
  double alpha() const { return components_.back(); }

 private:
  const std::shared_ptr<const coregraphics::ColorSpace> space_;
  const std::vector<double> components_;
};

}  // namespace platform::uikit
