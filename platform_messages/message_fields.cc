/*
 * Reads and writes a message's fields through their descriptors, keeping value, presence and
 * ownership in step. A non-negative presence index names a bit, while a negative one names a word
 * holding the number of the oneof member that is set. Object slots are atomic and own one
 * reference each. Reading an unset message, repeated or map field installs an empty object linked
 * to its parent without marking the field as set. Setters first clear a rival oneof member, then
 * store value and presence, and last pass the change up the parent link, so a chain of
 * placeholders becomes real from the inside out.
 */
#include "platform_messages/message_fields.h"

#include "platform/foundation/kvt_exception.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/format.h"
#include "platform_messages/message_extensions.h"
#include "platform_messages/message_storage.h"

#include <bit>
#include <cstring>
#include <type_traits>

// ----- Presence and oneofs

bool ZRCGetHasIvar(const KVTx_ZRCMessage* message, int32_t hasIndex, uint32_t number) {
  // A oneof with index -2, for example, keeps its case in word 2. The field is set only if that
  // word holds its own number, so members share one word and at most one can be set.
  if (hasIndex < 0) return ZRCHasWords(message)[-hasIndex] == number;
  return ZRCHasBit(message, static_cast<uint32_t>(hasIndex));
}

void ZRCSetHasIvar(KVTx_ZRCMessage* message, int32_t hasIndex, uint32_t number, bool value) {
  if (hasIndex < 0) {
    // Clearing writes 0 whichever member the word names. Code that clears a single field must
    // therefore first check that this field is the one set, as ZRCClearMessageField does.
    ZRCHasWords(message)[-hasIndex] = value ? number : 0;
  } else {
    ZRCSetHasBit(message, static_cast<uint32_t>(hasIndex), value);
  }
}

// Gives the number of the member that is set, or 0 for none. The index must be a oneof's negative
// one, since it is negated without a check.
uint32_t ZRCGetHasOneof(const KVTx_ZRCMessage* message, int32_t hasIndex) {
  return ZRCHasWords(message)[-hasIndex];
}

// Makes room for member `number`. If the word is 0 or already names it, nothing changes; with 3
// stored and 5 coming, field 3's object is released and the word becomes 0. The caller writes the
// new number afterwards.
void ZRCMaybeClearOneof(KVTx_ZRCMessage* message, const KVTx_ZRCOneofDescriptor* oneof,
                        uint32_t number) {
  uint32_t& caseWord = ZRCHasWords(message)[-oneof->hasIndex()];
  if (caseWord == 0 || caseWord == number) return;
  if (const KVTx_ZRCFieldDescriptor* old = oneof->fieldWithNumber(caseWord)) {
    if (ZRCFieldHasObjectSlot(old)) {
      // The exchange empties the slot and takes over its reference, which the release below gives
      // up.
      ZRCObject* object = ZRCObjectSlot(message, old).exchange(nullptr, std::memory_order_acq_rel);
      if (object != nullptr) {
        if (ZRCDataTypeIsMessage(old->dataType())) {
          auto* sub = static_cast<KVTx_ZRCMessage*>(object);
          // Others may still hold the child after the release. Without its link, a later change to
          // it cannot store it back into this message.
          if (sub->autocreator() == message) ZRCClearMessageAutocreator(sub);
        }
        object->release();
      }
    }
  }
  // A number's old bytes stay in storage; the getters check presence first and return the default
  // instead.
  caseWord = 0;
}

bool KVTx_ZRCMessageHasFieldSet(const KVTx_ZRCMessage* message,
                                const KVTx_ZRCFieldDescriptor* field) {
  if (message == nullptr || field == nullptr) return false;
  // Repeated and map fields have no presence of their own: they count as set when they hold at
  // least one element, so an empty placeholder container does not count.
  if (field->fieldType() != ZRCFieldType::kSingle)
    return ZRCGetMessageFieldCount(message, field) > 0;
  return ZRCSingularFieldIsSet(message, field);
}

bool ZRCMessageHasFieldNumberSet(const KVTx_ZRCMessage* message, uint32_t number) {
  if (message == nullptr) return false;
  // The lookup result is passed on unchecked because a null field is answered with false.
  return KVTx_ZRCMessageHasFieldSet(message, message->descriptor()->fieldWithNumber(number));
}

// ----- Placeholders

