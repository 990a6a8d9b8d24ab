/*
 * Carries a message through its life: allocation together with its field storage, release,
 * copying, comparison and hashing. The storage is untyped, so these operations walk the
 * descriptor's fields and let field kind and data type decide how a slot is read. An object slot
 * owns one reference, and a container or sub-message made on demand also links back to the message
 * holding it; that link is cut before the slot lets go. When such a container is first changed it
 * reports back here, the link is dropped and the message becomes visible to its own creator.
 */
#include "platform_messages/message.h"

#include "platform_messages/dictionary.h"
#include "platform_messages/extension_storage.h"
#include "platform_messages/message_fields.h"
#include "platform_messages/message_storage.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

const ZRCFileDescription kInternalFile = {"internal", ""};

KVTx_ZRCMessage* CreateBaseMessage() {
  // Gives up the reference so that createInstanceOf can adopt it; the count stays at one.
  return KVTx_ZRCMessage::createInstance<KVTx_ZRCMessage>().leak();
}

}  // namespace

const ZRCClass KVTx_ZRCMessage::kZRCClass = {"KVTx_ZRCMessage", &KVTx_ZRCMessage::classDescriptor,
                                             &CreateBaseMessage, nullptr};

KVTx_ZRCDescriptor* KVTx_ZRCMessage::classDescriptor() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together, and this one is never freed.
  static KVTx_ZRCDescriptor* const descriptor = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kZRCClass, "ZRCMessage", &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610, &kInternalFile,
      nullptr, 0, 0, 0);
  return descriptor;
}

ZRCRef<KVTx_ZRCMessage> KVTx_ZRCMessage::createInstanceOf(const ZRCClass* messageClass) {
  // The class's create function returns a reference the caller owns, so it is adopted rather than
  // retained, which would leak the message.
  return ZRCRef<KVTx_ZRCMessage>::adopt(messageClass->create());
}

void* KVTx_ZRCMessage::operator new(size_t size, const KVTx_ZRCDescriptor* descriptor) {
  // Generated classes add no members: the block always starts right after the base object.
  const size_t storageSize = descriptor->storageSize();
  // Object and storage share one allocation: an object of 96 bytes with 24 bytes of storage makes
  // a block of 120, and the fields start at offset 96.
  void* memory = ::operator new(size + storageSize);
  // Zeroed storage is what an empty message looks like: null object slots and cleared has bits.
  // Without this, releaseFields would release garbage pointers.
  std::memset(static_cast<uint8_t*>(memory) + size, 0, storageSize);
  return memory;
}

void KVTx_ZRCMessage::operator delete(void* p) {
  ::operator delete(p);
}
// The language calls this form when a constructor throws after the matching operator new. Freeing
// the one block also frees the storage behind the object.
void KVTx_ZRCMessage::operator delete(void* p, const KVTx_ZRCDescriptor*) {
  ::operator delete(p);
}

KVTx_ZRCMessage::KVTx_ZRCMessage(const KVTx_ZRCDescriptor* descriptor, ZRCMessageConstructionKey)
    : descriptor_(descriptor) {}

KVTx_ZRCMessage::~KVTx_ZRCMessage() {
  // Must run in the destructor body, while `descriptor_` and the extension store can still be
  // used.
  releaseFields();
}

namespace {

// A container in a slot of `owner` forgets `owner` as its creator.
void ForgetContainerCreator(ZRCObject* container, const KVTx_ZRCFieldDescriptor* field,
                            const KVTx_ZRCMessage* owner) {
  const ZRCAutocreator* creator = owner;
  // Maps are tested first, because the data type of a map field describes its values and would
  // pick the wrong cast. The comparisons below leave a container alone when its link points to
  // some other creator.
  if (field->isMap()) {
    auto* dictionary = static_cast<ZRCDictionary*>(container);
    if (dictionary->autocreator() == creator) dictionary->setAutocreator(nullptr);
  } else if (ZRCDataTypeIsObject(field->dataType())) {
    auto* array = static_cast<ZRCObjectArray*>(container);
    if (array->autocreator() == creator) array->setAutocreator(nullptr);
  } else {
    auto* array = static_cast<ZRCScalarArrayBase*>(container);
    if (array->autocreator() == creator) array->setAutocreator(nullptr);
  }
}

}  // namespace

