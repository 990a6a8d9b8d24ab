#pragma once

// A map field as reflection sees it: the map itself, and a repeated view of the same entries as
// map-entry messages, made only when reflection first asks for it. A payload allocated with the
// repeated view says which view is current:
//   kMapDirty      the map holds the truth, the repeated view is stale (a new payload);
//   kRepeatedDirty the repeated view was handed out for writing, the map is stale;
//   kClean         both hold the same entries.
// Each operation brings the view it needs up to date under the payload's mutex. A field that is
// only used through its map (generated code, the parser, the map accessors) never gets a
// payload.
//
// Threads: the read operations (GetRepeatedField, size, lookups, ConstMapBegin, the validity
// tests, SpaceUsedExcludingSelfLong) may run on one const field from several threads; exactly
// one of them rebuilds a stale view and the others see the finished one. Writers need the field
// to themselves, as for any mutation of a message.
//
// Keys and values are reached through MapKey (a key of one of the key types, strings viewed,
// not owned) and MapValueConstRef / MapValueRef (the value inside a map node); a getter or
// setter of the wrong type ends the process with a report.

#include "corelib/synchronization/mutex.h"
#include "messages/full/descriptor.h"
#include "messages/map.h"
#include "messages/repeated_ptr_field.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace KVTx_proto2 {

class Message;
class Reflection;

namespace internal {
class MapFieldBase;
template <bool kMutable>
class MapIteratorBase;
}  // namespace internal

class MapKey {
 public:
  MapKey() = default;

  void SetInt32Value(int32_t value) { Set(FieldDescriptor::CPPTYPE_INT32).int32_value = value; }
  void SetInt64Value(int64_t value) { Set(FieldDescriptor::CPPTYPE_INT64).int64_value = value; }
  void SetUInt32Value(uint32_t value) { Set(FieldDescriptor::CPPTYPE_UINT32).uint32_value = value; }
  void SetUInt64Value(uint64_t value) { Set(FieldDescriptor::CPPTYPE_UINT64).uint64_value = value; }
  void SetBoolValue(bool value) { Set(FieldDescriptor::CPPTYPE_BOOL).bool_value = value; }
  // The key views `value`, which must outlive the key's use.
  void SetStringValue(std::string_view value) {
    Set(FieldDescriptor::CPPTYPE_STRING).string_value = {value.data(), value.size()};
  }

  int32_t GetInt32Value() const;
  int64_t GetInt64Value() const;
  uint32_t GetUInt32Value() const;
  uint64_t GetUInt64Value() const;
  bool GetBoolValue() const;
  std::string_view GetStringValue() const;

  // Ends the process when no value was set.
  FieldDescriptor::CppType type() const;

 private:
  friend class internal::MapFieldBase;
  template <bool>
  friend class internal::MapIteratorBase;

  union Value {
    int32_t int32_value;
    int64_t int64_value;
    uint32_t uint32_value;
    uint64_t uint64_value;
    bool bool_value;
    struct {
      const char* data;
      size_t size;
    } string_value;
  };
  Value& Set(FieldDescriptor::CppType type) {
    type_ = type;
    return value_;
  }
  void Check(FieldDescriptor::CppType expected, const char* method) const;

  Value value_{};
  FieldDescriptor::CppType type_ = static_cast<FieldDescriptor::CppType>(0);
};

// A value inside a map node, read only.
class MapValueConstRef {
 public:
  MapValueConstRef() = default;

  int32_t GetInt32Value() const;
  int64_t GetInt64Value() const;
  uint32_t GetUInt32Value() const;
  uint64_t GetUInt64Value() const;
  double GetDoubleValue() const;
  float GetFloatValue() const;
  bool GetBoolValue() const;
  int GetEnumValue() const;
  std::string_view GetStringValue() const;
  const Message& GetMessageValue() const;

  // Ends the process while the reference points nowhere (a lookup that found nothing).
  FieldDescriptor::CppType type() const;

 protected:
  friend class internal::MapFieldBase;
  friend class Reflection;
  template <bool>
  friend class internal::MapIteratorBase;

  template <typename T>
  T& As(FieldDescriptor::CppType expected, const char* method) const;

  void* data_ = nullptr;
  FieldDescriptor::CppType type_ = static_cast<FieldDescriptor::CppType>(0);
};

// A value inside a map node, for writing.
class MapValueRef final : public MapValueConstRef {
 public:
  MapValueRef() = default;

  void SetInt32Value(int32_t value);
  void SetInt64Value(int64_t value);
  void SetUInt32Value(uint32_t value);
  void SetUInt64Value(uint64_t value);
  void SetDoubleValue(double value);
  void SetFloatValue(float value);
  void SetBoolValue(bool value);
  void SetEnumValue(int value);
  void SetStringValue(std::string_view value);
  Message* MutableMessageValue();
};

namespace internal {

class MapFieldBase : public MapFieldBaseForParse {
 public:
  enum SyncState : uint32_t { kMapDirty = 0, kRepeatedDirty = 1, kClean = 2 };

  // An empty map (of `type_info`'s key and value kinds) of the entry type whose default instance
  // is `prototype`, on `arena`. A compiled class's field starts without a prototype: its entry
  // type has no class of its own, and reflection supplies one (SetPrototype) before it needs it.
  MapFieldBase(Arena* arena, const Message* prototype, UntypedMapBase::TypeInfo type_info);
  // The empty heap field of a default instance.
  explicit constexpr MapFieldBase(UntypedMapBase::TypeInfo type_info)
      : MapFieldBaseForParse{}, prototype_(nullptr), map_(nullptr, type_info) {}
  MapFieldBase(const MapFieldBase&) = delete;
  MapFieldBase& operator=(const MapFieldBase&) = delete;
  // The owner frees the map's nodes and table first.
  ~MapFieldBase();

