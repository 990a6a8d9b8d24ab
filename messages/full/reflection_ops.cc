/*
 * Carries out operations on whole messages of any type through their reflection: listing set
 * fields, measuring memory, copying, clearing, merging, checking required fields and walking
 * sub-messages. Clear, Merge and FindInitializationErrors start from ListFields, which gives the
 * set fields in number order. Clear and Merge then handle the extension set and the unknown fields
 * as steps of their own. Merge reads the source and writes the target each through its own
 * reflection, so the two may differ in layout. The lazy-field and descendant walks keep a queue of
 * messages instead of recursing.
 */
#include "messages/full/reflection_ops.h"

#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "messages/arenastring.h"
#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/full/descriptor.h"
#include "messages/full/map_field.h"
#include "messages/full/message.h"
#include "messages/full/reflection_visit.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/weak_field_map.h"
#include "messages/generated_message_util.h"
#include "messages/inlined_string_field.h"
#include "messages/lazy_field.h"
#include "messages/map.h"
#include "messages/micro_string.h"
#include "messages/port.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/string_piece_field.h"

#include <algorithm>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

namespace KVTx_proto2 {

// ---------------------------------------------------------------------------------------------
// Listing and raw storage

namespace {

// Orders by field number alone. Numbers do not repeat within one message type, its extensions
// included, so no tie arises and an unstable sort is enough.
struct FieldNumberSorter {
  bool operator()(const FieldDescriptor* a, const FieldDescriptor* b) const {
    return a->number() < b->number();
  }
};

// Reads as an empty container of any kind: what an absent repeated extension shows.
alignas(16) constexpr char kZeroBuffer[sizeof(RepeatedPtrField<std::string>)] = {};

}  // namespace

const void* Reflection::GetRawStorage(const Message& message, const FieldDescriptor* field) const {
  if (field->is_extension()) {
    KVTX_PROTO_DCHECK(field->is_repeated(), "a singular extension has no container");
    // An absent extension gives back the shared zero buffer, which reads as an empty container. It
    // is constant and shared by all messages, so the result must never be written through.
    return GetExtensionSet(message)->GetRawRepeatedField(field->number(), kZeroBuffer);
  }
  // The char type serves only to get the address of the field's slot. The caller must cast it to
  // the container or value type that matches the field.
  return &GetRaw<char>(message, field);
}

void* Reflection::MutableRawStorage(Message* message, const FieldDescriptor* field) const {
  if (field->is_extension()) {
    KVTX_PROTO_DCHECK(field->is_repeated(), "a singular extension has no container");
    // The field type, packed flag and descriptor go along because the set may have no entry for
    // this number yet and has to create a container of the right kind.
    return MutableExtensionSet(message)->MutableRawRepeatedField(
        field->number(), static_cast<uint8_t>(field->type()), field->is_packed(), field);
  }
  return MutableRaw<char>(message, field);
}

const internal::ExtensionSet* Reflection::GetExtensionSet(const Message& message) const {
  // Null means that the type has no extension set at all, which differs from a set that is empty.
  // ListFields, SpaceUsedLong and the operations below test for it before use.
  if (!schema_.HasExtensionSet()) return nullptr;
  return reinterpret_cast<const internal::ExtensionSet*>(reinterpret_cast<const char*>(&message) +
                                                         schema_.extensions_offset);
}

internal::ExtensionSet* Reflection::MutableExtensionSet(Message* message) const {
  if (!schema_.HasExtensionSet()) return nullptr;
  return reinterpret_cast<internal::ExtensionSet*>(reinterpret_cast<char*>(message) +
                                                   schema_.extensions_offset);
}

void Reflection::ListFields(const Message& message,
                            std::vector<const FieldDescriptor*>* output) const {
  output->clear();
  // Stays true while the extensions carry on in rising order from the last declared field. Only
  // extensions are tested; declared fields are taken in the order ForEachPresentField gives them.
  bool sorted = true;
  int last_number = 0;
  ForEachPresentField(message, [&](const FieldDescriptor* field) {
    last_number = field->number();
    output->push_back(field);
  });
  if (const internal::ExtensionSet* extensions = GetExtensionSet(message)) {
    extensions->ForEachPresent([&](int number, const FieldDescriptor* field) {
      // The set may hold an extension by number only, so its descriptor is looked up in the
      // message's pool.
      if (field == nullptr) field = descriptor_pool_->FindExtensionByNumber(descriptor_, number);
      // An extension the pool does not know stays out of the list (it cannot be described).
      if (field == nullptr) return;
      // With declared fields 1 and 5, extensions 100 and 120 keep the list sorted and the sort is
      // skipped. An extension numbered 3 fails 3 > 5, and the whole list is sorted at the end.
      sorted = sorted && number > last_number;
      last_number = number;
      output->push_back(field);
    });
  }
  if (!sorted) {
    std::sort(output->begin(), output->end(), FieldNumberSorter());
  }
}

void Reflection::MaybePoisonAfterClear(Message& root) const {
  struct KVTx_MemBlock {
    const void* address;
    uint32_t size;
  };
  std::vector<KVTx_MemBlock> blocks;
  std::deque<Message*> queue;
  bool heap_found = root.GetArena() == nullptr;
  blocks.push_back({&root, static_cast<uint32_t>(schema_.object_size)});
  queue.push_back(&root);
  while (!heap_found && !queue.empty()) {
    Message* const at = queue.front();
    queue.pop_front();
    KVTX_PROTO_CHECK(at->GetReflection()->schema_.weak_field_map_offset <= 0,
                     "!schema.HasWeakFields(): weak fields are not supported");
    internal::ReflectionVisit::VisitMessageFields(*at, [&](Message& sub) {
      if (sub.GetArena() == nullptr) {
        heap_found = true;
        return;
      }
      blocks.push_back({&sub, static_cast<uint32_t>(sub.GetReflection()->schema_.object_size)});
      queue.push_back(&sub);
    });
  }
  root.Clear();
}

size_t Message::SpaceUsedLong() const {
  return GetReflection()->SpaceUsedLong(*this);
}

// Counts what a singular string field uses beyond the message object itself. Outside a oneof the
// field's own object lies inside the message and is already in object_size, so its size is taken
// off. In a oneof only a pointer lies there, so the full object counts.
size_t Reflection::StringSpaceUsed(const Message& message, const FieldDescriptor* field) const {
  // A oneof member's cord or view is an object of its own, behind the slot's pointer.
  const bool in_oneof = field->real_containing_oneof();
  const void* storage = GetRawStorage(message, field);
  // For these kinds the oneof slot holds a pointer to the cord or view, so it is followed once
  // before the cast below. A plain string's slot is an ArenaStringPtr in both cases and must not
  // be followed here.
  if (in_oneof && StringStorageOf(field) != StringStorage::kString) {
    storage = *static_cast<const void* const*>(storage);
  }
  switch (StorageOf(field)) {
  case StringStorage::kCord: {
    const auto* const cord = static_cast<const KVTx_corex::Cord*>(storage);
    return cord->EstimatedMemoryUsage() - (in_oneof ? 0 : sizeof(KVTx_corex::Cord));
  }
  case StringStorage::kPiece: {
    const auto* const piece = static_cast<const internal::StringPieceField*>(storage);
    return internal::GenericTypeHandler<internal::StringPieceField>::SpaceUsedLong(*piece) -
           (in_oneof ? 0 : sizeof(internal::StringPieceField));
  }
  case StringStorage::kInlined:
    return internal::StringSpaceUsedExcludingSelfLong(
        static_cast<const internal::InlinedStringField*>(storage)->Get());
  case StringStorage::kMicro:
    return static_cast<const internal::MicroString*>(storage)->SpaceUsedExcludingSelfLong();
  case StringStorage::kString:
    break;
  }
  const auto& value = *static_cast<const internal::ArenaStringPtr*>(storage);
  // An unset string points at the shared default, which this message does not own, so it adds
  // nothing.
  if (value.IsDefault() && !in_oneof) return 0;
  // The std::string sits outside the message, behind the ArenaStringPtr, so its own size is added
  // to that of its character buffer.
  return sizeof(std::string) + internal::StringSpaceUsedExcludingSelfLong(value.Get());
}

size_t Reflection::SpaceUsedLong(const Message& message) const {
  // object_size covers everything stored inline, which is why the containers below are asked for
  // their size excluding themselves. For example, an object of 64 bytes whose one sub-message
  // totals 40 gives 104.
  size_t total = static_cast<size_t>(schema_.object_size);
  total += GetUnknownFields(message).SpaceUsedExcludingSelfLong();
  if (const internal::ExtensionSet* extensions = GetExtensionSet(message)) {
    total += extensions->SpaceUsedExcludingSelfLong();
  }
  for (int i = 0; i <= last_non_weak_field_index_; ++i) {
    const FieldDescriptor* const field = descriptor_->field(i);
    // Weak fields are not read as ordinary slots; their memory is added at the end from the weak
    // field map.
    if (field->options().weak()) continue;
    const void* const storage = GetRawStorage(message, field);
    // Must come before the repeated case: a map is repeated too, but its storage is not a
    // RepeatedPtrField.
    if (field->is_map()) {
      total += GetMapData(message, field)->SpaceUsedExcludingSelfLong();
      continue;
    }
    if (field->is_repeated()) {
      switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        switch (StringStorageOf(field)) {
        case StringStorage::kCord:
          total += static_cast<const RepeatedField<KVTx_corex::Cord>*>(storage)
                       ->SpaceUsedExcludingSelfLong();
          break;
        case StringStorage::kPiece:
          total += static_cast<const RepeatedPtrField<internal::StringPieceField>*>(storage)
                       ->SpaceUsedExcludingSelfLong();
          break;
        case StringStorage::kString:
        case StringStorage::kInlined:  // singular fields only
        case StringStorage::kMicro:
          total += static_cast<const RepeatedPtrField<std::string>*>(storage)
                       ->SpaceUsedExcludingSelfLong();
          break;
        }
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        const auto* const repeated = static_cast<const internal::RepeatedPtrFieldBase*>(storage);
        total +=
            repeated->SpaceUsedExcludingSelfLong<internal::GenericTypeHandler<KVTx_MessageLite>>();
        break;
      }
      case FieldDescriptor::CPPTYPE_INT64:
      case FieldDescriptor::CPPTYPE_UINT64:
      case FieldDescriptor::CPPTYPE_DOUBLE:
        // Only the element width matters for the size, so the unsigned and double containers are
        // read as int64_t ones.
        total += static_cast<const RepeatedField<int64_t>*>(storage)->SpaceUsedExcludingSelfLong();
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        total += static_cast<const RepeatedField<bool>*>(storage)->SpaceUsedExcludingSelfLong();
        break;
      default:
        // Takes the 32-bit element types: int32, uint32, float and enum.
        total += static_cast<const RepeatedField<int32_t>*>(storage)->SpaceUsedExcludingSelfLong();
        break;
      }
      continue;
    }
    // The members of a oneof share one slot. Reading it for a member that is not set would take
    // another member's bytes for a string or a message pointer.
    if (field->real_containing_oneof() && !HasField(message, field)) continue;
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      total += StringSpaceUsed(message, field);
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (IsLazyField(field)) {
        // Like a cord, a lazy field in a oneof is a separate object behind a pointer, so its own
        // size is added there. Elsewhere object_size already includes it.
        total += GetLazy(message, field).SpaceUsedExcludingSelfLong() +
                 (field->real_containing_oneof() ? sizeof(internal::LazyField) : 0);
        continue;
      }
      // A default instance's slots point at other types' defaults, which it does not own.
      const Message* const sub = *static_cast<const Message* const*>(storage);
      if (sub != nullptr && &message != schema_.default_instance) {
        // Adds the sub-message's full size, its own object included, since the slot here holds
        // only a pointer.
        total += internal::MessageLiteSpaceUsedLong(*sub);
      }
    }
  }
  if (schema_.weak_field_map_offset > 0)
    total += internal::GetWeakFieldMap(schema_, message).SpaceUsedLong();
  return total;
}

