#pragma once

// One walk over the present fields of a message through its Reflection, shared by the
// operations that reach a whole tree (the eager parse of lazy message extensions, discarding
// unknown fields, the descendant test).
//
// VisitFields hands its callback one visitor record per present field whose value type is in
// the mask: the type's own fields in declaration order, then the extensions in ascending number.
// A singular field is present when HasField says so (a oneof member when the oneof holds it), a
// repeated field when it has elements, a map when it has entries. The callback is called with
// each record type below, so it is a generic lambda or an overload set.
//
// A record is a view of one field of `message`: MessageT is `const Message` for reading and
// `Message` for writing, and a write view hands out mutable sub-messages (which parses a lazy
// extension for good). The callback may change the contents of the fields and sub-messages it is
// given; it must not add or remove fields of `message` itself while the walk is on it.
//
// Lazy message fields and lazy message extensions come as lazy records: they are read either
// whole (parsed on first read) or as far as they have been parsed.
//
// An extension whose record names no descriptor and that the reflection's pool does not know is
// skipped: no record can describe it.

#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/extension_set_inl.h"
#include "messages/full/descriptor.h"
#include "messages/full/message.h"
#include "messages/lazy_field.h"
#include "messages/map.h"
#include "messages/wire_format_lite.h"

#include <cstdint>
#include <type_traits>

namespace KVTx_proto2 {
namespace internal {

// A set of field value types: bit n stands for FieldDescriptor::CppType n.
using FieldMask = uint32_t;
inline constexpr FieldMask kAllFieldTypes = ~FieldMask{0};
inline constexpr FieldMask kMessageFieldsOnly = FieldMask{1} << FieldDescriptor::CPPTYPE_MESSAGE;

// What every record holds: the reflection, the message and the field.
template <typename MessageT>
class DynamicFieldInfoBase {
 public:
  static_assert(std::is_same_v<std::remove_const_t<MessageT>, Message>);
  // A sub-message as this view hands it out: constant for a read view.
  using MessageRef = std::conditional_t<std::is_const_v<MessageT>, const Message&, Message&>;

  DynamicFieldInfoBase(const Reflection* reflection, MessageT& message,
                       const FieldDescriptor* field)
      : reflection_(reflection), message_(message), field_(field) {}

  const Reflection* reflection() const { return reflection_; }
  MessageT& message() const { return message_; }
  const FieldDescriptor* field() const { return field_; }
  int number() const { return field_->number(); }

 protected:
  MessageRef SingularMessage() const {
    if constexpr (std::is_const_v<MessageT>) {
      return reflection_->GetMessage(message_, field_);
    } else {
      return *reflection_->MutableMessage(&message_, field_);
    }
  }
  MessageRef RepeatedMessage(int index) const {
    if constexpr (std::is_const_v<MessageT>) {
      return reflection_->GetRepeatedMessage(message_, field_, index);
    } else {
      return *reflection_->MutableRepeatedMessage(&message_, field_, index);
    }
  }

  const Reflection* reflection_;
  MessageT& message_;
  const FieldDescriptor* field_;
};

// A present singular field whose value is not a message; its value is read through reflection.
template <typename MessageT>
class DynamicFieldInfo : public DynamicFieldInfoBase<MessageT> {
 public:
  using DynamicFieldInfoBase<MessageT>::DynamicFieldInfoBase;
};

// A repeated field with elements, not of messages.
template <typename MessageT>
class RepeatedDynamicFieldInfo : public DynamicFieldInfoBase<MessageT> {
 public:
  using DynamicFieldInfoBase<MessageT>::DynamicFieldInfoBase;
  int size() const { return this->reflection_->FieldSize(this->message_, this->field_); }
};

// A present singular message or group field.
template <typename MessageT>
class MessageDynamicFieldInfo : public DynamicFieldInfoBase<MessageT> {
 public:
  using Base = DynamicFieldInfoBase<MessageT>;
  using Base::Base;
  typename Base::MessageRef Get() const { return this->SingularMessage(); }
  template <typename Fn>
  void ForEachMessage(Fn&& fn) const {
    fn(Get());
  }
};

// A present singular message field that the message holds lazily (behind a pointer in a
// oneof: the reflection finds it either way).
template <typename MessageT>
class LazyMessageDynamicFieldInfo : public DynamicFieldInfoBase<MessageT> {
 public:
  using Base = DynamicFieldInfoBase<MessageT>;
  using Base::Base;
  // The whole message, parsed on first read (a write view parses it for good).
  typename Base::MessageRef Get() const { return this->SingularMessage(); }
  // Whether the field still holds bytes only, no message.
  bool HasUnparsed() const {
    return lazy().GetLogicalState() == LazyField::LogicalState::kUnparsedOnly;
  }
  // What has been parsed so far: bytes the field still holds unparsed stay so. A null factory
  // is the reflection's own, which knows the field's type also for a dynamic message.
  const Message& GetIgnoreUnparsed(MessageFactory* factory = nullptr) const {
    return lazy().GetIgnoreUnparsedDynamic(
        this->field_->message_type(),
        factory != nullptr ? factory : this->reflection_->GetMessageFactory(),
        this->message_.GetArena());
  }
  template <typename Fn>
  void ForEachMessage(Fn&& fn) const {
    fn(Get());
  }

