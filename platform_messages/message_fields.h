#pragma once

// The typed field functions: every read and write of a message's fields, by field descriptor.
// Generated classes wrap them in one-line accessors; other code may call them directly.
//
// Presence: a singular field is set when its has bit is (a oneof member: when the oneof's case
// word names it); repeated and map fields when their container is not empty. A field with
// implicit presence is set exactly when its value is not zero or empty. Reading a field that
// is not set answers its default; reading a message, repeated or map field that holds nothing
// answers a placeholder (see message.h). Setters store the value, clear the other member of
// its oneof, and attach the message to its creator if it is a placeholder.
//
// Misuse raises KVTException (kInvalidArgumentException): an enum value the enumeration does
// not list given to the validating setter ("%@.%@: Attempt to set an unknown enum value
// (%d)"), true given to a setHas accessor ("%@: %@ can only be set to NO (to clear field).").
// The field is unchanged.

#include "platform_messages/dictionary.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"

#include <cstdint>
#include <string_view>

// Scalars: the value when set, else the default. Setters do nothing for a null message or field.
int32_t ZRCGetMessageInt32Field(const KVTx_ZRCMessage* message,
                                const KVTx_ZRCFieldDescriptor* field);
uint32_t ZRCGetMessageUInt32Field(const KVTx_ZRCMessage* message,
                                  const KVTx_ZRCFieldDescriptor* field);
int64_t ZRCGetMessageInt64Field(const KVTx_ZRCMessage* message,
                                const KVTx_ZRCFieldDescriptor* field);
uint64_t ZRCGetMessageUInt64Field(const KVTx_ZRCMessage* message,
                                  const KVTx_ZRCFieldDescriptor* field);
float ZRCGetMessageFloatField(const KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field);
double ZRCGetMessageDoubleField(const KVTx_ZRCMessage* message,
                                const KVTx_ZRCFieldDescriptor* field);
bool ZRCGetMessageBoolField(const KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field);
void ZRCSetMessageInt32Field(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                             int32_t value);
void ZRCSetMessageUInt32Field(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                              uint32_t value);
void ZRCSetMessageInt64Field(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                             int64_t value);
void ZRCSetMessageUInt64Field(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                              uint64_t value);
void ZRCSetMessageFloatField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                             float value);
void ZRCSetMessageDoubleField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                              double value);
void ZRCSetMessageBoolField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                            bool value);

// Enums: a closed enumeration's getter answers the stored value; an open one's answers
// kZRCUnrecognizedEnumeratorValue for a value its verifier rejects. The setter refuses such a
// value; the raw functions read and store any.
int32_t ZRCGetMessageEnumField(const KVTx_ZRCMessage* message,
                               const KVTx_ZRCFieldDescriptor* field);
void ZRCSetMessageEnumField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                            int32_t value);
int32_t KVTx_ZRCGetMessageRawEnumField(const KVTx_ZRCMessage* message,
                                       const KVTx_ZRCFieldDescriptor* field);
void KVTx_ZRCSetMessageRawEnumField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                                    int32_t value);

// Strings and byte buffers: the stored object when set, else the default (never null). A null
// value clears the field; an empty one clears a field with implicit presence.
ZRCString* ZRCGetMessageStringField(const KVTx_ZRCMessage* message,
                                    const KVTx_ZRCFieldDescriptor* field);
ZRCBytes* ZRCGetMessageBytesField(const KVTx_ZRCMessage* message,
                                  const KVTx_ZRCFieldDescriptor* field);
void ZRCSetMessageStringField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                              ZRCRef<ZRCString> value);
void ZRCSetMessageBytesField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                             ZRCRef<ZRCBytes> value);

// Messages and groups: the stored message, else a placeholder (never null). The setter stores
// the message itself; null clears the field.
KVTx_ZRCMessage* KVTx_ZRCGetMessageMessageField(const KVTx_ZRCMessage* message,
                                                const KVTx_ZRCFieldDescriptor* field);
KVTx_ZRCMessage* ZRCGetMessageGroupField(const KVTx_ZRCMessage* message,
                                         const KVTx_ZRCFieldDescriptor* field);
void ZRCSetMessageMessageField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                               ZRCRef<KVTx_ZRCMessage> value);
void ZRCSetMessageGroupField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                             ZRCRef<KVTx_ZRCMessage> value);

// Repeated and map fields. The Get functions create a real container (no placeholder) when
// there is none; the accessor forms below create placeholders. Setters replace the container
// with the given one.
ZRCObject* KVTx_ZRCGetMessageRepeatedField(KVTx_ZRCMessage* message,
                                           const KVTx_ZRCFieldDescriptor* field);
