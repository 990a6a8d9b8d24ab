#include "platform_messages/text_format_name.h"

#include "platform/foundation/kvt_exception.h"

namespace {

// Five bytes carry a 32-bit value; the continuation of a longer (sign-extended) varint is
// passed over.
uint32_t ReadVarint32(const uint8_t** p) {
  uint32_t value = 0;
  for (int i = 0; i < 10; ++i) {
    const uint8_t byte = *(*p)++;
    if (i < 5) value |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  throw KVTException(kInternalInconsistencyException, "Unable to read varint32");
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string ZRCDecodeTextFormatName(const uint8_t* block, int32_t key,
                                    std::string_view generatedName) {
  if (block == nullptr) return {};
  const uint8_t* p = block;
  const int32_t count = static_cast<int32_t>(ReadVarint32(&p));
  for (int32_t entry = 0; entry < count; ++entry) {
    const int32_t entryKey = static_cast<int32_t>(ReadVarint32(&p));
    if (entryKey != key) {
      // The first byte may be the zero that introduces a verbatim name; the entry ends at the
      // next zero after it.
      ++p;
      while (*p != 0) ++p;
      ++p;
      continue;
    }
    if (*p == 0) return reinterpret_cast<const char*>(p + 1);
    std::string name;
    size_t at = 0;
    for (; *p != 0; ++p) {
      const uint8_t op = *p;
      if (op & 0x80) name += '_';
      size_t length = op & 0x1F;
      const uint8_t mode = op & 0x60;
      if ((mode == 0x20 || mode == 0x40) && length > 0 && at < generatedName.size()) {
        name += mode == 0x20 ? Lower(generatedName[at]) : Upper(generatedName[at]);
        ++at;
        --length;
      }
      for (; length > 0 && at < generatedName.size(); --length, ++at) {
        name += mode == 0x60 ? Upper(generatedName[at]) : generatedName[at];
      }
    }
    return name;
  }
  return {};
}