namespace internal {
namespace {

template <typename T>
const T& Raw(const Reflection* reflection, const Message& message, const FieldDescriptor* field) {
  return *static_cast<const T*>(reflection->GetRawStorage(message, field));
}

template <typename T>
T& MutRaw(const Reflection* reflection, Message* message, const FieldDescriptor* field) {
  return *static_cast<T*>(reflection->MutableRawStorage(message, field));
}

// `from` and `to` may be of two layouts (a compiled class and a dynamic message of one type):
// each is read and written through its own reflection. A sub-message gets the factory of the
// element's own reflection when both sides share one reflection, else `to`'s default.
struct MergeSides {
  const Reflection* from;
  const Reflection* to;
  MessageFactory* factory() const { return from == to ? from->GetMessageFactory() : nullptr; }
};

// One reflection on both sides: the containers are of one layout and merge whole.
bool MergeRepeatedContainers(const Reflection* reflection, const Message& from, Message* to,
                             const FieldDescriptor* field) {
  // Returns false only before anything has been written to `to`, so that MergeRepeated can still
  // add the elements one by one. Returning false after a merge would add each element twice.
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING:
    // Cords and string views are kept in other containers, so the cast to
    // RepeatedPtrField<std::string> would be wrong for them.
    if (Reflection::StringStorageOf(field) != Reflection::StringStorage::kString) return false;
    MutRaw<RepeatedPtrField<std::string>>(reflection, to, field)
        .MergeFrom(Raw<RepeatedPtrField<std::string>>(reflection, from, field));
    return true;
  case FieldDescriptor::CPPTYPE_MESSAGE:
    return false;
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
  case FieldDescriptor::CPPTYPE_DOUBLE:
    // Doubles move as 64-bit integers: the bits are copied without conversion, so the values
    // arrive unchanged.
    MutRaw<RepeatedField<int64_t>>(reflection, to, field)
        .MergeFrom(Raw<RepeatedField<int64_t>>(reflection, from, field));
    return true;
  case FieldDescriptor::CPPTYPE_BOOL:
    MutRaw<RepeatedField<bool>>(reflection, to, field)
        .MergeFrom(Raw<RepeatedField<bool>>(reflection, from, field));
    return true;
  default:
    // int32, uint32, float and enum share one 32-bit container layout.
    MutRaw<RepeatedField<int32_t>>(reflection, to, field)
        .MergeFrom(Raw<RepeatedField<int32_t>>(reflection, from, field));
    return true;
  }
}

// Appends to what `to` already holds: merging [1, 2] into [3] gives [3, 1, 2]. Whole containers
// are merged when both sides share one reflection and the type allows it. Otherwise, as for maps
// and sub-messages, each element is read through one side's reflection and added through the
// other's.
void MergeRepeated(const MergeSides& r, const Message& from, Message* to,
                   const FieldDescriptor* field) {
  if (r.from == r.to && !field->is_map() && MergeRepeatedContainers(r.to, from, to, field)) return;
  const int n = r.from->FieldSize(from, field);
  for (int i = 0; i < n; ++i) {
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      r.to->AddInt32(to, field, r.from->GetRepeatedInt32(from, field, i));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      r.to->AddInt64(to, field, r.from->GetRepeatedInt64(from, field, i));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      r.to->AddUInt32(to, field, r.from->GetRepeatedUInt32(from, field, i));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      r.to->AddUInt64(to, field, r.from->GetRepeatedUInt64(from, field, i));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      r.to->AddFloat(to, field, r.from->GetRepeatedFloat(from, field, i));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      r.to->AddDouble(to, field, r.from->GetRepeatedDouble(from, field, i));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      r.to->AddBool(to, field, r.from->GetRepeatedBool(from, field, i));
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      // Passes the plain number, so a value that has no name in the enum needs no value descriptor
      // on the way.
      r.to->AddEnumValue(to, field, r.from->GetRepeatedEnumValue(from, field, i));
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      r.to->KVTx_AddString(to, field, r.from->GetRepeatedString(from, field, i));
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // Adds an empty element first and then fills it by a merge, so the new sub-message is
      // created by the target's side and shares nothing with the source's pointer.
      r.to->AddMessage(to, field, r.factory())
          ->MergeFrom(r.from->GetRepeatedMessage(from, field, i));
      break;
    }
  }
}

