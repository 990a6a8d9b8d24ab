// Extension values of messages: storage and access, placeholders, parsing (MessageSet items
// included), sizing and writing, merging, copying and the initialisation check.

#include "platform_messages/message_extensions.h"

#include "platform/foundation/kvt_exception.h"
#include "platform_messages/coded_input_stream.h"
#include "platform_messages/coded_output_stream.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/extension_descriptor.h"
#include "platform_messages/extension_registry.h"
#include "platform_messages/extension_storage.h"
#include "platform_messages/format.h"
#include "platform_messages/message.h"
#include "platform_messages/message_coding.h"
#include "platform_messages/message_fields.h"

#include <algorithm>

using State = ZRCCodedInputStreamState;
using Entry = ZRCExtensionStorage::Entry;

// What this file needs of a message's private members.
class ZRCExtensionAccess {
 public:
  // The acquire load pairs with the release store in mutableStorage, so a thread that sees the
  // pointer also sees the finished storage object behind it. Null means that nothing has needed
  // storage yet, and callers must handle that.
  static ZRCExtensionStorage* storage(const KVTx_ZRCMessage* m) {
    return m->extensions_.load(std::memory_order_acquire);
  }
  // Creates the storage; called by changes, and by readers under the read-only lock.
  static ZRCExtensionStorage& mutableStorage(const KVTx_ZRCMessage* m) {
    ZRCExtensionStorage* storage = m->extensions_.load(std::memory_order_acquire);
    // The test and the store are separate steps, so two threads arriving together could each
    // create a storage and one would be lost. Readers therefore enter with the lock held, as
    // getExtension does.
    if (storage == nullptr) {
      storage = new ZRCExtensionStorage();
      const_cast<KVTx_ZRCMessage*>(m)->extensions_.store(storage, std::memory_order_release);
    }
    return *storage;
  }
  static void lock(const KVTx_ZRCMessage* m) {
    // A spin lock that does not count its owner: a thread that takes it twice waits for itself
    // without end. Keep the guarded work short, and do not call getExtension or RetirePlaceholder
    // on the same message from inside it.
    while (m->readOnlyLock_.exchange(true, std::memory_order_acquire)) {
    }
  }
  static void unlock(const KVTx_ZRCMessage* m) {
    m->readOnlyLock_.store(false, std::memory_order_release);
  }
  // Records which message made the placeholder and for which extension.
  // ZRCAttachExtensionPlaceholder later needs both links to store it in the right place. The
  // parent pointer is a plain one, so it has to be cleared before the parent goes away;
  // ZRCReleaseExtensions does that.
  static void linkPlaceholder(KVTx_ZRCMessage* placeholder, const KVTx_ZRCMessage* parent,
                              const KVTx_ZRCExtensionDescriptor* extension) {
    placeholder->autocreator_ = const_cast<KVTx_ZRCMessage*>(parent);
    placeholder->autocreatorExtension_ = extension;
  }
  static const KVTx_ZRCExtensionDescriptor* autocreatorExtension(const KVTx_ZRCMessage* m) {
    return m->autocreatorExtension_;
  }
};

namespace {

// Ties the lock to a scope, so an early return or an exception, for example from creating a
// placeholder, still unlocks the message.
class ReadOnlyLock {
 public:
  explicit ReadOnlyLock(const KVTx_ZRCMessage* m) : m_(m) { ZRCExtensionAccess::lock(m); }
  ~ReadOnlyLock() { ZRCExtensionAccess::unlock(m_); }