void ZRCClearMessageAutocreator(KVTx_ZRCMessage* message) {
  // The three links are dropped together, and no reference is released with them. Calling this for
  // null or for a message without a creator does nothing.
  if (message == nullptr || message->autocreator_ == nullptr) return;
  message->autocreator_ = nullptr;
  message->autocreatorField_ = nullptr;
  message->autocreatorExtension_ = nullptr;
}

bool ZRCWasMessageAutocreatedBy(const KVTx_ZRCMessage* message, const KVTx_ZRCMessage* parent) {
  return message != nullptr && message->autocreator() == parent;
}

// Called after a change to `message`. Without a creator it returns at once. Otherwise the parent
// gets its value and in turn calls this for itself, so setting a number in a placeholder two
// levels down attaches first the inner message, then the outer one.
void ZRCBecomeVisibleToAutocreator(KVTx_ZRCMessage* message) {
  KVTx_ZRCMessage* parent = message->autocreator_;
  if (parent == nullptr) return;
  if (message->autocreatorField_ != nullptr) {
    // Storing the placeholder as the field's value sets the parent's presence, clears the
    // placeholder's links (the slot held it) and goes on to the parent's own creator.
    ZRCSetObjectIvarWithFieldPrivate(parent, message->autocreatorField_, message);
  } else if (message->autocreatorExtension_ != nullptr) {
    ZRCAttachExtensionPlaceholder(message);
  }
}

// Returns the field's message, creating an unset one on first read. The result is not retained for
// the caller, and the presence state is left alone, so a non-null result says nothing about
// whether the field is set.
KVTx_ZRCMessage* ZRCGetOrCreateMessagePlaceholder(const KVTx_ZRCMessage* message,
                                                  const KVTx_ZRCFieldDescriptor* field) {
  std::atomic_ref<ZRCObject*> slot = ZRCObjectSlot(message, field);
  if (ZRCObject* current = slot.load(std::memory_order_acquire)) {
    return static_cast<KVTx_ZRCMessage*>(current);
  }
  ZRCRef<KVTx_ZRCMessage> fresh = KVTx_ZRCMessage::createInstanceOf(field->msgClass());
  // The links are set before the exchange below, because other threads can see the object as soon
  // as it is in the slot.
  fresh->autocreator_ = const_cast<KVTx_ZRCMessage*>(message);
  fresh->autocreatorField_ = field;
  ZRCObject* expected = nullptr;
  if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
    // The slot now owns the reference, so it must not be released here.
    return fresh.leak();
  }
  ZRCClearMessageAutocreator(fresh.get());
  // On failure the exchange has put the winner's pointer into `expected`. All readers thus get the
  // same placeholder, and the losing one is dropped on return.
  return static_cast<KVTx_ZRCMessage*>(expected);
}

namespace {

// A new container for a repeated or map field, linked to `creator` when it is a placeholder.
ZRCRef<ZRCObject> NewContainer(const KVTx_ZRCFieldDescriptor* field, KVTx_ZRCMessage* creator) {
  // The kind of container follows from the field: a dictionary for maps, an object array for
  // strings, bytes and messages, and otherwise a scalar array chosen by the element's C++ type.
  // Wire encodings with the same C++ type share an array, such as Fixed32 and UInt32.
  if (field->isMap()) return ZRCCreateDictionaryForField(field, creator);
  if (ZRCDataTypeIsObject(field->dataType())) {
    return creator != nullptr ? ZRCObjectArray::autocreatedArray(creator) : ZRCObjectArray::array();
  }
  ZRCRef<ZRCScalarArrayBase> array;
  switch (field->dataType()) {
  case ZRCDataTypeBool:
    array = KVTx_ZRCBoolArray::array();
    break;
  case ZRCDataTypeFixed32:
  case ZRCDataTypeUInt32:
    array = KVTx_ZRCUInt32Array::array();
    break;
  case ZRCDataTypeFloat:
    array = KVTx_ZRCFloatArray::array();
    break;
  case ZRCDataTypeFixed64:
  case ZRCDataTypeUInt64:
    array = KVTx_ZRCUInt64Array::array();
    break;
  case ZRCDataTypeSFixed64:
  case ZRCDataTypeInt64:
  case ZRCDataTypeSInt64:
    array = KVTx_ZRCInt64Array::array();
    break;
  case ZRCDataTypeDouble:
    array = KVTx_ZRCDoubleArray::array();
    break;
  case ZRCDataTypeEnum:
    // The array receives the enum's verifier, so it can tell known values from unknown ones.
    array = KVTx_ZRCEnumArray::arrayWithValidationFunction(field->enumDescriptor()->enumVerifier());
    break;
  default:
    array = KVTx_ZRCInt32Array::array();
    break;
  }
  array->setAutocreator(creator);
  return array;
}

// The container of a repeated or map field, installed by compare-and-swap when missing.
ZRCObject* GetOrCreateContainer(const KVTx_ZRCMessage* message,
                                const KVTx_ZRCFieldDescriptor* field, bool placeholder) {
  // Works like ZRCGetOrCreateMessagePlaceholder, but for containers. `placeholder` matters only
  // when a container is made here; one already in the slot is returned with whatever link it has.
  std::atomic_ref<ZRCObject*> slot = ZRCObjectSlot(message, field);
  if (ZRCObject* current = slot.load(std::memory_order_acquire)) return current;
  auto* owner = const_cast<KVTx_ZRCMessage*>(message);
  ZRCRef<ZRCObject> fresh = NewContainer(field, placeholder ? owner : nullptr);
  ZRCObject* expected = nullptr;
  if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
    return fresh.leak();
  }
  // Lost to another reader: the new container forgets its creator and goes.
  if (field->isMap()) {
    // Each container family has its own link setter, so the plain object pointer has to be cast by
    // the same tests that chose its type in NewContainer.
    static_cast<ZRCDictionary*>(fresh.get())->setAutocreator(nullptr);
  } else if (ZRCDataTypeIsObject(field->dataType())) {
    static_cast<ZRCObjectArray*>(fresh.get())->setAutocreator(nullptr);
  } else {
    static_cast<ZRCScalarArrayBase*>(fresh.get())->setAutocreator(nullptr);
  }
  return expected;
}

