#pragma once

// Estimating the memory held by an object graph whose parts may be shared (chain blocks,
// cord nodes). Objects register their heap allocations and offer their shared parts as nodes;
// a node's memory is added only when the estimator agrees to count it.
//
//   MemoryEstimatorDefault            allocator-rounded sizes, each shared node once
//   MemoryEstimatorSimplified         requested sizes, every node each time it is offered
//   MemoryEstimatorReportingUnknownTypes   the default one, also listing types it could not
//                                     measure
//
// The pattern for a shared object: if (estimator.RegisterNode(object)) { register its dynamic
// memory, then its own subobjects }.
//
// An estimator belongs to one thread and lives for one measurement. Totals saturate at
// SIZE_MAX.

#include "corelib/container/flat_hash_set.h"

#include <cstddef>
#include <functional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace KVTx_plenko {

class MemoryEstimator {
 public:
  MemoryEstimator() = default;
  MemoryEstimator(const MemoryEstimator&) = delete;
  MemoryEstimator& operator=(const MemoryEstimator&) = delete;
  virtual ~MemoryEstimator();

  // Adds `memory` bytes as they are (memory inside an object already counted elsewhere, or
  // the object itself).
  void RegisterMemory(size_t memory);
  // An allocation at `ptr` of `memory` requested bytes.
  void RegisterDynamicMemory(const void* ptr, size_t memory) {
    RegisterDynamicMemoryImpl(ptr, memory);
  }
  // An allocation of `memory` requested bytes whose address is not known.
  void RegisterDynamicMemory(size_t memory) { RegisterDynamicMemoryImpl(memory); }
  // Whether the shared part at `ptr` is to be counted now. Null is never counted.
  bool RegisterNode(const void* ptr) { return RegisterNodeImpl(ptr); }
  // An object whose type is unknown and which therefore was not measured.
  void RegisterUnknownType() { RegisterUnknownTypeImpl(); }
  void RegisterUnknownType(std::type_index type) { RegisterUnknownTypeImpl(type); }
  template <typename T>
  void RegisterUnknownType() {
    RegisterUnknownTypeImpl(std::type_index(typeid(T)));
  }

  size_t TotalMemory() const { return total_memory_; }

 protected:
  virtual void RegisterDynamicMemoryImpl(const void* ptr, size_t memory) = 0;
  virtual void RegisterDynamicMemoryImpl(size_t memory) = 0;
  virtual bool RegisterNodeImpl(const void* ptr) = 0;
  virtual void RegisterUnknownTypeImpl() = 0;
  virtual void RegisterUnknownTypeImpl(std::type_index type) = 0;

 private:
  size_t total_memory_ = 0;
};

class MemoryEstimatorDefault : public MemoryEstimator {
 public:
  MemoryEstimatorDefault();
  ~MemoryEstimatorDefault() override;

 protected:
  // The allocator's size of the block, when it reports one; else its size class for `memory`.
  void RegisterDynamicMemoryImpl(const void* ptr, size_t memory) override;
  void RegisterDynamicMemoryImpl(size_t memory) override;
  // True the first time a pointer is offered.
  bool RegisterNodeImpl(const void* ptr) override;
  void RegisterUnknownTypeImpl() override;
  void RegisterUnknownTypeImpl(std::type_index type) override;

 private:
  KVTx_corex::flat_hash_set<const void*> objects_seen_;
};

class MemoryEstimatorSimplified : public MemoryEstimator {
 public:
  MemoryEstimatorSimplified() = default;
  ~MemoryEstimatorSimplified() override;

 protected:
  void RegisterDynamicMemoryImpl(const void* ptr, size_t memory) override;
  void RegisterDynamicMemoryImpl(size_t memory) override;
  // True for every pointer but null.
  bool RegisterNodeImpl(const void* ptr) override;
  void RegisterUnknownTypeImpl() override;
  void RegisterUnknownTypeImpl(std::type_index type) override;
};

class MemoryEstimatorReportingUnknownTypes : public MemoryEstimatorDefault {
 public:
  MemoryEstimatorReportingUnknownTypes();
  ~MemoryEstimatorReportingUnknownTypes() override;

  // "<no rtti>" when an unknown type came without type information, and the demangled name
  // of every unknown type met (the mangled name when it cannot be demangled), sorted.
  std::vector<std::string> UnknownTypes() const;

 protected:
  void RegisterUnknownTypeImpl() override;
  void RegisterUnknownTypeImpl(std::type_index type) override;

 private:
  struct TypeIndexHash {
    size_t operator()(std::type_index type) const { return type.hash_code(); }
  };

  bool unknown_types_no_rtti_ = false;
  KVTx_corex::flat_hash_set<std::type_index, TypeIndexHash, std::equal_to<std::type_index>>
      unknown_types_;
};

}  // namespace KVTx_plenko