// Expects a field that is set in `from`, as ListFields gives. Scalars and strings overwrite the
// target's value, while sub-messages are merged into it.
void MergeSingular(const MergeSides& r, const Message& from, Message* to,
                   const FieldDescriptor* field) {
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT32:
    r.to->SetInt32(to, field, r.from->GetInt32(from, field));
    break;
  case FieldDescriptor::CPPTYPE_INT64:
    r.to->SetInt64(to, field, r.from->GetInt64(from, field));
    break;
  case FieldDescriptor::CPPTYPE_UINT32:
    r.to->SetUInt32(to, field, r.from->GetUInt32(from, field));
    break;
  case FieldDescriptor::CPPTYPE_UINT64:
    r.to->SetUInt64(to, field, r.from->GetUInt64(from, field));
    break;
  case FieldDescriptor::CPPTYPE_FLOAT:
    r.to->SetFloat(to, field, r.from->GetFloat(from, field));
    break;
  case FieldDescriptor::CPPTYPE_DOUBLE:
    r.to->SetDouble(to, field, r.from->GetDouble(from, field));
    break;
  case FieldDescriptor::CPPTYPE_BOOL:
    r.to->SetBool(to, field, r.from->GetBool(from, field));
    break;
  case FieldDescriptor::CPPTYPE_ENUM:
    r.to->SetEnumValue(to, field, r.from->GetEnumValue(from, field));
    break;
  case FieldDescriptor::CPPTYPE_STRING:
    r.to->SetString(to, field, r.from->GetString(from, field));
    break;
  case FieldDescriptor::CPPTYPE_MESSAGE:
    // Merging {a: 1} into {a: 2, b: 3} gives {a: 1, b: 3}: what the source does not set survives
    // in the target. MutableMessage creates the sub-message if the target has none.
    r.to->MutableMessage(to, field, r.factory())->MergeFrom(r.from->GetMessage(from, field));
    break;
  }
}

}  // namespace

