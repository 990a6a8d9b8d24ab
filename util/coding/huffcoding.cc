#include "util/coding/huffcoding.h"

#include "corelib/hash/hasher.h"
#include "corelib/log/internal/conditions.h"
#include "corelib/log/internal/log_message.h"
#include "util/coding/bitcoding.h"
#include "util/coding/coder.h"

#include <algorithm>
#include <cstdio>

// Fatal checks name this file and the line the code's users know them by.
#define HUFF_CHECK_AS(condition, text, line)                                                       \
  KVTX_LOG_INTERNAL_CONDITION(KVTX_PREDICT_FALSE(!(condition)))                                    \
  KVTX_LOG_INTERNAL_FLUSHER ::KVTx_corex::log_internal::LogMessageFatal(                           \
      "util/coding/huffcoding.cc", line, text)
#define HUFF_CHECK(condition, line) HUFF_CHECK_AS(condition, #condition, line)

namespace {

constexpr uint32_t kChecksumSeed = 314159265;
// Header (magic and N) and trailer (checksum) around the length bytes.
constexpr int kSavedOverhead = 12;

// The checksum keeps the two top values free: both are stored as the lower one.
uint32_t Checksum(const char* data, size_t n) {
  const uint32_t h = KVTx_Hash32StringWithSeed(data, n, kChecksumSeed);
  return h >= 0xFFFFFFFEu ? 0xFFFFFFFEu : h;
}

}  // namespace

struct HuffmanCode::Symbol {
  int index;
  // Wider than the frequencies: merged counts are sums.
  int64_t count;
  int length;
  Symbol* next;  // the merge chain this symbol heads or belongs to
  Symbol* last;
};

bool HuffmanCode::TryToBuild(std::vector<Symbol>& symbols, int max_length) {
  const size_t n = symbols.size();
  if (n == 0) return true;
  if (n == 1) {
    symbols[0].length = 1;
    return true;
  }
  for (Symbol& s : symbols) {
    s.length = 0;
    s.next = nullptr;
    s.last = &s;
  }
  // Top of the heap: the smallest count, ties to the smaller symbol index.
  const auto after = [](const Symbol* a, const Symbol* b) {
    return a->count != b->count ? a->count > b->count : a->index > b->index;
  };
  std::vector<Symbol*> heap;
  heap.reserve(n);
  for (Symbol& s : symbols) heap.push_back(&s);
  std::make_heap(heap.begin(), heap.end(), after);
  while (heap.size() > 1) {
    std::pop_heap(heap.begin(), heap.end(), after);
    Symbol* const a = heap.back();
    heap.pop_back();
    Symbol* const b = heap.front();
    // A's chain goes after B's; every symbol under the merged node is one level deeper.
    b->last->next = a;
    b->last = a->last;
    b->count += a->count + 1;
    for (Symbol* s = b; s != nullptr; s = s->next) {
      if (s->length == max_length) return false;
      ++s->length;
    }
    // B grew: restore the heap from the top.
    std::pop_heap(heap.begin(), heap.end(), after);
    std::push_heap(heap.begin(), heap.end(), after);
  }
  return true;
}

std::unique_ptr<HuffmanCode> HuffmanCode::Create(const int* freq, int N, int max_length) {
  HUFF_CHECK(N >= 0, 31);
  // Shifting by the length itself would be undefined outside 0-31.
  const bool n_fits = max_length > 31 || (max_length >= 0 && (unsigned int)N <= (1u << max_length));
  HUFF_CHECK_AS(n_fits, "(unsigned int)N <= (1u<<max_length)", 32);
  HUFF_CHECK(max_length <= 27, 33);
  std::vector<Symbol> symbols(static_cast<size_t>(N));
  int shift_amount = 0;
  for (; shift_amount < 32; ++shift_amount) {
    for (int i = 0; i < N; ++i) {
      symbols[i].index = i;
      symbols[i].count = std::max(freq[i] >> shift_amount, 1);
    }
    if (TryToBuild(symbols, max_length)) break;
  }
  HUFF_CHECK(shift_amount < 32, 56);
  std::unique_ptr<HuffmanCode> code(new HuffmanCode(N));
  for (int i = 0; i < N; ++i) code->lengths_[i] = symbols[i].length;
  return code;
}

