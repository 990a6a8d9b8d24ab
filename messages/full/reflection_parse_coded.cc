// Parsing any message through reflection from a coded stream. It accepts what the parse-context
// form accepts and builds the same message from the same bytes: the same wire-type rules, the
// same unknown-field records (closed-enum values no member names, whole map entries whose
// closed-enum value is unknown, MessageSet items) and the same recursion limit.

#include "messages/full/descriptor.h"
#include "messages/full/message.h"
#include "messages/full/reflection_parse_internal.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"
#include "messages/map.h"
#include "messages/wire_format_lite.h"
#include "util/utf8/internal/unilib.h"

#include <cstring>
#include <string>

namespace KVTx_proto2::internal {
namespace {

using io::CodedInputStream;

constexpr uint32_t kFixed64 = 1, kDelimited = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5;

uint32_t WireTypeOfField(const FieldDescriptor* f) {
  return static_cast<uint32_t>(
      WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(f->type())));
}

bool ReadScalar(const FieldDescriptor* f, CodedInputStream* input, uint64_t* bits) {
  switch (WireTypeOfField(f)) {
  case kFixed64:
    return input->ReadLittleEndian64(bits);
  case kFixed32: {
    uint32_t low;
    if (!input->ReadLittleEndian32(&low)) return false;
    *bits = low;
    return true;
  }
  default:
    return input->ReadVarint64(bits);
  }
}

// A tag, or kBadTag when it takes more than five bytes: the table parser reads no longer
// tags, and both parses must refuse the same inputs.
constexpr uint64_t kBadTag = ~uint64_t{0};
uint64_t ReadTag(CodedInputStream* input) {
  const int before = input->CurrentPosition();
  const uint32_t tag = input->ReadTag();
  return input->CurrentPosition() - before > 5 ? kBadTag : tag;
}

// Reads the fields of a message, or of a group up to its end tag, into `message`.
bool MergeFields(Message* message, CodedInputStream* input);

// Sub-messages and groups take one level of the stream's budget, as in the parse-context form.
bool ReadSubMessage(Message* sub, CodedInputStream* input) {
  int length;
  if (!input->ReadVarintSizeAsInt(&length)) return false;
  // A length past the end of the input must fail, not end the message early.
  const int start = input->CurrentPosition();
  const std::pair<int, int> limit = input->IncrementRecursionDepthAndPushLimit(length);
  if (limit.second < 0) return false;
  if (!MergeFields(sub, input) || !input->ConsumedEntireMessage()) return false;
  return input->DecrementRecursionDepthAndPopLimit(limit.first) &&
         input->CurrentPosition() - start == length;
}

bool ReadGroup(int number, Message* sub, CodedInputStream* input) {
  if (!input->IncrementRecursionDepth()) return false;
  const bool ok = MergeFields(sub, input);
  input->DecrementRecursionDepth();
  return ok && input->LastTagWas(static_cast<uint32_t>(number) << 3 | kEndGroup);
}

// One field's bytes as unknown records (`unknown` null: read and dropped).
bool SkipField(CodedInputStream* input, uint32_t tag, UnknownFieldSet* unknown);

bool SkipGroupBody(CodedInputStream* input, UnknownFieldSet* unknown) {
  for (;;) {
    const uint64_t tag = ReadTag(input);
    if (tag == kBadTag) return false;
    if (tag == 0 || (tag & 7) == kEndGroup) return true;
    if (!SkipField(input, static_cast<uint32_t>(tag), unknown)) return false;
  }
}

bool SkipField(CodedInputStream* input, uint32_t tag, UnknownFieldSet* unknown) {
  const int number = static_cast<int>(tag >> 3);
  if (number == 0) return false;
  switch (tag & 7) {
  case 0: {
    uint64_t value;
    if (!input->ReadVarint64(&value)) return false;
    if (unknown != nullptr) unknown->AddVarint(number, value);
    return true;
  }
  case kFixed64: {
    uint64_t value;
    if (!input->ReadLittleEndian64(&value)) return false;
    if (unknown != nullptr) unknown->AddFixed64(number, value);
    return true;
  }
  case kFixed32: {
    uint32_t value;
    if (!input->ReadLittleEndian32(&value)) return false;
    if (unknown != nullptr) unknown->AddFixed32(number, value);
    return true;
  }
  case kDelimited: {
    int length;
    if (!input->ReadVarintSizeAsInt(&length)) return false;
    if (unknown == nullptr) return input->Skip(length);
    return input->ReadString(unknown->AddLengthDelimited(number), length);
  }
  case kStartGroup: {
    if (!input->IncrementRecursionDepth()) return false;
    const bool ok = SkipGroupBody(input, unknown != nullptr ? unknown->AddGroup(number) : nullptr);
    input->DecrementRecursionDepth();
    return ok && input->LastTagWas(static_cast<uint32_t>(number) << 3 | kEndGroup);
  }
  default:
    return false;
  }
}

bool ParseAndMergeField(Message* msg, const Reflection* r, uint32_t tag, const FieldDescriptor* f,
                        CodedInputStream* input) {
  if (f == nullptr) return SkipField(input, tag, r->MutableUnknownFields(msg));
  const uint32_t wire_type = tag & 7;
  if (wire_type != WireTypeOfField(f)) {
    if (wire_type == kDelimited && f->is_repeated() && IsPackableField(f)) {
      int length;
      if (!input->ReadVarintSizeAsInt(&length)) return false;
      const int start = input->CurrentPosition();
      const int limit = input->PushLimit(length);
      while (input->BytesUntilLimit() > 0) {
        uint64_t bits;
        if (!ReadScalar(f, input, &bits)) return false;
        StoreScalarBits(r, msg, f, bits);
      }
      input->PopLimit(limit);
      // The run ends where its length says, or the input ended inside it.
      return input->CurrentPosition() - start == length;
    }
    return SkipField(input, tag, r->MutableUnknownFields(msg));
  }
  switch (f->type()) {
  case FieldDescriptor::TYPE_STRING:
  case FieldDescriptor::TYPE_BYTES: {
    int length;
    std::string value;
    if (!input->ReadVarintSizeAsInt(&length) || !input->ReadString(&value, length)) return false;
    if (f->requires_utf8_validation() && !UniLib::IsStructurallyValid(value)) return false;
    f->is_repeated() ? r->KVTx_AddString(msg, f, std::move(value))
                     : r->SetString(msg, f, std::move(value));
    return true;
  }
  case FieldDescriptor::TYPE_MESSAGE: {
    if (!f->is_map()) {
      return ReadSubMessage(f->is_repeated() ? r->AddMessage(msg, f) : r->MutableMessage(msg, f),
                            input);
    }
    // A map entry goes through the parse-context form's placement, so that both forms keep
    // or move the same entries: read the entry's bytes and hand them over whole.
    int length;
    std::string entry;
    if (!input->ReadVarintSizeAsInt(&length) || !input->ReadString(&entry, length)) return false;
    std::string field_bytes;
    uint8_t head[10];
    uint8_t* end = io::EpsCopyOutputStream::UnsafeVarint(tag, head);
    field_bytes.append(reinterpret_cast<char*>(head), end - head);
    end = io::EpsCopyOutputStream::UnsafeVarint(static_cast<uint32_t>(length), head);
    field_bytes.append(reinterpret_cast<char*>(head), end - head);
    field_bytes += entry;
    // The entry spends its level there, as a sub-message does here.
    return WireFormat::MergeFieldFromString(msg, field_bytes, input->RecursionBudget());
  }
  case FieldDescriptor::TYPE_GROUP:
    return ReadGroup(f->number(),
                     f->is_repeated() ? r->AddMessage(msg, f) : r->MutableMessage(msg, f), input);
  default: {
    uint64_t bits;
    if (!ReadScalar(f, input, &bits)) return false;
    StoreScalarBits(r, msg, f, bits);
    return true;
  }
  }
}

// One MessageSet item after its start tag: its message goes to the extension its type id names,
// or is kept as an unknown record numbered with the type id, whichever came first; a type id of
// 0 fails.
bool ParseAndMergeMessageSetItem(Message* msg, const Reflection* r, CodedInputStream* input) {
  uint32_t type_id = 0;
  std::string payload;
  bool has_payload = false;
  for (;;) {
    const uint64_t read = ReadTag(input);
    if (read == kBadTag || read == 0) return false;
    const uint32_t tag = static_cast<uint32_t>(read);
    if (tag == WireFormatLite::kMessageSetItemEndTag) break;
    if (tag == WireFormatLite::kMessageSetTypeIdTag) {
      uint64_t id;
      if (!input->ReadVarint64(&id) || static_cast<uint32_t>(id) == 0) return false;
      if (type_id == 0) type_id = static_cast<uint32_t>(id);
      continue;
    }
    if (tag == WireFormatLite::kMessageSetMessageTag && !has_payload) {
      int length;
      if (!input->ReadVarintSizeAsInt(&length) || !input->ReadString(&payload, length)) {
        return false;
      }
      has_payload = true;
      continue;
    }
    if ((tag & 7) == kEndGroup || !SkipField(input, tag, nullptr)) return false;
  }
  return !has_payload || type_id == 0 ||
         PlaceMessageSetItem(msg, r, type_id, std::move(payload), input->extension_pool(),
                             input->extension_factory(), input->RecursionBudget());
}

bool MergeFields(Message* message, CodedInputStream* input) {
  const Descriptor* const type = message->GetDescriptor();
  const Reflection* const r = message->GetReflection();
  const bool message_set = type->options().message_set_wire_format();
  for (;;) {
    const uint64_t read = ReadTag(input);
    if (read == kBadTag) return false;
    const uint32_t tag = static_cast<uint32_t>(read);
    if (tag == 0 || (tag & 7) == kEndGroup) return true;
    if (message_set) {
      if (tag == WireFormatLite::kMessageSetItemStartTag) {
        if (!input->IncrementRecursionDepth()) return false;
        const bool ok = ParseAndMergeMessageSetItem(message, r, input);
        input->DecrementRecursionDepth();
        if (!ok) return false;
      } else if (!SkipField(input, tag, r->MutableUnknownFields(message))) {
        return false;
      }
      continue;
    }
    const FieldDescriptor* const field =
        FieldOrExtension(r, type, static_cast<int>(tag >> 3), input->extension_pool());
    if (!ParseAndMergeField(message, r, tag, field, input)) {
      return false;
    }
  }
}

}  // namespace

bool WireFormat::ParseAndMergePartial(io::CodedInputStream* input, Message* message) {
  return MergeFields(message, input);
}

}  // namespace KVTx_proto2::internal
