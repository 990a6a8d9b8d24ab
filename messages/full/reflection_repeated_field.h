#pragma once

// Typed views of a repeated field through reflection, whatever container holds its elements:
// RepeatedFieldRef<T> reads, MutableRepeatedFieldRef<T> also writes. T is the element's value
// type: a number type or bool, an enum type (or int32_t) for enum fields, std::string for every
// string field, and Message or a message class for message and map fields (map fields show
// their entries). A view is valid as long as the message it was taken from.
//
// Values cross the accessor interface as untyped pointers to an object of the value type; each
// accessor converts between that and its container's element. Accessors are stateless shared
// objects, so accessor identity is container-kind identity.

#include "messages/full/descriptor.h"
#include "messages/full/message.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>

namespace KVTx_proto2 {
namespace internal {

class RepeatedFieldAccessor {
 public:
  using Field = void;
  using Value = void;
  using Iterator = void;

  virtual bool IsEmpty(const Field* data) const = 0;
  virtual int Size(const Field* data) const = 0;
  // The element as a value, either the element itself or `scratch_space` filled with it.
  virtual const Value* Get(const Field* data, int index, Value* scratch_space) const = 0;
  virtual void Clear(Field* data) const = 0;
  virtual void Set(Field* data, int index, const Value* value) const = 0;
  virtual void Add(Field* data, const Value* value) const = 0;
  virtual void RemoveLast(Field* data) const = 0;
  virtual void SwapElements(Field* data, int index1, int index2) const = 0;
  // Exchanges the elements of two fields; two string fields of different storage exchange
  // their values through std::string, any other pair must share the accessor.
  virtual void Swap(Field* data, const RepeatedFieldAccessor* other_mutator,
                    Field* other_data) const = 0;
  virtual Iterator* BeginIterator(const Field* data) const = 0;
  virtual Iterator* EndIterator(const Field* data) const = 0;
  virtual Iterator* CopyIterator(const Field* data, const Iterator* iterator) const = 0;
  virtual Iterator* AdvanceIterator(const Field* data, Iterator* iterator) const = 0;
  virtual bool EqualsIterator(const Field* data, const Iterator* a, const Iterator* b) const = 0;
  virtual void DeleteIterator(const Field* data, Iterator* iterator) const = 0;
  virtual const Value* GetIteratorValue(const Field* data, const Iterator* iterator,
                                        Value* scratch_space) const = 0;

  // Typed shortcuts for value types that are copied out and in.
  template <typename T>
  T Get(const Field* data, int index) const {
    T scratch;
    return *static_cast<const T*>(Get(data, index, &scratch));
  }
  template <typename T>
  void Add(Field* data, const T& value) const {
    T copy(value);
    Add(data, static_cast<const Value*>(&copy));
  }

 protected:
  // Accessors are shared static objects, never deleted through this interface.
  ~RepeatedFieldAccessor() = default;
};

template <typename T>
constexpr int CppTypeOfValue() {
  if constexpr (std::is_same_v<T, int32_t>) {
    return FieldDescriptor::CPPTYPE_INT32;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return FieldDescriptor::CPPTYPE_INT64;
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return FieldDescriptor::CPPTYPE_UINT32;
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return FieldDescriptor::CPPTYPE_UINT64;
  } else if constexpr (std::is_same_v<T, float>) {
    return FieldDescriptor::CPPTYPE_FLOAT;
  } else if constexpr (std::is_same_v<T, double>) {
    return FieldDescriptor::CPPTYPE_DOUBLE;
  } else if constexpr (std::is_same_v<T, bool>) {
    return FieldDescriptor::CPPTYPE_BOOL;
  } else {
    static_assert(std::is_same_v<T, std::string>, "no repeated field has this value type");
    return FieldDescriptor::CPPTYPE_STRING;
  }
}

// The value type an accessor exchanges for a view's element type T, and its field type.
template <typename T, typename Enable = void>
struct RefTypeTraits {
  using AccessorValueType = T;
  static constexpr int kCppType = CppTypeOfValue<T>();
  static constexpr bool kIsMessage = false;
};
template <typename T>
struct RefTypeTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
  using AccessorValueType = int32_t;
  static constexpr int kCppType = FieldDescriptor::CPPTYPE_ENUM;
  static constexpr bool kIsMessage = false;
};
template <typename T>
struct RefTypeTraits<T, std::enable_if_t<std::is_base_of_v<Message, T>>> {
  using AccessorValueType = Message;
  static constexpr int kCppType = FieldDescriptor::CPPTYPE_MESSAGE;
  static constexpr bool kIsMessage = true;
};

// The message type a view of T insists on: none for Message itself and for values.
template <typename T>
const Descriptor* RefMessageType() {
  if constexpr (!std::is_base_of_v<Message, T> || std::is_same_v<T, Message>) {
    return nullptr;
  } else {
    return T::descriptor();
  }
}

// Position iterator over a view; message views materialise into an owned scratch message.
template <typename T>
class RepeatedFieldRefIterator {
  using Value = typename RefTypeTraits<T>::AccessorValueType;

 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = std::conditional_t<RefTypeTraits<T>::kIsMessage, const T&, T>;

