#pragma once

// What the files of fast-path field handlers share: the tag a handler's entry saw, the check
// that the input carries the field's own tag, the field's has-bit, and the macros that name
// each handler for its tag size. Inline in every handler, as they were in one file.

#include "messages/generated_message_tctable_decl.h"
#include "messages/generated_message_tctable_impl.h"

#include <cstdint>

namespace KVTx_proto2 {
namespace internal {
namespace tctable_fast_internal {

// The tag as a handler's entry saw it: one byte, or two bytes with the continuation bit.
template <typename TagType>
uint32_t DecodedTag(const char* tag_start) {
  if constexpr (sizeof(TagType) == 1) {
    return static_cast<uint8_t>(tag_start[0]);
  } else {
    const uint32_t b0 = static_cast<uint8_t>(tag_start[0]);
    const uint32_t b1 = static_cast<uint8_t>(tag_start[1]);
    return (b0 & 0x7F) | (b1 << 7);
  }
}

template <typename TagType>
bool TagMismatch(TcFieldData data) {
  return data.coded_tag<TagType>() != 0;
}

inline uint64_t HasBit(TcFieldData data) {
  return uint64_t{1} << (data.hasbit_idx() & 63);
}

}  // namespace tctable_fast_internal
}  // namespace internal
}  // namespace KVTx_proto2

// TcParser::name, a handler that tail-calls `impl`; the _BOTH form names the one- and two-byte
// tag variants (name1, name2).
#define KVTX_TC_FAST(name, impl)                                                                   \
  const char* TcParser::name(KVTX_TC_PARAM_DECL) {                                                 \
    KVTX_MUSTTAIL return impl(KVTX_TC_PARAM_PASS);                                                 \
  }
#define KVTX_TC_FAST_BOTH(name, impl, ...)                                                         \
  KVTX_TC_FAST(name##1, (impl<uint8_t, __VA_ARGS__>))                                              \
  KVTX_TC_FAST(name##2, (impl<uint16_t, __VA_ARGS__>))