// Cuts the link of an object leaving its slot, but only if it points to this message; a link to
// another creator is kept. It must run before the slot's reference is released, which may destroy
// the object. Strings and bytes carry no link and fall through.
void ForgetCreatorOfReplaced(ZRCObject* old, const KVTx_ZRCFieldDescriptor* field,
                             KVTx_ZRCMessage* message) {
  const ZRCAutocreator* creator = message;
  if (field->isMap()) {
    auto* d = static_cast<ZRCDictionary*>(old);
    if (d->autocreator() == creator) d->setAutocreator(nullptr);
  } else if (field->fieldType() == ZRCFieldType::kRepeated) {
    if (ZRCDataTypeIsObject(field->dataType())) {
      auto* a = static_cast<ZRCObjectArray*>(old);
      if (a->autocreator() == creator) a->setAutocreator(nullptr);
    } else {
      auto* a = static_cast<ZRCScalarArrayBase*>(old);
      if (a->autocreator() == creator) a->setAutocreator(nullptr);
    }
  } else if (ZRCDataTypeIsMessage(field->dataType())) {
    auto* sub = static_cast<KVTx_ZRCMessage*>(old);
    if (sub->autocreator() == message) ZRCClearMessageAutocreator(sub);
  }
}

// The length in bytes for strings and bytes. Other objects count as 1, so a message without any
// content is never taken for an empty value.
size_t ObjectLength(const ZRCObject* value, uint8_t dataType) {
  if (dataType == ZRCDataTypeString) return static_cast<const ZRCString*>(value)->view().size();
  if (dataType == ZRCDataTypeBytes) return static_cast<const ZRCBytes*>(value)->length();
  return 1;
}

}  // namespace

// Repeated, map and message fields get a linked placeholder when missing. An unset string or bytes
// field gives the descriptor's shared default object instead, and the slot stays empty.
ZRCObject* ZRCGetObjectIvarWithField(const KVTx_ZRCMessage* message,
                                     const KVTx_ZRCFieldDescriptor* field) {
  if (field->fieldType() != ZRCFieldType::kSingle)
    return GetOrCreateContainer(message, field, true);
  if (ZRCDataTypeIsMessage(field->dataType()))
    return ZRCGetOrCreateMessagePlaceholder(message, field);
  if (!ZRCSingularFieldIsSet(message, field)) {
    return static_cast<ZRCObject*>(const_cast<void*>(field->defaultValue().valueObject));
  }
  return ZRCLoadObjectSlot(message, field);
}

ZRCObject* ZRCGetObjectIvarWithFieldNoAutocreate(const KVTx_ZRCMessage* message,
                                                 const KVTx_ZRCFieldDescriptor* field) {
  if (!ZRCFieldHasObjectSlot(field)) return nullptr;  // a number's slot holds no object
  return ZRCLoadObjectSlot(message, field);
}

