/*
 * Keeps fields that a schema does not know as an ordered list of typed values and converts that
 * list from and to wire bytes. Bytes come in through initFromMessage and the recursive Decode.
 * They go out through serializeAsData, which measures the set, writes into a buffer of exactly
 * that size and fails if the two disagree, so Size and Write must change together. A group field
 * holds a whole nested set, and copying, equality, hashing, sizing and writing recurse through it.
 * The end of the file merges a set into a message and strips unknown fields from a message tree.
 */
#include "platform_messages/unknown_fields.h"

#include "platform/foundation/kvt_exception.h"
#include "platform_messages/coded_input_stream.h"
#include "platform_messages/coded_output_stream.h"
#include "platform_messages/dictionary.h"
#include "platform_messages/extension_descriptor.h"
#include "platform_messages/format.h"
#include "platform_messages/message.h"
#include "platform_messages/message_extensions.h"
#include "platform_messages/message_fields.h"
#include "platform_messages/object_array.h"

#include <span>

namespace {

// The add, clear and lookup methods call this first, so a number of 0 or below throws before the
// list is touched, even where a lookup would have found nothing.
void CheckNumber(int32_t number) {
  if (number < 1) throw KVTException(kInvalidArgumentException, "Not a valid field number.");
}

// Reading a field as another type is a caller's mistake, so the accessors throw rather than return
// a plausible zero. Callers that are unsure test type() first, as Size and Write do.
[[noreturn]] void WrongType() {
  throw KVTException(kInternalInconsistencyException, "ZRCUnknownField is the wrong type");
}

}  // namespace

// ----- One field

ZRCRef<KVTx_ZRCUnknownField> KVTx_ZRCUnknownField::initWithNumberVarint(int32_t number,
                                                                        uint64_t value) {
  return withNumber(number, ZRCUnknownFieldType::kVarint, value);
}

ZRCRef<KVTx_ZRCUnknownField> KVTx_ZRCUnknownField::initWithNumberFixed32(int32_t number,
                                                                         uint32_t value) {
  return withNumber(number, ZRCUnknownFieldType::kFixed32, value);
}

ZRCRef<KVTx_ZRCUnknownField> KVTx_ZRCUnknownField::initWithNumberFixed64(int32_t number,
                                                                         uint64_t value) {
  return withNumber(number, ZRCUnknownFieldType::kFixed64, value);
}

ZRCRef<KVTx_ZRCUnknownField>
KVTx_ZRCUnknownField::withNumber(int32_t number, ZRCUnknownFieldType type, uint64_t value) {
  auto field = ZRCRef<KVTx_ZRCUnknownField>::adopt(new KVTx_ZRCUnknownField(number, type));
  // One 64-bit slot serves varint, fixed32 and fixed64; type_ alone tells them apart.
  field->number64_ = value;
  return field;
}

ZRCRef<KVTx_ZRCUnknownField>
KVTx_ZRCUnknownField::initWithNumberLengthDelimited(int32_t number, std::string_view bytes) {
  auto field = ZRCRef<KVTx_ZRCUnknownField>::adopt(
      new KVTx_ZRCUnknownField(number, ZRCUnknownFieldType::kLengthDelimited));
  // bytes_ is filled for this type only, which is why equality, hashing and description switch on
  // the type before they dereference it.
  field->bytes_ = ZRCBytes::create(bytes);
  return field;
}

ZRCRef<KVTx_ZRCUnknownField>
KVTx_ZRCUnknownField::initWithNumberGroup(int32_t number, ZRCRef<KVTx_ZRCUnknownFields> group) {
  auto field = ZRCRef<KVTx_ZRCUnknownField>::adopt(
      new KVTx_ZRCUnknownField(number, ZRCUnknownFieldType::kGroup));
  // A null group becomes an empty set, so a group field can be dereferenced without a test
  // elsewhere. A given group is shared and not copied: later changes made through the caller's
  // reference show in this field.
  field->group_ = group ? std::move(group) : KVTx_ZRCUnknownFields::init();
  return field;
}