namespace {

// Used before any reflective work, so that a message without reflection ends with a message naming
// its type instead of a null dereference. The descriptor may be null as well, hence the "unknown".
const Reflection* GetReflectionOrDie(const Message& message) {
  const Reflection* const reflection = message.GetReflection();
  if (KVTX_PREDICT_FALSE(reflection == nullptr)) {
    const Descriptor* const type = message.GetDescriptor();
    FatalLog(__FILE_NAME__, __LINE__,
             KVTx_corex::StrCat("Message does not support reflection (type ",
                                type != nullptr ? type->name() : "unknown", ")."));
  }
  return reflection;
}

// Builds the path to a sub-message, ending in a dot so that a field name can follow. From prefix
// "a.", field b at index 2 gives "a.b[2]."; a singular extension x.y gives "a.(x.y).". Index -1
// marks a singular field.
std::string SubMessagePrefix(const std::string& prefix, const FieldDescriptor* field, int index) {
  std::string out = prefix;
  if (field->is_extension()) {
    KVTx_corex::StrAppend(&out, "(", field->full_name(), ")");
  } else {
    KVTx_corex::StrAppend(&out, field->name());
  }
  if (index != -1) KVTx_corex::StrAppend(&out, "[", index, "]");
  out += ".";
  return out;
}

}  // namespace

