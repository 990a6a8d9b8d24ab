// The accessors behind RepeatedFieldRef: one stateless object per container kind.

#include "messages/full/reflection_repeated_field.h"

#include "corelib/strings/cord.h"
#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/full/map_field.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/string_piece_field.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace internal {
namespace {

using Field = RepeatedFieldAccessor::Field;
using Value = RepeatedFieldAccessor::Value;
using Iterator = RepeatedFieldAccessor::Iterator;
using Cord = KVTx_corex::Cord;

// Iteration by position: the handle is the position itself, so nothing is allocated.
class RandomAccessRepeatedFieldAccessor : public RepeatedFieldAccessor {
 public:
  Iterator* BeginIterator(const Field*) const override { return Handle(0); }
  Iterator* EndIterator(const Field* data) const override { return Handle(Size(data)); }
  Iterator* CopyIterator(const Field*, const Iterator* iterator) const override {
    return const_cast<Iterator*>(iterator);
  }
  Iterator* AdvanceIterator(const Field*, Iterator* iterator) const override {
    return Handle(Position(iterator) + 1);
  }
  bool EqualsIterator(const Field*, const Iterator* a, const Iterator* b) const override {
    return a == b;
  }
  void DeleteIterator(const Field*, Iterator*) const override {}
  const Value* GetIteratorValue(const Field* data, const Iterator* iterator,
                                Value* scratch_space) const override {
    return Get(data, Position(iterator), scratch_space);
  }

 protected:
  ~RandomAccessRepeatedFieldAccessor() = default;

 private:
  static Iterator* Handle(intptr_t position) { return reinterpret_cast<Iterator*>(position); }
  static int Position(const Iterator* iterator) {
    return static_cast<int>(reinterpret_cast<intptr_t>(iterator));
  }
};

// Every value of a string field crosses as a std::string: fields of two storage forms exchange
// their values through one.
void SwapStringsAcross(const RepeatedFieldAccessor* self, Field* data,
                       const RepeatedFieldAccessor* other, Field* other_data) {
  std::vector<std::string> mine;
  mine.reserve(self->Size(data));
  for (int i = 0, n = self->Size(data); i < n; ++i) {
    mine.push_back(self->Get<std::string>(data, i));
  }
  self->Clear(data);
  for (int i = 0, n = other->Size(other_data); i < n; ++i) {
    self->Add(data, other->Get<std::string>(other_data, i));
  }
  other->Clear(other_data);
  for (const std::string& value : mine) other->Add(other_data, value);
}

// ----- Value containers: RepeatedField<T>.

template <typename T>
class RepeatedFieldWrapper : public RandomAccessRepeatedFieldAccessor {
 public:
  bool IsEmpty(const Field* data) const override { return Container(data).empty(); }
  int Size(const Field* data) const override { return Container(data).size(); }
  const Value* Get(const Field* data, int index, Value* scratch_space) const override {
    return ConvertFromT(Container(data).Get(index), scratch_space);
  }
  void Clear(Field* data) const override { Container(data)->Clear(); }
  void Set(Field* data, int index, const Value* value) const override {
    *Container(data)->Mutable(index) = ConvertToT(value);
  }
  void Add(Field* data, const Value* value) const override {
    Container(data)->Add(ConvertToT(value));
  }
  void RemoveLast(Field* data) const override { Container(data)->RemoveLast(); }
  void SwapElements(Field* data, int index1, int index2) const override {
    Container(data)->SwapElements(index1, index2);
  }

 protected:
  ~RepeatedFieldWrapper() = default;
  static const RepeatedField<T>& Container(const Field* data) {
    return *static_cast<const RepeatedField<T>*>(data);
  }
  static RepeatedField<T>* Container(Field* data) { return static_cast<RepeatedField<T>*>(data); }
  virtual T ConvertToT(const Value* value) const = 0;
  virtual const Value* ConvertFromT(const T& value, Value* scratch_space) const = 0;
};

template <typename T>
class RepeatedFieldPrimitiveAccessor final : public RepeatedFieldWrapper<T> {
 public:
  constexpr RepeatedFieldPrimitiveAccessor() = default;
  void Swap(Field* data, const RepeatedFieldAccessor* other_mutator,
            Field* other_data) const override {
    KVTX_PROTO_CHECK(this == other_mutator, "");
    this->Container(data)->Swap(this->Container(other_data));
  }