uint64_t KVTx_ZRCUnknownField::varint() const {
  if (type_ != ZRCUnknownFieldType::kVarint) WrongType();
  return number64_;
}
uint32_t KVTx_ZRCUnknownField::fixed32() const {
  if (type_ != ZRCUnknownFieldType::kFixed32) WrongType();
  // Loses nothing, because the fixed32 factory widened a 32-bit value into the slot.
  return static_cast<uint32_t>(number64_);
}
uint64_t KVTx_ZRCUnknownField::fixed64() const {
  if (type_ != ZRCUnknownFieldType::kFixed64) WrongType();
  return number64_;
}
const ZRCBytes& KVTx_ZRCUnknownField::lengthDelimited() const {
  if (type_ != ZRCUnknownFieldType::kLengthDelimited) WrongType();
  return *bytes_;
}
// The pointer is borrowed from the field, and the set behind it can be changed even though this
// method is const.
KVTx_ZRCUnknownFields* KVTx_ZRCUnknownField::group() const {
  if (type_ != ZRCUnknownFieldType::kGroup) WrongType();
  return group_.get();
}

ZRCRef<KVTx_ZRCUnknownField> KVTx_ZRCUnknownField::copy() const {
  // A plain field's value is set once by its factory, so a copy can be the same object with one
  // more reference. A group can change through group(), so it needs its own nested copy.
  if (type_ != ZRCUnknownFieldType::kGroup)
    return ZRCRef<KVTx_ZRCUnknownField>::retain(const_cast<KVTx_ZRCUnknownField*>(this));
  return initWithNumberGroup(number_, group_->copy());
}

bool KVTx_ZRCUnknownField::isEqual(const ZRCObject& other) const {
  if (this == &other) return true;
  const auto* field = dynamic_cast<const KVTx_ZRCUnknownField*>(&other);
  // The type takes part in equality: varint 5 and fixed32 5 under one number differ, although
  // their slots hold the same value.
  if (field == nullptr || field->number_ != number_ || field->type_ != type_) return false;
  switch (type_) {
  case ZRCUnknownFieldType::kLengthDelimited:
    return bytes_->isEqual(*field->bytes_);
  case ZRCUnknownFieldType::kGroup:
    return group_->isEqual(*field->group_);
  default:
    return number64_ == field->number64_;
  }
}

// Mixes in the same parts that isEqual compares, so equal fields hash alike. A part added to one
// must be added to the other.
uint64_t KVTx_ZRCUnknownField::hash() const {
  uint64_t h = static_cast<uint64_t>(number_) * 31 + static_cast<uint64_t>(type_);
  switch (type_) {
  case ZRCUnknownFieldType::kLengthDelimited:
    return h * 31 + bytes_->hash();
  case ZRCUnknownFieldType::kGroup:
    return h * 31 + group_->hash();
  default:
    return h * 31 + number64_;
  }
}

std::string KVTx_ZRCUnknownField::description() const {
  std::string text =
      ZRCFormat("<KVTx_ZRCUnknownField %p>: Field: %d", static_cast<const void*>(this), number_);
  switch (type_) {
  case ZRCUnknownFieldType::kVarint:
    return text + ZRCFormat(" varint: %llu", static_cast<unsigned long long>(number64_));
  case ZRCUnknownFieldType::kFixed32:
    return text + ZRCFormat(" fixed32: %u", static_cast<uint32_t>(number64_));
  case ZRCUnknownFieldType::kFixed64:
    return text + ZRCFormat(" fixed64: %llu", static_cast<unsigned long long>(number64_));
  case ZRCUnknownFieldType::kLengthDelimited:
    return text + " lengthDelimited: " + bytes_->description();
  case ZRCUnknownFieldType::kGroup:
    return text + " group: " + group_->description();
  }
  // Reached only when type_ holds none of the values above; it gives the function a result on that
  // path too.
  return text;
}

// ----- Sets

ZRCRef<KVTx_ZRCUnknownFields> KVTx_ZRCUnknownFields::init() {
  return ZRCRef<KVTx_ZRCUnknownFields>::adopt(new KVTx_ZRCUnknownFields());
}

