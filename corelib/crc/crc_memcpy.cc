/*
 * Copies memory and extends a CRC-32C over it in one pass, in blocks small enough to stay in cache
 * between the two steps. CrcAndCopy picks an engine from a process-wide pair and delegates to it;
 * both are the same fallback class, so the non-temporal flag does not alter how the copy is made.
 */
#include "corelib/crc/crc_memcpy.h"

#include <cstring>

namespace KVTx_corex {
namespace crc_internal {

crc32c_t FallbackCrcMemcpyEngine::Compute(void* dst, const void* src, size_t length,
                                          crc32c_t initial_crc) const {
  const char* const from = static_cast<const char*>(src);
  char* const to = static_cast<char*>(dst);
  crc32c_t crc = initial_crc;
  size_t offset = 0;
  // The checksum reads each block first, so the copy finds it in cache.
  for (; offset + kBlockSize < length; offset += kBlockSize) {
    crc = ExtendCrc32cInternal(crc, string_view(from + offset, kBlockSize));
    std::memcpy(to + offset, from + offset, kBlockSize);
  }
  // The loop's strict comparison leaves the final block here even when it is full: 16384 bytes
  // give one loop pass and a rest of 8192, and 20000 give two passes and 3616. With length 0
  // nothing is touched and the initial checksum is returned.
  if (offset < length) {
    const size_t rest = length - offset;
    crc = ExtendCrc32cInternal(crc, string_view(from + offset, rest));
    std::memcpy(to + offset, from + offset, rest);
  }
  return crc;
}

crc32c_t CrcMemcpy::CrcAndCopy(void* dst, const void* src, size_t length, crc32c_t initial_crc,
                               bool non_temporal) {
  const ArchSpecificEngines engines = GetArchSpecificEngines();
  const CrcMemcpyEngine* engine = non_temporal ? engines.non_temporal : engines.temporal;
  return engine->Compute(dst, src, length, initial_crc);
}

CrcMemcpy::ArchSpecificEngines CrcMemcpy::GetArchSpecificEngines() {
  // Made once and never freed.
  static const ArchSpecificEngines engines = {new FallbackCrcMemcpyEngine(),
                                              new FallbackCrcMemcpyEngine()};
  return engines;
}

std::unique_ptr<CrcMemcpyEngine> CrcMemcpy::GetTestEngine(int /*vector*/, int /*integer*/) {
  return std::make_unique<FallbackCrcMemcpyEngine>();
}

}  // namespace crc_internal
}  // namespace KVTx_corex
