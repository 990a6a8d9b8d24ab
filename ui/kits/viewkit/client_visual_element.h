#pragma once

// An element of the interface that interaction logging knows by a type number.
//
// Thread safety: main thread, like the views that adopt it.

#include <cstdint>

class ZJCSClientVisualElement {
 public:
  virtual ~ZJCSClientVisualElement() = default;
  // The visual-element type logged for the element.
  virtual int32_t veType() const = 0;
};