// The wire code for sets. All three functions walk fields_ in list order, so fields that repeat a
// number keep their sequence through a round trip.
class ZRCUnknownFieldsCoding {
 public:
  // Fields up to `endTag` (0: the end of the bytes); false for malformed bytes.
  static bool Decode(KVTx_ZRCUnknownFields* set, ZRCCodedInputStreamState* s, int32_t endTag) {
    for (;;) {
      const int32_t tag = ZRCCodedInputStreamReadTag(s);
      // This test must come before the one for zero. At the top level endTag is 0, so running out
      // of bytes is success; inside a group the same 0 means the data stopped before the group was
      // closed.
      if (tag == endTag) return true;
      if (tag == 0) return false;
      const uint32_t t = static_cast<uint32_t>(tag);
      const int32_t number = static_cast<int32_t>(ZRCWireFormatGetTagFieldNumber(t));
      switch (ZRCWireFormatGetTagWireType(t)) {
      case ZRCWireFormatVarint:
        set->fields_.push_back(
            KVTx_ZRCUnknownField::initWithNumberVarint(number, ZRCCodedInputStreamReadUInt64(s)));
        break;
      case ZRCWireFormatFixed64:
        set->fields_.push_back(
            KVTx_ZRCUnknownField::initWithNumberFixed64(number, ZRCCodedInputStreamReadFixed64(s)));
        break;
      case ZRCWireFormatFixed32:
        set->fields_.push_back(
            KVTx_ZRCUnknownField::initWithNumberFixed32(number, ZRCCodedInputStreamReadFixed32(s)));
        break;
      case ZRCWireFormatLengthDelimited:
        // The temporary that holds the bytes lives until the end of this full expression, so the
        // view stays valid while the field is built.
        set->fields_.push_back(KVTx_ZRCUnknownField::initWithNumberLengthDelimited(
            number, ZRCCodedInputStreamReadRetainedBytesNoCopy(s)->view()));
        break;
      case ZRCWireFormatStartGroup: {
        // Bounds the recursion by the depth kept in the stream state, so deeply nested input fails
        // instead of exhausting the call stack.
        if (s->recursionDepth >= kZRCMaxRecursionDepth) return false;
        // The group joins its parent before its content is read. The pointer survives growth of
        // the parent's list, because the list holds references and not the sets themselves.
        KVTx_ZRCUnknownFields* group = set->addGroupWithFieldNumber(number);
        ++s->recursionDepth;
        // The end tag carries the group's own number: field 21 opens with 21 << 3 | 3 = 171 and
        // must close with 172.
        const int32_t groupEnd = static_cast<int32_t>(
            ZRCWireFormatMakeTag(static_cast<uint32_t>(number), ZRCWireFormatEndGroup));
        // A false from a nested level becomes an exception here, so Decode reports failure in two
        // ways and its caller must handle both, as decode() does.
        if (!Decode(group, s, groupEnd)) {
          throw KVTException(kInternalInconsistencyException,
                             "Internal error: Unknown field data for nested group was malformed.");
        }
        // Undone only on success; after a failure the whole decode stops and the stream state is
        // dropped.
        --s->recursionDepth;
        break;
      }
      // A matching end tag has already returned above, so an end tag that arrives here closes no
      // open group, such as 172 at the top level.
      default:
        throw KVTException(kInternalInconsistencyException,
                           ZRCFormat("Unexpected end group tag: %u", t));
      }
    }
  }

  // Must give exactly the number of bytes that Write emits for the same set; serializeAsData
  // relies on it for its buffer.
  static size_t Size(const KVTx_ZRCUnknownFields& set) {
    size_t size = 0;
    for (const ZRCRef<KVTx_ZRCUnknownField>& field : set.fields_) {
      const uint32_t n = static_cast<uint32_t>(field->number());
      switch (field->type()) {
      case ZRCUnknownFieldType::kVarint:
        size += ZRCComputeUInt64Size(n, field->varint());
        break;
      case ZRCUnknownFieldType::kFixed32:
        // A fixed-width value takes the same space whatever it is, so 0 stands in for it.
        size += ZRCComputeFixed32Size(n, 0);
        break;
      case ZRCUnknownFieldType::kFixed64:
        size += ZRCComputeFixed64Size(n, 0);
        break;
      case ZRCUnknownFieldType::kLengthDelimited:
        size += ZRCComputeBytesSize(n, field->lengthDelimited());
        break;
      case ZRCUnknownFieldType::kGroup:
        // A group has a start and an end tag of equal length and no length prefix. An empty group
        // 22 has tags 179 and 180, two bytes each, so it takes four bytes.
        size += 2 * ZRCComputeTagSize(n) + Size(*field->group());
        break;
      }
    }
    return size;
  }

