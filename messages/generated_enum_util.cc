/*
 * Packs the values of a closed enum into a compact word array, tests values against such an array,
 * and searches the sorted name tables of enums. The generator and the validator must agree on the
 * layout: bitmap offsets count from the end of the run, and the remaining values form an implicit
 * search tree. Name strings are stored in by-number order, so a position found by value also
 * indexes its string.
 */
#include "messages/generated_enum_util.h"

#include "messages/arenastring.h"
#include "messages/generated_message_util.h"

#include <algorithm>
#include <cstddef>

namespace KVTx_proto2 {
namespace internal {

// With a run of 0 to 5 and bitmap 0b10, value 7 gives d = 7, then 1 after the run, and bit 1 is
// set; value 6 gives bit 0, which is clear.
bool ValidateEnum(int value, const uint32_t* data) {
  // The dense run: one subtraction and one comparison.
  const int64_t first = static_cast<int16_t>(data[0] & 0xFFFF);
  const uint64_t run = data[0] >> 16;
  // A value below the run wraps to a huge unsigned number, so it fails both range checks and
  // reaches the tree. The 64-bit subtraction cannot overflow, even for INT_MIN.
  uint64_t d = static_cast<uint64_t>(int64_t{value} - first);
  if (d < run) return true;
  d -= run;
  const uint64_t bitmap_bits = data[1] & 0xFFFF;
  // A clear bit is final and the tree is not consulted, so a value within the bitmap's reach must
  // never be stored in the tree.
  if (d < bitmap_bits) return ((data[2 + d / 32] >> (d % 32)) & 1) != 0;
  // The rest: a search of the breadth-first tree, from its root, without recursion.
  const size_t sorted_count = data[1] >> 16;
  const uint32_t* const sorted = data + 2 + bitmap_bits / 32;
  size_t i = 0;
  while (i < sorted_count) {
    const auto x = static_cast<int32_t>(sorted[i]);
    if (x == value) return true;
    i = x < value ? 2 * i + 2 : 2 * i + 1;
  }
  return false;
}

// Visits positions in order, left subtree first, so ascending input is consumed front to back:
// 1000, 2000, 3000 are laid out as 2000, 1000, 3000. The input index is not reset, so a sorter
// serves one sort.
void EytzingerLayoutSorter::Sort(size_t i) {
  if (i >= input_.size()) return;
  Sort(2 * i + 1);
  output_[i] = static_cast<uint32_t>(input_[input_index_++]);
  Sort(2 * i + 2);
}

std::vector<uint32_t> GenerateEnumData(std::span<const int> values) {
  std::vector<int> early;  // before the run, or not fitting a 16-bit first value
  std::vector<int> late;   // after the run, outside the bitmap
  std::vector<uint32_t> bitmap;
  bool run_started = false;
  int32_t first = 0;
  uint32_t run_length = 0;
  for (const int v : values) {
    if (!run_started) {
      if (v >= INT16_MIN && v <= INT16_MAX) {
        first = v;
        run_length = 1;
        run_started = true;
      } else {
        early.push_back(v);
      }
      continue;
    }
    const int64_t next = int64_t{first} + run_length;
    // The length stops at 65535, the most that 16 bits hold.
    if (v == next && run_length <= 65534) {
      ++run_length;
      continue;
    }
    const uint32_t k = static_cast<uint32_t>(static_cast<int64_t>(v) - next);
    if (k < 32 * bitmap.size()) {
      bitmap[k / 32] |= uint32_t{1} << (k % 32);
      continue;
    }
    // A wider bitmap pays off only when it costs no more words than keeping the values sorted.
    if (k > 65503 || late.size() + 1 + bitmap.size() < k / 32 + 1) {
      // Offset 65503 is the last bit of 2047 words; one more word would make 65536 bits, too many
      // for the 16-bit count. For {0, 100} the offset is 99, which needs four bitmap words against
      // one sorted value.
      late.push_back(v);
      continue;
    }
    bitmap.resize(k / 32 + 1);
    // The wider bitmap now covers these smaller values, so they must move into it.
    for (const int l : late) {
      const uint32_t bit = static_cast<uint32_t>(static_cast<int64_t>(l) - next);
      bitmap[bit / 32] |= uint32_t{1} << (bit % 32);
    }
    late.clear();
    bitmap[k / 32] |= uint32_t{1} << (k % 32);
  }
  std::vector<int> sorted;
  sorted.reserve(early.size() + late.size());
  std::merge(early.begin(), early.end(), late.begin(), late.end(), std::back_inserter(sorted));

  std::vector<uint32_t> out;
  out.reserve(2 + bitmap.size() + sorted.size());
  out.push_back(run_length << 16 | (static_cast<uint32_t>(first) & 0xFFFF));
  out.push_back(static_cast<uint32_t>(sorted.size()) << 16 |
                static_cast<uint32_t>(bitmap.size() * 32));
  out.insert(out.end(), bitmap.begin(), bitmap.end());
  // Space is made before the span is taken, since growing the vector later could invalidate it.
  out.resize(out.size() + sorted.size());
  EytzingerLayoutSorter(sorted, std::span<uint32_t>(out).subspan(2 + bitmap.size())).Sort();
  return out;
}

// A lower-bound search, so entries must be sorted by name. On a miss the output is left untouched.
bool LookUpEnumValue(const EnumEntry* entries, size_t count, KVTx_corex::string_view name,
                     int* value) {
  const EnumEntry* first = entries;
  size_t n = count;
  while (n > 0) {
    const size_t half = n / 2;
    if (first[half].name < name) {
      first += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  // The search can end one past the last entry, so the bound is tested before the entry is read.
  if (first != entries + count && first->name == name) {
    *value = first->value;
    return true;
  }
  return false;
}

int LookUpEnumName(const EnumEntry* entries, const int* by_number, size_t count, int value) {
  const int* first = by_number;
  size_t n = count;
  while (n > 0) {
    const size_t half = n / 2;
    if (entries[first[half]].value < value) {
      first += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  if (first != by_number + count && entries[*first].value == value) {
    return static_cast<int>(first - by_number);
  }
  return -1;
}

// Must run once per table: a second call would construct over live strings. The result lets a
// function-local static trigger it.
bool InitializeEnumStrings(const EnumEntry* entries, const int* by_number, size_t count,
                           ExplicitlyConstructed<std::string>* strings) {
  for (size_t i = 0; i < count; ++i) {
    const KVTx_corex::string_view name = entries[by_number[i]].name;
    strings[i].Construct(name.data(), name.size());
  }
  return true;
}

const std::string& EnumNameFromTables(const EnumEntry* entries, const int* by_number, size_t count,
                                      const ExplicitlyConstructed<std::string>* strings,
                                      int value) {
  const int position = LookUpEnumName(entries, by_number, count, value);
  if (position == -1) {
    InitProtobufDefaults();
    return GetEmptyStringAlreadyInited();
  }
  return strings[position].get();
}

}  // namespace internal
}  // namespace KVTx_proto2