void KVTx_ZRCMessage::releaseFields() {
  for (const KVTx_ZRCFieldDescriptor& field : descriptor_->fields()) {
    // Plain scalars own nothing; their bytes are left as they are, and clear wipes them
    // afterwards.
    if (!ZRCFieldHasObjectSlot(&field)) continue;
    ZRCObject*& slot = *ZRCValueSlot<ZRCObject*>(this, &field);
    ZRCObject* object = slot;
    if (object == nullptr) continue;
    if (field.fieldType() != ZRCFieldType::kSingle) {
      ForgetContainerCreator(object, &field, this);
    } else if (ZRCDataTypeIsMessage(field.dataType())) {
      auto* sub = static_cast<KVTx_ZRCMessage*>(object);
      // Someone else may still hold the sub-message after the release, and its link would then
      // point to a dead parent.
      if (sub->autocreator_ == this) ZRCClearMessageAutocreator(sub);
    }
    // The slot is emptied before the release, so code run by the release finds no pointer to an
    // object that may be gone.
    slot = nullptr;
    object->release();
  }
  // The exchange takes the store out of the message in one step, so it cannot be released twice.
  if (ZRCExtensionStorage* extensions = extensions_.exchange(nullptr, std::memory_order_acq_rel)) {
    ZRCReleaseExtensions(this, extensions);
  }
  unknownFieldData_.reset();
}

void KVTx_ZRCMessage::clear() {
  releaseFields();
  // Comes after the release: wiping the slots first would lose the only pointers to the objects
  // they own. It resets scalars and has bits too.
  std::memset(storage(), 0, descriptor_->storageSize());
}

std::string& KVTx_ZRCMessage::mutableUnknownFieldData() {
  if (unknownFieldData_ == nullptr) {
    unknownFieldData_ = std::make_unique<std::string>();
    // Gaining unknown fields counts as a change, so a placeholder is attached to its parent. This
    // happens only when the string is first created.
    ZRCBecomeVisibleToAutocreator(this);
  }
  return *unknownFieldData_;
}

void KVTx_ZRCMessage::clearUnknownFields() {
  unknownFieldData_.reset();
  // Runs even when there was nothing to drop, so the call attaches a placeholder in either case.
  ZRCBecomeVisibleToAutocreator(this);
}

