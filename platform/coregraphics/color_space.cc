/*
 * Hands out the plain spaces as single shared objects and builds indexed ones on request. The
 * component count that follows from the model ties the rest together: indexed() sizes the table by
 * it, colorTableCount() divides by it, and Color::create() expects that many values plus alpha.
 */
#include "platform/coregraphics/color_space.h"

namespace platform::coregraphics {

ColorSpace::ColorSpace(Private, ColorSpaceModel model, std::shared_ptr<const ColorSpace> base,
                       std::vector<uint8_t> table)
    : model_(model), base_(std::move(base)), table_(std::move(table)) {}

std::shared_ptr<const ColorSpace> ColorSpace::deviceGray() {
  // Built on the first call, which C++ makes thread-safe for a local static, and never deleted, so
  // the space outlives other statics destroyed at exit.
  static const auto* const space =
      new std::shared_ptr<const ColorSpace>(std::make_shared<ColorSpace>(
          Private{}, ColorSpaceModel::kMonochrome, nullptr, std::vector<uint8_t>{}));
  return *space;
}

std::shared_ptr<const ColorSpace> ColorSpace::deviceRGB() {
  static const auto* const space =
      new std::shared_ptr<const ColorSpace>(std::make_shared<ColorSpace>(
          Private{}, ColorSpaceModel::kRGB, nullptr, std::vector<uint8_t>{}));
  return *space;
}

std::shared_ptr<const ColorSpace> ColorSpace::deviceCMYK() {
  static const auto* const space =
      new std::shared_ptr<const ColorSpace>(std::make_shared<ColorSpace>(
          Private{}, ColorSpaceModel::kCMYK, nullptr, std::vector<uint8_t>{}));
  return *space;
}

std::shared_ptr<const ColorSpace> ColorSpace::pattern() {
  static const auto* const space =
      new std::shared_ptr<const ColorSpace>(std::make_shared<ColorSpace>(
          Private{}, ColorSpaceModel::kPattern, nullptr, std::vector<uint8_t>{}));
  return *space;
}

std::shared_ptr<const ColorSpace> ColorSpace::indexed(std::shared_ptr<const ColorSpace> base,
                                                      int last_index, std::vector<uint8_t> table) {
  // The null test has to come before base is read, and the range test before the cast to an
  // unsigned size. An RGB base with last_index 3 needs 4 * 3 = 12 bytes.
  if (base == nullptr || base->model() == ColorSpaceModel::kIndexed || last_index < 0 ||
      last_index > 255 ||
      table.size() !=
          static_cast<size_t>(last_index + 1) * static_cast<size_t>(base->numberOfComponents())) {
    return nullptr;
  }
  return std::make_shared<ColorSpace>(Private{}, ColorSpaceModel::kIndexed, std::move(base),
                                      std::move(table));
}

int ColorSpace::numberOfComponents() const {
  switch (model_) {
  case ColorSpaceModel::kMonochrome:
    return 1;
  case ColorSpaceModel::kRGB:
    return 3;
  case ColorSpaceModel::kCMYK:
    return 4;
  // The single component is the table index; the base's own count matters only for the table's
  // bytes.
  case ColorSpaceModel::kIndexed:
    return 1;
  case ColorSpaceModel::kPattern:
  case ColorSpaceModel::kUnknown:
    return 0;
  }
  return 0;
}

int ColorSpace::colorTableCount() const {
  // Other spaces have no base to read. For an indexed one, 12 table bytes over RGB make 12 / 3 = 4
  // entries.
  if (model_ != ColorSpaceModel::kIndexed) return 0;
  return static_cast<int>(table_.size()) / base_->numberOfComponents();
}

}  // namespace platform::coregraphics
