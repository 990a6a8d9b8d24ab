#pragma once

// Copying memory while computing the CRC-32C of what is copied.

#include "corelib/crc/crc32c.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace KVTx_corex {
namespace crc_internal {

class CrcMemcpyEngine {
 public:
  virtual ~CrcMemcpyEngine() = default;
  // Copies `length` bytes from `src` to `dst` and returns `initial_crc` extended by them.
  virtual crc32c_t Compute(void* dst, const void* src, size_t length,
                           crc32c_t initial_crc) const = 0;

 protected:
  CrcMemcpyEngine() = default;
};

// Checksums and copies block by block, each block while it is still in cache.
class FallbackCrcMemcpyEngine final : public CrcMemcpyEngine {
 public:
  FallbackCrcMemcpyEngine() = default;
  FallbackCrcMemcpyEngine(const FallbackCrcMemcpyEngine&) = delete;
  FallbackCrcMemcpyEngine& operator=(const FallbackCrcMemcpyEngine&) = delete;

  crc32c_t Compute(void* dst, const void* src, size_t length, crc32c_t initial_crc) const override;

  static constexpr size_t kBlockSize = 8192;
};

class CrcMemcpy {
 public:
  static crc32c_t CrcAndCopy(void* dst, const void* src, size_t length,
                             crc32c_t initial_crc = crc32c_t{0}, bool non_temporal = false);

  // The temporal and the non-temporal engine, made once.
  struct ArchSpecificEngines {
    CrcMemcpyEngine* temporal;
    CrcMemcpyEngine* non_temporal;
  };
  static ArchSpecificEngines GetArchSpecificEngines();

  // A fresh engine owned by the caller; the arguments select nothing on this platform.
  static std::unique_ptr<CrcMemcpyEngine> GetTestEngine(int vector, int integer);
};

}  // namespace crc_internal
}  // namespace KVTx_corex