 private:
  const LazyField& lazy() const {
    return *this->reflection_->GetLazyField(this->message_, this->field_);
  }
};

// A repeated message or group field with elements (not a map).
template <typename MessageT>
class RepeatedMessageDynamicFieldInfo : public DynamicFieldInfoBase<MessageT> {
 public:
  using Base = DynamicFieldInfoBase<MessageT>;
  using Base::Base;
  int size() const { return this->reflection_->FieldSize(this->message_, this->field_); }
  typename Base::MessageRef Get(int index) const { return this->RepeatedMessage(index); }
  template <typename Fn>
  void ForEachMessage(Fn&& fn) const {
    const int n = size();
    for (int i = 0; i < n; ++i) fn(Get(i));
  }
};

// A map field with entries. The map is the one reflection keeps current with the field's
// repeated view, so each key counts once.
template <typename MessageT>
class MapDynamicFieldInfo : public DynamicFieldInfoBase<MessageT> {
 public:
  using Base = DynamicFieldInfoBase<MessageT>;
  using Base::Base;
  const FieldDescriptor* key() const { return this->field_->message_type()->map_key(); }
  const FieldDescriptor* value() const { return this->field_->message_type()->map_value(); }
  // A write view's map marks the repeated view stale: values may change through it.
  std::conditional_t<std::is_const_v<MessageT>, const UntypedMapBase&, UntypedMapBase&>
  map() const {
    if constexpr (std::is_const_v<MessageT>) {
      return this->reflection_->GetMapStorage(this->message_, this->field_);
    } else {
      return *this->reflection_->MutableMapStorage(&this->message_, this->field_);
    }
  }
  // Each value, when the values are messages; nothing otherwise.
  template <typename Fn>
  void ForEachMessage(Fn&& fn) const {
    if (value()->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) return;
    auto& storage = map();
    uint32_t bucket = 0;
    for (NodeBase* node = storage.FirstNode(&bucket); node != nullptr;
         node = storage.NextNode(node, &bucket)) {
      // Message values of a reflected map are full messages.
      fn(*static_cast<MessageT*>(storage.template GetValue<KVTx_MessageLite>(node)));
    }
  }
};

// Extension records carry the extension set's record of the number as well.
template <typename Info>
class ExtensionInfoT : public Info {
 public:
  template <typename MessageT>
  ExtensionInfoT(const Reflection* reflection, MessageT& message, const FieldDescriptor* field,
                 const ExtensionSet::Extension& extension)
      : Info(reflection, message, field), extension_(extension) {}
  const ExtensionSet::Extension& extension() const { return extension_; }

 private:
  const ExtensionSet::Extension& extension_;
};

template <typename MessageT>
class DynamicExtensionInfo : public ExtensionInfoT<DynamicFieldInfo<MessageT>> {
 public:
  using ExtensionInfoT<DynamicFieldInfo<MessageT>>::ExtensionInfoT;
};
template <typename MessageT>
class RepeatedDynamicExtensionInfo : public ExtensionInfoT<RepeatedDynamicFieldInfo<MessageT>> {
 public:
  using ExtensionInfoT<RepeatedDynamicFieldInfo<MessageT>>::ExtensionInfoT;
};
// A singular message or group extension held parsed.
template <typename MessageT>
class MessageDynamicExtensionInfo : public ExtensionInfoT<MessageDynamicFieldInfo<MessageT>> {
 public:
  using ExtensionInfoT<MessageDynamicFieldInfo<MessageT>>::ExtensionInfoT;
};
template <typename MessageT>
class RepeatedMessageDynamicExtensionInfo
    : public ExtensionInfoT<RepeatedMessageDynamicFieldInfo<MessageT>> {
 public:
  using ExtensionInfoT<RepeatedMessageDynamicFieldInfo<MessageT>>::ExtensionInfoT;
};
template <typename MessageT>
class RepeatedGroupDynamicExtensionInfo
    : public ExtensionInfoT<RepeatedMessageDynamicFieldInfo<MessageT>> {
 public:
  using ExtensionInfoT<RepeatedMessageDynamicFieldInfo<MessageT>>::ExtensionInfoT;
};

// A singular message extension that the extension set holds lazily.
template <typename MessageT>
class LazyMessageDynamicExtensionInfo : public ExtensionInfoT<DynamicFieldInfoBase<MessageT>> {
 public:
  using Base = ExtensionInfoT<DynamicFieldInfoBase<MessageT>>;
  LazyMessageDynamicExtensionInfo(const Reflection* reflection, MessageT& message,
                                  const FieldDescriptor* field,
                                  const ExtensionSet::Extension& extension)
      : Base(reflection, message, field, extension),
        prototype_(reflection->GetMessageFactory()->GetPrototype(field->message_type())),
        arena_(message.GetArena()) {
    KVTX_PROTO_CHECK(prototype_ != nullptr, "the factory has no prototype of the extension's type");
  }