std::unique_ptr<HuffmanCode> HuffmanCode::CreateFromFreqCountPairs(const int* pairs, int num_pairs,
                                                                   int num_symbols,
                                                                   int max_length) {
  HUFF_CHECK(num_symbols >= 0, 31);
  std::vector<int> freq(static_cast<size_t>(num_symbols), 0);
  for (int i = 0; i < num_pairs; ++i) {
    const int symbol = pairs[2 * i];
    HUFF_CHECK(symbol >= 0 && symbol < num_symbols, 84);
    freq[symbol] = pairs[2 * i + 1];
  }
  for (int& f : freq) f = std::max(f, 1);
  return Create(freq.data(), num_symbols, max_length);
}

void HuffmanCode::InitializeEncoder(TableEncoder* encoder) const {
  const int n = num_symbols_;
  encoder->num_symbols_ = n;
  encoder->table_.reset(new uint32_t[n > 0 ? n : 1]());
  if (n == 1) {
    encoder->table_[0] = static_cast<uint32_t>(lengths_[0]) << 27;
    return;
  }
  // Symbols ordered by length, symbol order kept within a length (a counting sort).
  int count[kMaxCodeLength + 2] = {};
  for (int i = 0; i < n; ++i) ++count[lengths_[i]];
  int start[kMaxCodeLength + 2] = {};
  for (int len = 1; len <= kMaxCodeLength + 1; ++len) start[len] = start[len - 1] + count[len - 1];
  std::vector<int> sorted(static_cast<size_t>(n));
  {
    int fill[kMaxCodeLength + 2];
    std::copy(std::begin(start), std::end(start), fill);
    for (int i = 0; i < n; ++i) sorted[fill[lengths_[i]]++] = i;
  }
  // Each length's codes lie above the one-bit extensions of all shorter codes; within a length
  // the lower symbols take the larger codes.
  uint64_t next = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    next = 2 * next + static_cast<uint64_t>(count[len]);
    for (int i = 0; i < count[len]; ++i) {
      const int symbol = sorted[start[len] + i];
      HUFF_CHECK(lengths_[symbol] == len, 278);
      const uint32_t code = static_cast<uint32_t>(next - 1 - static_cast<uint64_t>(i));
      encoder->table_[symbol] =
          (static_cast<uint32_t>(len) << 27) | BitEncoder::ReverseBits(len, code);
    }
  }
}

void HuffmanCode::Save(std::vector<char>* out) const {
  const size_t max_bytes = static_cast<size_t>(num_symbols_) + kSavedOverhead;
  std::vector<char> buffer(max_bytes);
  KVTx_Encoder e(buffer.data(), max_bytes);
  e.put32(kMagicNumber);
  e.put32(static_cast<uint32_t>(num_symbols_));
  for (int i = 0; i < num_symbols_; ++i) e.put8(static_cast<uint8_t>(lengths_[i]));
  e.put32(Checksum(buffer.data(), e.length()));
  HUFF_CHECK(e.length() == max_bytes, 180);
  out->insert(out->end(), buffer.begin(), buffer.end());
}

std::unique_ptr<HuffmanCode> HuffmanCode::SafeRestore(const char* data, int len, int* consumed) {
  if (len < kSavedOverhead) return nullptr;
  Decoder d(data, static_cast<size_t>(len));
  uint32_t magic, raw_n;
  d.get32(&magic);
  d.get32(&raw_n);
  if (magic != kMagicNumber) return nullptr;
  // N comes from the data: it must leave room for the lengths and the checksum in `len`.
  if (raw_n > static_cast<uint32_t>(len - kSavedOverhead)) return nullptr;
  const int n = static_cast<int>(raw_n);
  const char* const lengths = data + 8;
  for (int i = 0; i < n; ++i) {
    if (static_cast<uint8_t>(lengths[i]) > kMaxCodeLength) return nullptr;
  }
  Decoder trailer(lengths + n, 4);
  uint32_t stored;
  trailer.get32(&stored);
  if (stored != Checksum(data, static_cast<size_t>(n) + 8)) return nullptr;
  std::unique_ptr<HuffmanCode> code(new HuffmanCode(n));
  for (int i = 0; i < n; ++i) code->lengths_[i] = static_cast<uint8_t>(lengths[i]);
  *consumed = n + kSavedOverhead;
  return code;
}

std::unique_ptr<HuffmanCode> HuffmanCode::Restore(const char* data, int len, int* consumed) {
  std::unique_ptr<HuffmanCode> h = SafeRestore(data, len, consumed);
  HUFF_CHECK(h != nullptr, 186) << "invalid serialized huffman code";
  return h;
}

void HuffmanCode::Dump(const char* name) const {
  std::printf("Table %s:\n", name);
  for (int i = 0; i < num_symbols_; ++i) std::printf("  %3d: %2d bits\n", i, lengths_[i]);
}
