#pragma once

// The feature-set defaults that the library carries for its own features: one serialized
// FeatureSetDefaults record (editions PROTO2 to 2024, four entries) that pools without defaults
// of their own parse once and share.

#include <string_view>

namespace KVTx_proto2 {
namespace internal {

// The serialized record; static storage, valid for the life of the process.
std::string_view BuiltInFeatureSetDefaults();

}  // namespace internal
}  // namespace KVTx_proto2