 private:
  const KVTx_ZRCMessage* m_;
};

// An extension belongs to one containing class, and subclasses of it are accepted too. Checking
// this first keeps a foreign descriptor from becoming a key in the message's entries, where it
// would be sized and written like its own.
void CheckClass(const KVTx_ZRCMessage* m, const KVTx_ZRCExtensionDescriptor* extension) {
  if (!ZRCClassIsKindOf(m->messageClass(), extension->containingMessageClass())) {
    throw KVTException(kInvalidArgumentException,
                       ZRCFormat("Extension %s used on wrong class (%s instead of %s)",
                                 extension->singletonNameC(), m->messageClass()->name,
                                 extension->containingMessageClass()->name));
  }
}

const char* ValueKindName(ZRCExtensionValue::Kind kind) {
  switch (kind) {
  case ZRCExtensionValue::Kind::kNone:
    return "no value";
  case ZRCExtensionValue::Kind::kBool:
    return "a boolean";
  case ZRCExtensionValue::Kind::kInt32:
    return "a signed 32-bit number";
  case ZRCExtensionValue::Kind::kUInt32:
    return "an unsigned 32-bit number";
  case ZRCExtensionValue::Kind::kInt64:
    return "a signed 64-bit number";
  case ZRCExtensionValue::Kind::kUInt64:
    return "an unsigned 64-bit number";
  case ZRCExtensionValue::Kind::kFloat:
    return "a float";
  case ZRCExtensionValue::Kind::kDouble:
    return "a double";
  case ZRCExtensionValue::Kind::kObject:
    break;
  }
  return "an object";
}

// The kind of value an extension of `dataType` holds, as parsing boxes it.
ZRCExtensionValue::Kind ExpectedKind(uint8_t dataType) {
  using Kind = ZRCExtensionValue::Kind;
  // This mapping has to agree with what DecodeValue boxes, because parsed values pass through
  // addExtension and setExtension and are checked against it. An enum is held as a signed 32-bit
  // number; strings, bytes, messages and groups fall to the default and are objects.
  switch (dataType) {
  case ZRCDataTypeBool:
    return Kind::kBool;
  case ZRCDataTypeFixed32:
  case ZRCDataTypeUInt32:
    return Kind::kUInt32;
  case ZRCDataTypeSFixed32:
  case ZRCDataTypeInt32:
  case ZRCDataTypeSInt32:
  case ZRCDataTypeEnum:
    return Kind::kInt32;
  case ZRCDataTypeFloat:
    return Kind::kFloat;
  case ZRCDataTypeFixed64:
  case ZRCDataTypeUInt64:
    return Kind::kUInt64;
  case ZRCDataTypeSFixed64:
  case ZRCDataTypeInt64:
  case ZRCDataTypeSInt64:
    return Kind::kInt64;
  case ZRCDataTypeDouble:
    return Kind::kDouble;
  default:
    return Kind::kObject;
  }
}

// Sizing and writing read a value as its extension's type says, so one of another kind (or a
// string where a message belongs) would be misread: refused before it is stored.
void CheckValue(const KVTx_ZRCExtensionDescriptor* extension, const ZRCExtensionValue& value) {
  const uint8_t type = extension->dataType();
  const ZRCExtensionValue::Kind expected = ExpectedKind(type);
  // The kinds must match exactly and no number is converted: an Int64 value is refused for an
  // Int32 extension even when it is 1.
  bool ok = value.kind() == expected;
  const char* wanted = ValueKindName(expected);
  const ZRCObject* object = value.object();
  if (type == ZRCDataTypeString) {
    // All objects share one kind, so the kind test alone cannot tell a string from bytes or a
    // message. The cast settles it, and because it gives null for a null object, that is refused
    // as well. Later code can then dereference stored objects without testing them.
    ok = ok && dynamic_cast<const ZRCString*>(object) != nullptr;
    wanted = "a string";
  } else if (type == ZRCDataTypeBytes) {
    ok = ok && dynamic_cast<const ZRCBytes*>(object) != nullptr;
    wanted = "bytes";
  } else if (ZRCDataTypeIsMessage(type)) {
    const auto* message = dynamic_cast<const KVTx_ZRCMessage*>(object);
    ok = ok && message != nullptr &&
         ZRCClassIsKindOf(message->messageClass(), extension->msgClass());
    wanted = extension->msgClass()->name;
  }
  if (!ok) {
    throw KVTException(
        kInvalidArgumentException,
        ZRCFormat("Extension %s takes %s, not %s", extension->singletonNameC(), wanted,
                  value.kind() == ZRCExtensionValue::Kind::kObject ? "that object"
                                                                   : ValueKindName(value.kind())));
  }
}

// The field number comes first in the pair, so entries sort by number, which
// ZRCWriteExtensionsInRange depends on. The descriptor second keeps two extensions that share a
// number as separate entries.
std::pair<int32_t, const KVTx_ZRCExtensionDescriptor*>
Key(const KVTx_ZRCExtensionDescriptor* extension) {
  return {extension->fieldNumber(), extension};
}

// Looks at stored values and leaves placeholders out, so an extension that was merely read does
// not count as set. The returned pointer leads into the storage and must not be used after the
// entry is erased.
const Entry* FindEntry(const KVTx_ZRCMessage* m, const KVTx_ZRCExtensionDescriptor* extension) {
  const ZRCExtensionStorage* storage = ZRCExtensionAccess::storage(m);
  if (storage == nullptr) return nullptr;
  const auto it = storage->entries.find(Key(extension));
  return it == storage->entries.end() ? nullptr : &it->second;
}

// A placeholder that this message created no longer stands in for its extension.
void RetirePlaceholder(KVTx_ZRCMessage* m, const KVTx_ZRCExtensionDescriptor* extension) {
  ZRCExtensionStorage* storage = ZRCExtensionAccess::storage(m);
  if (storage == nullptr) return;
  // Readers add to the placeholder map under this lock, so removal has to hold it too.
  ReadOnlyLock lock(m);
  const auto it = storage->placeholders.find(extension);
  if (it == storage->placeholders.end()) return;
  // The link is cleared before the map's reference is dropped: a caller may still hold the
  // placeholder, and a later change to it must not attach it here over the value that took its
  // place. The comparison leaves a message linked to another creator untouched.
  if (it->second->autocreator() == m) ZRCClearMessageAutocreator(it->second.get());
  storage->placeholders.erase(it);
}

}  // namespace

// ----- Access

ZRCExtensionValue
KVTx_ZRCMessage::getExtension(const KVTx_ZRCExtensionDescriptor* extension) const {
  CheckClass(this, extension);
  // A repeated extension gives no value here whether or not it is set; its list comes from
  // getRepeatedExtension.
  if (const Entry* entry = FindEntry(this, extension))
    return extension->isRepeated() ? ZRCExtensionValue() : entry->value;
  if (extension->isRepeated()) return {};
  if (!ZRCDataTypeIsMessage(extension->dataType())) return extension->defaultValue();
  // Concurrent readers get the same placeholder.
  ReadOnlyLock lock(this);
  // Storage is created inside the lock because this const method may be the first use of
  // extensions on the message, with several readers arriving at once.
  ZRCExtensionStorage& storage = ZRCExtensionAccess::mutableStorage(this);
  // The lookup inserts an empty reference when there is none, and the next lines fill it. The
  // placeholder goes into its own map and not into the entries, so hasExtension stays false and
  // nothing is written for it until it is attached.
  ZRCRef<KVTx_ZRCMessage>& placeholder = storage.placeholders[extension];
  if (!placeholder) {
    placeholder = createInstanceOf(extension->msgClass());
    ZRCExtensionAccess::linkPlaceholder(placeholder.get(), this, extension);
  }
  return ZRCExtensionValue::ofObject(placeholder);
}