void ReflectionOps::Copy(const Message& from, Message* to) {
  // Copying a message onto itself must stop here: Clear would wipe the source before it is read,
  // and Merge treats equal addresses as a fatal error.
  if (&from == to) return;
  Clear(to);
  Merge(from, to);
}

void ReflectionOps::Clear(Message* message) {
  const Reflection* const reflection = GetReflectionOrDie(*message);
  std::vector<const FieldDescriptor*> fields;
  // The list is taken in full before anything is cleared, so the loop does not walk fields whose
  // presence it is changing.
  reflection->ListFields(*message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (!field->is_extension()) reflection->ClearField(message, field);
  }
  // Extensions are cleared as a set and not one by one, because ListFields leaves out those the
  // pool does not know, and these must go too.
  if (ExtensionSet* extensions = reflection->MutableExtensionSet(message)) extensions->Clear();
  if (!reflection->GetUnknownFields(*message).empty()) {
    reflection->MutableUnknownFields(message)->Clear();
  }
}

void ReflectionOps::Merge(const Message& from, Message* to) {
  if (KVTX_PREDICT_FALSE(&from == to)) {
    FatalCheckFailure(__FILE_NAME__, __LINE__, "&from != to", "");
  }
  const Descriptor* const descriptor = from.GetDescriptor();
  // Types are compared by descriptor address, not by name. Two types of the same full name from
  // different pools therefore count as different and end the program.
  if (KVTX_PREDICT_FALSE(to->GetDescriptor() != descriptor)) {
    FatalCheckFailure(__FILE_NAME__, __LINE__, "to->GetDescriptor() == descriptor",
                      KVTx_corex::StrCat("Tried to merge messages of different types (merge ",
                                         descriptor->full_name(), " to ",
                                         to->GetDescriptor()->full_name(), ")"));
  }
  const MergeSides sides{GetReflectionOrDie(from), GetReflectionOrDie(*to)};
  // Map to map only when both sides' maps come from the same kind of factory.
  MessageFactory* const generated = MessageFactory::generated_factory();
  const bool maps_whole = (sides.from->GetMessageFactory() == generated) ==
                          (sides.to->GetMessageFactory() == generated);
  std::vector<const FieldDescriptor*> fields;
  sides.from->ListFields(from, &fields);
  for (const FieldDescriptor* field : fields) {
    // Left to the extension set's own merge below. Handling them here as well would merge them
    // twice, so a repeated extension [1, 2] would arrive as [1, 2, 1, 2].
    if (field->is_extension()) continue;
    if (field->is_map() && maps_whole) {
      const MapFieldBase* const source = sides.from->GetMapData(from, field);
      MapFieldBase* const target = sides.to->MutableMapData(to, field);
      // Neither accessor brings the map up to date with its repeated view. If either side's map is
      // not the valid form, the field falls through to MergeRepeated, which adds the entries as
      // messages.
      if (source->IsMapValid() && target->IsMapValid()) {
        target->MergeFrom(*source);
        continue;
      }
    }
    if (field->is_repeated()) {
      MergeRepeated(sides, from, to, field);
    } else {
      MergeSingular(sides, from, to, field);
    }
  }
  if (const ExtensionSet* extensions = sides.from->GetExtensionSet(from)) {
    // Passes over the whole set at once, including extensions that ListFields could not describe.
    sides.to->MutableExtensionSet(to)->MergeFrom(to, *extensions);
  }
  const UnknownFieldSet& unknown = sides.from->GetUnknownFields(from);
  if (!unknown.empty()) sides.to->MutableUnknownFields(to)->MergeFrom(unknown);
}

