/*
 * Turns numbers into a bit stream and back through 64-bit words. The writer collects bits in an
 * accumulator and passes each full word to the byte encoder, so its last bits reach the output
 * only after Flush. The reader serves requests from a buffered word, and its slow paths run when a
 * request exceeds what is buffered. Gamma codes of values below 256 come from a table that
 * start-up code fills by running the slow path once per value. Both directions share the mask
 * table.
 */
#include "util/coding/bitcoding.h"

#include "corelib/log/check.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::array<uint64_t, 65> MakeMasks() {
  std::array<uint64_t, 65> masks{};
  for (int k = 0; k < 64; ++k) masks[static_cast<size_t>(k)] = (uint64_t{1} << k) - 1;
  // Entry 64 is set apart because shifting a 64-bit one by 64 is undefined.
  masks[64] = ~uint64_t{0};
  return masks;
}

constexpr std::array<uint8_t, 256> MakeLog2Table() {
  std::array<uint8_t, 256> table{};
  // Starts at 1: for 0 the width minus one is -1, which would be stored as 255.
  for (int i = 1; i < 256; ++i)
    table[static_cast<size_t>(i)] =
        static_cast<uint8_t>(std::bit_width(static_cast<unsigned>(i)) - 1);
  return table;
}

constexpr std::array<uint8_t, 256> MakeUnaryDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    // The added one counts the terminating zero bit: 0x07 has three ones and gives 4. A result of
    // 9 means the zero is not in this byte.
    table[static_cast<size_t>(b)] =
        static_cast<uint8_t>(std::countr_one(static_cast<uint8_t>(b)) + 1);
  }
  return table;
}

// Needs v >= 1; for 0 the result would be -1.
inline int FloorLog2(uint32_t v) {
  return 31 - std::countl_zero(v);
}

}  // namespace

// Constant-initialised: the start-up self-test may run before any dynamic initialiser.
constinit const std::array<uint64_t, 65> BitEncoder::mask_ = MakeMasks();
constinit const std::array<uint8_t, 256> BitEncoder::log2_table_ = MakeLog2Table();
constinit const std::array<uint8_t, 256> BitDecoder::unary_decode_table = MakeUnaryDecodeTable();
// Zero marks an entry not built yet, so PutGamma works before the table is filled. No real entry
// is zero, since the length in the top byte is at least 1.
constinit uint32_t BitEncoder::gamma_[256] = {};

void BitEncoder::PutBitsSlow(uint64_t v, int n) {
  // Here bits_ + n >= 64: complete the accumulator, hand it over, keep the rest.
  const int room = 64 - bits_;
  acc_ |= v << bits_;
  encoder_.put64(acc_);
  // Example: with 60 bits held and n = 10, room is 4; four bits complete the word and v >> 4
  // leaves six. Room is 64 only when the accumulator was empty, and that shift would be undefined.
  acc_ = room >= 64 ? 0 : v >> room;
  bits_ = n - room;
}

void BitEncoder::PutGamma(uint32_t v) {
  if (v < 256) {
    const uint32_t entry = gamma_[v];
    if (entry != 0) {
      PutBits(entry & 0xffffff, static_cast<int>(entry >> 24));
      return;
    }
  }
  // Reached for large values, for unbuilt entries and for 0, which the check there rejects.
  PutGammaSlow(v);
}

void BitEncoder::PutGammaSlow(uint32_t v) {
  CHECK_GE(v, 1u);
  const int n = FloorLog2(v);
  // n ones, a zero, then the n low bits: at most 63 bits, one wide put.
  const uint64_t low = v - (uint64_t{1} << n);
  // For v = 5, n is 2 and low is 1: 0b011 | (1 << 3) = 0b01011, sent from bit 0 as 11010.
  PutBits64(mask_[static_cast<size_t>(n)] | (low << (n + 1)), 2 * n + 1);
}

// Later puts start on a fresh byte, so a flush in mid-stream leaves padding that the reader must
// skip.
void BitEncoder::Flush() {
  const int bytes = (bits_ + 7) / 8;
  char out[8];
  coding_internal::StoreLittleEndian(out, acc_);
  encoder_.putn(out, static_cast<size_t>(bytes));
  acc_ = 0;
  bits_ = 0;
}