// Gives null both for an unset extension and for a singular one. The list still belongs to the
// message: clearing the extension destroys it, and adding to it can move its elements.
const std::vector<ZRCExtensionValue>*
KVTx_ZRCMessage::getRepeatedExtension(const KVTx_ZRCExtensionDescriptor* extension) const {
  CheckClass(this, extension);
  const Entry* entry = FindEntry(this, extension);
  return entry != nullptr && extension->isRepeated() ? &entry->values : nullptr;
}

ZRCExtensionValue
KVTx_ZRCMessage::getExistingExtension(const KVTx_ZRCExtensionDescriptor* extension) const {
  // Unlike getExtension, this neither creates a placeholder nor falls back to a default, so no
  // value means that nothing is stored. Parsing uses it to decide between merging into a stored
  // message and making a new one.
  const Entry* entry = FindEntry(this, extension);
  return entry != nullptr && !extension->isRepeated() ? entry->value : ZRCExtensionValue();
}

bool KVTx_ZRCMessage::hasExtension(const KVTx_ZRCExtensionDescriptor* extension) const {
  return FindEntry(this, extension) != nullptr;
}

std::vector<const KVTx_ZRCExtensionDescriptor*> KVTx_ZRCMessage::extensionsCurrentlySet() const {
  std::vector<const KVTx_ZRCExtensionDescriptor*> set;
  if (const ZRCExtensionStorage* storage = ZRCExtensionAccess::storage(this)) {
    // The descriptors come out in ascending field number, the order of the keys.
    for (const auto& [key, entry] : storage->entries) set.push_back(key.second);
  }
  return set;
}

void KVTx_ZRCMessage::setExtension(const KVTx_ZRCExtensionDescriptor* extension,
                                   ZRCExtensionValue value) {
  // Setting no value is a way to clear, and it is tested before the repeated check, so it also
  // empties a repeated extension.
  if (value.isNone()) {
    clearExtension(extension);
    return;
  }
  CheckClass(this, extension);
  if (extension->isRepeated()) {
    throw KVTException(kInvalidArgumentException, "Must call addExtension() for repeated types.");
  }
  CheckValue(extension, value);
  // Every check comes before this line, so a refused value leaves the message as it was, without
  // even an empty entry. The value is stored before the placeholder is retired, so when the two
  // are the same object the entry already holds it.
  ZRCExtensionAccess::mutableStorage(this).entries[Key(extension)].value = std::move(value);
  if (ZRCDataTypeIsMessage(extension->dataType())) RetirePlaceholder(this, extension);
  // This message may itself be a placeholder of another one; having content now, it must show up
  // in its creator. The call comes last so that the value is in place by then.
  ZRCBecomeVisibleToAutocreator(this);
}

void KVTx_ZRCMessage::addExtension(const KVTx_ZRCExtensionDescriptor* extension,
                                   ZRCExtensionValue value) {
  CheckClass(this, extension);
  if (!extension->isRepeated()) {
    throw KVTException(kInvalidArgumentException, "Must call setExtension() for singular types.");
  }
  CheckValue(extension, value);
  // The first add creates the entry and fills it in the same statement. That matters because
  // hasExtension counts an entry as set without looking at how many values it holds.
  ZRCExtensionAccess::mutableStorage(this).entries[Key(extension)].values.push_back(
      std::move(value));
  ZRCBecomeVisibleToAutocreator(this);
}

void KVTx_ZRCMessage::setExtensionAtIndex(const KVTx_ZRCExtensionDescriptor* extension,
                                          size_t index, ZRCExtensionValue value) {
  CheckClass(this, extension);
  if (!extension->isRepeated()) {
    throw KVTException(kInvalidArgumentException, "Must call setExtension() for singular types.");
  }
  CheckValue(extension, value);
  ZRCExtensionStorage* storage = ZRCExtensionAccess::storage(this);
  if (storage == nullptr) return;
  const auto it = storage->entries.find(Key(extension));
  // With no list stored the call changes nothing, whatever the index. The range check below
  // applies to an existing list: with three values, index 2 is replaced and index 3 raises. This
  // method does not append.
  if (it == storage->entries.end()) return;
  if (index >= it->second.values.size()) {
    throw KVTException(kRangeException,
                       ZRCFormat("Index (%lu) beyond bounds (%lu)",
                                 static_cast<unsigned long>(index),
                                 static_cast<unsigned long>(it->second.values.size())));
  }
  it->second.values[index] = std::move(value);
  ZRCBecomeVisibleToAutocreator(this);
}

void KVTx_ZRCMessage::clearExtension(const KVTx_ZRCExtensionDescriptor* extension) {
  CheckClass(this, extension);
  ZRCExtensionStorage* storage = ZRCExtensionAccess::storage(this);
  // Erasing gives the number of entries removed, so clearing something that was not set returns
  // here and does not make a placeholder visible to its creator.
  if (storage == nullptr || storage->entries.erase(Key(extension)) == 0) return;
  ZRCBecomeVisibleToAutocreator(this);
}

// Turns a placeholder into a stored value of the message that created it. Since setExtension on
// the parent ends by making the parent visible in turn, a change deep in a chain of placeholders
// can work its way up level by level.
void ZRCAttachExtensionPlaceholder(KVTx_ZRCMessage* placeholder) {
  KVTx_ZRCMessage* parent = placeholder->autocreator();
  const KVTx_ZRCExtensionDescriptor* extension =
      ZRCExtensionAccess::autocreatorExtension(placeholder);
  // Without both links there is nothing to attach to: the message was not made by getExtension, or
  // its links have been cleared since.
  if (parent == nullptr || extension == nullptr) return;
  // Storing it retires the placeholder entry and clears its links.
  parent->setExtension(extension,
                       ZRCExtensionValue::ofObject(ZRCRef<ZRCObject>::retain(placeholder)));
}

