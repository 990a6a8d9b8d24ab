#pragma once

// The byte coder: `KVTx_Encoder` appends bytes and little-endian fixed-width numbers to a
// buffer it owns and grows, or to a fixed buffer a caller lends it; `Decoder` reads them back
// from a byte range and reports a read past the end by returning false.
//
// Every put makes room first. An encoder over a lent buffer cannot grow: running out of room
// there is a fatal check failure ("ensure_allowed()").

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace coding_internal {

// Byte-by-byte forms that compilers turn into single moves on little-endian machines.
template <typename T>
inline void StoreLittleEndian(char* p, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<char>(v >> (8 * i));
}

template <typename T>
inline T LoadLittleEndian(const char* p) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    v |= static_cast<T>(static_cast<T>(static_cast<unsigned char>(p[i])) << (8 * i));
  }
  return v;
}

}  // namespace coding_internal

class KVTx_Encoder {
 public:
  // Empty; allocates on the first put.
  KVTx_Encoder() = default;
  // Writes into the caller's `maxn` bytes at `buf`, which must outlive the encoder.
  KVTx_Encoder(void* buf, size_t maxn)
      : buf_(static_cast<char*>(buf)), limit_(buf_ + maxn), orig_(buf_) {}

  KVTx_Encoder(KVTx_Encoder&& other) noexcept;
  KVTx_Encoder& operator=(KVTx_Encoder&& other) noexcept;
  KVTx_Encoder(const KVTx_Encoder&) = delete;
  KVTx_Encoder& operator=(const KVTx_Encoder&) = delete;
  ~KVTx_Encoder();

  // Bytes written so far, and room left before the buffer must grow.
  size_t length() const { return static_cast<size_t>(buf_ - orig_); }
  size_t avail() const { return static_cast<size_t>(limit_ - buf_); }
  // The written bytes start here (null before anything was written to an empty encoder).
  const char* base() const { return orig_; }
  // Whether the encoder owns its buffer and so may grow it.
  bool ensure_allowed() const { return underlying_buffer_ == orig_; }

  // Makes room for `n` more bytes.
  void Ensure(size_t n) {
    if (avail() < n) KVTx_EnsureSlowPath(n);
  }

  void put8(uint8_t v) {
    Ensure(1);
    *buf_++ = static_cast<char>(v);
  }
  void put16(uint16_t v) { PutFixed(v); }
  void put32(uint32_t v) { PutFixed(v); }
  void put64(uint64_t v) { PutFixed(v); }
  void putfloat(float v) { PutFixed(std::bit_cast<uint32_t>(v)); }
  void putdouble(double v) { PutFixed(std::bit_cast<uint64_t>(v)); }
  void putn(const void* src, size_t n) {
    Ensure(n);
    if (n != 0) std::memcpy(buf_, src, n);
    buf_ += n;
  }

  // Drops everything written (keeps the buffer).
  void clear() { buf_ = orig_; }
  // Truncates the written data to `n` bytes; `n` must not exceed length().
  void Resize(size_t n);

  // Bytes of the varint of `v`: one per 7-bit group of its significant bits, at least 1. The
  // multiply-and-shift maps the leading-zero count straight to the group count without a
  // division or a branch.
  static int varint32_length(uint32_t v) { return (352 - 9 * std::countl_zero(v)) >> 6; }
  static int varint64_length(uint64_t v) { return (640 - 9 * std::countl_zero(v)) >> 6; }

 private:
  template <typename T>
  void PutFixed(T v) {
    Ensure(sizeof(T));
    coding_internal::StoreLittleEndian(buf_, v);
    buf_ += sizeof(T);
  }

  struct Buffer {
    char* data;
    size_t size;
  };
  // At least `size` bytes; the allocator may grant more, and all of it is used.
  static Buffer NewBuffer(size_t size);
  static void DeleteBuffer(char* p, size_t size);

  void KVTx_EnsureSlowPath(size_t n);
  void FreeOwnedBuffer();

  char* buf_ = nullptr;                // next byte to write
  char* limit_ = nullptr;              // end of the capacity
  char* underlying_buffer_ = nullptr;  // the owned allocation; null for a lent buffer
  char* orig_ = nullptr;               // start of the data
};

class Decoder {
 public:
  Decoder() = default;
  Decoder(const void* buf, size_t maxn) { reset(buf, maxn); }

  void reset(const void* buf, size_t maxn) {
    orig_ = static_cast<const char*>(buf);
    buf_ = orig_;
    limit_ = orig_ + maxn;
  }

  size_t avail() const { return static_cast<size_t>(limit_ - buf_); }
  // Bytes consumed so far, and the next byte to read.
  size_t pos() const { return static_cast<size_t>(buf_ - orig_); }
  const char* ptr() const { return buf_; }

  // Each reads one little-endian value and advances past it, or returns false and consumes
  // nothing when too few bytes remain.
  bool get8(uint8_t* v) { return GetFixed(v); }
  bool get16(uint16_t* v) { return GetFixed(v); }
  bool get32(uint32_t* v) { return GetFixed(v); }
  bool get64(uint64_t* v) { return GetFixed(v); }
  bool getfloat(float* v) {
    uint32_t bits;
    if (!GetFixed(&bits)) return false;
    *v = std::bit_cast<float>(bits);
    return true;
  }
  bool getdouble(double* v) {
    uint64_t bits;
    if (!GetFixed(&bits)) return false;
    *v = std::bit_cast<double>(bits);
    return true;
  }
  bool getn(void* dst, size_t n) {
    if (avail() < n) return false;
    if (n != 0) std::memcpy(dst, buf_, n);
    buf_ += n;
    return true;
  }

 private:
  template <typename T>
  bool GetFixed(T* v) {
    if (avail() < sizeof(T)) return false;
    *v = coding_internal::LoadLittleEndian<T>(buf_);
    buf_ += sizeof(T);
    return true;
  }

  const char* orig_ = nullptr;
  const char* buf_ = nullptr;
  const char* limit_ = nullptr;
};
