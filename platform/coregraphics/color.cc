/*
 * Builds colours checked against their space and compares two of them by value, so alike spaces
 * held in different objects still match.
 */
#include "platform/coregraphics/color.h"

#include <utility>

namespace platform::coregraphics {

std::shared_ptr<const Color> Color::create(std::shared_ptr<const ColorSpace> space,
                                           std::vector<double> components) {
  // An RGB colour takes 4 values and a pattern colour 1, so the list is never empty and alpha()
  // can read its last entry.
  if (space == nullptr ||
      components.size() != static_cast<size_t>(space->numberOfComponents()) + 1) {
    return nullptr;
  }
  return std::make_shared<const Color>(Private{}, std::move(space), std::move(components));
}

Color::Color(Private, std::shared_ptr<const ColorSpace> space, std::vector<double> components)
    : space_(std::move(space)), components_(std::move(components)) {}

bool ColorEqualToColor(const Color* a, const Color* b) {
  // Settles two nulls as well as one object compared with itself.
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  const ColorSpace& sa = *a->colorSpace();
  const ColorSpace& sb = *b->colorSpace();
  if (&sa != &sb && (sa.model() != sb.model() || sa.colorTable() != sb.colorTable())) {
    return false;
  }
  return a->components() == b->components();
}

}  // namespace platform::coregraphics
