#include "corelib/strings/cord_internal.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/cord_rep_btree.h"
#include "corelib/strings/cord_rep_crc.h"
#include "corelib/strings/cord_rep_flat.h"
#include "corelib/zalloc/sized_new.h"

#include <algorithm>
#include <new>
#include <string>

namespace KVTx_corex {
namespace cord_internal {

constinit std::atomic<bool> cord_steals_from_rvalue_strings(false);
constinit std::atomic<int32_t> copy_sharing_threshold(512);
constinit std::atomic<bool> cord_btree_exhaustive_validation(false);

void LogFatalNodeType(CordRep* rep) {
  raw_log_internal::InternalLog(LogSeverity::kFatal,
                                "third_party/corex/strings/internal/cord_internal", 36,
                                "Unexpected node type: " + std::to_string(rep->tag));
  __builtin_trap();
}

CordRepSubstring* CordRepSubstring::Create(CordRep* rep, size_t pos, size_t n) {
  assert(rep != nullptr && !rep->IsSubstring());
  assert(n != 0 && pos + n <= rep->length);
  CordRepSubstring* substring = new CordRepSubstring;
  substring->length = n;
  substring->tag = SUBSTRING;
  substring->start = pos;
  substring->child = rep;
  return substring;
}

template <size_t max_flat_size>
CordRepFlat* CordRepFlat::NewImpl(size_t len) {
  size_t size = len < kMinFlatLength + 1
                    ? kMinFlatSize
                    : std::min(len, max_flat_size - kFlatOverhead) + kFlatOverhead;
  // Small sizes step by 8; larger ones by 64, and above 8 KiB (large variant only) by 4096.
  size = RoundUpForTag(size);
  // The allocator may grant more than asked; the size class is that of what was granted,
  // rounded down to a class boundary so that the tag never promises more than was allocated.
  const KVTx_sized_ptr_t block = KVTx___size_returning_new(size);
  CordRepFlat* flat = new (block.p) CordRepFlat();
  flat->length = 0;
  flat->tag = AllocatedSizeToTagUnchecked(std::min(block.n, max_flat_size));
  return flat;
}

template CordRepFlat* CordRepFlat::NewImpl<kMaxFlatSize>(size_t len);
template CordRepFlat* CordRepFlat::NewImpl<kMaxLargeFlatSize>(size_t len);

void CordRepFlat::Delete(CordRep* rep) {
  assert(rep->IsFlat());
  const size_t size = TagToAllocatedSize(rep->tag);
  rep->flat()->~CordRepFlat();
  ::operator delete(rep, size);
}

void CordRep::Destroy(CordRep* rep) {
  assert(rep != nullptr);
  // Substring chains are walked in a loop rather than by recursion.
  while (true) {
    switch (rep->tag) {
    case SUBSTRING: {
      CordRepSubstring* substring = rep->substring();
      rep = substring->child;
      delete substring;
      if (rep->refcount.Decrement()) return;
      break;
    }
    case CRC:
      CordRepCrc::Destroy(rep->crc());
      return;
    case BTREE:
      CordRepBtree::Destroy(rep->btree());
      return;
    case EXTERNAL:
      CordRepExternal::Delete(rep);
      return;
    default:
      if (!rep->IsFlat()) LogFatalNodeType(rep);
      CordRepFlat::Delete(rep);
      return;
    }
  }
}

void InlineData::CopyInlineToString(std::string* dst) const {
  assert(!is_tree());
  dst->resize(kMaxInline);
  std::memcpy(dst->data(), as_chars(), kMaxInline);
  dst->erase(inline_size());
}

}  // namespace cord_internal
}  // namespace KVTx_corex