  static void Write(const KVTx_ZRCUnknownFields& set, KVTx_ZRCCodedOutputStream* out) {
    for (const ZRCRef<KVTx_ZRCUnknownField>& field : set.fields_) {
      const uint32_t n = static_cast<uint32_t>(field->number());
      switch (field->type()) {
      case ZRCUnknownFieldType::kVarint:
        out->writeUInt64(n, field->varint());
        break;
      case ZRCUnknownFieldType::kFixed32:
        out->writeFixed32(n, field->fixed32());
        break;
      case ZRCUnknownFieldType::kFixed64:
        out->writeFixed64(n, field->fixed64());
        break;
      case ZRCUnknownFieldType::kLengthDelimited:
        out->writeBytes(n, field->lengthDelimited());
        break;
      case ZRCUnknownFieldType::kGroup:
        // The two tags alone delimit the group, so the nested set can be written without knowing
        // its size first.
        out->writeTag(n, ZRCWireFormatStartGroup);
        Write(*field->group(), out);
        out->writeTag(n, ZRCWireFormatEndGroup);
        break;
      }
    }
  }
};

// Appends to what the set already holds. On failure the fields read before the bad spot remain, so
// a caller that gets false should discard the set.
bool KVTx_ZRCUnknownFields::decode(std::string_view bytes) {
  ZRCCodedInputStreamState s =
      ZRCCodedInputStreamStateMake(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  try {
    return ZRCUnknownFieldsCoding::Decode(this, &s, 0);
  } catch (const KVTException&) {
    return false;
  }
}

ZRCRef<KVTx_ZRCUnknownFields>
KVTx_ZRCUnknownFields::initFromMessage(const KVTx_ZRCMessage* message) {
  if (message == nullptr) throw KVTException(kInvalidArgumentException, "Message cannot be nil");
  ZRCRef<KVTx_ZRCUnknownFields> set = init();
  // A null pointer means the message has no unknown fields and gives an empty set. The set is a
  // snapshot: editing it leaves the message as it was until mergeUnknownFields is called.
  if (const std::string* bytes = message->unknownFieldData()) {
    if (!set->decode(*bytes)) {
      throw KVTException(kInternalInconsistencyException,
                         "Internal error: Unknown field data from message was malformed.");
    }
  }
  return set;
}

// Matches on the number alone, so the result can mix wire types, in list order. The pointers are
// borrowed and do not keep a field alive once it is removed.
std::vector<KVTx_ZRCUnknownField*> KVTx_ZRCUnknownFields::fields(int32_t number) const {
  CheckNumber(number);
  std::vector<KVTx_ZRCUnknownField*> found;
  for (const ZRCRef<KVTx_ZRCUnknownField>& field : fields_) {
    if (field->number() == number) found.push_back(field.get());
  }
  return found;
}

void KVTx_ZRCUnknownFields::addFieldNumberVarint(int32_t number, uint64_t value) {
  CheckNumber(number);
  fields_.push_back(KVTx_ZRCUnknownField::initWithNumberVarint(number, value));
}
void KVTx_ZRCUnknownFields::addFieldNumberFixed32(int32_t number, uint32_t value) {
  CheckNumber(number);
  fields_.push_back(KVTx_ZRCUnknownField::initWithNumberFixed32(number, value));
}
void KVTx_ZRCUnknownFields::addFieldNumberFixed64(int32_t number, uint64_t value) {
  CheckNumber(number);
  fields_.push_back(KVTx_ZRCUnknownField::initWithNumberFixed64(number, value));
}
void KVTx_ZRCUnknownFields::addFieldNumberLengthDelimited(int32_t number, std::string_view bytes) {
  CheckNumber(number);
  fields_.push_back(KVTx_ZRCUnknownField::initWithNumberLengthDelimited(number, bytes));
}
KVTx_ZRCUnknownFields* KVTx_ZRCUnknownFields::addGroupWithFieldNumber(int32_t number) {
  CheckNumber(number);
  fields_.push_back(KVTx_ZRCUnknownField::initWithNumberGroup(number, init()));
  // Returns the nested set inside the new field, so the caller fills the group in place, as Decode
  // does.
  return fields_.back()->group();
}
KVTx_ZRCUnknownField* KVTx_ZRCUnknownFields::addCopyOfField(const KVTx_ZRCUnknownField& field) {
  CheckNumber(field.number());
  // For a plain field, copy() gives back the same object, so the list may now share it with
  // another set. A group arrives as a separate copy.
  fields_.push_back(field.copy());
  return fields_.back().get();
}
void KVTx_ZRCUnknownFields::removeField(const KVTx_ZRCUnknownField* field) {
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    // Compares identity, not equality: an equal field from elsewhere is not found and leads to the
    // exception below.
    if (it->get() == field) {
      // erase invalidates the iterator, so the loop ends at once. A plain field added to its own
      // set through addCopyOfField is listed twice, and only the first listing goes.
      fields_.erase(it);
      return;
    }
  }
  throw KVTException(kInvalidArgumentException, "The field was not present.");
}
// Finding nothing to remove is not an error here, unlike in removeField.
void KVTx_ZRCUnknownFields::clearFieldNumber(int32_t number) {
  CheckNumber(number);
  std::erase_if(fields_,
                [&](const ZRCRef<KVTx_ZRCUnknownField>& f) { return f->number() == number; });
}

