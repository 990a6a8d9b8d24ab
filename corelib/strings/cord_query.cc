// The read-only operations of Cord: comparison, search, byte access, copying out, hashing and
// the diagnostic dumps. All of them walk the chunks instead of flattening; single-fragment
// cords take a direct path.

#include "corelib/hash/fingerprint.h"
#include "corelib/hash/hasher.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/escaping.h"
#include "corelib/strings/internal/resize_uninitialized.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <ostream>

namespace KVTx_corex {

using cord_internal::CordRep;
using cord_internal::CordRepBtree;
using cord_internal::CordzUpdateTracker;

namespace {

// The seed of the 32-bit cord hash.
constexpr uint32_t kHashTo32Seed = 314159265;

// Turns a memcmp-style result into what the caller wants: a three-way int or an equality bool.
// Only these two specializations are defined here.
template <typename ResultType>
ResultType ComputeCompareResult(int memcmp_res);

template <>
int ComputeCompareResult<int>(int memcmp_res) {
  // std::memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1: 37 gives 1 -
  // 0 = 1.
  return (memcmp_res > 0) - (memcmp_res < 0);
}

template <>
bool ComputeCompareResult<bool>(int memcmp_res) {
  // True means equal, not less, so a bool result cannot be used for ordering.
  return memcmp_res == 0;
}

// An empty string_view may hold a null pointer, which std::memcmp must not be given even for zero
// bytes.
inline int MemCompare(const char* a, const char* b, size_t n) {
  return n == 0 ? 0 : std::memcmp(a, b, n);
}

// Compares the common prefix of two chunks (at most *size_to_compare bytes) and consumes it.
int CompareChunks(string_view* lhs, string_view* rhs, size_t* size_to_compare) {
  // With 10 and 4 bytes in the chunks and 7 still to compare, 4 are compared, leaving 6, 0 and 3.
  // Each call thus uses up at least one chunk or the limit, which is what lets the callers' loops
  // end.
  const size_t compared_size = std::min({lhs->size(), rhs->size(), *size_to_compare});
  *size_to_compare -= compared_size;
  const int result = MemCompare(lhs->data(), rhs->data(), compared_size);
  lhs->remove_prefix(compared_size);
  rhs->remove_prefix(compared_size);
  return result;
}

}  // namespace

// Comparison.

string_view Cord::GetFirstChunk(const Cord& c) {
  if (!c.contents_.is_tree()) return string_view(c.contents_.data(), c.contents_.size());
  CordRep* rep = c.contents_.as_tree();
  // Tested before the checksum node is skipped, because an empty checksum root may have no child
  // to go on to.
  if (rep->length == 0) return string_view();
  rep = cord_internal::SkipCrcNode(rep);
  while (rep->IsBtree()) rep = rep->btree()->Edge(CordRepBtree::kFront);
  return cord_internal::EdgeData(rep);
}

// Compares the first size_to_compare bytes, which callers keep within the size of both sides. The
// first chunks are tried alone, without setting up iterators, and often settle the result.
template <typename ResultType, typename RHS>
ResultType GenericCompare(const Cord& lhs, const RHS& rhs, size_t size_to_compare) {
  const string_view lhs_chunk = Cord::GetFirstChunk(lhs);
  const string_view rhs_chunk = Cord::GetFirstChunk(rhs);
  const size_t compared_size = std::min({lhs_chunk.size(), rhs_chunk.size(), size_to_compare});
  const int memcmp_res = MemCompare(lhs_chunk.data(), rhs_chunk.data(), compared_size);
  // Settled when the whole range lay in the first chunks or a difference was found. Otherwise the
  // slow path is told how many bytes are already known to be equal, so that it can skip them.
  if (compared_size == size_to_compare || memcmp_res != 0) {
    return ComputeCompareResult<ResultType>(memcmp_res);
  }
  return ComputeCompareResult<ResultType>(lhs.CompareSlowPath(rhs, compared_size, size_to_compare));
}

int Cord::CompareSlowPath(string_view rhs, size_t compared_size, size_t size_to_compare) const {
  // Moves to the next non-empty chunk; false at the end.
  const auto advance = [](ChunkIterator* it, string_view* chunk) {
    if (!chunk->empty()) return true;
    ++*it;
    // Checked before the iterator is read, since there is no chunk to read at the end.
    if (it->bytes_remaining_ == 0) return false;
    *chunk = **it;
    return true;
  };

  ChunkIterator lhs_it = chunk_begin();
  string_view lhs_chunk = lhs_it.bytes_remaining_ != 0 ? *lhs_it : string_view();
  assert(compared_size <= lhs_chunk.size() && compared_size <= rhs.size());
  // GenericCompare already found these bytes equal. They lie within the first chunk of each side,
  // so trimming one view per side is enough.
  lhs_chunk.remove_prefix(compared_size);
  rhs.remove_prefix(compared_size);
  size_to_compare -= compared_size;

  while (advance(&lhs_it, &lhs_chunk) && !rhs.empty()) {
    const int result = CompareChunks(&lhs_chunk, &rhs, &size_to_compare);
    if (result != 0) return result;
    if (size_to_compare == 0) return 0;
  }
  // Reached when a side runs out before the limit: 0 - 1 = -1 if only this cord ended, 1 - 0 = 1
  // if only rhs did, and 0 if both did.
  return static_cast<int>(rhs.empty()) - static_cast<int>(lhs_chunk.empty());
}

// Chunk borders of the two cords need not line up, so each side advances on its own. For chunks of
// 3 + 5 against 6 + 2 and 8 bytes to compare, the caller has done 3 and the loop compares 3, then
// 2.
int Cord::CompareSlowPath(const Cord& rhs, size_t compared_size, size_t size_to_compare) const {
  const auto advance = [](ChunkIterator* it, string_view* chunk) {
    if (!chunk->empty()) return true;
    ++*it;
    if (it->bytes_remaining_ == 0) return false;
    *chunk = **it;
    return true;
  };

  ChunkIterator lhs_it = chunk_begin();
  ChunkIterator rhs_it = rhs.chunk_begin();
  // An empty cord has no chunk to dereference, so an empty view stands in for it.
  string_view lhs_chunk = lhs_it.bytes_remaining_ != 0 ? *lhs_it : string_view();
  string_view rhs_chunk = rhs_it.bytes_remaining_ != 0 ? *rhs_it : string_view();
  assert(compared_size <= lhs_chunk.size() && compared_size <= rhs_chunk.size());
  lhs_chunk.remove_prefix(compared_size);
  rhs_chunk.remove_prefix(compared_size);
  size_to_compare -= compared_size;

  while (advance(&lhs_it, &lhs_chunk) && advance(&rhs_it, &rhs_chunk)) {
    const int result = CompareChunks(&lhs_chunk, &rhs_chunk, &size_to_compare);
    if (result != 0) return result;
    if (size_to_compare == 0) return 0;
  }
  return static_cast<int>(rhs_chunk.empty()) - static_cast<int>(lhs_chunk.empty());
}

// Looks only at size_to_compare bytes and would accept a mere common prefix, so callers must have
// made sure that the sizes agree.
bool Cord::EqualsImpl(string_view rhs, size_t size_to_compare) const {
  return GenericCompare<bool>(*this, rhs, size_to_compare);
}

bool Cord::EqualsImpl(const Cord& rhs, size_t size_to_compare) const {
  return GenericCompare<bool>(*this, rhs, size_to_compare);
}

// The ordering of a shorter side that equals the longer one's prefix: the shorter is less.
template <typename RHS>
inline int SharedCompareImpl(const Cord& lhs, const RHS& rhs) {
  const size_t lhs_size = lhs.size();
  const size_t rhs_size = rhs.size();
  if (lhs_size == rhs_size) return GenericCompare<int>(lhs, rhs, lhs_size);
  // Only the shorter length is compared, and a tie goes to the longer side: "abc" against "abcd"
  // ties on 3 bytes and gives -1, while "abd" against "abcd" is decided by its third byte and
  // gives 1.
  if (lhs_size < rhs_size) {
    const int res = GenericCompare<int>(lhs, rhs, lhs_size);
    return res == 0 ? -1 : res;
  }
  const int res = GenericCompare<int>(lhs, rhs, rhs_size);
  return res == 0 ? +1 : res;
}

// Bytes are ordered as unsigned values, as std::memcmp does it, so 0x80 sorts after 0x7f, and zero
// bytes are compared like others.
int Cord::Compare(string_view rhs) const {
  return SharedCompareImpl(*this, rhs);
}

int Cord::CompareImpl(const Cord& rhs) const {
  return SharedCompareImpl(*this, rhs);
}

int Cord::Compare(const Cord& rhs) const {
  return CompareImpl(rhs);
}

bool operator==(const Cord& lhs, const Cord& rhs) {
  // The same root (or the same inline bytes) needs no byte comparison.
  if (lhs.contents_.data_ == rhs.contents_.data_) return true;
  const size_t size = lhs.size();
  // The size test comes first because it is cheap and because EqualsImpl depends on it. Cords that
  // share a root but differ in their sampling handle also get here and are compared by content.
  return size == rhs.size() && lhs.EqualsImpl(rhs, size);
}

bool operator==(const Cord& lhs, string_view rhs) {
  const size_t size = lhs.size();
  return size == rhs.size() && lhs.EqualsImpl(rhs, size);
}

bool Cord::EndsWith(string_view rhs) const {
  const size_t my_size = size();
  const size_t rhs_size = rhs.size();
  // Also keeps the unsigned subtraction below from wrapping around.
  if (my_size < rhs_size) return false;
  // The prefix is removed from a copy, so this cord keeps its value. For "hello world" and
  // "world", 11 - 5 = 6 bytes are dropped and the remaining 5 are compared.
  Cord tmp(*this);
  tmp.RemovePrefix(my_size - rhs_size);
  return tmp.EqualsImpl(rhs, rhs_size);
}

bool Cord::EndsWith(const Cord& rhs) const {
  const size_t my_size = size();
  const size_t rhs_size = rhs.size();
  if (my_size < rhs_size) return false;
  // As in the string_view overload, the trimmed copy has exactly rhs_size bytes, which EqualsImpl
  // needs for a true equality test.
  Cord tmp(*this);
  tmp.RemovePrefix(my_size - rhs_size);
  return tmp.EqualsImpl(rhs, rhs_size);
}

// Search.

bool Cord::IsSubstringInCordAt(CharIterator position, string_view needle) {
  // The caller must make sure that at least needle.size() bytes remain at position. The iterator
  // is passed by value, so a failed match leaves the caller's position where it was.
  while (!needle.empty()) {
    const string_view chunk = ChunkRemaining(position);
    const size_t n = std::min(chunk.size(), needle.size());
    if (std::memcmp(chunk.data(), needle.data(), n) != 0) return false;
    needle.remove_prefix(n);
    Advance(&position, n);
  }
  return true;
}

bool Cord::IsSubcordInCordAt(CharIterator haystack, CharIterator needle_begin,
                             CharIterator needle_end) {
  // The haystack must have at least as many bytes left as the needle range. Each step compares up
  // to the nearer chunk border of the two, so they may be split differently.
  while (needle_begin != needle_end) {
    const string_view haystack_chunk = ChunkRemaining(haystack);
    const string_view needle_chunk = ChunkRemaining(needle_begin);
    const size_t n = std::min(haystack_chunk.size(), needle_chunk.size());
    if (std::memcmp(haystack_chunk.data(), needle_chunk.data(), n) != 0) return false;
    Advance(&haystack, n);
    Advance(&needle_begin, n);
  }
  return true;
}

Cord::CharIterator Cord::FindImpl(CharIterator it, string_view needle) const {
  assert(!needle.empty());
  assert(it.chunk_iterator_.bytes_remaining_ >= needle.size());
  // Scan for the first byte, and compare the rest only there.
  while (it.chunk_iterator_.bytes_remaining_ >= needle.size()) {
    const string_view haystack_chunk = ChunkRemaining(it);
    const size_t idx = haystack_chunk.find(needle.front());
    // The first byte does not occur in the rest of this chunk, so no match can start there and the
    // whole chunk is skipped.
    if (idx == string_view::npos) {
      Advance(&it, haystack_chunk.size());
      continue;
    }
    Advance(&it, idx);
    // Skipping idx bytes may leave too little room for the needle. IsSubstringInCordAt does not
    // check this itself, and later positions have even less room.
    if (it.chunk_iterator_.bytes_remaining_ < needle.size()) break;
    if (IsSubstringInCordAt(it, needle)) return it;
    // Moves on by a single byte, as the next match may overlap the failed one: "aab" in "aaab"
    // fails at 0 and matches at 1.
    Advance(&it, 1);
  }
  return char_end();
}

Cord::CharIterator Cord::Find(string_view needle) const {
  if (needle.empty()) return char_begin();
  if (needle.size() > size()) return char_end();
  // With equal sizes the only possible position is the start, so a plain comparison replaces the
  // search.
  if (needle.size() == size()) return *this == needle ? char_begin() : char_end();
  return FindImpl(char_begin(), needle);
}

Cord::CharIterator Cord::Find(const Cord& needle) const {
  if (needle.empty()) return char_begin();
  const size_t needle_size = needle.size();
  if (needle_size > size()) return char_end();
  if (needle_size == size()) return *this == needle ? char_begin() : char_end();

  // The needle is not empty here, so it has a first chunk. The search looks for that chunk and
  // checks the remaining ones only where it is found.
  const string_view needle_front = *needle.chunk_begin();
  CharIterator haystack_it = char_begin();
  while (true) {
    haystack_it = FindImpl(haystack_it, needle_front);
    // The first chunk may be found too near the end for the whole needle to fit. The tests here
    // and below also keep FindImpl's precondition for the next round, because needle_front is no
    // longer than the needle.
    if (haystack_it == char_end() || haystack_it.chunk_iterator_.bytes_remaining_ < needle_size) {
      break;
    }
    // The first chunk of the needle matches here; check the rest.
    CharIterator haystack_after = haystack_it;
    Advance(&haystack_after, needle_front.size());
    // For a needle of one chunk this iterator reaches the end at once, and the comparison below
    // succeeds without reading a byte.
    CharIterator needle_rest = needle.char_begin();
    Advance(&needle_rest, needle_front.size());
    if (IsSubcordInCordAt(haystack_after, needle_rest, needle.char_end())) return haystack_it;
    Advance(&haystack_it, 1);
    if (haystack_it.chunk_iterator_.bytes_remaining_ < needle_size) break;
    if (haystack_it.chunk_iterator_.bytes_remaining_ == needle_size) {
      // Exactly the needle's size is left: it matches here or nowhere.
      if (IsSubcordInCordAt(haystack_it, needle.char_begin(), needle.char_end())) {
        return haystack_it;
      }
      break;
    }
  }
  return char_end();
}

bool Cord::Contains(string_view rhs) const {
  // The empty case needs its own test: Find returns char_begin() for it, which in an empty cord is
  // also the end.
  return rhs.empty() || Find(rhs) != char_end();
}

bool Cord::Contains(const Cord& rhs) const {
  return rhs.empty() || Find(rhs) != char_end();
}

char Cord::operator[](size_t i) const {
  assert(i < size());
  CordRep* rep = contents_.tree();
  if (rep == nullptr) return contents_.data()[i];
  // A checksum node occurs only as the root, so skipping it once before the loop is enough.
  rep = cord_internal::SkipCrcNode(rep);
  while (true) {
    assert(rep != nullptr && i < rep->length);
    if (rep->IsFlat()) return rep->flat()->Data()[i];
    if (rep->IsBtree()) return rep->btree()->GetCharacter(i);
    if (rep->IsExternal()) return rep->external()->base[i];
    assert(rep->IsSubstring());
    // Translates the index into the child's bytes: with start 6, index 1 becomes 7. A substring's
    // child is never another substring, so the next round finds the byte.
    i += rep->substring()->start;
    rep = rep->substring()->child;
  }
}

// Copying out.

template <typename Callback>
void Cord::ForEachChunkAux(CordRep* rep, Callback&& callback) {
  assert(rep != nullptr);
  // An empty checksum root may have no child, so it has to be turned away before the node is
  // skipped.
  if (rep->length == 0) return;
  rep = cord_internal::SkipCrcNode(rep);
  if (rep->IsBtree()) {
    ChunkIterator it(rep), end;
    while (it != end) {
      callback(*it);
      ++it;
    }
    return;
  }
  string_view chunk;
  // What remains after the checksum and B-tree cases is a single data edge, so a flat view must
  // exist. The result is used only by the assert, hence the maybe_unused.
  [[maybe_unused]] const bool success = GetFlatAux(rep, &chunk);
  assert(success);
  if (!chunk.empty()) callback(chunk);
}

void Cord::CopyToArraySlowPath(char* dst) const {
  assert(contents_.is_tree());
  string_view fragment;
  // dst must have room for size() bytes. An empty fragment goes on to the loop, so memcpy is not
  // called with a possibly null source.
  if (GetFlatAux(contents_.as_tree(), &fragment) && !fragment.empty()) {
    std::memcpy(dst, fragment.data(), fragment.size());
    return;
  }
  for (string_view chunk : Chunks()) {
    std::memcpy(dst, chunk.data(), chunk.size());
    dst += chunk.size();
  }
}

void CopyCordToString(const Cord& src, std::string* dst) {
  if (!src.contents_.is_tree()) {
    src.contents_.data_.CopyInlineToString(dst);
  } else {
    // The new bytes are left unset, which is fine only because the copy right after it fills all
    // src.size() of them.
    strings_internal::STLStringResizeUninitialized(dst, src.size());
    src.CopyToArraySlowPath(dst->data());
  }
}

void AppendCordToString(const Cord& src, std::string* dst) {
  const size_t cur_dst_size = dst->size();
  const size_t new_dst_size = cur_dst_size + src.size();
  strings_internal::STLStringResizeUninitializedAmortized(dst, new_dst_size);
  // Taken after the resize, which may move the buffer; the offset is the old size, read before it.
  char* append_ptr = dst->data() + cur_dst_size;
  if (!src.contents_.is_tree()) {
    src.contents_.CopyToArray(append_ptr);
  } else {
    src.CopyToArraySlowPath(append_ptr);
  }
}

Cord::operator std::string() const {
  std::string s;
  CopyCordToString(*this, &s);
  return s;
}

std::ostream& operator<<(std::ostream& out, const Cord& cord) {
  for (string_view chunk : cord.Chunks()) {
    // An unformatted write: zero bytes are output as they are, and the stream's width and fill
    // have no effect.
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  return out;
}

// Hashing.

uint64_t Cord::Fingerprint() const {
  if (std::optional<string_view> flat = TryFlat()) {
    return FingerprintInterleavedImplementation(flat->data(), flat->size());
  }
  // Two hashers with different seeds read the same chunks, and their results form the two halves
  // of the fingerprint. Equal cords may be chunked differently, so this path and the flat one must
  // be kept in agreement.
  Hasher32 hi(kFingerprintSeed0);
  Hasher32 lo(kFingerprintSeed1);
  ForEachChunkAux(contents_.as_tree(), [&](string_view chunk) {
    hi.KVTx_AddString(chunk);
    lo.KVTx_AddString(chunk);
  });
  return CombineFingerprintHalves(hi.Result(), lo.Result());
}

uint32_t Cord::HashTo32() const {
  if (std::optional<string_view> flat = TryFlat()) {
    const uint32_t hash = KVTx_Hash32StringWithSeed(flat->data(), flat->size(), kHashTo32Seed);
    // 0xffffffff is never returned from here but replaced by 0xfffffffe. The chunked path below
    // gets its result from ResultNonReserved, and both start from the same seed; change them
    // together.
    return hash == 0xffffffffu ? 0xfffffffeu : hash;
  }
  Hasher32 hasher(kHashTo32Seed);
  ForEachChunkAux(contents_.as_tree(),
                  [&hasher](string_view chunk) { hasher.KVTx_AddString(chunk); });
  return hasher.ResultNonReserved();
}

// Diagnostic dumps.

namespace {

void DumpNode(const CordRep* rep, bool include_data, std::ostream* os, int indent) {
  // Checksum and substring nodes have one child, so the loop steps down into it, one column
  // further in, instead of recursing.
  while (true) {
    *os << std::setw(3) << (rep == nullptr ? 0 : rep->refcount.Get()) << " " << std::setw(7)
        << (rep == nullptr ? 0 : rep->length) << " [";
    // Addresses are printed only together with the data, so a dump without data does not vary with
    // where nodes were allocated.
    if (include_data) *os << static_cast<const void*>(rep);
    *os << "] " << std::string(static_cast<size_t>(indent), ' ');
    // Reached for a checksum node without child; the line then shows 0 for both count and length.
    if (rep == nullptr) {
      *os << "NULL\n";
      return;
    }
    if (rep->IsCrc()) {
      char crc[16];
      std::snprintf(crc, sizeof(crc), "%08x",
                    static_cast<uint32_t>(rep->crc()->crc_cord_state.Checksum()));
      *os << "CRC crc=" << crc << "\n";
      rep = rep->crc()->child;
      ++indent;
    } else if (rep->IsSubstring()) {
      *os << "SUBSTRING @ " << rep->substring()->start << "\n";
      rep = rep->substring()->child;
      ++indent;
    } else if (rep->IsExternal()) {
      *os << "EXTERNAL [";
      if (include_data) *os << CEscape(string_view(rep->external()->base, rep->length));
      *os << "]\n";
      return;
    } else if (rep->IsFlat()) {
      *os << "FLAT cap=" << rep->flat()->Capacity() << " [";
      if (include_data) *os << CEscape(string_view(rep->flat()->Data(), rep->length));
      *os << "]\n";
      return;
    } else {
      assert(rep->IsBtree());
      // The B-tree prints its own subtree; the current indent is not passed on.
      CordRepBtree::Dump(rep, "", include_data, *os);
      return;
    }
  }
}

}  // namespace

void Cord::DumpTreeStructure(bool include_data, std::ostream* os) const {
  CordRep* rep = contents_.tree();
  if (rep == nullptr) {
    *os << "inline [";
    // An inline cord has no node, so there is no count, length or address to print.
    if (include_data) *os << CEscape(string_view(contents_.data(), contents_.size()));
    *os << "]\n";
    return;
  }
  DumpNode(rep, include_data, os, 0);
}

void Cord::Dump(const char* label) const {
  std::cout << "============================\n" << label << "\n";
  // Passes true, so the cord's full contents, escaped, go to standard output along with the
  // structure.
  DumpTreeStructure(true, &std::cout);
}

}  // namespace KVTx_corex
