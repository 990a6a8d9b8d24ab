/*
 * Adds up the memory of an object graph in one saturating total kept by the base class, while the
 * derived estimators decide which size is passed to RegisterMemory and which nodes are accepted.
 * The default one asks the allocator for block sizes and remembers the node pointers it has
 * accepted; the simplified one takes requested sizes and remembers nothing. The reporting one
 * inherits the default sizing and adds a record of the unmeasured types.
 */
#include "bytes/plenko/base/memory_estimator.h"

#include "corelib/zalloc/malloc_extension.h"
#include "corelib/zalloc/sized_new.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace KVTx_plenko {

namespace {

std::string Demangle(const char* mangled) {
  int status = 0;
  char* const demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return mangled;
  // __cxa_demangle allocates its result with malloc, so the name is copied and the block is then
  // given back with free, not delete.
  std::string result(demangled);
  std::free(demangled);
  return result;
}

}  // namespace

MemoryEstimator::~MemoryEstimator() = default;

void MemoryEstimator::RegisterMemory(size_t memory) {
  // Subtracting first avoids a sum that could wrap. With the total at SIZE_MAX - 10, adding 100
  // compares 100 with the 10 left and pins the total at SIZE_MAX.
  total_memory_ = memory > std::numeric_limits<size_t>::max() - total_memory_
                      ? std::numeric_limits<size_t>::max()
                      : total_memory_ + memory;
}

MemoryEstimatorDefault::MemoryEstimatorDefault() = default;
MemoryEstimatorDefault::~MemoryEstimatorDefault() = default;

void MemoryEstimatorDefault::RegisterDynamicMemoryImpl(const void* ptr, size_t memory) {
  const std::optional<size_t> allocated = zalloc::MallocExtension::GetAllocatedSize(ptr);
  RegisterMemory(allocated.has_value() ? *allocated : KVTx_nallocx(memory, 0));
}

void MemoryEstimatorDefault::RegisterDynamicMemoryImpl(size_t memory) {
  RegisterMemory(KVTx_nallocx(memory, 0));
}

bool MemoryEstimatorDefault::RegisterNodeImpl(const void* ptr) {
  if (ptr == nullptr) return false;
  // A repeated pointer yields false, so the caller skips the node's subobjects as well as its own
  // memory.
  return objects_seen_.insert(ptr).second;
}

void MemoryEstimatorDefault::RegisterUnknownTypeImpl() {}

void MemoryEstimatorDefault::RegisterUnknownTypeImpl(std::type_index) {}

MemoryEstimatorSimplified::~MemoryEstimatorSimplified() = default;

void MemoryEstimatorSimplified::RegisterDynamicMemoryImpl(const void*, size_t memory) {
  RegisterMemory(memory);
}

void MemoryEstimatorSimplified::RegisterDynamicMemoryImpl(size_t memory) {
  RegisterMemory(memory);
}

bool MemoryEstimatorSimplified::RegisterNodeImpl(const void* ptr) {
  return ptr != nullptr;
}

void MemoryEstimatorSimplified::RegisterUnknownTypeImpl() {}

void MemoryEstimatorSimplified::RegisterUnknownTypeImpl(std::type_index) {}

MemoryEstimatorReportingUnknownTypes::MemoryEstimatorReportingUnknownTypes() = default;
MemoryEstimatorReportingUnknownTypes::~MemoryEstimatorReportingUnknownTypes() = default;

void MemoryEstimatorReportingUnknownTypes::RegisterUnknownTypeImpl() {
  unknown_types_no_rtti_ = true;
}

void MemoryEstimatorReportingUnknownTypes::RegisterUnknownTypeImpl(std::type_index type) {
  unknown_types_.insert(type);
}

std::vector<std::string> MemoryEstimatorReportingUnknownTypes::UnknownTypes() const {
  std::vector<std::string> result;
  result.reserve(unknown_types_.size() + (unknown_types_no_rtti_ ? 1 : 0));
  if (unknown_types_no_rtti_) result.emplace_back("<no rtti>");
  for (const std::type_index& type : unknown_types_) result.push_back(Demangle(type.name()));
  // The set has no dependable iteration order; sorting makes the result repeatable.
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace KVTx_plenko
