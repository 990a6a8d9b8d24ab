#pragma once

// Colour spaces of bitmap images: device grey, device RGB, device CMYK, and indexed spaces,
// whose one component picks an entry of a colour table over a base space; and the pattern
// space of colours that paint with an image, which have no components but alpha (drawing that
// needs grey or RGB components draws nothing with them). Immutable values
// shared through std::shared_ptr.
//
// Thread safety: immutable; safe to share between threads.

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::coregraphics {

enum class ColorSpaceModel : int32_t {
  kUnknown = -1,
  kMonochrome = 0,
  kRGB = 1,
  kCMYK = 2,
  kIndexed = 5,
  kPattern = 6,
};

class ColorSpace {
  struct Private {};

 public:
  static std::shared_ptr<const ColorSpace> deviceGray();
  static std::shared_ptr<const ColorSpace> deviceRGB();
  static std::shared_ptr<const ColorSpace> deviceCMYK();
  static std::shared_ptr<const ColorSpace> pattern();
  // An indexed space over `base` (which must not be indexed itself) with entries 0 to
  // `last_index` (at most 255); `table` holds (last_index + 1) entries of the base's component
  // count, one byte per component. Null when the arguments do not fit together.
  static std::shared_ptr<const ColorSpace> indexed(std::shared_ptr<const ColorSpace> base,
                                                   int last_index, std::vector<uint8_t> table);

  ColorSpace(Private, ColorSpaceModel model, std::shared_ptr<const ColorSpace> base,
             std::vector<uint8_t> table);

  ColorSpaceModel model() const { return model_; }
  // Components of one colour: 1 grey, 3 RGB, 4 CMYK, 1 indexed, 0 pattern.
  int numberOfComponents() const;
  // The base of an indexed space; null otherwise.
  const std::shared_ptr<const ColorSpace>& baseColorSpace() const { return base_; }
  // Entries of an indexed space's table (0 for other spaces) and their bytes.
  int colorTableCount() const;
  const std::vector<uint8_t>& colorTable() const { return table_; }

 private:
  const ColorSpaceModel model_;
  const std::shared_ptr<const ColorSpace> base_;
  const std::vector<uint8_t> table_;
};

}  // namespace platform::coregraphics