bool ReflectionOps::IsInitialized(const Message& message) {
  const Descriptor* const type = message.GetDescriptor();
  const Reflection* const reflection = GetReflectionOrDie(message);
  // Required fields are checked over all declared fields, because a missing one does not appear in
  // ListFields. It comes before the descent, so a gap at this level is found without visiting
  // sub-messages.
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* const field = type->field(i);
    if (field->is_required() && !reflection->HasField(message, field)) return false;
  }
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    // Only messages can hide a missing required field further down. Extensions are left to the
    // set's own check at the end.
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || field->is_extension()) continue;
    if (field->is_map()) {
      const FieldDescriptor* const value = field->message_type()->map_value();
      if (value->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
      const UntypedMapBase& map = reflection->GetMapStorage(message, field);
      uint32_t bucket = 0;
      // Walks the map's nodes and looks at the values in place, so no entry messages are built
      // just for the check. An empty map gives a null first node and the loop does not run.
      for (NodeBase* node = map.FirstNode(&bucket); node != nullptr;
           node = map.NextNode(node, &bucket)) {
        if (!map.GetValue<KVTx_MessageLite>(node)->IsInitialized()) return false;
      }
    } else if (field->is_repeated()) {
      const int n = reflection->FieldSize(message, field);
      for (int j = 0; j < n; ++j) {
        if (!reflection->GetRepeatedMessage(message, field, j).IsInitialized()) return false;
      }
    } else if (!reflection->GetMessage(message, field).IsInitialized()) {
      return false;
    }
  }
  if (const ExtensionSet* extensions = reflection->GetExtensionSet(message)) {
    if (!extensions->IsInitialized(&message)) return false;
  }
  return true;
}