namespace {

void BuildAndCheckGammaTable() {
  for (uint32_t v = 1; v < 256; ++v) {
    char local[8] = {};
    BitEncoder encoder(local, sizeof(local));
    // The entry for v is still zero here, so this takes the slow path and yields the code to
    // store.
    encoder.PutGamma(v);
    encoder.Flush();
    const int length = 2 * FloorLog2(v) + 1;
    const uint64_t value = coding_internal::LoadLittleEndian<uint64_t>(local) &
                           BitEncoder::mask_[static_cast<size_t>(length)];
    // The longest code here, for 128 to 255, has 15 bits, well inside the 24 an entry has for it.
    CHECK((value & 0xffffff) == value);
    BitEncoder::gamma_[v] = static_cast<uint32_t>(value) | (static_cast<uint32_t>(length) << 24);
  }

  static char buffer[2048];
  std::memset(buffer, 0, sizeof(buffer));
  BitEncoder encoder(buffer, sizeof(buffer));
  // This pass encodes from the finished table. All 255 codes take 3331 bits, or 417 bytes, so the
  // buffer is ample.
  for (uint32_t i = 1; i < 256; ++i) encoder.PutGamma(i);
  encoder.Flush();
  BitDecoder bd(buffer, sizeof(buffer));
  for (uint32_t i = 1; i < 256; ++i) {
    uint32_t v = 0;
    CHECK(bd.GetGamma(&v));
    CHECK(v == i);
  }
}

}  // namespace

void BitEncoder::Initialize() {
  // A second call (or a call racing the start-up one) waits for the first and does nothing.
  [[maybe_unused]] static const bool built = (BuildAndCheckGammaTable(), true);
}

uint32_t BitEncoder::ReverseBits(int n, uint32_t v) {
  if (n <= 0) return 0;
  if (n > 32) n = 32;
  // Reversing all 32 bits puts the n low ones on top, and the shift brings them down while
  // dropping the others: n = 3, v = 1 gives 0x80000000 >> 29 = 4.
  return __builtin_bitreverse32(v) >> (32 - n);
}

// The caller must provide n + 1 characters, 33 at most.
void BitEncoder::UnparseLSBFirst(char* out, uint32_t bits, int n) {
  if (n < 0) n = 0;
  if (n > 32) n = 32;
  for (int i = 0; i < n; ++i) out[i] = ((bits >> i) & 1) != 0 ? '1' : '0';
  out[n] = '\0';
}

// Overwrites the buffer, so callers must have used or saved what it held. Returns 0 only at the
// end of the input.
int BitDecoder::Refill() {
  if (limit_ - next_ >= 8) {
    buffer_ = coding_internal::LoadLittleEndian<uint64_t>(next_);
    next_ += 8;
    avail_bits_ = 64;
    return 64;
  }
  buffer_ = 0;
  int bits = 0;
  for (; next_ < limit_; ++next_, bits += 8) {
    buffer_ |= uint64_t{static_cast<unsigned char>(*next_)} << bits;
  }
  avail_bits_ = bits;
  return bits;
}

bool BitDecoder::GetBits64NoInline(int n, uint64_t* out) {
  const int k = avail_bits_;
  const uint64_t low = buffer_;
  const int need = n - k;
  // The refill has replaced the held bits, so after a failure they cannot be read again with a
  // smaller n.
  if (Refill() < need) return false;
  *out = low | ((buffer_ & BitEncoder::mask_[static_cast<size_t>(need)]) << k);
  Drop(need);
  return true;
}

bool BitDecoder::GetBitsNoInline(int n, uint32_t* out) {
  uint64_t wide = 0;
  if (!GetBits64NoInline(n, &wide)) return false;
  *out = static_cast<uint32_t>(wide);
  return true;
}

void BitDecoder::SkipBitsNoInline(int64_t n) {
  const int64_t rest = n - avail_bits_;
  buffer_ = 0;
  avail_bits_ = 0;
  const int64_t whole_bytes = rest / 8;
  // Compared before moving, so that next_ never passes limit_.
  if (whole_bytes > limit_ - next_) {
    next_ = limit_;
    return;
  }
  next_ += whole_bytes;
  const int bits = static_cast<int>(rest % 8);
  if (bits == 0) return;
  if (Refill() < bits) {
    buffer_ = 0;
    avail_bits_ = 0;
    return;
  }
  Drop(bits);
}

bool BitDecoder::GetGamma(uint32_t* out) {
  int64_t ones = 0;
  for (;;) {
    if (avail_bits_ == 0 && Refill() == 0) return false;
    // Bits above avail_bits_ are zero, so the run of ones never reaches past them.
    const int run = std::countr_one(buffer_);
    if (run < avail_bits_) {
      ones += run;
      Drop(run + 1);
      break;
    }
    ones += avail_bits_;
    buffer_ = 0;
    avail_bits_ = 0;
  }
  // The limit keeps the shift below within 32 bits. With no ones, GetBits reads zero bits and the
  // result is 1.
  if (ones > 31) return false;
  uint32_t rest = 0;
  if (!GetBits(static_cast<int>(ones), &rest)) return false;
  *out = (uint32_t{1} << ones) + rest;
  return true;
}

// The table is built when the image loads, before main.
[[maybe_unused]] static const int kGammaTableInitializer = (BitEncoder::Initialize(), 0);
