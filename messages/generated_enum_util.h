#pragma once

// Validation of closed-enum values against the static validation data that generated code
// emits once per closed enum (symbol name followed by "_internal_data_"), little-endian u32s:
//
//   word 0    bits 0-15: first value of the dense run (signed); bits 16-31: its length
//   word 1    bits 0-15: bitmap bits B (a multiple of 32); bits 16-31: sorted values S
//   B / 32    bitmap: bit k set means first + run length + k is valid
//   S         the remaining values, signed, in the breadth-first layout of a complete binary
//             search tree (children of position i at 2i+1, smaller, and 2i+2, larger)

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace KVTx_proto2 {
namespace internal {

bool ValidateEnum(int value, const uint32_t* data);

// Builds validation data (the format above) for values given in ascending order without
// repeats. Each value beyond the run goes either into the bitmap or among the sorted values,
// whichever costs fewer words.
std::vector<uint32_t> GenerateEnumData(std::span<const int> values);

// Writes sorted values into the breadth-first layout of a complete binary search tree.
class EytzingerLayoutSorter {
 public:
  EytzingerLayoutSorter(std::span<const int> input, std::span<uint32_t> output)
      : input_(input), output_(output) {}
  // Fills the subtree rooted at position i.
  void Sort(size_t i = 0);

 private:
  std::span<const int> input_;
  std::span<uint32_t> output_;
  size_t input_index_ = 0;
};

// ----- Name tables of generated enums. Per enum type, generated code lays out the names back to
// back, one EnumEntry per name sorted by name, the indexes of one entry per distinct value
// sorted by value, and storage for the name strings, built on first use.

struct EnumEntry {
  KVTx_corex::string_view name;
  int value;
};
static_assert(sizeof(EnumEntry) == 24);

// Storage for an object constructed explicitly and never destroyed; zero-initialised until then.
template <typename T>
union ExplicitlyConstructed {
  constexpr ExplicitlyConstructed() : dummy_{} {}
  ~ExplicitlyConstructed() {}

  template <typename... Args>
  void Construct(Args&&... args) {
    ::new (static_cast<void*>(&value_)) T(std::forward<Args>(args)...);
  }
  const T& get() const { return value_; }
  T* get_mutable() { return &value_; }

 private:
  char dummy_[sizeof(T)];
  T value_;
};

// True and *value when name is declared.
bool LookUpEnumValue(const EnumEntry* entries, size_t count, KVTx_corex::string_view name,
                     int* value);
// The position of value in the by-number array (also its string's index), or -1.
int LookUpEnumName(const EnumEntry* entries, const int* by_number, size_t count, int value);
// Constructs strings[i] as the name of entries[by_number[i]] for every position; returns true.
bool InitializeEnumStrings(const EnumEntry* entries, const int* by_number, size_t count,
                           ExplicitlyConstructed<std::string>* strings);
// The name function of a generated enum: the cached name of value, or the empty string for an
// undeclared value. The caller builds `strings` once (a function-local static) before.
const std::string& EnumNameFromTables(const EnumEntry* entries, const int* by_number, size_t count,
                                      const ExplicitlyConstructed<std::string>* strings, int value);

// The range form: both ends inclusive.
inline bool ValidateEnumInlined(int value, int32_t first, int32_t last) {
  return first <= value && value <= last;
}

}  // namespace internal
}  // namespace KVTx_proto2
