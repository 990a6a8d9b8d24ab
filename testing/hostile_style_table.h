#pragma once

// A compact multi-zoom style table built to amplify: one style (id 1) whose key zooms all name
// label style 0, which names every icon; the icons carry long locations. Expanded naively, the
// table's few hundred kilobytes grow by orders of magnitude. Key zooms cycle through
// `zooms`, so callers mix valid, repeated and out-of-range zooms. Encoded by hand, not by the
// classes under test.

#include <cstdint>
#include <string>
#include <vector>

namespace kvt_testing {

namespace hostile_style_table_internal {

inline std::string Varint(uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

inline std::string VarintField(int field, int64_t value) {
  return Varint(static_cast<uint64_t>(field) << 3) + Varint(static_cast<uint64_t>(value));
}

inline std::string BytesField(int field, const std::string& bytes) {
  return Varint((static_cast<uint64_t>(field) << 3) | 2) + Varint(bytes.size()) + bytes;
}

}  // namespace hostile_style_table_internal

inline std::string HostileCompactStyleTable(int key_zooms, const std::vector<int>& zooms,
                                            int icons = 8, size_t location_bytes = 8000) {
  using namespace hostile_style_table_internal;
  std::string style = VarintField(1, 1);
  for (int i = 0; i < key_zooms; ++i) {
    const int zoom = zooms[static_cast<size_t>(i) % zooms.size()];
    style += BytesField(2, VarintField(1, zoom) + VarintField(3, 0));
  }
  std::string indices;
  for (int i = 0; i < icons; ++i) indices += Varint(static_cast<uint64_t>(i));
  const std::string label = BytesField(8, indices);  // packed icon indices
  std::string table = BytesField(1, style) + BytesField(3, label);
  for (int i = 0; i < icons; ++i) {
    table += BytesField(9, BytesField(1, std::string(location_bytes, 'a' + i % 26) + ".png"));
  }
  return table;
}

}  // namespace kvt_testing