// ----- Storage as a whole

ZRCExtensionStorage* ZRCCopyExtensions(const ZRCExtensionStorage& storage) {
  // The caller owns the result. Placeholders are left out because they are linked to the original
  // owner, and the copy can make its own when asked.
  auto* copy = new ZRCExtensionStorage();
  const auto copied = [](const ZRCExtensionValue& value) {
    // Messages can be changed after the copy, so each one is copied in its own right; sharing them
    // would let a change in one owner appear in the other. For a value that holds no object the
    // cast gives null and the value is returned as it is.
    if (auto* message = dynamic_cast<KVTx_ZRCMessage*>(value.object()))
      return ZRCExtensionValue::ofObject(message->copy());
    return value;
  };
  for (const auto& [key, entry] : storage.entries) {
    Entry& target = copy->entries[key];
    target.value = copied(entry.value);
    for (const ZRCExtensionValue& value : entry.values) target.values.push_back(copied(value));
  }
  return copy;
}

bool ZRCExtensionsEqual(const ZRCExtensionStorage& a, const ZRCExtensionStorage& b) {
  if (a.entries.size() != b.entries.size()) return false;
  // Both sets of entries are sorted the same way and have equal counts, so walking them in step
  // pairs equal keys, and the first differing key proves a difference. Placeholders are not
  // compared: reading an unset extension does not make two messages unequal. Repeated values must
  // match in order.
  for (auto x = a.entries.begin(), y = b.entries.begin(); x != a.entries.end(); ++x, ++y) {
    if (x->first != y->first || !x->second.value.isEqual(y->second.value) ||
        x->second.values.size() != y->second.values.size()) {
      return false;
    }
    for (size_t i = 0; i < x->second.values.size(); ++i) {
      if (!x->second.values[i].isEqual(y->second.values[i])) return false;
    }
  }
  return true;
}

void ZRCReleaseExtensions(KVTx_ZRCMessage* owner, ZRCExtensionStorage* storage) {
  // Callers may hold a placeholder longer than its owner lives. Clearing the link first keeps a
  // later change to it from reaching a deleted message.
  for (auto& [extension, placeholder] : storage->placeholders) {
    if (placeholder->autocreator() == owner) ZRCClearMessageAutocreator(placeholder.get());
  }
  delete storage;
}

void ZRCForEachExtension(
    const KVTx_ZRCMessage& message,
    const std::function<void(const KVTx_ZRCExtensionDescriptor*, const ZRCExtensionValue*,
                             const std::vector<ZRCExtensionValue>*)>& block) {
  const ZRCExtensionStorage* storage = ZRCExtensionAccess::storage(&message);
  if (storage == nullptr) return;
  for (const auto& [key, entry] : storage->entries) {
    // Exactly one of the two pointers passed to the block is set: the list for a repeated
    // extension, the value for a singular one. The block must not add or clear extensions of this
    // message, since that changes the map being walked.
    if (key.second->isRepeated()) {
      block(key.second, nullptr, &entry.values);
    } else {
      block(key.second, &entry.value, nullptr);
    }
  }
}

// ----- Sizes and writing

