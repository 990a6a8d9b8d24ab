/*
 * Encodes a small message in two passes that have to agree: ByteSizeLong adds up the bytes that
 * _InternalSerialize then writes, so a change to a field's encoding must be made in both. Both
 * passes skip a zero id and an empty payload or text, but count and write every entry, zeros and
 * repeated keys included. The chained setters fill the fields, and each serialisation bumps a
 * counter that tests can read.
 */
#pragma once

// A message class written by hand for the tests and benchmarks of message hashing and
// equality.

#include "corelib/strings/cord.h"
#include "messages/io/coded_stream.h"
#include "messages/message_lite.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zvk {
namespace testing {

using KVTx_proto2::io::EpsCopyOutputStream;

// A message written by hand: id (field 1, varint), payload (2, bytes, aliased when long),
// text (3, a cord), and map-like entries (4, key and value varints) that a deterministic
// serialisation writes sorted by key and any other in insertion order.
class Sample final : public KVTx_proto2::KVTx_MessageLite {
 public:
  ~Sample() override = default;

  // Goes through the move assignment below, which leaves serialize_calls_ alone, so the count
  // survives a Clear.
  void Clear() override { *this = Sample(); }
  size_t ByteSizeLong() const override {
    size_t size = 0;
    if (id_ != 0) size += 1 + EpsCopyOutputStream::VarintSize32(static_cast<uint32_t>(id_));
    if (!payload_.empty()) size += 1 + Varint(payload_.size()) + payload_.size();
    if (!text_.empty()) size += 1 + Varint(text_.size()) + text_.size();
    // Tag, length and body: key 1 with value 300 has a body of 2 + 1 + 2 = 5 bytes and adds 1 + 1
    // + 5 = 7.
    for (const auto& [key, value] : entries_)
      size += 1 + Varint(EntrySize(key, value)) + EntrySize(key, value);
    return size;
  }
  const KVTx_proto2::internal::ClassData* GetClassData() const override { return nullptr; }
  uint8_t* _InternalSerialize(uint8_t* ptr, EpsCopyOutputStream* stream) const override {
    ++serialize_calls_;
    if (id_ != 0) {
      ptr = stream->EnsureSpace(ptr);
      ptr = EpsCopyOutputStream::WriteTagToArray(1, 0, ptr);
      ptr = EpsCopyOutputStream::UnsafeVarint(static_cast<uint32_t>(id_), ptr);
    }
    if (!payload_.empty()) {
      ptr = stream->EnsureSpace(ptr);
      ptr = stream->WriteStringMaybeAliased(2, payload_, ptr);
    }
    if (!text_.empty()) {
      ptr = stream->EnsureSpace(ptr);
      ptr = stream->WriteString(3, text_, ptr);
    }
    // Sorting needs a copy because this method is const. Pairs compare by key and then value, so
    // (2,1), (1,9), (1,3) becomes (1,3), (1,9), (2,1).
    std::vector<std::pair<uint32_t, uint32_t>> entries = entries_;
    if (stream->IsSerializationDeterministic()) std::sort(entries.begin(), entries.end());
    for (const auto& [key, value] : entries) {
      // One reservation covers the whole entry, at most 14 bytes: tag, one length byte, and two
      // pairs of a tag and a varint of up to five bytes.
      ptr = stream->EnsureSpace(ptr);
      ptr = EpsCopyOutputStream::WriteTagToArray(4, 2, ptr);
      ptr = EpsCopyOutputStream::UnsafeVarint(static_cast<uint32_t>(EntrySize(key, value)), ptr);
      ptr = EpsCopyOutputStream::WriteTagToArray(1, 0, ptr);
      ptr = EpsCopyOutputStream::UnsafeVarint(key, ptr);
      ptr = EpsCopyOutputStream::WriteTagToArray(2, 0, ptr);
      ptr = EpsCopyOutputStream::UnsafeVarint(value, ptr);
    }
    return ptr;
  }

  Sample& set_id(int32_t id) {
    id_ = id;
    return *this;
  }
  Sample& set_payload(std::string payload) {
    payload_ = std::move(payload);
    return *this;
  }
  Sample& set_text(KVTx_corex::Cord text) {
    text_ = std::move(text);
    return *this;
  }
  Sample& add_entry(uint32_t key, uint32_t value) {
    entries_.emplace_back(key, value);
    return *this;
  }
  int serialize_calls() const { return serialize_calls_; }

  Sample() = default;
  // Declaring this removes the implicit copy operations and move constructor, so a Sample can be
  // assigned from a temporary but not copied.
  Sample& operator=(Sample&& other) noexcept {
    id_ = other.id_;
    payload_ = std::move(other.payload_);
    text_ = std::move(other.text_);
    entries_ = std::move(other.entries_);
    return *this;
  }

 private:
  static size_t Varint(size_t v) { return EpsCopyOutputStream::VarintSize64(v); }
  static size_t EntrySize(uint32_t key, uint32_t value) {
    // The 2 is the one-byte tags of key and value.
    return 2 + EpsCopyOutputStream::VarintSize32(key) + EpsCopyOutputStream::VarintSize32(value);
  }

  int32_t id_ = 0;
  std::string payload_;
  KVTx_corex::Cord text_;
  std::vector<std::pair<uint32_t, uint32_t>> entries_;
  mutable int serialize_calls_ = 0;
};

}  // namespace testing
}  // namespace zvk
