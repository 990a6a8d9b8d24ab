// Reflection's map accessors: keys and values of a map field by MapKey and iterators over its
// entries. Dynamic messages and compiled full classes alike hold a map field in a MapFieldBase.

#include "corelib/strings/str_cat.h"
#include "messages/check_failure.h"
#include "messages/full/descriptor.h"
#include "messages/full/map_field.h"
#include "messages/full/message.h"

namespace KVTx_proto2 {
// Stops the program unless `field` is a map. The callers go on to read the field's storage as a
// MapFieldBase, which would misread the bytes of another kind of field, so this check has to come
// before any raw access.
void Reflection::CheckMap(const char* method, const FieldDescriptor* field) const {
  if (field->is_map()) return;
  internal::FatalLog(__FILE_NAME__, __LINE__,
                     KVTx_corex::StrCat("Protocol Buffer reflection usage error:\n  Method      : "
                                        "proto2::Reflection::",
                                        method, "\n  Message type: ", descriptor_->full_name(),
                                        "\n  Field       : ", field->full_name(),
                                        "\n  Problem     : Field is not a map field."));
}

// Calls SetHasBit on access, not on a later write, so even a MapBegin and MapEnd loop that changes
// nothing does so. The prototype is supplied before the map is handed out because callers may go
// straight on to its view as repeated entry messages.
internal::MapFieldBase* Reflection::MutableMapData(Message* message,
                                                   const FieldDescriptor* field) const {
  CheckMap("GetMapData", field);
  SetHasBit(message, field);
  internal::MapFieldBase* const map = MutableRaw<internal::MapFieldBase>(message, field);
  SupplyEntryPrototype(*message, field, *map);
  return map;
}

const internal::MapFieldBase* Reflection::GetMapData(const Message& message,
                                                     const FieldDescriptor* field) const {
  CheckMap("GetMapData", field);
  const internal::MapFieldBase* const map = &GetRaw<internal::MapFieldBase>(message, field);
  SupplyEntryPrototype(message, field, *map);
  return map;
}

// Has no map check of its own: the caller must know that `field` is a map. It also skips
// SupplyEntryPrototype, so it suits callers that want the map's nodes or size rather than entry
// messages.
const internal::UntypedMapBase& Reflection::GetMapStorage(const Message& message,
                                                          const FieldDescriptor* field) const {
  return GetRaw<internal::MapFieldBase>(message, field).GetMap();
}

internal::UntypedMapBase* Reflection::MutableMapStorage(Message* message,
                                                        const FieldDescriptor* field) const {
  return MutableRaw<internal::MapFieldBase>(message, field)->MutableMap();
}

void Reflection::SupplyEntryPrototype(const Message& message, const FieldDescriptor* field,
                                      const internal::MapFieldBase& map) const {
  // The default instance is left alone: new messages are copies of its bytes, and its empty
  // field never needs the prototype (an empty field's repeated view is a shared empty one).
  if (map.prototype() != nullptr || &message == schema_.default_instance) return;
  // Reached the first time a map is used without a prototype; later calls return early. A factory
  // that yields none fails here, not later when an entry is built.
  const Message* const prototype = message_factory_->GetPrototype(field->message_type());
  KVTX_PROTO_CHECK(prototype != nullptr, "a map entry type without a prototype");
  map.SetPrototype(prototype);
}

const internal::RepeatedPtrFieldBase&
Reflection::RepeatedMessages(const Message& message, const FieldDescriptor* field) const {
  // A map field also counts as repeated, but its storage is a MapFieldBase, so casting it to
  // RepeatedPtrFieldBase would be wrong. Maps take the other path, through their view as entry
  // messages.
  if (!field->is_map()) return GetRaw<internal::RepeatedPtrFieldBase>(message, field);
  return GetMapData(message, field)->GetRepeatedField();
}

internal::RepeatedPtrFieldBase*
Reflection::MutableRepeatedMessages(Message* message, const FieldDescriptor* field) const {
  if (!field->is_map()) return MutableRaw<internal::RepeatedPtrFieldBase>(message, field);
  return MutableMapData(message, field)->MutableRepeatedField();
}

bool Reflection::ContainsMapKey(const Message& message, const FieldDescriptor* field,
                                const MapKey& key) const {
  CheckMap("LookupMapValue", field);
  const internal::MapFieldBase* const map = GetMapData(message, field);
  // The lookup reads only the map, so entries changed through the repeated view must be brought
  // over first or they would be missed. The null value asks just whether the key is there.
  map->SyncMapWithRepeatedField();
  return map->LookupMapValueNoSync(key, nullptr);
}

bool Reflection::InsertOrLookupMapValue(Message* message, const FieldDescriptor* field,
                                        const MapKey& key, MapValueRef* value) const {
  CheckMap("InsertOrLookupMapValue", field);
  // The reference carries its own type tag, which must match the map's value type before the
  // caller reads or writes through it.
  value->type_ = field->message_type()->map_value()->cpp_type();
  return MutableMapData(message, field)->InsertOrLookupMapValue(key, value);
}

bool Reflection::LookupMapValue(const Message& message, const FieldDescriptor* field,
                                const MapKey& key, MapValueConstRef* value) const {
  CheckMap("LookupMapValue", field);
  // Set whether or not the key is found, so a filled-in type proves nothing: the caller must go by
  // the returned bool.
  value->type_ = field->message_type()->map_value()->cpp_type();
  const internal::MapFieldBase* const map = GetMapData(message, field);
  map->SyncMapWithRepeatedField();
  return map->LookupMapValueNoSync(key, value);
}

bool Reflection::DeleteMapValue(Message* message, const FieldDescriptor* field,
                                const MapKey& key) const {
  CheckMap("DeleteMapValue", field);
  // Goes to the storage directly, so unlike an insertion it runs neither SetHasBit nor
  // SupplyEntryPrototype.
  return MutableRaw<internal::MapFieldBase>(message, field)->DeleteMapValue(key);
}

MapIterator Reflection::MapBegin(Message* message, const FieldDescriptor* field) const {
  CheckMap("MapBegin", field);
  MapIterator it(MutableMapData(message, field), field->message_type());
  it.Begin();
  return it;
}

MapIterator Reflection::MapEnd(Message* message, const FieldDescriptor* field) const {
  CheckMap("MapEnd", field);
  // An iterator on which Begin was not called stands for the end position, and that call is the
  // one difference from MapBegin.
  return MapIterator(MutableMapData(message, field), field->message_type());
}

ConstMapIterator Reflection::ConstMapBegin(const Message* message,
                                           const FieldDescriptor* field) const {
  CheckMap("ConstMapBegin", field);
  // Goes through GetMapData, so iterating a const message leaves its has bits alone, unlike
  // MapBegin.
  ConstMapIterator it(GetMapData(*message, field), field->message_type());
  it.Begin();
  return it;
}

ConstMapIterator Reflection::ConstMapEnd(const Message* message,
                                         const FieldDescriptor* field) const {
  CheckMap("ConstMapEnd", field);
  return ConstMapIterator(GetMapData(*message, field), field->message_type());
}

int Reflection::MapSize(const Message& message, const FieldDescriptor* field) const {
  CheckMap("MapSize", field);
  // Counts the map's own entries, so no entry messages or prototype are needed. The result is
  // narrowed to int.
  return static_cast<int>(GetMapStorage(message, field).size());
}

}  // namespace KVTx_proto2