// Takes an extra reference for the slot. When a placeholder is stored over itself, this keeps it
// alive while the setter releases the reference the slot held before.
void ZRCSetObjectIvarWithFieldPrivate(KVTx_ZRCMessage* message,
                                      const KVTx_ZRCFieldDescriptor* field, ZRCObject* value) {
  ZRCSetRetainedObjectIvarWithFieldPrivate(message, field, ZRCRef<ZRCObject>::retain(value));
}

void ZRCSetRetainedObjectIvarWithFieldPrivate(KVTx_ZRCMessage* message,
                                              const KVTx_ZRCFieldDescriptor* field,
                                              ZRCRef<ZRCObject> value) {
  if (field->fieldType() == ZRCFieldType::kSingle) {
    if (const KVTx_ZRCOneofDescriptor* oneof = field->containingOneof()) {
      ZRCMaybeClearOneof(message, oneof, field->number());
    }
    // Without explicit presence, empty equals unset: storing "" drops the value, leaves the slot
    // null and the field not set. With explicit presence, "" is stored and counts as set.
    if (value && field->hasImplicitPresence() &&
        ObjectLength(value.get(), field->dataType()) == 0) {
      value = nullptr;
    }
    // Presence must be worked out before the exchange, since leak() empties `value`.
    ZRCSetHasIvar(message, field->hasIndex(), field->number(), value != nullptr);
  }
  ZRCObject* old = ZRCObjectSlot(message, field).exchange(value.leak(), std::memory_order_acq_rel);
  if (old != nullptr) {
    // The replaced object can be the new value itself, when a placeholder is being attached.
    // Cutting its link is then what turns it into an ordinary value.
    ForgetCreatorOfReplaced(old, field, message);
    old->release();
  }
  // Runs for a null value too, so clearing a field through a setter also attaches a placeholder
  // message to its parent.
  ZRCBecomeVisibleToAutocreator(message);
}

void ZRCClearMessageField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field) {
  // Stops when the field is not set. That protects the case word when another oneof member is set,
  // and leaves an unset placeholder in its slot.
  if (!ZRCSingularFieldIsSet(message, field)) return;
  if (ZRCDataTypeIsObject(field->dataType())) {
    ZRCObject* old = ZRCObjectSlot(message, field).exchange(nullptr, std::memory_order_acq_rel);
    if (old != nullptr) old->release();
  }
  ZRCSetHasIvar(message, field->hasIndex(), field->number(), false);
}

// The case word tells which member to clear, and clearing that field also resets the word to 0. A
// number the oneof does not know changes nothing.
void KVTx_ZRCClearOneof(KVTx_ZRCMessage* message, const KVTx_ZRCOneofDescriptor* oneof) {
  const uint32_t caseWord = ZRCGetHasOneof(message, oneof->hasIndex());
  if (caseWord == 0) return;
  if (const KVTx_ZRCFieldDescriptor* field = oneof->fieldWithNumber(caseWord)) {
    ZRCClearMessageField(message, field);
  }
}

// Presence can be taken away here but not granted, as there would be no value to go with it.
// Passing true raises before anything changes.
void ZRCSetMessageHasField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                           bool value, const char* accessorName) {
  if (value) {
    throw KVTException(kInvalidArgumentException,
                       ZRCFormat("%s: %s can only be set to NO (to clear field).",
                                 message->messageClass()->name, accessorName));
  }
  ZRCClearMessageField(message, field);
}

// ----- Scalars

namespace {

// `member` picks the matching default, and T fixes how many bytes are read. memcpy copies from raw
// storage without needing an aligned or typed pointer.
template <typename T>
T GetScalar(const KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
            T ZRCGenericValue::* member) {
  if (!ZRCSingularFieldIsSet(message, field)) return field->defaultValue().*member;
  T value;
  std::memcpy(&value, message->storage() + field->offset(), sizeof(T));
  return value;
}

// Whether a value of a field without presence is written: any bits but all zeros. So -0.0 (and
// a NaN) counts as set, as the wire form keeps it, while 0.0 does not.
template <typename T>
bool HasNonZeroBits(T value) {
  // Comparing floats by value would call -0.0 equal to 0.0; the bits of -0.0f are 0x80000000 and
  // so not zero.
  if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<uint32_t>(value) != 0;
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<uint64_t>(value) != 0;
  } else {
    return value != T{};
  }
}