  RepeatedFieldRefIterator(const void* data, const RepeatedFieldAccessor* accessor, bool begin,
                           const Message* prototype = nullptr)
      : data_(data), accessor_(accessor),
        iterator_(begin ? accessor->BeginIterator(data) : accessor->EndIterator(data)),
        scratch_(prototype != nullptr ? static_cast<Message*>(prototype->New(nullptr)) : nullptr) {}
  RepeatedFieldRefIterator(const RepeatedFieldRefIterator& other)
      : data_(other.data_), accessor_(other.accessor_),
        iterator_(other.accessor_->CopyIterator(other.data_, other.iterator_)),
        scratch_(other.scratch_ != nullptr ? static_cast<Message*>(other.scratch_->New(nullptr))
                                           : nullptr) {}
  RepeatedFieldRefIterator& operator=(const RepeatedFieldRefIterator& other) {
    if (this != &other) {
      accessor_->DeleteIterator(data_, iterator_);
      data_ = other.data_;
      accessor_ = other.accessor_;
      iterator_ = other.accessor_->CopyIterator(other.data_, other.iterator_);
      scratch_.reset(other.scratch_ != nullptr ? static_cast<Message*>(other.scratch_->New(nullptr))
                                               : nullptr);
    }
    return *this;
  }
  ~RepeatedFieldRefIterator() { accessor_->DeleteIterator(data_, iterator_); }

  RepeatedFieldRefIterator& operator++() {
    iterator_ = accessor_->AdvanceIterator(data_, iterator_);
    return *this;
  }
  RepeatedFieldRefIterator operator++(int) {
    RepeatedFieldRefIterator old(*this);
    ++*this;
    return old;
  }
  reference operator*() const {
    if constexpr (RefTypeTraits<T>::kIsMessage) {
      return *static_cast<const T*>(static_cast<const Message*>(
          accessor_->GetIteratorValue(data_, iterator_, scratch_.get())));
    } else {
      Value scratch{};
      return static_cast<T>(
          *static_cast<const Value*>(accessor_->GetIteratorValue(data_, iterator_, &scratch)));
    }
  }
  const T* operator->() const
    requires RefTypeTraits<T>::kIsMessage
  {
    return &**this;
  }
  bool operator==(const RepeatedFieldRefIterator& other) const {
    return accessor_->EqualsIterator(data_, iterator_, other.iterator_);
  }
  bool operator!=(const RepeatedFieldRefIterator& other) const { return !(*this == other); }

 private:
  const void* data_;
  const RepeatedFieldAccessor* accessor_;
  void* iterator_;
  std::unique_ptr<Message> scratch_;
};

// The reading half shared by both views; `Data` is the container pointer's constness.
template <typename T, typename Data>
class RepeatedFieldRefBase {
 protected:
  using Traits = RefTypeTraits<T>;
  using Value = typename Traits::AccessorValueType;

  // `message` is a constant reference or a pointer, as the container's constness asks.
  template <typename MessageRef>
  RepeatedFieldRefBase(MessageRef&& message, const Reflection* reflection,
                       const FieldDescriptor* field)
      : data_(reflection->RepeatedFieldData(message, field, Traits::kCppType, RefMessageType<T>())),
        accessor_(reflection->RepeatedFieldAccessor(field)) {
    if constexpr (Traits::kIsMessage) {
      prototype_ = reflection->GetMessageFactory()->GetPrototype(field->message_type());
    }
  }

 public:
  bool empty() const { return accessor_->IsEmpty(data_); }
  int size() const { return accessor_->Size(data_); }