  Arena* arena() const;
  const Message* prototype() const { return prototype_.load(std::memory_order_acquire); }
  // Gives a field made without one its entry prototype. Readers of one const message may race
  // here; they all store the same prototype. Never called on a default instance, whose bytes
  // new messages copy.
  void SetPrototype(const Message* prototype) const {
    if (this->prototype() == nullptr) prototype_.store(prototype, std::memory_order_release);
  }
  UntypedMapBase& raw_map() { return map_; }
  const UntypedMapBase& raw_map() const { return map_; }

  // ----- The repeated view.
  // May be a shared empty container for an empty field never reflected upon.
  const RepeatedPtrFieldBase& GetRepeatedField() const;
  RepeatedPtrFieldBase* MutableRepeatedField();
  void SetRepeatedDirty();
  bool IsMapValid() const;
  bool IsRepeatedFieldValid() const;
  bool HasPayload() const { return (state.load(std::memory_order_acquire) & 1) != 0; }

  // ----- The map view. Each brings the map up to date first.
  // True when `key` was inserted; `value` points at the stored value either way.
  bool InsertOrLookupMapValue(const MapKey& key, MapValueRef* value);
  bool InsertOrLookupMapValueNoSync(const MapKey& key, MapValueRef* value);
  // False at once on an empty map; else whether `key` is present (and `value`, when given,
  // points at its value).
  bool LookupMapValueNoSync(const MapKey& key, MapValueConstRef* value) const;
  bool DeleteMapValue(const MapKey& key);
  void SyncMapWithRepeatedField() const;
  // The map, brought up to date; a writer's map marks the repeated view stale.
  const UntypedMapBase& GetMap() const;
  UntypedMapBase* MutableMap();
  size_t size() const;
  void Clear();
  void ClearMapNoSync();
  void MergeFrom(const MapFieldBase& other);
  void Swap(MapFieldBase* other);
  void InternalSwap(MapFieldBase* other);
  size_t SpaceUsedExcludingSelfLong() const;

  void MapBegin(MapIteratorBase<true>* it) const;
  void MapEnd(MapIteratorBase<true>* it) const;
  void ConstMapBegin(MapIteratorBase<false>* it) const;
  void ConstMapEnd(MapIteratorBase<false>* it) const;

  // What a writer through an iterator calls before changing a value: the repeated view goes
  // stale.
  void MarkMapDirty();

 private:
  struct ReflectionPayload;
  template <bool>
  friend class MapIteratorBase;

  ReflectionPayload* payload() const;
  ReflectionPayload& PayloadSlow() const;
  const RepeatedPtrFieldBase& SyncRepeatedFieldWithMap(bool for_mutation) const;
  void SyncRepeatedFieldWithMapNoLock(ReflectionPayload& payload) const;
  void SyncMapWithRepeatedFieldNoLock(ReflectionPayload& payload) const;
  static void SwapPayload(MapFieldBase& lhs, MapFieldBase& rhs);
  static void SyncHook(MapFieldBaseForParse& field, bool is_mutable);
  // Node storage of the value kind, default-initialized.
  void InitializeValue(NodeBase* node) const;

  mutable std::atomic<const Message*> prototype_;
  // A parsing view reaches it at a fixed offset (MapFieldBaseForParse::map()).
  mutable UntypedMapBase map_;
};

// Walks a map field in bucket order. MapIterator writes through its values; ConstMapIterator
// only reads.
template <bool kMutable>
class MapIteratorBase {
 public:
  using Field = std::conditional_t<kMutable, MapFieldBase, const MapFieldBase>;

  // Over `field`, whose entries are of `entry_type`.
  MapIteratorBase(Field* field, const Descriptor* entry_type);
  MapIteratorBase(const MapIteratorBase& other) { *this = other; }
  MapIteratorBase& operator=(const MapIteratorBase& other);

  friend bool operator==(const MapIteratorBase& a, const MapIteratorBase& b) {
    return a.node_ == b.node_;
  }
  friend bool operator!=(const MapIteratorBase& a, const MapIteratorBase& b) { return !(a == b); }
  MapIteratorBase& operator++() {
    IncreaseIterator();
    return *this;
  }
  // The position before the step, as any postfix increment.
  MapIteratorBase operator++(int) {
    MapIteratorBase before(*this);
    IncreaseIterator();
    return before;
  }

  const MapKey& GetKey() const { return key_; }
  const MapValueConstRef& GetValueRef() const { return value_; }
  // Writing through the value marks the field's repeated view stale.
  MapValueRef* MutableValueRef()
    requires kMutable
  {
    map_field_->MarkMapDirty();
    return &value_;
  }

 private:
  friend class MapFieldBase;
  friend class KVTx_proto2::Reflection;
  // Brings the field's map up to date, then stands on its first entry.
  void Begin();
  void IncreaseIterator();
  void SetMapIteratorValue();

  NodeBase* node_ = nullptr;
  const UntypedMapBase* map_ = nullptr;
  uint32_t bucket_index_ = 0;
  Field* map_field_ = nullptr;
  MapKey key_;
  MapValueRef value_;
};

// The node holding `key` (of the key type the map was made for), or null.
NodeBase* FindMapNode(const UntypedMapBase& map, const MapKey& key);

extern template class MapIteratorBase<true>;
extern template class MapIteratorBase<false>;

}  // namespace internal

using MapIterator = internal::MapIteratorBase<true>;
using ConstMapIterator = internal::MapIteratorBase<false>;

}  // namespace KVTx_proto2
