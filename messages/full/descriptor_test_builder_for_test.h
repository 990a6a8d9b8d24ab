#pragma once

// Builds descriptors from a file record for tests, through the flat allocator and the pool's
// tables, until the kit has its descriptor builder. It takes what the tests give it: types are
// named by full name with a leading dot and must already be in the pool or in the same file;
// no option is interpreted and features are only copied (a required label, or a legacy-required
// presence in the field's features, makes the field required).

#include "messages/full/descriptor.h"

#include <string>

namespace KVTx_proto2 {
namespace internal {

class TestFileBuilder {
 public:
  // The built file, or null with the reason in `error` after the pool was rolled back.
  static const FileDescriptor* Build(DescriptorPool* pool, const FileDescriptorProto& proto,
                                     std::string* error = nullptr);
  // The same, leaving field types, imports and method types to be found on first use.
  static const FileDescriptor* BuildLazily(DescriptorPool* pool, const FileDescriptorProto& proto);
  // The allocator's plan and use of the last successful build of this thread: the region
  // totals, which equal the use.
  static const int* LastTotals();

 private:
  struct Builder;
  static const FileDescriptor* Build(DescriptorPool* pool, const FileDescriptorProto& proto,
                                     bool lazy, std::string* error);
};

}  // namespace internal
}  // namespace KVTx_proto2
