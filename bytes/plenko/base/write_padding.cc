/*
 * Writes one filled 64-byte block repeatedly.
 */
#include "bytes/plenko/base/write_padding.h"

#include <cstring>
#include <ostream>

namespace KVTx_plenko {

void WritePadding(std::ostream& dest, size_t length, char fill) {
  char block[64];
  std::memset(block, fill, sizeof(block));
  while (length > sizeof(block)) {
    dest.write(block, sizeof(block));
    length -= sizeof(block);
  }
  // Between 0 and 64 bytes remain: 130 goes out as 64, 64 and 2.
  dest.write(block, static_cast<std::streamsize>(length));
}

}  // namespace KVTx_plenko
