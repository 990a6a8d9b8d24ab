#include "Vector/base/dash_group_key.h"

#include <algorithm>

namespace kvtcore::vector {
namespace {

uint16_t Unit(DashPatternKey key, int index) {
  return static_cast<uint16_t>(key >> (16 * index));
}

}  // namespace

DashGroupKey::DashGroupKey() : keys_{0} {}

void DashGroupKey::Insert(std::span<const int16_t> pattern) {
  keys_.insert(MakeSinglePatternKey(pattern));
}

int DashGroupKey::IndexOfKey(DashPatternKey key) const {
  const auto it = keys_.find(key);
  return it == keys_.end() ? 0 : static_cast<int>(std::distance(keys_.begin(), it));
}

DashPatternKey DashGroupKey::MakeSinglePatternKey(std::span<const int16_t> pattern) {
  // Longer patterns would shift their first entries out of the key and negative ones would
  // spread their sign into other units: both draw solid instead of a wrong pattern.
  if (pattern.size() > static_cast<size_t>(kMaxPatternEntries)) return 0;
  DashPatternKey key = 0;
  for (size_t i = pattern.size(); i-- > 0;) {
    if (i + 1 != pattern.size()) key <<= 16;
    if (pattern[i] < 2) return 0;
    key |= static_cast<uint16_t>(pattern[i]);
  }
  return key;
}

int DashGroupKey::PatternKeyLengthTexels(DashPatternKey key) {
  int length = 0;
  for (int i = 0; i < kMaxPatternEntries && (key >> (16 * i)) != 0; ++i) {
    length += Unit(key, i) / 2 + 2;
  }
  return length;
}

bool DashGroupKey::FillRowDataUsingPatternKey(DashPatternKey key, int width, uint8_t* row) {
  if (key == 0 || width < 1 || Unit(key, 0) < 2) return false;
  int position = 0, index = 0;
  bool dash = true;
  while (position < width) {
    const uint16_t unit = Unit(key, index);
    if (unit < 2) return false;
    const uint8_t edges[2] = {uint8_t(dash ? 63 : 127), uint8_t(dash ? 127 : 63)};
    for (uint8_t edge : edges) {
      if (position < width) row[position++] = edge;
    }
    const int fill = std::min(unit / 2, width - position);
    std::fill_n(row + position, fill, dash ? 255 : 0);
    position += fill;
    if (index + 1 < kMaxPatternEntries && (key >> (16 * (index + 1))) != 0) {
      ++index;
      dash = !dash;
    } else {
      // An odd count of entries starts the next repetition with a dash again.
      index = 0;
      dash = true;
    }
  }
  return true;
}

}  // namespace kvtcore::vector
