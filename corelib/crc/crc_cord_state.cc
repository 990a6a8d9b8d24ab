/*
 * Reference-counted copy-on-write storage for prefix checksums, and the arithmetic that drops a
 * removed prefix from them. Copies and moves only pass a pointer and its count around; writers go
 * through mutable_rep(), which detaches a shared representation first. Readers subtract the
 * removed prefix on the fly, while Normalize() stores the subtracted values.
 */
#include "corelib/crc/crc_cord_state.h"

#include "corelib/crc/crc_internal.h"

#include <utility>

namespace KVTx_corex {
namespace crc_internal {

CrcCordState::RefcountedRep* CrcCordState::RefSharedEmptyRep() {
  // The process holds one count of its own, so the shared representation is never freed.
  static RefcountedRep* const empty = new RefcountedRep;
  Ref(empty);
  return empty;
}

void CrcCordState::Unref(RefcountedRep* r) {
  // The release half publishes this owner's earlier accesses; the acquire half makes them visible
  // to whichever thread deletes.
  if (r->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete r;
}

CrcCordState::CrcCordState() : refcounted_rep_(new RefcountedRep) {}

CrcCordState::CrcCordState(const CrcCordState& other) : refcounted_rep_(other.refcounted_rep_) {
  Ref(refcounted_rep_);
}

CrcCordState::CrcCordState(CrcCordState&& other) noexcept : refcounted_rep_(other.refcounted_rep_) {
  // The count held by `other` passes to this object, so it is not raised; `other` needs a non-null
  // replacement because its destructor still calls Unref.
  other.refcounted_rep_ = RefSharedEmptyRep();
}

CrcCordState& CrcCordState::operator=(const CrcCordState& other) {
  if (this != &other) {
    // Releasing first is fine even when two distinct objects share one representation: the count
    // is then at least 2, so it survives until Ref.
    Unref(refcounted_rep_);
    refcounted_rep_ = other.refcounted_rep_;
    Ref(refcounted_rep_);
  }
  return *this;
}

CrcCordState& CrcCordState::operator=(CrcCordState&& other) noexcept {
  if (this != &other) {
    Unref(refcounted_rep_);
    refcounted_rep_ = other.refcounted_rep_;
    other.refcounted_rep_ = RefSharedEmptyRep();
  }
  return *this;
}

CrcCordState::~CrcCordState() {
  Unref(refcounted_rep_);
}

CrcCordState::Rep* CrcCordState::mutable_rep() {
  // A count of 1 means this object is the sole owner and may write in place. The acquire load
  // pairs with the release in Unref, so a former sharer's reads are finished before the write.
  if (refcounted_rep_->count.load(std::memory_order_acquire) != 1) {
    RefcountedRep* copy = new RefcountedRep;
    copy->rep.removed_prefix = refcounted_rep_->rep.removed_prefix;
    copy->rep.prefix_crc = refcounted_rep_->rep.prefix_crc;
    Unref(refcounted_rep_);
    refcounted_rep_ = copy;
  }
  return &refcounted_rep_->rep;
}

crc32c_t CrcCordState::Checksum() const {
  if (rep().prefix_crc.empty()) return crc32c_t{0};
  const PrefixCrc& newest = rep().prefix_crc.back();
  if (IsNormalized()) return newest.crc;
  // With 100 bytes recorded and 40 removed, this takes the 40-byte checksum out of the 100-byte
  // one, leaving that of the last 60 bytes.
  return RemoveCrc32cPrefix(rep().removed_prefix.crc, newest.crc,
                            newest.length - rep().removed_prefix.length);
}

CrcCordState::PrefixCrc CrcCordState::NormalizedPrefixCrcAtNthChunk(size_t n) const {
  const PrefixCrc& entry = rep().prefix_crc[n];
  if (IsNormalized()) return entry;
  const size_t length = entry.length - rep().removed_prefix.length;
  return PrefixCrc(length, RemoveCrc32cPrefix(rep().removed_prefix.crc, entry.crc, length));
}

void CrcCordState::Normalize() {
  if (IsNormalized() || rep().prefix_crc.empty()) return;
  Rep* r = mutable_rep();
  for (PrefixCrc& entry : r->prefix_crc) {
    const size_t length = entry.length - r->removed_prefix.length;
    entry = PrefixCrc(length, RemoveCrc32cPrefix(r->removed_prefix.crc, entry.crc, length));
  }
  // Reset only after the loop, since each entry is rebased against the old removed prefix.
  r->removed_prefix = PrefixCrc();
}

void CrcCordState::Poison() {
  Rep* r = mutable_rep();
  if (r->prefix_crc.empty()) {
    // No data has the checksum 1 over zero bytes.
    r->prefix_crc.emplace_back(0, crc32c_t{1});
    return;
  }
  const CRC* engine = CRC::Crc32c();
  for (PrefixCrc& entry : r->prefix_crc) {
    uint32_t v = static_cast<uint32_t>(entry.crc);
    engine->Scramble(&v);
    entry.crc = crc32c_t{v};
  }
}

}  // namespace crc_internal
}  // namespace KVTx_corex
