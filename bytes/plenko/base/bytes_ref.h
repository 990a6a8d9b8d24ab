#pragma once

// BytesRef: a parameter type for bytes given by anything that converts to a string view
// (strings, views, literals). It only refers to them.

#include "corelib/strings/string_view.h"

#include <type_traits>

namespace KVTx_plenko {

class BytesRef {
 public:
  BytesRef() = default;

  template <typename T>
    requires std::is_convertible_v<const T&, KVTx_corex::string_view>
  BytesRef(const T& src) : bytes_(src) {}

  operator KVTx_corex::string_view() const { return bytes_; }

  const char* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

 private:
  KVTx_corex::string_view bytes_;
};

}  // namespace KVTx_plenko