// The two halves can be asked for separately: check_fields covers this message's own required
// fields, check_descendants its sub-messages and extensions. With both false the answer is true
// without looking at anything.
bool ReflectionOps::IsInitialized(const Message& message, bool check_fields,
                                  bool check_descendants) {
  const Descriptor* const type = message.GetDescriptor();
  const Reflection* const reflection = GetReflectionOrDie(message);
  if (check_fields) {
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* const field = type->field(i);
      if (field->is_required() && !reflection->HasField(message, field)) return false;
    }
  }
  if (!check_descendants) return true;
  // Declared fields, not the present ones: an unset singular sub-message is skipped below.
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* const field = type->field(i);
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_map()) {
      const FieldDescriptor* const value = field->message_type()->map_value();
      // Scalar map values have no required fields, so such a map needs no walk.
      if (value->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
      const UntypedMapBase& map = reflection->GetMapStorage(message, field);
      uint32_t bucket = 0;
      for (NodeBase* node = map.FirstNode(&bucket); node != nullptr;
           node = map.NextNode(node, &bucket)) {
        if (!map.GetValue<KVTx_MessageLite>(node)->IsInitialized()) return false;
      }
    } else if (field->is_repeated()) {
      const int n = reflection->FieldSize(message, field);
      for (int j = 0; j < n; ++j) {
        if (!reflection->GetRepeatedMessage(message, field, j).IsInitialized()) return false;
      }
    } else if (reflection->HasField(message, field) &&
               !reflection->GetMessage(message, field).IsInitialized()) {
      return false;
    }
  }
  // Extensions count as descendants here, so they are not looked at when check_descendants is
  // false.
  if (const ExtensionSet* extensions = reflection->GetExtensionSet(message)) {
    if (!extensions->IsInitialized(&message)) return false;
  }
  return true;
}

// Unlike IsInitialized, does not stop at the first gap but appends every path it finds, and leaves
// what `errors` already holds. A message's own missing fields come before those of its
// sub-messages.
void ReflectionOps::FindInitializationErrors(const Message& message, const std::string& prefix,
                                             std::vector<std::string>* errors) {
  const Descriptor* const type = message.GetDescriptor();
  const Reflection* const reflection = GetReflectionOrDie(message);
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* const field = type->field(i);
    if (field->is_required() && !reflection->HasField(message, field)) {
      errors->push_back(prefix + std::string(field->name()));
    }
  }
  // Present fields, extensions among them; a map is walked as its entry messages, so a value's
  // missing field reads m[0].value.c.
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_repeated()) {
      const int n = reflection->FieldSize(message, field);
      for (int j = 0; j < n; ++j) {
        // For a map m, the first entry recurses with "m[0].", its value field with "m[0].value.",
        // and a missing c there is recorded as "m[0].value.c".
        FindInitializationErrors(reflection->GetRepeatedMessage(message, field, j),
                                 SubMessagePrefix(prefix, field, j), errors);
      }
    } else {
      FindInitializationErrors(reflection->GetMessage(message, field),
                               SubMessagePrefix(prefix, field, -1), errors);
    }
  }
}

void ReflectionOps::DiscardUnknownFields(Message* message) {
  const Reflection* const reflection = GetReflectionOrDie(*message);
  if (!reflection->GetUnknownFields(*message).empty()) {
    reflection->MutableUnknownFields(message)->Clear();
  }
  // Runs even when this message has no unknown fields, since a sub-message may have its own. Each
  // one handles its level and passes the call on to those below it.
  ReflectionVisit::VisitMessageFields(*message, [](Message& sub) { sub.DiscardUnknownFields(); });
}

