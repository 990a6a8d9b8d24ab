#include "platform/uikit/color.h"

#include <utility>

namespace platform::uikit {

std::shared_ptr<Color> Color::colorWithRed(double red, double green, double blue, double alpha) {
  return std::make_shared<Color>(Private{}, coregraphics::ColorSpace::deviceRGB(),
                                 std::vector<double>{red, green, blue, alpha});
}

std::shared_ptr<Color> Color::colorWithWhite(double white, double alpha) {
  return std::make_shared<Color>(Private{}, coregraphics::ColorSpace::deviceGray(),
                                 std::vector<double>{white, alpha});
}

std::shared_ptr<Color>
Color::colorWithColorSpace(std::shared_ptr<const coregraphics::ColorSpace> space,
                           std::vector<double> components) {
  if (space == nullptr ||
      components.size() != static_cast<size_t>(space->numberOfComponents()) + 1) {
    return nullptr;
  }
  return std::make_shared<Color>(Private{}, std::move(space), std::move(components));
}

Color::Color(Private, std::shared_ptr<const coregraphics::ColorSpace> space,
             std::vector<double> components)
    : space_(std::move(space)), components_(std::move(components)) {}

}  // namespace platform::uikit