namespace {

// Finds the first field that matches both number and type, and calls read at most once. With
// fixed32 7 and then varint 9 under number 5, a varint lookup passes over the first and reads 9.
template <typename Read>
bool GetFirst(const std::vector<ZRCRef<KVTx_ZRCUnknownField>>& fields, int32_t number,
              ZRCUnknownFieldType type, Read read) {
  CheckNumber(number);
  for (const ZRCRef<KVTx_ZRCUnknownField>& field : fields) {
    if (field->number() == number && field->type() == type) {
      read(*field);
      return true;
    }
  }
  return false;
}

}  // namespace

bool KVTx_ZRCUnknownFields::getFirstVarint(int32_t number, uint64_t* value) const {
  return GetFirst(fields_, number, ZRCUnknownFieldType::kVarint, [&](auto& f) {
    // A null value pointer makes this a pure test for presence. When nothing matches, the caller's
    // variable keeps its old content.
    if (value) *value = f.varint();
  });
}
bool KVTx_ZRCUnknownFields::getFirstFixed32(int32_t number, uint32_t* value) const {
  return GetFirst(fields_, number, ZRCUnknownFieldType::kFixed32, [&](auto& f) {
    if (value) *value = f.fixed32();
  });
}
bool KVTx_ZRCUnknownFields::getFirstFixed64(int32_t number, uint64_t* value) const {
  return GetFirst(fields_, number, ZRCUnknownFieldType::kFixed64, [&](auto& f) {
    if (value) *value = f.fixed64();
  });
}
// Null means no such field, while an empty run of bytes gives a pointer to an empty object. The
// result belongs to the field and must not be used after that field is gone.
const ZRCBytes* KVTx_ZRCUnknownFields::firstLengthDelimited(int32_t number) const {
  const ZRCBytes* found = nullptr;
  GetFirst(fields_, number, ZRCUnknownFieldType::kLengthDelimited,
           [&](auto& f) { found = &f.lengthDelimited(); });
  return found;
}
KVTx_ZRCUnknownFields* KVTx_ZRCUnknownFields::firstGroup(int32_t number) const {
  KVTx_ZRCUnknownFields* found = nullptr;
  GetFirst(fields_, number, ZRCUnknownFieldType::kGroup, [&](auto& f) { found = f.group(); });
  return found;
}

// Walks the whole tree, nested groups included, on each call; nothing is cached, so edits made to
// a group through its pointer are counted.
size_t KVTx_ZRCUnknownFields::serializedSize() const {
  return ZRCUnknownFieldsCoding::Size(*this);
}

ZRCRef<ZRCBytes> KVTx_ZRCUnknownFields::serializeAsData() const {
  const size_t size = serializedSize();
  std::string buffer(size, '\0');
  try {
    KVTx_ZRCCodedOutputStream out(
        std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer.data()), size));
    ZRCUnknownFieldsCoding::Write(*this, &out);
    // Pushes out what the stream still buffers, so that the count tested next is complete.
    out.flush();
    // A short write would leave zeros behind: no answer rather than a damaged one.
    if (out.bytesWritten() != size) return nullptr;
  } catch (const KVTException&) {
    return nullptr;
  }
  return ZRCBytes::create(std::move(buffer));
}

ZRCRef<KVTx_ZRCUnknownFields> KVTx_ZRCUnknownFields::copy() const {
  // Groups are duplicated at each level while plain fields are shared, so adding or removing
  // fields in either set leaves the other alone.
  ZRCRef<KVTx_ZRCUnknownFields> set = init();
  for (const ZRCRef<KVTx_ZRCUnknownField>& field : fields_) set->fields_.push_back(field->copy());
  return set;
}

