#pragma once

// The CRC-32C that a cord's contents are expected to have: checksums of growing prefixes of the
// data, plus the checksum of a prefix that has since been removed, so that the checksum of what
// remains can be derived without reading the data. Shared copy-on-write between copies.

#include "corelib/crc/crc32c.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace KVTx_corex {
namespace crc_internal {

class CrcCordState {
 public:
  // The checksum of the first `length` bytes.
  struct PrefixCrc {
    PrefixCrc() = default;
    PrefixCrc(size_t length_arg, crc32c_t crc_arg) : length(length_arg), crc(crc_arg) {}

    size_t length = 0;
    crc32c_t crc = crc32c_t{0};
  };

  struct Rep {
    // The prefix that was cut off the data; length 0 when nothing was removed.
    PrefixCrc removed_prefix;
    // Oldest first; lengths increase. Lengths count from the start of the original data,
    // removed prefix included.
    std::deque<PrefixCrc> prefix_crc;
  };

  CrcCordState();
  CrcCordState(const CrcCordState& other);
  CrcCordState(CrcCordState&& other) noexcept;
  CrcCordState& operator=(const CrcCordState& other);
  CrcCordState& operator=(CrcCordState&& other) noexcept;
  ~CrcCordState();

  const Rep& rep() const { return refcounted_rep_->rep; }
  // The state for writing; copies it first when it is shared.
  Rep* mutable_rep();

  // The checksum of the data after the removed prefix; 0 when no checksum is known.
  crc32c_t Checksum() const;

  bool IsNormalized() const { return rep().removed_prefix.length == 0; }
  // Folds the removed prefix into every entry.
  void Normalize();

  size_t NumChunks() const { return rep().prefix_crc.size(); }
  // Entry n (0 = oldest), relative to the end of the removed prefix.
  PrefixCrc NormalizedPrefixCrcAtNthChunk(size_t n) const;

  // Makes the state disagree with any data: stored checksums are scrambled, and an empty
  // state gets the checksum 1 for zero bytes (whose real checksum is 0).
  void Poison();

 private:
  struct RefcountedRep {
    std::atomic<int32_t> count{1};
    Rep rep;
  };

  // The process-wide empty representation that moved-from states share; never freed.
  static RefcountedRep* RefSharedEmptyRep();
  static void Ref(RefcountedRep* r) { r->count.fetch_add(1, std::memory_order_relaxed); }
  static void Unref(RefcountedRep* r);

  RefcountedRep* refcounted_rep_;  // never null
};

}  // namespace crc_internal
}  // namespace KVTx_corex
