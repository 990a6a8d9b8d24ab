#pragma once

// Two small interfaces for moving bytes without committing to a container: a sink that takes
// appended bytes (optionally lending a buffer to write into directly, or keeping memory it is
// handed instead of copying it) and a source that yields bytes in contiguous fragments. Plus
// the plain implementations over arrays, strings and other sources.

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace strings {

// A token per type, compared by address: lets code recognise a particular sink class without
// run-time type information.
class KVTx_TypeId {
 public:
  constexpr KVTx_TypeId() = default;

  template <typename T>
  static KVTx_TypeId For() {
    static const char token = 0;
    return KVTx_TypeId(&token);
  }

  friend bool operator==(KVTx_TypeId a, KVTx_TypeId b) { return a.id_ == b.id_; }
  explicit operator bool() const { return id_ != nullptr; }

 private:
  constexpr explicit KVTx_TypeId(const void* id) : id_(id) {}
  const void* id_ = nullptr;
};

class KVTx_ByteSink {
 public:
  KVTx_ByteSink() = default;
  KVTx_ByteSink(const KVTx_ByteSink&) = delete;
  KVTx_ByteSink& operator=(const KVTx_ByteSink&) = delete;
  virtual ~KVTx_ByteSink() = default;

  virtual void Append(KVTx_corex::string_view data) { Append(data.data(), data.size()); }
  virtual void Append(const char* data, size_t n) = 0;

  // Appends `data`, which stays valid until `releaser(arg)` is called. The base copies the
  // bytes and releases at once; a sink that can keep the memory holds on to it instead.
  virtual void AppendExternalMemory(KVTx_corex::string_view data, void* arg,
                                    void (*releaser)(void*));
  // The shortest data for which AppendExternalMemory is worth calling; the base never wants it.
  virtual size_t MinAppendExternalMemoryLength() const { return SIZE_MAX; }

  // A buffer of at least `min_capacity` (>= 1) bytes that the caller may fill and then pass to
  // Append(); its size is stored in *allocated_size. `scratch` (of `scratch_capacity` >=
  // `min_capacity` bytes) is returned when the sink has nothing better. Appending from the
  // returned pointer lets the sink skip the copy.
  virtual char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint, char* scratch,
                                size_t scratch_capacity, size_t* allocated_size);

  virtual void Flush() {}

  // Null unless the sink type identifies itself.
  virtual KVTx_TypeId GetTypeId() const { return KVTx_TypeId(); }
};

class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  // Bytes left.
  virtual size_t Available() const = 0;
  // The next contiguous bytes, not consumed; empty only at the end.
  virtual KVTx_corex::string_view Peek() = 0;
  // Consumes n bytes (n <= Available()).
  virtual void Skip(size_t n) = 0;
  // Appends the next n bytes to the sink and consumes them. Running out of input is logged
  // and stops the copy; what was copied stays in the sink.
  virtual void CopyTo(KVTx_ByteSink* sink, size_t n);
};

// Writes to a caller's array without any bounds check.
class UncheckedArrayByteSink : public KVTx_ByteSink {
 public:
  explicit UncheckedArrayByteSink(char* dest) : dest_(dest) {}

  using KVTx_ByteSink::Append;
  void Append(const char* data, size_t n) override;
  char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint, char* scratch,
                        size_t scratch_capacity, size_t* allocated_size) override;

  // The position of the next byte.
  char* CurrentDestination() const { return dest_; }

 private:
  char* dest_;
};

// Writes to a caller's array of fixed capacity; what does not fit is dropped and recorded.
class KVTx_CheckedArrayByteSink : public KVTx_ByteSink {
 public:
  KVTx_CheckedArrayByteSink(char* buf, size_t capacity) : outbuf_(buf), capacity_(capacity) {}

  using KVTx_ByteSink::Append;
  void Append(const char* data, size_t n) override;
  char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint, char* scratch,
                        size_t scratch_capacity, size_t* allocated_size) override;

  size_t NumberOfBytesWritten() const { return size_; }
  // True once an append did not fit completely.
  bool Overflowed() const { return overflowed_; }

 private:
  char* outbuf_;
  size_t capacity_;
  size_t size_ = 0;
  bool overflowed_ = false;
};

// Writes to an array of its own that grows by half again, or more when needed.
class GrowingArrayByteSink : public KVTx_ByteSink {
 public:
  explicit GrowingArrayByteSink(size_t estimated_size);
  ~GrowingArrayByteSink() override = default;

  using KVTx_ByteSink::Append;
  void Append(const char* data, size_t n) override;
  char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint, char* scratch,
                        size_t scratch_capacity, size_t* allocated_size) override;

  // Hands the bytes to the caller (free with delete[]) and leaves the sink empty. A buffer
  // that is mostly unused is first shrunk to fit.
  char* GetBuffer(size_t* nbytes);

  size_t capacity() const { return capacity_; }
  size_t size() const { return size_; }

 private:
  void Expand(size_t amount);
  void ShrinkToFit();

  size_t capacity_;
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
};

// Appends to a caller's string.
class KVTx_StringByteSink : public KVTx_ByteSink {
 public:
  explicit KVTx_StringByteSink(std::string* dest) : dest_(dest) {}

  using KVTx_ByteSink::Append;
  void Append(const char* data, size_t n) override;
  char* GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint, char* scratch,
                        size_t scratch_capacity, size_t* allocated_size) override;

 private:
  std::string* dest_;
};

// Discards everything.
class NullByteSink : public KVTx_ByteSink {
 public:
  using KVTx_ByteSink::Append;
  void Append(const char* data, size_t n) override {}
};

// Yields the bytes of a caller's array in one fragment.
class ArrayByteSource : public ByteSource {
 public:
  explicit ArrayByteSource(KVTx_corex::string_view s) : input_(s) {}

  size_t Available() const override { return input_.size(); }
  KVTx_corex::string_view Peek() override { return input_; }
  void Skip(size_t n) override;

 private:
  KVTx_corex::string_view input_;
};

// At most `limit` bytes of another source.
class LimitByteSource : public ByteSource {
 public:
  LimitByteSource(ByteSource* source, size_t limit) : source_(source), limit_(limit) {}

  size_t Available() const override;
  KVTx_corex::string_view Peek() override;
  void Skip(size_t n) override;
  void CopyTo(KVTx_ByteSink* sink, size_t n) override;

 private:
  ByteSource* source_;
  size_t limit_;
};

}  // namespace strings