bool KVTx_ZRCUnknownFields::isEqual(const ZRCObject& other) const {
  if (this == &other) return true;
  const auto* set = dynamic_cast<const KVTx_ZRCUnknownFields*>(&other);
  // Order counts: the same fields in another sequence make unequal sets, just as they would
  // serialise to different bytes.
  if (set == nullptr || set->fields_.size() != fields_.size()) return false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!fields_[i]->isEqual(*set->fields_[i])) return false;
  }
  return true;
}

uint64_t KVTx_ZRCUnknownFields::hash() const {
  // Starting from the size and multiplying at each step makes the hash depend on order, as isEqual
  // does. Two fields with hashes a and b give (2 * 31 + a) * 31 + b.
  uint64_t h = fields_.size();
  for (const ZRCRef<KVTx_ZRCUnknownField>& field : fields_) h = h * 31 + field->hash();
  return h;
}

// Counts top-level fields only; a group is one, whatever it holds.
std::string KVTx_ZRCUnknownFields::description() const {
  return ZRCFormat("<KVTx_ZRCUnknownFields %p>: %lu fields", static_cast<const void*>(this),
                   static_cast<unsigned long>(fields_.size()));
}

// ----- Messages

bool KVTx_ZRCMessage::mergeUnknownFields(const KVTx_ZRCUnknownFields& fields,
                                         const KVTx_ZRCExtensionRegistry* registry,
                                         std::optional<platform::foundation::Error>* error) {
  // Going through bytes lets the parser sort the fields again, so a number that the message or the
  // registry knows can land in a real field or extension. If serialising fails, the message has
  // not been touched.
  const ZRCRef<ZRCBytes> bytes = fields.serializeAsData();
  if (!bytes) {
    platform::foundation::SetError(error, platform::foundation::Error(ZRCMessageErrorDomain, -100));
    return false;
  }
  return mergeFromData(bytes->view(), registry, error);
}

void ZRCMessageDropUnknownFieldsRecursively(KVTx_ZRCMessage* message) {
  if (message == nullptr) return;
  // An explicit work list replaces recursion, so deep nesting costs heap space and not call stack.
  // The order of visits does not matter, because each message is cleared on its own.
  std::vector<KVTx_ZRCMessage*> work = {message};
  while (!work.empty()) {
    KVTx_ZRCMessage* x = work.back();
    work.pop_back();
    x->clearUnknownFields();
    for (const KVTx_ZRCFieldDescriptor& field : x->descriptor()->fields()) {
      // For a map the data type describes the values, so this test also justifies the casts to
      // KVTx_ZRCMessage below. Scalar fields hold nothing to descend into.
      if (!ZRCDataTypeIsMessage(field.dataType())) continue;
      // Looking must not create children: the usual accessors build a missing sub-message or
      // container on first use.
      ZRCObject* held = ZRCGetObjectIvarWithFieldNoAutocreate(x, &field);
      if (held == nullptr) continue;
      // Maps and repeated fields must be told apart before the single case, because what is held
      // is then a container and not a message.
      if (field.isMap()) {
        static_cast<ZRCDictionary*>(held)->forEachObjectValue(
            [&](ZRCObject* value) { work.push_back(static_cast<KVTx_ZRCMessage*>(value)); });
      } else if (field.isRepeated()) {
        for (const ZRCRef<ZRCObject>& element : static_cast<ZRCObjectArray*>(held)->objects()) {
          work.push_back(static_cast<KVTx_ZRCMessage*>(element.get()));
        }
      } else if (KVTx_ZRCMessageHasFieldSet(x, &field)) {
        work.push_back(static_cast<KVTx_ZRCMessage*>(held));
      }
    }
    // Extensions are not among the descriptor's fields, so they need a walk of their own. A single
    // one arrives as value and a repeated one as values, hence the two null tests.
    ZRCForEachExtension(*x, [&](const KVTx_ZRCExtensionDescriptor* extension,
                                const ZRCExtensionValue* value,
                                const std::vector<ZRCExtensionValue>* values) {
      if (!ZRCDataTypeIsMessage(extension->dataType())) return;
      if (value != nullptr) work.push_back(value->objectAs<KVTx_ZRCMessage>());
      if (values != nullptr) {
        for (const ZRCExtensionValue& v : *values) work.push_back(v.objectAs<KVTx_ZRCMessage>());
      }
    });
  }
}
