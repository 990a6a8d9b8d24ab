#include "messages/string_piece_field.h"

#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/check_failure.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace KVTx_proto2 {
namespace internal {

StringPieceField::~StringPieceField() {
  if (arena_ == nullptr && scratch_ != nullptr) ::operator delete(scratch_, scratch_capacity_);
}

const StringPieceField& StringPieceField::default_instance() {
  static const StringPieceField instance;
  return instance;
}

void StringPieceField::GrowScratch(size_t size) {
  if (arena_ != nullptr) {
    if (size > std::numeric_limits<size_t>::max() - 7) {
      FatalLog(__FILE_NAME__, __LINE__, "Requested size is too large to fit into size_t.");
    }
    // The old buffer stays with the arena.
    scratch_ = static_cast<char*>(arena_->AllocateForArray((size + 7) & ~size_t{7}));
  } else {
    if (scratch_ != nullptr) ::operator delete(scratch_, scratch_capacity_);
    scratch_ = static_cast<char*>(::operator new(size));
  }
  scratch_capacity_ = size;
}

void StringPieceField::CopyFrom(KVTx_corex::string_view value) {
  const size_t size = value.size();
  if (scratch_capacity_ < size) {
    // The value cannot lie in a scratch buffer that is too small for it, so dropping the old
    // buffer before copying is safe.
    GrowScratch(size);
    std::memcpy(scratch_, value.data(), size);
  } else if (size != 0) {
    std::memmove(scratch_, value.data(), size);
  }
  data_ = scratch_;
  size_ = size;
}

void StringPieceField::CopyFrom(const KVTx_corex::Cord& value) {
  const size_t size = value.size();
  if (scratch_capacity_ < size) GrowScratch(size);
  char* out = scratch_;
  for (KVTx_corex::string_view chunk : value.Chunks()) {
    std::memcpy(out, chunk.data(), chunk.size());
    out += chunk.size();
  }
  data_ = scratch_;
  size_ = size;
}

void StringPieceField::Swap(StringPieceField* other) {
  if (this == other) return;
  if (arena_ == other->arena_) {
    std::swap(data_, other->data_);
    std::swap(size_, other->size_);
    std::swap(scratch_, other->scratch_);
    std::swap(scratch_capacity_, other->scratch_capacity_);
    return;
  }
  const std::string temp(data_, size_);
  CopyFrom(other->Get());
  other->CopyFrom(temp);
}

void StringPieceField::Clear() {
  size_ = 0;
  if (arena_ == nullptr && scratch_ != nullptr) {
    ::operator delete(scratch_, scratch_capacity_);
    scratch_ = nullptr;
    scratch_capacity_ = 0;
  }
}

StringPieceField* StringPieceField::CloneSlow(Arena* arena, const StringPieceField& from) {
  StringPieceField* field;
  if (arena != nullptr) {
    field = new (arena->Allocate(sizeof(StringPieceField))) StringPieceField(arena);
  } else {
    field = new StringPieceField();
  }
  field->CopyFrom(from.Get());
  return field;
}

}  // namespace internal
}  // namespace KVTx_proto2