ZRCDictionary* KVTx_ZRCGetMessageMapField(KVTx_ZRCMessage* message,
                                          const KVTx_ZRCFieldDescriptor* field);
void ZRCSetMessageRepeatedField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                                ZRCRef<ZRCObject> container);
void ZRCSetMessageMapField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                           ZRCRef<ZRCDictionary> container);

bool KVTx_ZRCMessageHasFieldSet(const KVTx_ZRCMessage* message,
                                const KVTx_ZRCFieldDescriptor* field);
bool ZRCMessageHasFieldNumberSet(const KVTx_ZRCMessage* message, uint32_t number);
// Clears a singular field (not repeated or map fields); does not attach a placeholder.
void ZRCClearMessageField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field);
// Clears whichever member of the oneof is set.
void KVTx_ZRCClearOneof(KVTx_ZRCMessage* message, const KVTx_ZRCOneofDescriptor* oneof);

// ----- What the accessors and the rest of the runtime use.

// Presence by has index (a oneof's case word names `number`) and its change.
bool ZRCGetHasIvar(const KVTx_ZRCMessage* message, int32_t hasIndex, uint32_t number);
void ZRCSetHasIvar(KVTx_ZRCMessage* message, int32_t hasIndex, uint32_t number, bool value);
// The case word of the oneof whose members have `hasIndex`.
uint32_t ZRCGetHasOneof(const KVTx_ZRCMessage* message, int32_t hasIndex);
// The slot's object with placeholder creation (defaults for strings and bytes), and as stored
// (null for fields without an object slot).
ZRCObject* ZRCGetObjectIvarWithField(const KVTx_ZRCMessage* message,
                                     const KVTx_ZRCFieldDescriptor* field);
ZRCObject* ZRCGetObjectIvarWithFieldNoAutocreate(const KVTx_ZRCMessage* message,
                                                 const KVTx_ZRCFieldDescriptor* field);
// Stores an object in the slot of `field` (see message.h for placeholders and oneofs); the
// first form adds a reference of its own, the second takes over the caller's.
void ZRCSetObjectIvarWithFieldPrivate(KVTx_ZRCMessage* message,
                                      const KVTx_ZRCFieldDescriptor* field, ZRCObject* value);
void ZRCSetRetainedObjectIvarWithFieldPrivate(KVTx_ZRCMessage* message,
                                              const KVTx_ZRCFieldDescriptor* field,
                                              ZRCRef<ZRCObject> value);
// Stores an int32 in the slot of `field` (clearing the other member of its oneof, setting
// presence); the second form does nothing when the message or the field is missing.
void ZRCSetInt32IvarWithFieldPrivate(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                                     int32_t value);
void ZRCSetInt32IvarWithFieldInternal(KVTx_ZRCMessage* message,
                                      const KVTx_ZRCFieldDescriptor* field, int32_t value);
// Clears the set member of the oneof unless it is `number`.
void ZRCMaybeClearOneof(KVTx_ZRCMessage* message, const KVTx_ZRCOneofDescriptor* oneof,
                        uint32_t number);
// Attaches a placeholder to its creator, and so on upwards.
void ZRCBecomeVisibleToAutocreator(KVTx_ZRCMessage* message);
void ZRCClearMessageAutocreator(KVTx_ZRCMessage* message);
bool ZRCWasMessageAutocreatedBy(const KVTx_ZRCMessage* message, const KVTx_ZRCMessage* parent);
// The placeholder of a message field, created and installed when the slot is empty.
KVTx_ZRCMessage* ZRCGetOrCreateMessagePlaceholder(const KVTx_ZRCMessage* message,
                                                  const KVTx_ZRCFieldDescriptor* field);
// The element count of a repeated or map field; creates nothing.
uint64_t ZRCGetMessageFieldCount(const KVTx_ZRCMessage* message,
                                 const KVTx_ZRCFieldDescriptor* field);
// setHas<Name>: false clears the field, true raises (accessorName for the text).
void ZRCSetMessageHasField(KVTx_ZRCMessage* message, const KVTx_ZRCFieldDescriptor* field,
                           bool value, const char* accessorName);

// The container of a repeated or map field for a reader, a placeholder when there is none.
template <typename Container>
Container* ZRCGetMessageContainerField(const KVTx_ZRCMessage* message,
                                       const KVTx_ZRCFieldDescriptor* field) {
  return static_cast<Container*>(ZRCGetObjectIvarWithField(message, field));
}