 private:
  T ConvertToT(const Value* value) const override { return *static_cast<const T*>(value); }
  const Value* ConvertFromT(const T& value, Value*) const override { return &value; }
};

class RepeatedFieldCordAccessor final : public RepeatedFieldWrapper<Cord> {
 public:
  constexpr RepeatedFieldCordAccessor() = default;
  void Swap(Field* data, const RepeatedFieldAccessor* other_mutator,
            Field* other_data) const override {
    if (this == other_mutator) {
      Container(data)->Swap(Container(other_data));
    } else {
      SwapStringsAcross(this, data, other_mutator, other_data);
    }
  }

 private:
  Cord ConvertToT(const Value* value) const override {
    return Cord(*static_cast<const std::string*>(value));
  }
  const Value* ConvertFromT(const Cord& value, Value* scratch_space) const override {
    std::string* const scratch = static_cast<std::string*>(scratch_space);
    *scratch = std::string(value);
    return scratch;
  }
};

// ----- Pointer containers: RepeatedPtrFieldBase with the element's handler.

template <typename T>
class RepeatedPtrFieldWrapper : public RandomAccessRepeatedFieldAccessor {
 public:
  using Handler = GenericTypeHandler<T>;

  bool IsEmpty(const Field* data) const override { return GetRepeatedField(data).empty(); }
  int Size(const Field* data) const override { return GetRepeatedField(data).size(); }
  const Value* Get(const Field* data, int index, Value* scratch_space) const override {
    return ConvertFromT(GetRepeatedField(data).template Get<Handler>(index), scratch_space);
  }
  void Clear(Field* data) const override {
    RepeatedPtrFieldBase* const container = MutableRepeatedField(data);
    if (container->size() > 0) container->ClearNonEmpty<Handler>();
  }
  void Set(Field* data, int index, const Value* value) const override {
    ConvertToT(value, MutableRepeatedField(data)->template Mutable<Handler>(index));
  }
  void Add(Field* data, const Value* value) const override {
    T* const element = New(value);
    ConvertToT(value, element);
    MutableRepeatedField(data)->template AddAllocated<Handler>(element);
  }
  void RemoveLast(Field* data) const override {
    MutableRepeatedField(data)->template RemoveLast<Handler>();
  }
  void SwapElements(Field* data, int index1, int index2) const override {
    MutableRepeatedField(data)->SwapElements(index1, index2);
  }

 protected:
  ~RepeatedPtrFieldWrapper() = default;
  virtual const RepeatedPtrFieldBase& GetRepeatedField(const Field* data) const {
    return *static_cast<const RepeatedPtrFieldBase*>(data);
  }
  virtual RepeatedPtrFieldBase* MutableRepeatedField(Field* data) const {
    return static_cast<RepeatedPtrFieldBase*>(data);
  }
  virtual T* New(const Value* value) const = 0;
  virtual void ConvertToT(const Value* value, T* result) const = 0;
  virtual const Value* ConvertFromT(const T& value, Value* scratch_space) const = 0;

  // The exchange of two containers of this element kind.
  void SwapContainers(Field* data, Field* other_data) const {
    RepeatedPtrFieldBase* const a = MutableRepeatedField(data);
    RepeatedPtrFieldBase* const b = MutableRepeatedField(other_data);
    if (a == b) return;
    if (a->GetArena() == b->GetArena()) {
      a->InternalSwap(b);
    } else {
      a->SwapFallback<Handler>(b);
    }
  }
};

class RepeatedPtrFieldStringAccessor final : public RepeatedPtrFieldWrapper<std::string> {
 public:
  constexpr RepeatedPtrFieldStringAccessor() = default;
  void Swap(Field* data, const RepeatedFieldAccessor* other_mutator,
            Field* other_data) const override {
    if (this == other_mutator) {
      SwapContainers(data, other_data);
    } else {
      SwapStringsAcross(this, data, other_mutator, other_data);
    }
  }