namespace {

// Breadth first through an explicit queue: a deep tree costs queue memory, not stack.
void ParseLazyTree(const Message& root, bool ignore_unparsed) {
  // Holds pointers into the tree and owns nothing, so the messages must stay where they are until
  // the walk ends.
  std::deque<const Message*> queue = {&root};
  const auto enqueue = [&queue](const Message& sub) { queue.push_back(&sub); };
  while (!queue.empty()) {
    const Message& message = *queue.front();
    queue.pop_front();
    const Descriptor* const type = message.GetDescriptor();
    for (int i = 0; i < type->field_count(); ++i) {
      // Checked for each message taken from the queue, not just the root, so a weak field deep in
      // the tree also ends the program.
      KVTX_PROTO_CHECK(!type->field(i)->options().weak(),
                       "!schema.HasWeakFields(): weak fields are not supported");
    }
    if (!ignore_unparsed) {
      ReflectionVisit::VisitMessageFields(message, enqueue);
      continue;
    }
    ReflectionVisit::VisitFields(
        message,
        [&enqueue](const auto& info) {
          using Info = std::decay_t<decltype(info)>;
          // Chosen at compile time for each kind of field the visitor hands over. Lazy kinds are
          // tested first, so they go through GetIgnoreUnparsed and not ForEachMessage. Kinds that
          // hold no messages match neither branch and do nothing.
          if constexpr (std::is_same_v<Info, LazyMessageDynamicExtensionInfo<const Message>> ||
                        std::is_same_v<Info, LazyMessageDynamicFieldInfo<const Message>>) {
            enqueue(info.GetIgnoreUnparsed());
          } else if constexpr (requires { info.ForEachMessage(enqueue); }) {
            info.ForEachMessage(enqueue);
          }
        },
        kMessageFieldsOnly);
  }
}

}  // namespace

// The walk itself does the work: visiting a lazy sub-message gets it parsed, and queueing it
// carries this on to the levels below.
void MessageUtil::EagerParseLazyField(const Message& message) {
  ParseLazyTree(message, false);
}

// Visits the same tree, but takes lazy sub-messages through GetIgnoreUnparsed.
void MessageUtil::EagerParseLazyFieldIgnoreUnparsed(const Message& message) {
  ParseLazyTree(message, true);
}

// Breadth first, as the eager parse: a deep tree must not exhaust the stack. A sub-message
// held only as bytes not yet parsed cannot be `message`, and is left unparsed.
bool IsDescendant(const Message& root, const Message& message) {
  bool found = false;
  std::deque<const Message*> queue = {&root};
  const auto test = [&](const Message& sub) {
    // Compares addresses, not contents, so an equal copy does not count. The root itself is not
    // tested: asking whether a message is its own descendant gives false.
    if (&sub == &message) found = true;
    // Once a match is found nothing more is queued. The visit of the current message still runs to
    // its end, as the callback cannot stop it.
    if (!found) queue.push_back(&sub);
  };
  while (!found && !queue.empty()) {
    const Message& at = *queue.front();
    queue.pop_front();
    ReflectionVisit::VisitFields(
        at,
        [&](const auto& info) {
          using Info = std::decay_t<decltype(info)>;
          if constexpr (std::is_same_v<Info, LazyMessageDynamicExtensionInfo<const Message>>) {
            // The unparsed test must come before the message is fetched, as fetching is right only
            // for one that already exists as an object. The branch for lazy fields below follows
            // the same order.
            if (!info.extension().lazymessage_value->HasUnparsed()) test(info.GetIgnoreUnparsed());
          } else if constexpr (std::is_same_v<Info, LazyMessageDynamicFieldInfo<const Message>>) {
            if (!info.HasUnparsed()) test(info.GetIgnoreUnparsed());
          } else if constexpr (requires { info.ForEachMessage(test); }) {
            info.ForEachMessage(test);
          }
        },
        kMessageFieldsOnly);
  }
  return found;
}

}  // namespace internal

void EagerParseLazyField(const Message& message) {
  internal::MessageUtil::EagerParseLazyField(message);
}

void EagerParseLazyFieldIgnoreUnparsed(const Message& message) {
  internal::MessageUtil::EagerParseLazyFieldIgnoreUnparsed(message);
}

}  // namespace KVTx_proto2
