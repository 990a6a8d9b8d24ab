#pragma once

// A string field that is a view: its value either aliases the parse input (when the input's
// bytes outlive the message) or lies in the field's own scratch buffer. The scratch buffer is
// heap memory owned by the field when it has no arena, and arena memory otherwise.

#include "corelib/strings/string_view.h"

#include <cstddef>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

class Arena;

namespace internal {

class StringPieceField {
 public:
  StringPieceField() = default;
  explicit StringPieceField(Arena* arena) : arena_(arena) {}
  StringPieceField(const StringPieceField&) = delete;
  StringPieceField& operator=(const StringPieceField&) = delete;
  ~StringPieceField();

  static const StringPieceField& default_instance();

  // Never a null pointer, even empty: writers may hand the bytes to memcpy.
  KVTx_corex::string_view Get() const { return {data_ != nullptr ? data_ : "", size_}; }
  size_t size() const { return size_; }
  Arena* arena() const { return arena_; }

  // Copies `value` into the scratch buffer, growing it when it is too small; `value` may lie
  // in the scratch buffer itself.
  void CopyFrom(KVTx_corex::string_view value);
  // Copies the cord's bytes, flat, into the scratch buffer.
  void CopyFrom(const KVTx_corex::Cord& value);

  // Exchanges values; each field keeps its own arena and scratch buffer unless both share an
  // arena.
  void Swap(StringPieceField* other);

  // Empties the value and frees a heap scratch buffer.
  void Clear();

  // For the parser. Points the value at `size` bytes of input that outlive the field.
  void SetAlias(const char* data, size_t size) {
    data_ = data;
    size_ = size;
  }
  // A new field (on `arena`, or the heap) holding a copy of `from`.
  static StringPieceField* CloneSlow(Arena* arena, const StringPieceField& from);

 private:
  // A scratch buffer of at least `size` bytes; the old contents are dropped.
  void GrowScratch(size_t size);

  const char* data_ = nullptr;
  size_t size_ = 0;
  char* scratch_ = nullptr;
  size_t scratch_capacity_ = 0;
  Arena* arena_ = nullptr;
};
static_assert(sizeof(StringPieceField) == 40);

}  // namespace internal
}  // namespace KVTx_proto2
