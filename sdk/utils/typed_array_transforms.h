#pragma once

// Standard vectors from the message runtime's typed arrays: int32 values from enum and int32
// arrays, uint32 values from uint32 arrays, in the arrays' order. Enum arrays give their
// validated values (an unrecognised one as the runtime's marker).

#include "platform_messages/scalar_array.h"

#include <cstdint>
#include <vector>

namespace irnv::services::protocol_buffers {

template <typename T, typename Array>
std::vector<T> VectorTransform(const Array& array) = delete;

template <>
inline std::vector<int32_t> VectorTransform<int32_t>(const KVTx_ZRCEnumArray& array) {
  std::vector<int32_t> out;
  out.reserve(array.count());
  array.enumerateValuesWithBlock([&](int32_t value, uint64_t, bool*) { out.push_back(value); });
  return out;
}

template <>
inline std::vector<int32_t> VectorTransform<int32_t>(const KVTx_ZRCInt32Array& array) {
  return std::vector<int32_t>(array.data(), array.data() + array.count());
}

template <>
inline std::vector<uint32_t> VectorTransform<uint32_t>(const KVTx_ZRCUInt32Array& array) {
  return std::vector<uint32_t>(array.data(), array.data() + array.count());
}

}  // namespace irnv::services::protocol_buffers