namespace {

size_t ValueSizeNoTag(uint8_t type, const ZRCExtensionValue& v) {
  // A width of zero means that the size depends on the value, which the switch then works out.
  // Each result has to equal the bytes that WriteValueNoTag or the message writers produce, or the
  // length prefixes around them would be wrong.
  if (const size_t width = ZRCComputeFixedWidthNoTag(type)) return width;
  switch (type) {
  case ZRCDataTypeInt32:
  case ZRCDataTypeEnum:
    return ZRCComputeInt32SizeNoTag(v.int32Value());
  case ZRCDataTypeSInt32:
    return ZRCComputeSInt32SizeNoTag(v.int32Value());
  case ZRCDataTypeUInt32:
    return ZRCComputeUInt32SizeNoTag(v.uint32Value());
  case ZRCDataTypeInt64:
    return ZRCComputeInt64SizeNoTag(v.int64Value());
  case ZRCDataTypeSInt64:
    return ZRCComputeSInt64SizeNoTag(v.int64Value());
  case ZRCDataTypeUInt64:
    return ZRCComputeUInt64SizeNoTag(v.uint64Value());
  case ZRCDataTypeString:
    return ZRCComputeStringSizeNoTag(*v.objectAs<ZRCString>());
  case ZRCDataTypeBytes:
    return ZRCComputeBytesSizeNoTag(*v.objectAs<ZRCBytes>());
  case ZRCDataTypeGroup:
    return ZRCComputeGroupSizeNoTag(*v.objectAs<KVTx_ZRCMessage>());
  default:
    return ZRCComputeMessageSizeNoTag(*v.objectAs<KVTx_ZRCMessage>());
  }
}

void WriteValueNoTag(KVTx_ZRCCodedOutputStream* out, uint8_t type, const ZRCExtensionValue& v) {
  // The accessor in each case matches the kind ExpectedKind gives for that type, which CheckValue
  // enforced when the value was stored. A new type needs a case here as well as in ValueSizeNoTag,
  // ExpectedKind and DecodeValue.
  switch (type) {
  case ZRCDataTypeBool:
    out->writeBoolNoTag(v.boolValue());
    break;
  case ZRCDataTypeFixed32:
    out->writeFixed32NoTag(v.uint32Value());
    break;
  case ZRCDataTypeSFixed32:
    out->writeSFixed32NoTag(v.int32Value());
    break;
  case ZRCDataTypeFloat:
    out->writeFloatNoTag(v.floatValue());
    break;
  case ZRCDataTypeFixed64:
    out->writeFixed64NoTag(v.uint64Value());
    break;
  case ZRCDataTypeSFixed64:
    out->writeSFixed64NoTag(v.int64Value());
    break;
  case ZRCDataTypeDouble:
    out->writeDoubleNoTag(v.doubleValue());
    break;
  case ZRCDataTypeInt32:
  case ZRCDataTypeEnum:
    out->writeInt32NoTag(v.int32Value());
    break;
  case ZRCDataTypeSInt32:
    out->writeSInt32NoTag(v.int32Value());
    break;
  case ZRCDataTypeUInt32:
    out->writeUInt32NoTag(v.uint32Value());
    break;
  case ZRCDataTypeInt64:
    out->writeInt64NoTag(v.int64Value());
    break;
  case ZRCDataTypeSInt64:
    out->writeSInt64NoTag(v.int64Value());
    break;
  case ZRCDataTypeUInt64:
    out->writeUInt64NoTag(v.uint64Value());
    break;
  case ZRCDataTypeString:
    out->writeStringNoTag(*v.objectAs<ZRCString>());
    break;
  case ZRCDataTypeBytes:
    out->writeBytesNoTag(*v.objectAs<ZRCBytes>());
    break;
  default:
    break;  // messages and groups carry their own framing (below)
  }
}

size_t TaggedSize(const KVTx_ZRCExtensionDescriptor* x, const ZRCExtensionValue& v) {
  return ZRCComputeWireFormatTagSize(static_cast<uint32_t>(x->fieldNumber()), x->dataType()) +
         ValueSizeNoTag(x->dataType(), v);
}

void WriteTagged(KVTx_ZRCCodedOutputStream* out, const KVTx_ZRCExtensionDescriptor* x,
                 const ZRCExtensionValue& v) {
  const uint32_t number = static_cast<uint32_t>(x->fieldNumber());
  switch (x->dataType()) {
  // Messages and groups are written with the sizes left by the sizing pass, so
  // ZRCExtensionsSerializedSize must have run on the parent and nothing may have changed since.
  case ZRCDataTypeMessage:
    ZRCWriteMessageWithCachedSizes(out, number, *v.objectAs<KVTx_ZRCMessage>());
    return;
  case ZRCDataTypeGroup:
    ZRCWriteGroupWithCachedSizes(out, number, *v.objectAs<KVTx_ZRCMessage>());
    return;
  default:
    out->writeTag(number, ZRCWireFormatForType(x->dataType(), false));
    WriteValueNoTag(out, x->dataType(), v);
  }
}

// Mirrors ZRCWriteExtensionValueToOutputStream branch by branch, and the two must change together.
// Unpacked values each carry a tag, while a packed list has one tag and one length. Packed int32
// values 1 and 150 in field 5 take 1 + 2 = 3 payload bytes, plus one byte each for tag and length:
// 5 in all.
size_t ZRCComputeExtensionSerializedSizeIncludingTag(const KVTx_ZRCExtensionDescriptor* x,
                                                     const Entry& entry) {
  if (!x->isRepeated()) return TaggedSize(x, entry.value);
  if (!x->isPackable()) {
    size_t size = 0;
    for (const ZRCExtensionValue& v : entry.values) size += TaggedSize(x, v);
    return size;
  }
  if (entry.values.empty()) return 0;
  size_t payload = 0;
  for (const ZRCExtensionValue& v : entry.values) payload += ValueSizeNoTag(x->dataType(), v);
  return ZRCComputeTagSize(static_cast<uint32_t>(x->fieldNumber())) +
         ZRCComputeSizeTSizeAsInt32NoTag(payload) + payload;
}

void ZRCWriteExtensionValueToOutputStream(const KVTx_ZRCExtensionDescriptor* x, const Entry& entry,
                                          KVTx_ZRCCodedOutputStream* out) {
  if (!x->isRepeated()) {
    WriteTagged(out, x, entry.value);
  } else if (!x->isPackable()) {
    for (const ZRCExtensionValue& v : entry.values) WriteTagged(out, x, v);
  } else if (!entry.values.empty()) {
    // The length goes before the values, so the payload is added up again first; it is not cached
    // anywhere. For the values 1 and 150 in field 5 the output is 2A 03 01 96 01.
    size_t payload = 0;
    for (const ZRCExtensionValue& v : entry.values) payload += ValueSizeNoTag(x->dataType(), v);
    const uint32_t number = static_cast<uint32_t>(x->fieldNumber());
    out->writeTag(number, ZRCWireFormatLengthDelimited);
    out->writeRawVarintSizeTAs32(payload);
    for (const ZRCExtensionValue& v : entry.values) WriteValueNoTag(out, x->dataType(), v);
  }
}

// MessageSet items carry message extensions only.
const KVTx_ZRCMessage* ItemMessage(const KVTx_ZRCExtensionDescriptor* x, const Entry& entry) {
  // Null tells both the sizing and the writing loop to pass over the entry. Using the same test in
  // both keeps the announced size equal to the bytes written.
  if (x->isRepeated() || x->dataType() != ZRCDataTypeMessage) return nullptr;
  return entry.value.objectAs<KVTx_ZRCMessage>();
}

}  // namespace

size_t ZRCExtensionsSerializedSize(const KVTx_ZRCMessage& message) {
  const ZRCExtensionStorage* storage = ZRCExtensionAccess::storage(&message);
  if (storage == nullptr) return 0;
  const bool messageSet = message.descriptor()->isWireFormat();
  size_t size = 0;
  for (const auto& [key, entry] : storage->entries) {
    if (!messageSet) {
      // Sizing a nested message here also refreshes the sizes cached inside it, which the writing
      // functions then rely on.
      size += ZRCComputeExtensionSerializedSizeIncludingTag(key.second, entry);
    } else if (const KVTx_ZRCMessage* item = ItemMessage(key.second, entry)) {
      size += ZRCComputeMessageSetExtensionSize(static_cast<uint32_t>(key.first), *item);
    }
  }
  return size;
}

