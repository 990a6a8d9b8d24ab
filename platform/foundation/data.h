#pragma once

// Byte buffers: `Data` is an immutable run of bytes, `MutableData` a growable one. Both are
// shared objects held by std::shared_ptr; a `Data` reference may point to a `MutableData`, in
// which case only its owner should change it.
//
// A subclass may make its bytes late (a request body built only when the transport first
// reads it): it constructs the base with `Deferred` and overrides `materialize`, which every
// accessor calls first, from any thread; it must fill `bytes_` exactly once and publish them
// under its own lock, so that a caller that returns from it sees the finished bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::foundation {

class MutableData;

class Data {
 protected:
  struct Private {};

 public:
  // An empty buffer; a copy of `length` bytes at `bytes` (which may be null when `length` is
  // 0); the bytes of `bytes`, taken over without a copy.
  static std::shared_ptr<Data> create();
  static std::shared_ptr<Data> create(const void* bytes, size_t length);
  static std::shared_ptr<Data> create(std::string bytes);

  Data(Private, std::string bytes) : bytes_(std::move(bytes)) {}
  virtual ~Data() = default;
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;

  const uint8_t* bytes() const {
    prepare();
    return reinterpret_cast<const uint8_t*>(bytes_.data());
  }
  size_t length() const {
    prepare();
    return bytes_.size();
  }
  std::string_view view() const {
    prepare();
    return bytes_;
  }

  // An immutable copy of the current bytes.
  std::shared_ptr<Data> copy() const;
  std::shared_ptr<MutableData> mutableCopy() const;

  bool isEqual(const Data& other) const { return view() == other.view(); }
  friend bool operator==(const Data& a, const Data& b) { return a.isEqual(b); }

  // The bytes as lower-case hexadecimal in groups of four bytes: "<0a0b0c0d 0e>".
  std::string description() const;

 protected:
  struct Deferred {};
  explicit Data(Deferred) : deferred_(true) {}
  virtual void materialize() {}

  std::string bytes_;

 private:
  void prepare() const {
    if (deferred_) [[unlikely]] const_cast<Data*>(this)->materialize();
  }

  const bool deferred_ = false;
};

class MutableData final : public Data {
  struct Private {};

 public:
  // An empty buffer with room for `capacity` bytes before it reallocates.
  static std::shared_ptr<MutableData> create(size_t capacity = 0);
  static std::shared_ptr<MutableData> create(const void* bytes, size_t length);

  MutableData(Private, std::string bytes) : Data(Data::Private{}, std::move(bytes)) {}

  uint8_t* mutableBytes() { return reinterpret_cast<uint8_t*>(bytes_.data()); }
  size_t capacity() const { return bytes_.capacity(); }

  void appendBytes(const void* bytes, size_t length);
  void appendData(const Data& data) { bytes_.append(data.view()); }
  // Cuts the buffer, or grows it with zero bytes.
  void setLength(size_t length) { bytes_.resize(length); }
  void reserve(size_t capacity) { bytes_.reserve(capacity); }
};

}  // namespace platform::foundation
