#pragma once

// Where formatted text goes. A raw sink is a destination with a write function (a string, a
// stream, a C FILE, a fixed character buffer); FormatSinkImpl buffers one formatting call's
// output in front of it, so that converters append small pieces without touching the
// destination each time.

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iosfwd>
#include <string>

namespace KVTx_corex {
namespace str_format_internal {

// Writes to a C FILE, retrying interrupted writes, and remembers the first error.
class FILERawSink {
 public:
  explicit FILERawSink(std::FILE* output) : output_(output) {}

  void Write(string_view s);

  size_t count() const { return count_; }
  // The errno value of the failed write, or 0.
  int error() const { return error_; }

 private:
  std::FILE* output_;
  int error_ = 0;
  size_t count_ = 0;
};

// Copies into a fixed buffer as much as fits; counts every byte offered, so the total is the
// length the whole output would have had.
class BufferRawSink {
 public:
  BufferRawSink(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

  void Write(string_view v) {
    const size_t to_write = v.size() < size_ ? v.size() : size_;
    if (to_write > 0) {
      std::memcpy(buffer_, v.data(), to_write);
      buffer_ += to_write;
      size_ -= to_write;
    }
    total_written_ += v.size();
  }

  size_t total_written() const { return total_written_; }

 private:
  char* buffer_;
  size_t size_;
  size_t total_written_ = 0;
};

inline void FormatRawSinkWrite(std::string* out, string_view s) {
  out->append(s.data(), s.size());
}
void FormatRawSinkWrite(std::ostream* out, string_view s);
inline void FormatRawSinkWrite(FILERawSink* out, string_view s) {
  out->Write(s);
}
inline void FormatRawSinkWrite(BufferRawSink* out, string_view s) {
  out->Write(s);
}

// A type-erased destination: the target and the write function of its type.
class FormatRawSinkImpl {
 public:
  template <typename T>
  explicit FormatRawSinkImpl(T* raw) : sink_(raw), write_(&WriteTo<T>) {}

  void Write(string_view s) { write_(sink_, s); }

 private:
  template <typename T>
  static void WriteTo(void* raw, string_view s) {
    FormatRawSinkWrite(static_cast<T*>(raw), s);
  }

  void* sink_;
  void (*write_)(void*, string_view);
};

// The output buffer of one formatting call. Pieces are gathered in a fixed buffer and passed
// on in large writes; the buffer is flushed when the sink is destroyed.
class FormatSinkImpl {
 public:
  explicit FormatSinkImpl(FormatRawSinkImpl raw) : raw_(raw) {}
  FormatSinkImpl(const FormatSinkImpl&) = delete;
  FormatSinkImpl& operator=(const FormatSinkImpl&) = delete;
  ~FormatSinkImpl() { Flush(); }

  void Flush() {
    if (pos_ != buf_) {
      raw_.Write(string_view(buf_, static_cast<size_t>(pos_ - buf_)));
      pos_ = buf_;
    }
  }

  // `n` copies of `c`.
  void Append(size_t n, char c) {
    if (n == 0) return;
    size_ += n;
    if (n < Avail()) {
      std::memset(pos_, c, n);
      pos_ += n;
      return;
    }
    AppendRepeatedSlow(n, c);
  }

  void Append(string_view v) {
    const size_t n = v.size();
    if (n == 0) return;
    size_ += n;
    if (n < Avail()) {
      std::memcpy(pos_, v.data(), n);
      pos_ += n;
      return;
    }
    // A piece that does not fit goes straight to the destination.
    Flush();
    raw_.Write(v);
  }

  // Every byte produced so far, flushed or not.
  size_t size() const { return size_; }

  // `value`, at most `precision` bytes of it when precision >= 0, filled with spaces to
  // `width` (after the text with `left`, else before).
  void PutPaddedString(string_view value, int width, int precision, bool left);

 private:
  size_t Avail() const { return static_cast<size_t>(buf_ + sizeof(buf_) - pos_); }
  void AppendRepeatedSlow(size_t n, char c);

  FormatRawSinkImpl raw_;
  size_t size_ = 0;
  char* pos_ = buf_;
  char buf_[1024];
};

}  // namespace str_format_internal
}  // namespace KVTx_corex