  // Numbers, enums and strings by value.
  T Get(int index) const
    requires(!Traits::kIsMessage)
  {
    Value scratch{};
    return static_cast<T>(*static_cast<const Value*>(accessor_->Get(data_, index, &scratch)));
  }
  // A message element: the element itself, or `scratch_space` (from NewMessage) filled with it.
  const T& Get(int index, T* scratch_space) const
    requires Traits::kIsMessage
  {
    return *static_cast<const T*>(static_cast<const Message*>(
        accessor_->Get(data_, index, static_cast<Message*>(scratch_space))));
  }
  // A new message of the element type, owned by the caller.
  T* NewMessage() const
    requires Traits::kIsMessage
  {
    return static_cast<T*>(static_cast<Message*>(prototype_->New(nullptr)));
  }

  // Whether both views show one container.
  template <typename Other>
  bool SameField(const Other& other) const {
    return static_cast<const void*>(data_) == static_cast<const void*>(other.data_);
  }

 protected:
  template <typename U, typename D>
  friend class RepeatedFieldRefBase;

  Data data_;
  const RepeatedFieldAccessor* accessor_;
  const Message* prototype_ = nullptr;
};

}  // namespace internal

template <typename T>
class RepeatedFieldRef : public internal::RepeatedFieldRefBase<T, const void*> {
 public:
  using iterator = internal::RepeatedFieldRefIterator<T>;

  RepeatedFieldRef(const Message& message, const FieldDescriptor* field)
      : internal::RepeatedFieldRefBase<T, const void*>(message, message.GetReflection(), field) {}

  iterator begin() const { return iterator(this->data_, this->accessor_, true, this->prototype_); }
  iterator end() const { return iterator(this->data_, this->accessor_, false, nullptr); }
};

template <typename T>
class MutableRepeatedFieldRef : public internal::RepeatedFieldRefBase<T, void*> {
  using Value = typename internal::RefTypeTraits<T>::AccessorValueType;

 public:
  MutableRepeatedFieldRef(Message* message, const FieldDescriptor* field)
      : internal::RepeatedFieldRefBase<T, void*>(message, message->GetReflection(), field) {}

  void Set(int index, const T& value) const {
    const Value& stored = ToValue(value);
    this->accessor_->Set(this->data_, index, &stored);
  }
  void Add(const T& value) const {
    const Value& stored = ToValue(value);
    this->accessor_->Add(this->data_, static_cast<const void*>(&stored));
  }
  void RemoveLast() const { this->accessor_->RemoveLast(this->data_); }
  void SwapElements(int index1, int index2) const {
    this->accessor_->SwapElements(this->data_, index1, index2);
  }
  void Clear() const { this->accessor_->Clear(this->data_); }
  void Swap(const MutableRepeatedFieldRef& other) const {
    this->accessor_->Swap(this->data_, other.accessor_, other.data_);
  }
  // Appends the other field's elements; the other may be this field.
  template <typename Container>
  void MergeFrom(const Container& container) const {
    const int n = container.size();
    if constexpr (internal::RefTypeTraits<T>::kIsMessage) {
      const std::unique_ptr<T> scratch(container.NewMessage());
      for (int i = 0; i < n; ++i) Add(container.Get(i, scratch.get()));
    } else {
      for (int i = 0; i < n; ++i) Add(container.Get(i));
    }
  }
  // Replaces the elements with the other field's; copying a field onto itself changes nothing.
  template <typename Container>
  void CopyFrom(const Container& container) const {
    if (this->SameField(container)) return;
    Clear();
    MergeFrom(container);
  }

 private:
  // An enum travels as its number; every other value as itself.
  static auto ToValue(const T& value) {
    if constexpr (std::is_enum_v<T>) {
      return static_cast<Value>(value);
    } else {
      return std::cref(static_cast<const Value&>(value));
    }
  }
};

template <typename T>
RepeatedFieldRef<T> Reflection::GetRepeatedFieldRef(const Message& message,
                                                    const FieldDescriptor* field) const {
  return RepeatedFieldRef<T>(message, field);
}

template <typename T>
MutableRepeatedFieldRef<T>
Reflection::GetMutableRepeatedFieldRef(Message* message, const FieldDescriptor* field) const {
  return MutableRepeatedFieldRef<T>(message, field);
}

}  // namespace KVTx_proto2