// The range includes start and excludes end: for 100 to 200, number 100 is written and 200 is not.
// This lets a caller place extensions between its ordinary fields in number order.
void ZRCWriteExtensionsInRange(const KVTx_ZRCMessage& message, KVTx_ZRCCodedOutputStream* output,
                               uint32_t start, uint32_t end) {
  const ZRCExtensionStorage* storage = ZRCExtensionAccess::storage(&message);
  if (storage == nullptr) return;
  const bool messageSet = message.descriptor()->isWireFormat();
  for (const auto& [key, entry] : storage->entries) {
    const uint32_t number = static_cast<uint32_t>(key.first);
    if (number < start) continue;
    // Stopping early is correct because entries are sorted by field number; in an unsorted
    // container this would drop values.
    if (number >= end) break;
    if (!messageSet) {
      ZRCWriteExtensionValueToOutputStream(key.second, entry, output);
    } else if (const KVTx_ZRCMessage* item = ItemMessage(key.second, entry)) {
      // An item is a group in field 1 holding the extension number in field 2 and the message in
      // field 3. For number 100 and a two-byte message that is 0B, 10 64, 1A 02 with the two
      // bytes, then 0C: 8 bytes, which ZRCComputeMessageSetExtensionSize has to match.
      output->writeTag(1, ZRCWireFormatStartGroup);
      output->writeUInt32(2, number);
      ZRCWriteMessageWithCachedSizes(output, 3, *item);
      output->writeTag(1, ZRCWireFormatEndGroup);
    }
  }
}

bool ZRCExtensionsAreInitialized(const KVTx_ZRCMessage& message) {
  const ZRCExtensionStorage* storage = ZRCExtensionAccess::storage(&message);
  if (storage == nullptr) return true;
  for (const auto& [key, entry] : storage->entries) {
    if (!ZRCDataTypeIsMessage(key.second->dataType())) continue;
    // A repeated entry leaves its single value empty, hence the null test; its messages are
    // checked in the loop below. Placeholders are not looked at, so an unset extension with
    // required fields does not make its owner uninitialised.
    if (const auto* m = entry.value.objectAs<KVTx_ZRCMessage>();
        m != nullptr && !m->isInitialized())
      return false;
    for (const ZRCExtensionValue& v : entry.values) {
      if (!v.objectAs<KVTx_ZRCMessage>()->isInitialized()) return false;
    }
  }
  return true;
}

// ----- Merging

void ZRCMergeExtensions(KVTx_ZRCMessage* message, const KVTx_ZRCMessage& other) {
  const ZRCExtensionStorage* source = ZRCExtensionAccess::storage(&other);
  if (source == nullptr || source->empty()) return;
  // Copied first: merging a message into itself must not walk a map that changes.
  std::unique_ptr<ZRCExtensionStorage> copy(ZRCCopyExtensions(*source));
  ZRCExtensionStorage& target = ZRCExtensionAccess::mutableStorage(message);
  for (auto& [key, entry] : copy->entries) {
    const KVTx_ZRCExtensionDescriptor* x = key.second;
    // Looking up the key creates an empty entry when the target lacks one, and its missing value
    // then leads to the plain assignment below.
    Entry& mine = target.entries[key];
    if (x->isRepeated()) {
      // Lists are joined and not replaced: 1, 2 merged with 3 gives 1, 2, 3, and a message holding
      // 1, 2 merged into itself ends with 1, 2, 1, 2.
      for (ZRCExtensionValue& v : entry.values) mine.values.push_back(std::move(v));
    } else if (ZRCDataTypeIsMessage(x->dataType()) && !mine.value.isNone()) {
      // When both sides hold the message it is merged field by field, so fields set only in the
      // target survive, and references to the target's message stay valid. Other singular values
      // are overwritten.
      mine.value.objectAs<KVTx_ZRCMessage>()->mergeFrom(*entry.value.objectAs<KVTx_ZRCMessage>());
    } else {
      mine.value = std::move(entry.value);
    }
    if (ZRCDataTypeIsMessage(x->dataType())) RetirePlaceholder(message, x);
  }
}

// ----- Parsing