// T comes from the argument, so its width must match the field's slot; nothing here compares it
// with the field's data type.
template <typename T>
void SetScalar(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field, T value) {
  if (const KVTx_ZRCOneofDescriptor* oneof = field->containingOneof()) {
    ZRCMaybeClearOneof(message, oneof, field->number());
  }
  std::memcpy(message->storage() + field->offset(), &value, sizeof(T));
  // Storing 0 leaves a field without explicit presence unset. It marks one with explicit presence
  // as set, and so it does for a oneof member, whose number must go into the case word even for 0.
  const bool set = HasNonZeroBits(value) || !field->hasImplicitPresence() || field->hasIndex() < 0;
  ZRCSetHasIvar(message, field->hasIndex(), field->number(), set);
  ZRCBecomeVisibleToAutocreator(message);
}

}  // namespace

// The number getters differ only in the type and the default they select. Unlike the setters, they
// have no null check, so the field must be given.
int32_t ZRCGetMessageInt32Field(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  return GetScalar(m, f, &ZRCGenericValue::valueInt32);
}
uint32_t ZRCGetMessageUInt32Field(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  return GetScalar(m, f, &ZRCGenericValue::valueUInt32);
}
int64_t ZRCGetMessageInt64Field(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  return GetScalar(m, f, &ZRCGenericValue::valueInt64);
}
uint64_t ZRCGetMessageUInt64Field(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  return GetScalar(m, f, &ZRCGenericValue::valueUInt64);
}
float ZRCGetMessageFloatField(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  return GetScalar(m, f, &ZRCGenericValue::valueFloat);
}
double ZRCGetMessageDoubleField(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  return GetScalar(m, f, &ZRCGenericValue::valueDouble);
}
bool ZRCGetMessageBoolField(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  if (!ZRCSingularFieldIsSet(m, f)) return f->defaultValue().valueBool;
  // A bool has no bytes in storage: its offset is the number of a bit among the presence bits,
  // beside the separate presence recorded under hasIndex.
  return ZRCHasBit(m, f->offset());
}

void ZRCSetInt32IvarWithFieldPrivate(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f,
                                     int32_t v) {
  SetScalar(m, f, v);
}
// Accepts null and does nothing then, whereas the Private variant expects both pointers to be
// valid.
void ZRCSetInt32IvarWithFieldInternal(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f,
                                      int32_t v) {
  if (m != nullptr && f != nullptr) ZRCSetInt32IvarWithFieldPrivate(m, f, v);
}
void ZRCSetMessageInt32Field(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f, int32_t v) {
  if (m != nullptr && f != nullptr) SetScalar(m, f, v);
}
void ZRCSetMessageUInt32Field(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f, uint32_t v) {
  if (m != nullptr && f != nullptr) SetScalar(m, f, v);
}
void ZRCSetMessageInt64Field(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f, int64_t v) {
  if (m != nullptr && f != nullptr) SetScalar(m, f, v);
}
void ZRCSetMessageUInt64Field(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f, uint64_t v) {
  if (m != nullptr && f != nullptr) SetScalar(m, f, v);
}
void ZRCSetMessageFloatField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f, float v) {
  if (m != nullptr && f != nullptr) SetScalar(m, f, v);
}
void ZRCSetMessageDoubleField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f, double v) {
  if (m != nullptr && f != nullptr) SetScalar(m, f, v);
}
void ZRCSetMessageBoolField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f, bool v) {
  if (m == nullptr || f == nullptr) return;
  if (const KVTx_ZRCOneofDescriptor* oneof = f->containingOneof()) {
    ZRCMaybeClearOneof(m, oneof, f->number());
  }
  // Same steps as SetScalar, except that the value goes into a bit. Storing false in a field
  // without explicit presence clears both the value bit and the presence.
  ZRCSetHasBit(m, f->offset(), v);
  const bool set = v || !f->hasImplicitPresence() || f->hasIndex() < 0;
  ZRCSetHasIvar(m, f->hasIndex(), f->number(), set);
  ZRCBecomeVisibleToAutocreator(m);
}

// ----- Enums

int32_t KVTx_ZRCGetMessageRawEnumField(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  // Returns the stored number as it is, even if the enum does not define it.
  return GetScalar(m, f, &ZRCGenericValue::valueEnum);
}