void KVTx_ZRCMessage::addUnknownMapEntry(int32_t number, std::string_view entry) {
  std::string& unknown = mutableUnknownFieldData();
  // Ten bytes hold the longest 64-bit varint, at seven bits a byte.
  uint8_t header[10];
  size_t n = 0;
  uint64_t tag = ZRCWireFormatMakeTag(static_cast<uint32_t>(number), ZRCWireFormatLengthDelimited);
  // Writes the tag, then the length, reusing the buffer. For number 5 and an entry of 300 bytes
  // the tag is 42 (2A); 300 leaves its low seven bits with the high bit set (AC) and then 2 (02),
  // so 2A AC 02 precedes the entry.
  for (uint64_t v : {tag, static_cast<uint64_t>(entry.size())}) {
    n = 0;
    while (v >= 0x80) {
      header[n++] = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    header[n++] = static_cast<uint8_t>(v);
    unknown.append(reinterpret_cast<const char*>(header), n);
  }
  unknown.append(entry);
}

namespace {

void ContainerModified(KVTx_ZRCMessage* message, ZRCObject* container, bool map) {
  // The container does not say which field it belongs to, so the fields of the matching kind are
  // searched for the slot holding this very pointer. If none does, nothing happens.
  for (const KVTx_ZRCFieldDescriptor& field : message->descriptor()->fields()) {
    if (field.isMap() != map || field.fieldType() == ZRCFieldType::kSingle) continue;
    if (ZRCLoadObjectSlot(message, &field) != container) continue;
    // With the link cut, later changes to the container no longer report here. The message is then
    // attached to its own creator, and so on upwards.
    ForgetContainerCreator(container, &field, message);
    ZRCBecomeVisibleToAutocreator(message);
    return;
  }
}

}  // namespace

void KVTx_ZRCMessage::ZRCAutocreatedArrayModified(ZRCObject* array) {
  ContainerModified(this, array, false);
}

void KVTx_ZRCMessage::ZRCAutocreatedDictionaryModified(ZRCObject* dictionary) {
  ContainerModified(this, dictionary, true);
}

ZRCRef<KVTx_ZRCMessage> KVTx_ZRCMessage::copy() const {
  ZRCRef<KVTx_ZRCMessage> copy = createInstanceOf(messageClass());
  // The object slots are filled below; a reader on another thread may install a container made
  // on demand in one of them meanwhile (by compare-and-swap), so the bytes copied here are those
  // around them, and the slots are read atomically.
  std::vector<size_t> objectSlots;
  // Collects the offset of each object slot within the storage block.
  for (const KVTx_ZRCFieldDescriptor& field : descriptor_->fields()) {
    if (!ZRCFieldHasObjectSlot(&field)) continue;
    objectSlots.push_back(static_cast<size_t>(
        reinterpret_cast<const uint8_t*>(ZRCValueSlot<ZRCObject*>(this, &field)) - storage()));
  }
  // The gaps between slots can only be walked in ascending order, and fields need not be listed by
  // offset.
  std::sort(objectSlots.begin(), objectSlots.end());
  size_t from = 0;
  for (const size_t slot : objectSlots) {
    // Copies the scalars and has bits before this slot, then steps over it. With eight-byte slots
    // at 8 and 24 in 40 bytes of storage, the ranges copied are 0 to 8, 16 to 24 and, after the
    // loop, 32 to 40.
    if (slot > from) std::memcpy(copy->storage() + from, storage() + from, slot - from);
    from = std::max(from, slot + sizeof(ZRCObject*));
  }
  if (descriptor_->storageSize() > from) {
    std::memcpy(copy->storage() + from, storage() + from, descriptor_->storageSize() - from);
  }
  for (const KVTx_ZRCFieldDescriptor& field : descriptor_->fields()) {
    if (!ZRCFieldHasObjectSlot(&field)) continue;
    ZRCObject* source = ZRCLoadObjectSlot(this, &field);
    // Stays null for an unset field. Otherwise its reference passes to the copy's slot below,
    // which needs no atomic store because no other thread knows the copy yet.
    ZRCRef<ZRCObject> copied;
    if (source != nullptr) {
      if (field.fieldType() == ZRCFieldType::kSingle) {
        // Placeholders are neither shared nor copied.
        if (ZRCSingularFieldIsSet(this, &field)) {
          // Sub-messages are copied recursively, as either side may be changed later; strings and
          // bytes are shared by taking another reference.
          copied = ZRCDataTypeIsMessage(field.dataType())
                       ? ZRCRef<ZRCObject>(static_cast<KVTx_ZRCMessage*>(source)->copy())
                       : ZRCRef<ZRCObject>::retain(source);
        }
      } else if (field.isMap()) {
        auto* dictionary = static_cast<ZRCDictionary*>(source);
        // Message values need copies of their own; for other values the dictionary's ordinary copy
        // is enough.
        copied = ZRCDataTypeIsMessage(field.dataType()) ? dictionary->deepCopyDictionary()
                                                        : dictionary->copyDictionary();
      } else if (ZRCDataTypeIsMessage(field.dataType())) {
        // Builds a fresh array of copied messages, so neither the elements nor a creator link are
        // shared with the source.
        ZRCRef<ZRCObjectArray> array = ZRCObjectArray::array();
        for (const ZRCRef<ZRCObject>& element : static_cast<ZRCObjectArray*>(source)->objects()) {
          array->addObject(static_cast<KVTx_ZRCMessage*>(element.get())->copy());
        }
        copied = std::move(array);
      } else if (ZRCDataTypeIsObject(field.dataType())) {
        copied = static_cast<ZRCObjectArray*>(source)->copy();
      } else {
        copied = static_cast<ZRCScalarArrayBase*>(source)->copyScalarArray();
      }
    }
    *ZRCValueSlot<ZRCObject*>(copy.get(), &field) = copied.leak();
  }
  if (unknownFieldData_ != nullptr)
    copy->unknownFieldData_ = std::make_unique<std::string>(*unknownFieldData_);
  // The acquire load makes the contents visible when another thread has just installed the store.
  // An empty store is not copied.
  if (const ZRCExtensionStorage* extensions = extensions_.load(std::memory_order_acquire)) {
    if (!extensions->empty())
      copy->extensions_.store(ZRCCopyExtensions(*extensions), std::memory_order_release);
  }
  return copy;
}

namespace {

bool ContainerIsEmpty(const ZRCObject* container, const KVTx_ZRCFieldDescriptor* field) {
  // A container that was never created counts as empty, so merely reading a repeated field does
  // not affect equality.
  if (container == nullptr) return true;
  if (field->isMap()) return static_cast<const ZRCDictionary*>(container)->count() == 0;
  if (ZRCDataTypeIsObject(field->dataType()))
    return static_cast<const ZRCObjectArray*>(container)->count() == 0;
  return static_cast<const ZRCScalarArrayBase*>(container)->count() == 0;
}

uint64_t ContainerCount(const ZRCObject* container, const KVTx_ZRCFieldDescriptor* field) {
  if (container == nullptr) return 0;
  if (field->isMap()) return static_cast<const ZRCDictionary*>(container)->count();
  if (ZRCDataTypeIsObject(field->dataType()))
    return static_cast<const ZRCObjectArray*>(container)->count();
  return static_cast<const ZRCScalarArrayBase*>(container)->count();
}

// The width of a scalar slot in bytes: 4 or 8 (bool values live in the has words).
int ScalarWidth(uint8_t dataType) {
  switch (dataType) {
  case ZRCDataTypeFixed32:
  case ZRCDataTypeSFixed32:
  case ZRCDataTypeFloat:
  case ZRCDataTypeInt32:
  case ZRCDataTypeSInt32:
  case ZRCDataTypeUInt32:
  case ZRCDataTypeEnum:
    return 4;
  // Covers the 64-bit integers and double. Callers sort out bool and object types beforehand, as
  // those would also end up here.
  default:
    return 8;
  }
}

}  // namespace

uint64_t ZRCGetMessageFieldCount(const KVTx_ZRCMessage* message,
                                 const KVTx_ZRCFieldDescriptor* field) {
  // Only looks at the slot, so counting never creates a container.
  return ContainerCount(ZRCLoadObjectSlot(message, field), field);
}

bool KVTx_ZRCMessage::isEqual(const ZRCObject& other) const {
  if (this == &other) return true;
  const auto* b = dynamic_cast<const KVTx_ZRCMessage*>(&other);
  // Messages of different classes are unequal even if their fields agree.
  if (b == nullptr || b->descriptor_ != descriptor_) return false;
  for (const KVTx_ZRCFieldDescriptor& field : descriptor_->fields()) {
    if (field.fieldType() != ZRCFieldType::kSingle) {
      const ZRCObject* x = ZRCLoadObjectSlot(this, &field);
      const ZRCObject* y = ZRCLoadObjectSlot(b, &field);
      const bool xEmpty = ContainerIsEmpty(x, &field), yEmpty = ContainerIsEmpty(y, &field);
      if (xEmpty && yEmpty) continue;
      // Past the first test both containers hold elements, so neither pointer is null here.
      if (xEmpty != yEmpty || !x->isEqual(*y)) return false;
      continue;
    }
    const bool xSet = ZRCSingularFieldIsSet(this, &field);
    // A field set on one side only makes the messages unequal, even if the value equals the
    // default. With both unset the slots are ignored, so a placeholder makes no difference.
    if (xSet != ZRCSingularFieldIsSet(b, &field)) return false;
    if (!xSet) continue;
    const uint8_t type = field.dataType();
    if (type == ZRCDataTypeBool) {
      // A bool's value is itself a bit, found at the field's offset.
      if (ZRCHasBit(this, field.offset()) != ZRCHasBit(b, field.offset())) return false;
    } else if (ZRCDataTypeIsObject(type)) {
      if (!ZRCObjectsEqual(ZRCLoadObjectSlot(this, &field), ZRCLoadObjectSlot(b, &field)))
        return false;
    } else if (ScalarWidth(type) == 4) {
      // Compares raw bits, floats included: a NaN equals the same NaN, while 0.0 and -0.0 differ.
      if (*ZRCValueSlot<uint32_t>(this, &field) != *ZRCValueSlot<uint32_t>(b, &field)) return false;
    } else if (*ZRCValueSlot<uint64_t>(this, &field) != *ZRCValueSlot<uint64_t>(b, &field)) {
      return false;
    }
  }
  const ZRCExtensionStorage* x = extensions_.load(std::memory_order_acquire);
  const ZRCExtensionStorage* y = b->extensions_.load(std::memory_order_acquire);
  const bool xExtensions = x != nullptr && !x->empty();
  const bool yExtensions = y != nullptr && !y->empty();
  if (xExtensions || yExtensions) {
    if (!xExtensions || !yExtensions || !ZRCExtensionsEqual(*x, *y)) return false;
  }
  // Presence is compared first, so the strings are dereferenced only when both exist.
  if ((unknownFieldData_ == nullptr) != (b->unknownFieldData_ == nullptr)) return false;
  return unknownFieldData_ == nullptr || *unknownFieldData_ == *b->unknownFieldData_;
}

uint64_t KVTx_ZRCMessage::hash() const {
  constexpr uint64_t kMultiplier = 19;
  // Starts from the descriptor's address, so the hash holds within one process and should not be
  // stored.
  uint64_t h = reinterpret_cast<uintptr_t>(descriptor_);
  for (const KVTx_ZRCFieldDescriptor& field : descriptor_->fields()) {
    if (field.fieldType() != ZRCFieldType::kSingle) {
      const uint64_t count = ContainerCount(ZRCLoadObjectSlot(this, &field), &field);
      // Adds field number and count, not the elements: from h = 1, field 3 with two elements gives
      // (1 * 19 + 3) * 19 + 2 = 420. Empty containers are skipped, as isEqual treats them like
      // missing ones.
      if (count > 0) h = (h * kMultiplier + field.number()) * kMultiplier + count;
      continue;
    }
    if (!ZRCSingularFieldIsSet(this, &field)) continue;
    const uint8_t type = field.dataType();
    if (type == ZRCDataTypeBool) {
      h = h * kMultiplier + (ZRCHasBit(this, field.offset()) ? 1 : 0);
    } else if (ZRCDataTypeIsMessage(type)) {
      const auto* sub = static_cast<const KVTx_ZRCMessage*>(ZRCLoadObjectSlot(this, &field));
      // A sub-message adds only its field number and class, so a change deep inside leaves this
      // hash as it was.
      h = (h * kMultiplier + field.number()) * kMultiplier +
          reinterpret_cast<uintptr_t>(sub != nullptr ? sub->descriptor_ : nullptr);
    } else if (ZRCDataTypeIsObject(type)) {
      const ZRCObject* value = ZRCLoadObjectSlot(this, &field);
      h = h * kMultiplier + (value != nullptr ? value->hash() : 0);
    } else if (ScalarWidth(type) == 4) {
      h = h * kMultiplier + *ZRCValueSlot<uint32_t>(this, &field);
    } else {
      h = h * kMultiplier + *ZRCValueSlot<uint64_t>(this, &field);
    }
  }
  // Extensions and unknown fields are left out. Messages differing only there share a hash, which
  // is allowed, as equal messages still hash alike.
  return h;
}