namespace {

// One value of the extension's type; none when it went to the unknown fields (an enum value a
// closed enumeration refuses).
ZRCExtensionValue DecodeValue(KVTx_ZRCMessage* m, const KVTx_ZRCExtensionDescriptor* x, State* s) {
  switch (x->dataType()) {
  case ZRCDataTypeBool:
    return ZRCExtensionValue::ofBool(ZRCCodedInputStreamReadBool(s));
  case ZRCDataTypeFixed32:
    return ZRCExtensionValue::ofUInt32(ZRCCodedInputStreamReadFixed32(s));
  case ZRCDataTypeSFixed32:
    return ZRCExtensionValue::ofInt32(ZRCCodedInputStreamReadSFixed32(s));
  case ZRCDataTypeFloat:
    return ZRCExtensionValue::ofFloat(ZRCCodedInputStreamReadFloat(s));
  case ZRCDataTypeFixed64:
    return ZRCExtensionValue::ofUInt64(ZRCCodedInputStreamReadFixed64(s));
  case ZRCDataTypeSFixed64:
    return ZRCExtensionValue::ofInt64(ZRCCodedInputStreamReadSFixed64(s));
  case ZRCDataTypeDouble:
    return ZRCExtensionValue::ofDouble(ZRCCodedInputStreamReadDouble(s));
  case ZRCDataTypeInt32:
    return ZRCExtensionValue::ofInt32(ZRCCodedInputStreamReadInt32(s));
  case ZRCDataTypeSInt32:
    return ZRCExtensionValue::ofInt32(ZRCCodedInputStreamReadSInt32(s));
  case ZRCDataTypeUInt32:
    return ZRCExtensionValue::ofUInt32(ZRCCodedInputStreamReadUInt32(s));
  case ZRCDataTypeInt64:
    return ZRCExtensionValue::ofInt64(ZRCCodedInputStreamReadInt64(s));
  case ZRCDataTypeSInt64:
    return ZRCExtensionValue::ofInt64(ZRCCodedInputStreamReadSInt64(s));
  case ZRCDataTypeUInt64:
    return ZRCExtensionValue::ofUInt64(ZRCCodedInputStreamReadUInt64(s));
  case ZRCDataTypeString:
    return ZRCExtensionValue::ofObject(ZRCCodedInputStreamReadRetainedString(s));
  case ZRCDataTypeBytes:
    return ZRCExtensionValue::ofObject(ZRCCodedInputStreamReadRetainedBytes(s));
  default: {
    // Message and group types are handled by ParseExtension before it gets here, so the default is
    // left for enums.
    const int32_t value = ZRCCodedInputStreamReadEnum(s);
    const KVTx_ZRCEnumDescriptor* enumDescriptor = x->enumDescriptor();
    if (enumDescriptor == nullptr || enumDescriptor->isOpenOrValidValue(value))
      return ZRCExtensionValue::ofInt32(value);
    // The value is widened with its sign, as enums travel on the wire: -1 becomes a varint of ten
    // bytes, not five. An element refused inside a packed run is kept this way too, as a single
    // varint field.
    ZRCAppendUnknownVarint(m, static_cast<uint32_t>(x->fieldNumber()),
                           static_cast<uint64_t>(static_cast<int64_t>(value)));
    return {};
  }
  }
}

void ParseExtension(KVTx_ZRCMessage* m, const KVTx_ZRCExtensionDescriptor* x, bool packedRun,
                    State* s, const KVTx_ZRCExtensionRegistry* registry) {
  if (packedRun) {
    // The limit confines reading to the run, and the loop ends when the position reaches it. A
    // payload of 01 96 01 gives the values 1 and 150. Restoring the old limit afterwards lets the
    // rest of the enclosing message be read.
    const uint64_t oldLimit = ZRCCodedInputStreamPushLengthLimit(s);
    while (s->bufferPos < s->currentLimit) {
      ZRCExtensionValue value = DecodeValue(m, x, s);
      if (!value.isNone()) m->addExtension(x, std::move(value));
    }
    ZRCCodedInputStreamPopLimit(s, oldLimit);
    return;
  }
  if (ZRCDataTypeIsMessage(x->dataType())) {
    KVTx_ZRCMessage* target = nullptr;
    // A singular message that occurs more than once on the wire is merged into the one already
    // stored, while each occurrence of a repeated one becomes a new element.
    if (!x->isRepeated()) {
      const ZRCExtensionValue existing = m->getExistingExtension(x);
      target = existing.objectAs<KVTx_ZRCMessage>();
    }
    if (target == nullptr) {
      // Attached before it is read.
      ZRCRef<KVTx_ZRCMessage> fresh = KVTx_ZRCMessage::createInstanceOf(x->msgClass());
      // The plain pointer is taken before the reference is moved away. It stays valid because the
      // message's entry now owns the object.
      target = fresh.get();
      if (x->isRepeated()) {
        m->addExtension(x, ZRCExtensionValue::ofObject(std::move(fresh)));
      } else {
        m->setExtension(x, ZRCExtensionValue::ofObject(std::move(fresh)));
      }
    }
    if (x->dataType() == ZRCDataTypeGroup) {
      ZRCCodedInputStreamReadGroup(s, static_cast<uint32_t>(x->fieldNumber()), target, registry);
    } else {
      ZRCCodedInputStreamReadMessage(s, target, registry);
    }
    return;
  }
  ZRCExtensionValue value = DecodeValue(m, x, s);
  if (value.isNone()) return;
  if (x->isRepeated()) {
    m->addExtension(x, std::move(value));
  } else {
    m->setExtension(x, std::move(value));
  }
}

void ParseMessageSetItem(KVTx_ZRCMessage* m, State* s, const KVTx_ZRCExtensionRegistry* registry,
                         const KVTx_ZRCExtensionDescriptor* forced) {
  const KVTx_ZRCExtensionDescriptor* extension = forced;
  ZRCRef<ZRCBytes> payload;
  // Two layouts lead here. With a given extension the field's tag already named it, and what
  // follows is just the payload; otherwise the start tag of an item group has been read and its
  // fields are collected first.
  if (forced != nullptr) {
    payload = ZRCCodedInputStreamReadRetainedBytesNoCopy(s);
  } else {
    const int32_t endTag = static_cast<int32_t>(ZRCWireFormatMakeTag(1, ZRCWireFormatEndGroup));
    uint32_t typeId = 0;
    bool haveTypeId = false;
    // The payload can arrive before the number that says what it is, so nothing is interpreted
    // until the group ends. For duplicates the first one counts: a second number is read and
    // ignored, and a second payload goes to the skipping branch. A tag of 0 is the end of the
    // input.
    for (;;) {
      const int32_t tag = ZRCCodedInputStreamReadTag(s);
      if (tag == 0 || tag == endTag) break;
      if (tag == static_cast<int32_t>(ZRCWireFormatMakeTag(2, ZRCWireFormatVarint))) {
        const uint32_t id = ZRCCodedInputStreamReadUInt32(s);
        if (!haveTypeId) typeId = id;
        haveTypeId = true;
      } else if (tag ==
                     static_cast<int32_t>(ZRCWireFormatMakeTag(3, ZRCWireFormatLengthDelimited)) &&
                 !payload) {
        payload = ZRCCodedInputStreamReadRetainedBytesNoCopy(s);
      } else if (!ZRCCodedInputStreamSkipField(s, tag)) {
        break;
      }
    }
    ZRCCodedInputStreamCheckLastTagWas(s, endTag);
    // An item lacking its number or its payload adds nothing to the message, not even to the
    // unknown fields.
    if (!haveTypeId || !payload) return;
    extension = registry != nullptr ? registry->extensionForDescriptor(m->descriptor(),
                                                                       static_cast<int32_t>(typeId))
                                    : nullptr;
    if (extension == nullptr) {
      // Kept whole, rebuilt in the item's own layout.
      std::string item;
      // Writing the message again must yield an item that another reader can understand, so the
      // group is put back together with the number first. Number 100 with a two-byte payload
      // becomes 0B 10 64 1A 02, the two bytes and 0C.
      ZRCAppendVarint(&item, ZRCWireFormatMakeTag(1, ZRCWireFormatStartGroup));
      ZRCAppendVarint(&item, ZRCWireFormatMakeTag(2, ZRCWireFormatVarint));
      ZRCAppendVarint(&item, typeId);
      ZRCAppendVarint(&item, ZRCWireFormatMakeTag(3, ZRCWireFormatLengthDelimited));
      ZRCAppendVarint(&item, payload->length());
      item.append(payload->view());
      ZRCAppendVarint(&item, ZRCWireFormatMakeTag(1, ZRCWireFormatEndGroup));
      ZRCAppendUnknownBytes(m, item);
      return;
    }
  }
  if (extension->dataType() != ZRCDataTypeMessage || extension->isRepeated()) return;
  // The value returned is temporary, but the pointer outlives it because the stored entry holds
  // its own reference. A second item for the same extension therefore merges into the first.
  KVTx_ZRCMessage* target = m->getExistingExtension(extension).objectAs<KVTx_ZRCMessage>();
  if (target == nullptr) {
    ZRCRef<KVTx_ZRCMessage> fresh = KVTx_ZRCMessage::createInstanceOf(extension->msgClass());
    target = fresh.get();
    m->setExtension(extension, ZRCExtensionValue::ofObject(std::move(fresh)));
  }
  // The payload is read by a stream of its own, one level deeper than this item: nesting
  // through payloads stops at the same depth as any other.
  if (s->recursionDepth >= kZRCMaxRecursionDepth) {
    ZRCRaiseStreamError(ZRCCodedInputStreamErrorRecursionDepthExceeded, nullptr);
  }
  State inner = ZRCCodedInputStreamStateMake(payload->bytes(), payload->length());
  // A newly made stream state does not know about the nesting around it, so the depth is carried
  // over by hand.
  inner.recursionDepth = s->recursionDepth + 1;
  // The end tag 0 means reading until the payload runs out, as there is no enclosing group to
  // close. The inner stream reads the payload's own bytes, so the reference to it has to live
  // until this call returns.
  target->mergeFromCodedInputStream(&inner, registry, 0);
}

}  // namespace