  // Whether the extended type writes its extensions as MessageSet items.
  bool is_message_set() const {
    return this->reflection_->descriptor()->options().message_set_wire_format();
  }
  const Message& prototype() const { return *prototype_; }
  Arena* arena() const { return arena_; }

  // The whole message, parsed on first read (a write view parses it for good).
  typename Base::MessageRef Get() const {
    if constexpr (std::is_const_v<MessageT>) {
      return static_cast<const Message&>(
          this->extension().lazymessage_value->GetMessage(*prototype_, arena_));
    } else {
      return this->SingularMessage();
    }
  }
  // What has been parsed so far: bytes the extension still holds unparsed stay so.
  const Message& GetIgnoreUnparsed() const {
    return static_cast<const Message&>(
        this->extension().lazymessage_value->GetMessageIgnoreUnparsed(*prototype_, arena_));
  }
  template <typename Fn>
  void ForEachMessage(Fn&& fn) const {
    fn(Get());
  }

 private:
  const Message* prototype_;
  Arena* arena_;
};

class ReflectionVisit {
 public:
  template <typename MessageT, typename CallbackFn>
  static void VisitFields(MessageT& message, CallbackFn&& func, FieldMask mask = kAllFieldTypes);

  // Calls func with each directly contained sub-message: the value of each singular message
  // field and extension, each element of repeated ones, each message value of a map, and each
  // lazy extension through its whole read. A const message hands out const references.
  template <typename MessageT, typename CallbackFn>
  static void VisitMessageFields(MessageT& message, CallbackFn&& func) {
    VisitFields(
        message,
        [&func](const auto& info) {
          if constexpr (requires { info.ForEachMessage(func); }) info.ForEachMessage(func);
        },
        kMessageFieldsOnly);
  }

 private:
  static bool InMask(FieldMask mask, int cpp_type) {
    return (mask & (FieldMask{1} << cpp_type)) != 0;
  }
};

template <typename MessageT, typename CallbackFn>
void ReflectionVisit::VisitFields(MessageT& message, CallbackFn&& func, FieldMask mask) {
  const Reflection* const reflection = message.GetReflection();
  const Descriptor* const type = reflection->descriptor();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* const field = type->field(i);
    if (!InMask(mask, field->cpp_type())) continue;
    const bool is_message = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    if (field->is_map()) {
      if (reflection->MapSize(message, field) != 0) {
        func(MapDynamicFieldInfo<MessageT>(reflection, message, field));
      }
    } else if (field->is_repeated()) {
      if (reflection->FieldSize(message, field) == 0) continue;
      if (is_message) {
        func(RepeatedMessageDynamicFieldInfo<MessageT>(reflection, message, field));
      } else {
        func(RepeatedDynamicFieldInfo<MessageT>(reflection, message, field));
      }
    } else if (reflection->HasField(message, field)) {
      if (is_message && reflection->IsLazyField(field)) {
        func(LazyMessageDynamicFieldInfo<MessageT>(reflection, message, field));
      } else if (is_message) {
        func(MessageDynamicFieldInfo<MessageT>(reflection, message, field));
      } else {
        func(DynamicFieldInfo<MessageT>(reflection, message, field));
      }
    }
  }

  const ExtensionSet* const set = reflection->GetExtensionSet(message);
  if (set == nullptr) return;
  set->ForEach([&](int number, const ExtensionSet::Extension& ext) {
    if (ext.is_repeated ? ext.GetSize() == 0 : ext.is_cleared) return;
    const int cpp_type = CppTypeOf(ext.type);
    if (!InMask(mask, cpp_type)) return;
    const FieldDescriptor* const field =
        ext.descriptor != nullptr ? ext.descriptor : reflection->FindKnownExtensionByNumber(number);
    if (field == nullptr) return;
    if (cpp_type != WireFormatLite::CPPTYPE_MESSAGE) {
      if (ext.is_repeated) {
        func(RepeatedDynamicExtensionInfo<MessageT>(reflection, message, field, ext));
      } else {
        func(DynamicExtensionInfo<MessageT>(reflection, message, field, ext));
      }
    } else if (ext.is_repeated) {
      if (ext.type == WireFormatLite::TYPE_GROUP) {
        func(RepeatedGroupDynamicExtensionInfo<MessageT>(reflection, message, field, ext));
      } else {
        func(RepeatedMessageDynamicExtensionInfo<MessageT>(reflection, message, field, ext));
      }
    } else if (ext.is_lazy && ext.type != WireFormatLite::TYPE_GROUP) {
      func(LazyMessageDynamicExtensionInfo<MessageT>(reflection, message, field, ext));
    } else {
      func(MessageDynamicExtensionInfo<MessageT>(reflection, message, field, ext));
    }
  });
}

}  // namespace internal
}  // namespace KVTx_proto2