 private:
  std::string* New(const Value*) const override { return new std::string(); }
  void ConvertToT(const Value* value, std::string* result) const override {
    *result = *static_cast<const std::string*>(value);
  }
  const Value* ConvertFromT(const std::string& value, Value*) const override { return &value; }
};

class RepeatedPtrFieldStringPieceAccessor final : public RepeatedPtrFieldWrapper<StringPieceField> {
 public:
  constexpr RepeatedPtrFieldStringPieceAccessor() = default;
  void Swap(Field* data, const RepeatedFieldAccessor* other_mutator,
            Field* other_data) const override {
    if (this == other_mutator) {
      SwapContainers(data, other_data);
    } else {
      SwapStringsAcross(this, data, other_mutator, other_data);
    }
  }

 private:
  StringPieceField* New(const Value*) const override { return new StringPieceField(); }
  void ConvertToT(const Value* value, StringPieceField* result) const override {
    result->CopyFrom(*static_cast<const std::string*>(value));
  }
  const Value* ConvertFromT(const StringPieceField& value, Value* scratch_space) const override {
    std::string* const scratch = static_cast<std::string*>(scratch_space);
    scratch->assign(value.Get().data(), value.Get().size());
    return scratch;
  }
};

class RepeatedPtrFieldMessageAccessor : public RepeatedPtrFieldWrapper<KVTx_MessageLite> {
 public:
  constexpr RepeatedPtrFieldMessageAccessor() = default;
  void Swap(Field* data, const RepeatedFieldAccessor* other_mutator,
            Field* other_data) const override {
    KVTX_PROTO_CHECK(this == other_mutator, "");
    SwapContainers(data, other_data);
  }

 private:
  // A heap copy of the value's own type; the container adopts it onto its arena.
  KVTx_MessageLite* New(const Value* value) const override {
    return static_cast<const Message*>(value)->New(nullptr);
  }
  void ConvertToT(const Value* value, KVTx_MessageLite* result) const override {
    const Message* const source = static_cast<const Message*>(value);
    if (source == result) return;
    result->Clear();
    result->CheckTypeAndMergeFrom(*source);
  }
  const Value* ConvertFromT(const KVTx_MessageLite& value, Value*) const override {
    return static_cast<const Message*>(&value);
  }
};

// A map field seen as its entries: the map's repeated view, which the mutable side marks as the
// newer one.
class MapFieldAccessor final : public RepeatedPtrFieldMessageAccessor {
 public:
  constexpr MapFieldAccessor() = default;

 private:
  const RepeatedPtrFieldBase& GetRepeatedField(const Field* data) const override {
    return static_cast<const MapFieldBase*>(data)->GetRepeatedField();
  }
  RepeatedPtrFieldBase* MutableRepeatedField(Field* data) const override {
    return static_cast<MapFieldBase*>(data)->MutableRepeatedField();
  }
};

// One process-wide accessor of each class, built at compile time and never destroyed: `Swap`
// tells two containers apart by their accessors' identity.
template <typename Accessor>
const Accessor* GetSingleton() {
  static constinit const Accessor singleton;
  return &singleton;
}

}  // namespace
}  // namespace internal

