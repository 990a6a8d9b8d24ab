#pragma once

// The root of the layer's objects: a label for debugging and messages. Objects are made by a
// device (or a queue, a buffer, a layer) and held by std::shared_ptr.
//
// Thread safety: the label is set while one thread owns the object (before it is shared, or
// while it waits idle in a pool); everything else says what it allows.

#include <string>

namespace platform::metal {

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  const std::string& label() const { return label_; }
  void setLabel(std::string label) { label_ = std::move(label); }

 private:
  std::string label_;
};

}  // namespace platform::metal
