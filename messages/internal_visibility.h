#pragma once

namespace KVTx_proto2 {
namespace internal {

// A tag that only the runtime and generated code construct: constructors taking it are not
// part of the public interface.
class InternalVisibility {
 public:
  constexpr InternalVisibility() = default;
};

}  // namespace internal
}  // namespace KVTx_proto2
