#include "messages/repeated_ptr_field.h"

#include <cstring>

namespace KVTx_proto2 {
namespace internal {

void** RepeatedPtrFieldBase::InternalExtend(int n) {
  const int old_capacity = Capacity();
  const int wanted = old_capacity + n;
  int new_capacity;
  if (using_sso()) {
    new_capacity = std::max(3, wanted);
  } else if (wanted < 1) {
    new_capacity = 1;
  } else if (old_capacity > (INT_MAX - 8) / 2) {
    new_capacity = INT_MAX;
  } else {
    // 8 + 8 * capacity stays a power of two: 3, 7, 15, 31, ...
    new_capacity = std::max(2 * old_capacity + 1, wanted);
  }

  const size_t bytes = kRepHeaderSize + sizeof(void*) * static_cast<size_t>(new_capacity);
  Rep* new_rep;
  if (arena_ != nullptr) {
    new_rep = static_cast<Rep*>(arena_->AllocateForArray(bytes));
  } else {
    const KVTx_sized_ptr_t granted = KVTx___size_returning_new(bytes);
    new_rep = static_cast<Rep*>(granted.p);
    new_capacity = static_cast<int>(std::min<size_t>(granted.n / sizeof(void*) - 1, INT_MAX));
  }
  new_rep->capacity = new_capacity;

  if (using_sso()) {
    new_rep->allocated_size = tagged_rep_or_elem_ != nullptr ? 1 : 0;
    if (tagged_rep_or_elem_ != nullptr) new_rep->elements()[0] = tagged_rep_or_elem_;
  } else {
    Rep* old_rep = rep();
    new_rep->allocated_size = old_rep->allocated_size;
    std::memcpy(new_rep->elements(), old_rep->elements(),
                sizeof(void*) * static_cast<size_t>(old_rep->allocated_size));
    const size_t old_bytes = kRepHeaderSize + sizeof(void*) * static_cast<size_t>(old_capacity);
    if (arena_ != nullptr) {
      arena_->ReturnArrayMemory(old_rep, old_bytes);
    } else {
      ::operator delete(static_cast<void*>(old_rep), old_bytes);
    }
  }
  tagged_rep_or_elem_ = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(new_rep) + 1);
  return new_rep->elements() + current_size_;
}

void RepeatedPtrFieldBase::AddAllocatedForParseSlow(void* value) {
  void** slot = InternalExtend(1);
  *slot = value;
  ++rep()->allocated_size;
  ++current_size_;
}

void RepeatedPtrFieldBase::CloseGap(int start, int num) {
  if (using_sso()) {
    // The only gap the single-element form can have is its one element.
    tagged_rep_or_elem_ = nullptr;
  } else {
    Rep* r = rep();
    void** e = r->elements();
    for (int i = start + num; i < r->allocated_size; ++i) e[i - num] = e[i];
    r->allocated_size -= num;
  }
  current_size_ -= num;
}

void RepeatedPtrFieldBase::UnsafeArenaExtractSubrange(int start, int num, void** out) {
  if (num <= 0) return;
  if (out != nullptr) {
    void** e = elements();
    for (int i = 0; i < num; ++i) out[i] = e[start + i];
  }
  CloseGap(start, num);
}

}  // namespace internal

template class RepeatedPtrField<std::string>;

}  // namespace KVTx_proto2
