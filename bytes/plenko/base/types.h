#pragma once

// Vocabulary shared by every byte stream: stream positions, the depth of a flush or sync,
// and the tags that identify concrete stream classes.

#include <cstdint>
#include <limits>

namespace KVTx_plenko {

// A byte offset from the start of a stream. 64 bits even where size_t is smaller, so that a
// stream may be longer than the address space.
using Position = uint64_t;
inline constexpr Position kMaxPosition = std::numeric_limits<Position>::max();

// How far a writer's flush reaches: only this object's buffers, the process (so that another
// reader in the process sees the bytes), or the machine (so that they survive a crash). The
// base classes ignore it; a concrete stream picks what it can do.
enum class FlushType : uint8_t {
  kFromObject,
  kFromProcess,
  kFromMachine,
};

// How far a reader's sync reaches, with the same meaning as FlushType.
enum class SyncType : uint8_t {
  kFromObject,
  kFromProcess,
  kFromMachine,
};

// Identifies the concrete class of a stream: the address of a tag that exists once per class.
// Null means unknown.
using TypeId = const void*;

namespace types_internal {
template <typename T>
struct TypeTag {
  static constexpr char kTag = 0;
};
}  // namespace types_internal

template <typename T>
constexpr TypeId TypeIdFor() {
  return &types_internal::TypeTag<T>::kTag;
}

}  // namespace KVTx_plenko