// Stores without asking the verifier, so it can keep a number that ZRCSetMessageEnumField would
// refuse.
void KVTx_ZRCSetMessageRawEnumField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f,
                                    int32_t v) {
  if (m != nullptr && f != nullptr) SetScalar(m, f, v);
}

int32_t ZRCGetMessageEnumField(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  const int32_t raw = KVTx_ZRCGetMessageRawEnumField(m, f);
  const KVTx_ZRCEnumDescriptor* enumDescriptor = f->enumDescriptor();
  // For an open enum, a stored 99 that the verifier does not know reads as the unrecognised marker
  // here, while the raw getter still gives 99. Closed enums are returned without the check.
  if (enumDescriptor->isClosed() || enumDescriptor->enumVerifier()(raw)) return raw;
  return kZRCUnrecognizedEnumeratorValue;
}

void ZRCSetMessageEnumField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f, int32_t v) {
  // The check comes before any write, so a refused value leaves the field and its oneof as they
  // were.
  if (!f->isValidEnumValue(v)) {
    throw KVTException(kInvalidArgumentException,
                       ZRCFormat("%s.%s: Attempt to set an unknown enum value (%d)",
                                 m->messageClass()->name, f->description()->name, v));
  }
  SetScalar(m, f, v);
}

// ----- Objects

ZRCString* ZRCGetMessageStringField(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  return static_cast<ZRCString*>(ZRCGetObjectIvarWithField(m, f));
}
ZRCBytes* ZRCGetMessageBytesField(const KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  return static_cast<ZRCBytes*>(ZRCGetObjectIvarWithField(m, f));
}
// The reference is moved through to the slot, so the setter takes no extra one. A null value
// clears the field.
void ZRCSetMessageStringField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f,
                              ZRCRef<ZRCString> v) {
  if (m != nullptr && f != nullptr) ZRCSetRetainedObjectIvarWithFieldPrivate(m, f, std::move(v));
}
void ZRCSetMessageBytesField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f,
                             ZRCRef<ZRCBytes> v) {
  if (m != nullptr && f != nullptr) ZRCSetRetainedObjectIvarWithFieldPrivate(m, f, std::move(v));
}

// Reading creates a placeholder when needed, so presence has to be asked with
// KVTx_ZRCMessageHasFieldSet and not by testing the result for null.
KVTx_ZRCMessage* KVTx_ZRCGetMessageMessageField(const KVTx_ZRCMessage* m,
                                                const KVTx_ZRCFieldDescriptor* f) {
  return ZRCGetOrCreateMessagePlaceholder(m, f);
}
KVTx_ZRCMessage* ZRCGetMessageGroupField(const KVTx_ZRCMessage* m,
                                         const KVTx_ZRCFieldDescriptor* f) {
  return ZRCGetOrCreateMessagePlaceholder(m, f);
}
void ZRCSetMessageMessageField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f,
                               ZRCRef<KVTx_ZRCMessage> v) {
  if (m != nullptr && f != nullptr) ZRCSetRetainedObjectIvarWithFieldPrivate(m, f, std::move(v));
}
void ZRCSetMessageGroupField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f,
                             ZRCRef<KVTx_ZRCMessage> v) {
  if (m != nullptr && f != nullptr) ZRCSetRetainedObjectIvarWithFieldPrivate(m, f, std::move(v));
}

// A container created here has no link to the message, unlike one made by
// ZRCGetObjectIvarWithField. The message itself owns it from the start.
ZRCObject* KVTx_ZRCGetMessageRepeatedField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  return GetOrCreateContainer(m, f, false);
}
ZRCDictionary* KVTx_ZRCGetMessageMapField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f) {
  return static_cast<ZRCDictionary*>(GetOrCreateContainer(m, f, false));
}
// Replaces the whole container; a null value empties the slot, and the next read makes a new
// container. The replaced one loses its link to this message, so a caller still holding it no
// longer affects the field.
void ZRCSetMessageRepeatedField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f,
                                ZRCRef<ZRCObject> v) {
  if (m != nullptr && f != nullptr) ZRCSetRetainedObjectIvarWithFieldPrivate(m, f, std::move(v));
}
void ZRCSetMessageMapField(KVTx_ZRCMessage* m, const KVTx_ZRCFieldDescriptor* f,
                           ZRCRef<ZRCDictionary> v) {
  if (m != nullptr && f != nullptr) ZRCSetRetainedObjectIvarWithFieldPrivate(m, f, std::move(v));
}