const internal::RepeatedFieldAccessor*
Reflection::RepeatedFieldAccessor(const FieldDescriptor* field) const {
  KVTX_PROTO_CHECK(field->is_repeated(), "");
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT32:
  case FieldDescriptor::CPPTYPE_ENUM:
    return internal::GetSingleton<internal::RepeatedFieldPrimitiveAccessor<int32_t>>();
  case FieldDescriptor::CPPTYPE_INT64:
    return internal::GetSingleton<internal::RepeatedFieldPrimitiveAccessor<int64_t>>();
  case FieldDescriptor::CPPTYPE_UINT32:
    return internal::GetSingleton<internal::RepeatedFieldPrimitiveAccessor<uint32_t>>();
  case FieldDescriptor::CPPTYPE_UINT64:
    return internal::GetSingleton<internal::RepeatedFieldPrimitiveAccessor<uint64_t>>();
  case FieldDescriptor::CPPTYPE_DOUBLE:
    return internal::GetSingleton<internal::RepeatedFieldPrimitiveAccessor<double>>();
  case FieldDescriptor::CPPTYPE_FLOAT:
    return internal::GetSingleton<internal::RepeatedFieldPrimitiveAccessor<float>>();
  case FieldDescriptor::CPPTYPE_BOOL:
    return internal::GetSingleton<internal::RepeatedFieldPrimitiveAccessor<bool>>();
  case FieldDescriptor::CPPTYPE_STRING:
    // Extensions keep every string as a std::string.
    switch (field->is_extension() ? StringStorage::kString : StorageOf(field)) {
    case StringStorage::kString:
      return internal::GetSingleton<internal::RepeatedPtrFieldStringAccessor>();
    case StringStorage::kCord:
      return internal::GetSingleton<internal::RepeatedFieldCordAccessor>();
    case StringStorage::kPiece:
      return internal::GetSingleton<internal::RepeatedPtrFieldStringPieceAccessor>();
    case StringStorage::kInlined:  // singular fields only
    case StringStorage::kMicro:
      break;
    }
    break;
  case FieldDescriptor::CPPTYPE_MESSAGE:
    return field->is_map() ? static_cast<const internal::RepeatedFieldAccessor*>(
                                 internal::GetSingleton<internal::MapFieldAccessor>())
                           : internal::GetSingleton<internal::RepeatedPtrFieldMessageAccessor>();
  }
  internal::FatalLog(__FILE_NAME__, __LINE__, "Should not reach here.");
}

namespace {

constexpr char kRefTypeMismatch[] =
    "The type parameter T in RepeatedFieldRef<T> API doesn't match the actual field type (for "
    "enums T should be the generated enum type or int32_t).";

void CheckRefType(const Descriptor* type, const FieldDescriptor* field, int cpp_type,
                  const Descriptor* message_type) {
  KVTX_PROTO_CHECK(field->containing_type() == type, "Field does not match message type.");
  KVTX_PROTO_CHECK(field->is_repeated(), "");
  KVTX_PROTO_CHECK(field->cpp_type() == cpp_type ||
                       (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM &&
                        cpp_type == FieldDescriptor::CPPTYPE_INT32),
                   kRefTypeMismatch);
  if (message_type != nullptr) {
    KVTX_PROTO_CHECK(message_type == field->message_type(), "");
  }
}

}  // namespace

const void* Reflection::RepeatedFieldData(const Message& message, const FieldDescriptor* field,
                                          int cpp_type, const Descriptor* message_type) const {
  CheckRefType(descriptor_, field, cpp_type, message_type);
  if (field->is_extension()) {
    return GetExtensionSet(message)->GetRawRepeatedField(field->number(), internal::kZeroBuffer);
  }
  if (field->is_map()) {
    SupplyEntryPrototype(message, field, GetRaw<internal::MapFieldBase>(message, field));
  }
  return &GetRaw<char>(message, field);
}

void* Reflection::RepeatedFieldData(Message* message, const FieldDescriptor* field, int cpp_type,
                                    const Descriptor* message_type) const {
  CheckRefType(descriptor_, field, cpp_type, message_type);
  if (field->is_extension()) {
    return MutableExtensionSet(message)->MutableRawRepeatedField(field->number(), field->type(),
                                                                 field->is_packed(), field);
  }
  if (field->is_map()) {
    SupplyEntryPrototype(*message, field, GetRaw<internal::MapFieldBase>(*message, field));
  }
  SetHasBit(message, field);
  return MutableRaw<char>(message, field);
}

}  // namespace KVTx_proto2