bool ZRCParseExtensionField(KVTx_ZRCMessage* m, State* s, const KVTx_ZRCExtensionRegistry* registry,
                            uint32_t tag) {
  // A tag holds the field number above its lowest three bits and the wire type in them: 42 is
  // field 5 with wire type 2, length-delimited.
  const int32_t number = static_cast<int32_t>(ZRCWireFormatGetTagFieldNumber(tag));
  const uint32_t wireType = ZRCWireFormatGetTagWireType(tag);
  // A MessageSet does not use the ordinary extension path at all. Whatever is neither an item
  // group nor a length-delimited field of a registered extension is left to the caller.
  if (m->descriptor()->isWireFormat()) {
    if (tag == ZRCWireFormatMakeTag(1, ZRCWireFormatStartGroup)) {
      ParseMessageSetItem(m, s, registry, nullptr);
      return true;
    }
    if (wireType == ZRCWireFormatLengthDelimited && registry != nullptr) {
      if (const KVTx_ZRCExtensionDescriptor* x =
              registry->extensionForDescriptor(m->descriptor(), number)) {
        ParseMessageSetItem(m, s, registry, x);
        return true;
      }
    }
    // False means that nothing after the tag has been read, so the caller can still treat the
    // field as unknown. Any new path that returns false has to keep to this.
    return false;
  }
  if (registry == nullptr) return false;
  const KVTx_ZRCExtensionDescriptor* x = registry->extensionForDescriptor(m->descriptor(), number);
  if (x == nullptr) return false;
  if (wireType == x->wireType()) {
    ParseExtension(m, x, x->isPackable(), s, registry);
    return true;
  }
  // A repeated scalar is accepted in the layout it was not declared with, so packed and unpacked
  // writers can be mixed. For an int32 list in field 5, tag 42 brings a packed run and tag 40 a
  // single value. Strings, bytes and messages are excluded, as they have no packed form.
  if (x->isRepeated() && !ZRCDataTypeIsObject(x->dataType()) &&
      wireType == x->alternateWireType()) {
    // The flag is inverted because the data came in the other layout: a list declared packed is
    // read here as one plain value, and the reverse.
    ParseExtension(m, x, !x->isPackable(), s, registry);
    return true;
  }
  return false;
}
