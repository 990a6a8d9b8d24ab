/*
 * Keeps fields as a flat array of records in the order they were added, each with a number, a wire
 * type and either a scalar or a pointer to a separately allocated string or nested set. The set's
 * arena decides ownership: a heap set deletes its records' payloads, while an arena set leaves
 * them to the arena. The parsing methods that take a whole input read into a temporary heap set
 * and move or copy it over only on success. Writing goes through WireFormat, and the table-driven
 * parser reaches the same adders through a small helper.
 */
#include "messages/full/unknown_field_set.h"

#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/parse_context.h"
#include "messages/unknown_field_parser_internal.h"

#include <cstring>
#include <new>
#include <utility>

namespace KVTx_proto2 {
namespace {

using Stream = io::EpsCopyOutputStream;

// A heap string belongs to the record that will point to it and is freed by UnknownField::Delete.
// One from the arena's string block must never be deleted that way.
std::string* NewString(Arena* arena) {
  if (arena == nullptr) return new std::string();
  return ::new (arena->AllocateFromStringBlock()) std::string();
}

// Group sets on an arena register no destructor: their records are arena records too.
UnknownFieldSet* NewGroup(Arena* arena) {
  if (arena == nullptr) return new UnknownFieldSet();
  // The size is rounded up to a multiple of 8: 20 bytes would take 24, and 24 stays 24.
  return ::new (arena->Allocate((sizeof(UnknownFieldSet) + 7) & ~size_t{7})) UnknownFieldSet(arena);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

UnknownField UnknownField::DeepCopy(Arena* arena) const {
  // The plain copy already carries number, type and scalar value. For a string or group it also
  // carries the source's pointer, which must be replaced, or two records would own one payload.
  // Groups recurse through MergeFrom, which calls this for each nested record, so the whole tree
  // ends up on the given arena.
  UnknownField copy = *this;
  switch (type()) {
  case TYPE_LENGTH_DELIMITED:
    copy.data_.string_value = NewString(arena);
    *copy.data_.string_value = *data_.string_value;
    break;
  case TYPE_GROUP:
    copy.data_.group = NewGroup(arena);
    copy.data_.group->MergeFrom(*data_.group);
    break;
  default:
    break;
  }
  return copy;
}

// For records of heap sets only. The pointer is left dangling, so the caller must drop or
// overwrite the record straight afterwards. Deleting a group runs its set's destructor, which
// frees the nested payloads in turn.
void UnknownField::Delete() {
  switch (type()) {
  case TYPE_LENGTH_DELIMITED:
    delete data_.string_value;
    break;
  case TYPE_GROUP:
    delete data_.group;
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// The set

UnknownFieldSet::~UnknownFieldSet() {
  Clear();
}

// Created once on first use, with the language guarding against two threads doing so together. It
// is never deleted, so it stays usable while other static objects are being destroyed.
const UnknownFieldSet& UnknownFieldSet::default_instance() {
  static const UnknownFieldSet* const instance = new UnknownFieldSet();
  return *instance;
}

// The returned pointer leads into the record array and holds only until the next add, which may
// move the array. The string and group adders pass 0 and store their payload pointer through it at
// once.
UnknownField* UnknownFieldSet::AddRecord(int number, uint32_t type, uint64_t value) {
  UnknownField* const field = fields_.Add();
  field->number_ = static_cast<uint32_t>(number);
  field->type_ = type;
  field->data_.int_value = value;
  return field;
}

void UnknownFieldSet::AddVarint(int number, uint64_t value) {
  AddRecord(number, UnknownField::TYPE_VARINT, value);
}

// The value is widened to 64 bits in the shared slot; the type alone tells a reader that it is a
// 32-bit field.
void UnknownFieldSet::AddFixed32(int number, uint32_t value) {
  AddRecord(number, UnknownField::TYPE_FIXED32, value);
}

void UnknownFieldSet::AddFixed64(int number, uint64_t value) {
  AddRecord(number, UnknownField::TYPE_FIXED64, value);
}

// The string stays owned by the set. Its address survives later adds, because growing the array
// moves the record and not the string it points to.
std::string* UnknownFieldSet::AddLengthDelimited(int number) {
  std::string* const value = NewString(arena());
  AddRecord(number, UnknownField::TYPE_LENGTH_DELIMITED, 0)->data_.string_value = value;
  return value;
}

void UnknownFieldSet::AddLengthDelimited(int number, std::string&& value) {
  *AddLengthDelimited(number) = std::move(value);
  // A moved-from string has an unspecified value, so clearing it gives the caller a definite empty
  // one.
  value.clear();
}

void UnknownFieldSet::AddLengthDelimited(int number, const KVTx_corex::Cord& value) {
  KVTx_corex::CopyCordToString(value, AddLengthDelimited(number));
}

// Returns the nested set for the caller to fill. Like a string payload, it keeps its address when
// the outer array grows.
UnknownFieldSet* UnknownFieldSet::AddGroup(int number) {
  UnknownFieldSet* const group = NewGroup(arena());
  AddRecord(number, UnknownField::TYPE_GROUP, 0)->data_.group = group;
  return group;
}

// The copy is complete before the array can grow, so the source may be one of this set's own
// records.
void UnknownFieldSet::AddField(const UnknownField& field) {
  fields_.Add(field.DeepCopy(arena()));
}

// The range must lie within the set; nothing here checks it. With 5 records, start 1 and num 2,
// payloads 1 and 2 are freed, 5 - 1 - 2 = 2 records slide from index 3 to index 1, and the size
// becomes 3.
void UnknownFieldSet::DeleteSubrange(int start, int num) {
  UnknownField* const records = fields_.mutable_data();
  if (arena() == nullptr) {
    for (int i = start; i < start + num; ++i) records[i].Delete();
  }
  const int count = fields_.size();
  // Source and destination can overlap, hence memmove. Moving the bytes moves ownership too, so
  // the leftover tail is cut off without deleting anything.
  std::memmove(records + start, records + start + num,
               sizeof(UnknownField) * static_cast<size_t>(count - start - num));
  fields_.Truncate(count - num);
}

// Packs the kept records to the front in one pass, in their old order. Deleting 4 from 4, 7, 4, 9
// puts 7 at index 0 and 9 at index 1, and then truncates to 2. The write index never passes the
// read index, so no unread record is overwritten.
void UnknownFieldSet::DeleteByNumber(int number) {
  UnknownField* const records = fields_.mutable_data();
  const bool heap = arena() == nullptr;
  int kept = 0;
  for (int i = 0; i < fields_.size(); ++i) {
    if (records[i].number() == number) {
      if (heap) records[i].Delete();
    } else {
      records[kept++] = records[i];
    }
  }
  fields_.Truncate(kept);
}

// Payloads go first, while the records still point to them; clearing the array then drops the
// dangling pointers.
void UnknownFieldSet::ClearFallback() {
  if (arena() == nullptr) {
    UnknownField* const records = fields_.mutable_data();
    for (int i = fields_.size() - 1; i >= 0; --i) records[i].Delete();
  }
  fields_.Clear();
}

// Appends deep copies after the existing records and leaves the other set as it was. Reserving
// once keeps the array from growing repeatedly in the loop.
void UnknownFieldSet::MergeFrom(const UnknownFieldSet& other) {
  if (other.empty()) return;
  fields_.Reserve(fields_.size() + other.fields_.size());
  for (const UnknownField& field : other.fields_) fields_.Add(field.DeepCopy(arena()));
}

// Takes over payloads when both sets share an arena, or are both on the heap. Otherwise it must
// copy, and the other set then keeps its records until its owner destroys it.
void UnknownFieldSet::MergeFromAndDestroy(UnknownFieldSet* other) {
  if (arena() != other->arena()) {
    MergeFrom(*other);
    return;
  }
  if (empty()) {
    fields_.InternalSwap(&other->fields_);
    return;
  }
  fields_.Reserve(fields_.size() + other->fields_.size());
  for (const UnknownField& field : other->fields_) fields_.Add(field);
  // Only the array is cleared, not the set: this set now holds the same payload pointers, and a
  // full clear of a heap set would delete them.
  other->fields_.Clear();
}

// Exchanges contents by deep copy through a temporary heap set, so each side ends up with payloads
// on its own arena. This set must be saved before it is cleared.
void UnknownFieldSet::SwapSlow(UnknownFieldSet* other) {
  UnknownFieldSet mine;
  mine.MergeFrom(*this);
  Clear();
  MergeFrom(*other);
  other->Clear();
  other->MergeFrom(mine);
}

size_t UnknownFieldSet::SpaceUsedExcludingSelfLong() const {
  // An empty set reports 0 whatever capacity its array may hold.
  if (empty()) return 0;
  size_t total = fields_.SpaceUsedExcludingSelfLong();
  for (const UnknownField& field : fields_) {
    if (field.type() == UnknownField::TYPE_LENGTH_DELIMITED) {
      const std::string& value = field.length_delimited();
      // A string that outgrew its inline buffer owns capacity + 1 heap bytes.
      const bool on_heap = value.data() < reinterpret_cast<const char*>(&value) ||
                           value.data() >= reinterpret_cast<const char*>(&value + 1);
      total += sizeof(std::string) + (on_heap ? value.capacity() + 1 : 0);
    } else if (field.type() == UnknownField::TYPE_GROUP) {
      // A nested set is an allocation of its own, so its object size is counted as well as its
      // contents.
      total += field.group().SpaceUsedLong();
    }
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// Wire form

uint8_t* UnknownField::InternalSerializeLengthDelimitedNoTag(uint8_t* target,
                                                             Stream* stream) const {
  const std::string& payload = *data_.string_value;
  // Room is ensured first because the varint is written without a bounds check. The length is cast
  // to int below, so a payload must stay under 2 GiB.
  target = stream->EnsureSpace(target);
  target = Stream::UnsafeVarint(static_cast<uint32_t>(payload.size()), target);
  return stream->WriteRaw(payload.data(), static_cast<int>(payload.size()), target);
}

bool UnknownFieldSet::SerializeToCodedStream(io::CodedOutputStream* output) const {
  output->SetCur(internal::WireFormat::InternalSerializeUnknownFieldsToArray(*this, output->Cur(),
                                                                             output->EpsCopy()));
  // Trimming returns unused buffer space to the underlying stream. The error state is read last so
  // that it covers this step too.
  output->Trim();
  return !output->HadError();
}

bool UnknownFieldSet::SerializeToCord(KVTx_corex::Cord* output) const {
  io::CordOutputStream stream(internal::WireFormat::ComputeUnknownFieldsSize(*this));
  {
    // The inner scope destroys the coded stream before the cord is taken from the stream beneath
    // it. On failure the output cord is left untouched.
    io::CodedOutputStream coded(&stream);
    if (!SerializeToCodedStream(&coded)) return false;
  }
  *output = stream.Consume();
  return true;
}

namespace {

// Reads records into `set` until a 0 tag (the end of input or of a limit) or an end-group tag,
// which is left as the stream's last tag for the caller to judge.
bool ReadRecords(io::CodedInputStream* input, UnknownFieldSet* set) {
  while (true) {
    const uint32_t tag = input->ReadTag();
    if (tag == 0) return true;
    // A tag holds the number above three type bits: 26 is number 3 with type 2. Number 0 is not
    // valid on the wire.
    const int number = static_cast<int>(tag >> 3);
    if (number == 0) return false;
    switch (tag & 7) {
    case 0: {
      uint64_t value;
      if (!input->ReadVarint64(&value)) return false;
      set->AddVarint(number, value);
      break;
    }
    case 1: {
      uint64_t value;
      if (!input->ReadLittleEndian64(&value)) return false;
      set->AddFixed64(number, value);
      break;
    }
    case 2: {
      int length;
      if (!input->ReadVarintSizeAsInt(&length)) return false;
      // The record is added before its bytes are read, so a failed read leaves a partial one
      // behind; the caller discards the whole temporary set.
      if (!input->ReadString(set->AddLengthDelimited(number), length)) return false;
      break;
    }
    case 3: {
      if (!input->IncrementRecursionDepth()) return false;
      if (!ReadRecords(input, set->AddGroup(number))) return false;
      input->DecrementRecursionDepth();
      // The nested call also returns true when the input simply ends, so the closing tag must be
      // checked here. A group opened by tag 27 must close with (27 & ~7) | 4 = 28.
      if (!input->LastTagWas((tag & ~7u) | 4)) return false;
      break;
    }
    case 4:
      // Inside a group this is the normal end. At the top level the same return is turned into a
      // failure by ConsumedEntireMessage in MergeFromCodedStream.
      return true;
    case 5: {
      uint32_t value;
      if (!input->ReadLittleEndian32(&value)) return false;
      set->AddFixed32(number, value);
      break;
    }
    default:
      return false;
    }
  }
}

}  // namespace

// Records already in this set survive a failed parse, since nothing is merged until the whole
// input has been accepted.
bool UnknownFieldSet::MergeFromCodedStream(io::CodedInputStream* input) {
  UnknownFieldSet parsed;
  if (!ReadRecords(input, &parsed) || !input->ConsumedEntireMessage()) return false;
  MergeFromAndDestroy(&parsed);
  return true;
}

// Clears before reading, so a failed parse leaves the set empty rather than restoring the old
// records.
bool UnknownFieldSet::ParseFromCodedStream(io::CodedInputStream* input) {
  Clear();
  return MergeFromCodedStream(input);
}

bool UnknownFieldSet::SerializeToString(std::string* output) const {
  // Replaces whatever the string held. The array writer gets no end pointer, so the size computed
  // here must match what it writes.
  output->resize(internal::WireFormat::ComputeUnknownFieldsSize(*this));
  internal::WireFormat::SerializeUnknownFieldsToArray(*this,
                                                      reinterpret_cast<uint8_t*>(output->data()));
  return true;
}

namespace {

// Parses the whole input into a heap set first, so that a failure leaves `target` empty.
template <typename Input>
bool ParseWhole(UnknownFieldSet* target, Input input, bool flat) {
  target->Clear();
  UnknownFieldSet parsed;
  const char* ptr;
  // The constructor also sets ptr to the first bytes to parse, which is why ptr has no initial
  // value.
  internal::ParseContext ctx(internal::ParseContext::DefaultRecursionLimit(), false, &ptr, input);
  ptr = internal::UnknownGroupParse(&parsed, ptr, &ctx);
  // Only the end of the input is a legitimate end: a 0 or end-group tag is not.
  if (ptr == nullptr || !(flat ? ctx.EndedAtLimit() : ctx.EndedAtEndOfStream())) return false;
  // The target is empty by now, so a heap target just swaps arrays with the temporary, while an
  // arena target gets deep copies.
  target->MergeFromAndDestroy(&parsed);
  return true;
}

}  // namespace

bool UnknownFieldSet::ParseFromArray(const void* data, int size) {
  // Cast to size_t, a negative size would become a huge length. Clearing here keeps the rule that
  // a failed parse leaves the set empty.
  if (size < 0) {
    Clear();
    return false;
  }
  return ParseWhole(
      this, std::string_view(static_cast<const char*>(data), static_cast<size_t>(size)), true);
}

bool UnknownFieldSet::ParseFromZeroCopyStream(io::ZeroCopyInputStream* input) {
  return ParseWhole(this, input, false);
}

// ---------------------------------------------------------------------------------------------
// Table-driven parsing

namespace internal {
namespace {

// Gives the shared wire parser the callbacks it expects and turns each into an add on one set. It
// borrows that set, which must outlive it.
class UnknownFieldParserHelper {
 public:
  explicit UnknownFieldParserHelper(UnknownFieldSet* unknown) : unknown_(unknown) {}

  void AddVarint(uint32_t number, uint64_t value) {
    unknown_->AddVarint(static_cast<int>(number), value);
  }
  void AddFixed64(uint32_t number, uint64_t value) {
    unknown_->AddFixed64(static_cast<int>(number), value);
  }
  void AddFixed32(uint32_t number, uint32_t value) {
    unknown_->AddFixed32(static_cast<int>(number), value);
  }
  // The record goes in first, so a payload that fails part-way leaves it behind.
  const char* ParseLengthDelimited(uint32_t number, const char* ptr, ParseContext* ctx) {
    std::string* const value = unknown_->AddLengthDelimited(static_cast<int>(number));
    const int size = ReadSize(&ptr);
    // A malformed length comes back as a null pointer, and the size must not be used then.
    if (ptr == nullptr) return nullptr;
    return ctx->ReadString(ptr, size, value);
  }
  const char* ParseGroup(uint32_t number, const char* ptr, ParseContext* ctx) {
    // The nested helper is a local that the callback captures by reference, so it must stay alive
    // throughout the ParseGroupBody call.
    UnknownFieldParserHelper nested(unknown_->AddGroup(static_cast<int>(number)));
    return ParseGroupBody(number, ptr, ctx,
                          [&](const char* p) { return WireFormatParser(nested, p, ctx); });
  }

 private:
  UnknownFieldSet* unknown_;
};

}  // namespace

// Handles a single field whose tag the caller has already read, and adds it to the set. A null
// result means the input was malformed.
const char* UnknownFieldParse(uint64_t tag, UnknownFieldSet* unknown, const char* ptr,
                              ParseContext* ctx) {
  UnknownFieldParserHelper helper(unknown);
  return FieldParser(static_cast<uint32_t>(tag), helper, ptr, ctx);
}

// Handles a run of fields rather than one. It does not judge how the run ended; ParseWhole asks
// the context about that afterwards.
const char* UnknownGroupParse(UnknownFieldSet* unknown, const char* ptr, ParseContext* ctx) {
  UnknownFieldParserHelper helper(unknown);
  return WireFormatParser(helper, ptr, ctx);
}

}  // namespace internal
}  // namespace KVTx_proto2
