#pragma once

// The typed face of extensions for generated code. A schema names each extension by a constant
// identifier (its number, declared type and default); the accessors of an extendable generated
// class take such an identifier and reach the message's extension set through the functions
// below, which pick the storage primitive for the value's category: numbers and bools, enums
// (kept as int32), strings and bytes, messages and groups.

#include "messages/arenastring.h"
#include "messages/extension_set.h"
#include "messages/message_lite.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace KVTx_proto2 {
namespace internal {

template <uint8_t kFieldType>
inline constexpr bool kIsMessageFieldType = kFieldType == 10 || kFieldType == 11;
template <uint8_t kFieldType>
inline constexpr bool kIsStringFieldType = kFieldType == 9 || kFieldType == 12;

// The identifier of one extension: T is the value type (the enum type for enums, std::string
// for strings and bytes, the message class for messages and groups).
template <typename Extendee, typename T, uint8_t kFieldType, bool kRepeated, bool kPacked>
struct ExtensionIdentifier {
  using extendee_type = Extendee;
  using value_type = T;
  static constexpr uint8_t field_type = kFieldType;
  static constexpr bool is_repeated = kRepeated;
  static constexpr bool is_packed = kPacked;
  // Numbers and enums have a default; strings default to empty, messages to their default
  // instance.
  using default_type =
      std::conditional_t<kIsMessageFieldType<kFieldType> || kIsStringFieldType<kFieldType>, int, T>;

  int number;
  default_type default_value{};
};

// The stored form of a number or enum value.
template <typename T>
using ExtensionStorageType = std::conditional_t<std::is_enum_v<T>, int32_t, T>;

template <typename Id>
decltype(auto) GetExtensionValue(const ExtensionSet& set, const Id& id) {
  using T = typename Id::value_type;
  if constexpr (kIsMessageFieldType<Id::field_type>) {
    return static_cast<const T&>(set.GetMessage(id.number, T::default_instance()));
  } else if constexpr (kIsStringFieldType<Id::field_type>) {
    return static_cast<const std::string&>(set.GetString(id.number, GetEmptyStringAlreadyInited()));
  } else {
    using S = ExtensionStorageType<T>;
    return static_cast<T>(set.Get<S>(id.number, static_cast<S>(id.default_value)));
  }
}

template <typename Id>
decltype(auto) GetRepeatedExtensionValue(const ExtensionSet& set, const Id& id, int index) {
  using T = typename Id::value_type;
  if constexpr (kIsMessageFieldType<Id::field_type>) {
    return static_cast<const T&>(set.GetRepeatedMessage(id.number, index));
  } else if constexpr (kIsStringFieldType<Id::field_type>) {
    return static_cast<const std::string&>(set.GetRepeatedString(id.number, index));
  } else {
    return static_cast<T>(set.GetRepeated<ExtensionStorageType<T>>(id.number, index));
  }
}

template <typename Id, typename V>
void SetExtensionValue(ExtensionSet& set, const Id& id, V&& value) {
  using T = typename Id::value_type;
  if constexpr (kIsStringFieldType<Id::field_type>) {
    set.SetString(id.number, Id::field_type, std::string(std::forward<V>(value)), nullptr);
  } else {
    using S = ExtensionStorageType<T>;
    set.Set<S>(id.number, Id::field_type, static_cast<S>(value), nullptr);
  }
}

template <typename Id>
auto* MutableExtensionValue(ExtensionSet& set, const Id& id) {
  using T = typename Id::value_type;
  if constexpr (kIsMessageFieldType<Id::field_type>) {
    return static_cast<T*>(
        set.MutableMessage(id.number, Id::field_type, T::default_instance(), nullptr));
  } else {
    static_assert(kIsStringFieldType<Id::field_type>, "only strings and messages are mutable");
    return set.MutableString(id.number, Id::field_type, nullptr);
  }
}

template <typename Id>
auto* MutableRepeatedExtensionValue(ExtensionSet& set, const Id& id, int index) {
  using T = typename Id::value_type;
  if constexpr (kIsMessageFieldType<Id::field_type>) {
    return static_cast<T*>(set.MutableRepeatedMessage(id.number, index));
  } else {
    static_assert(kIsStringFieldType<Id::field_type>, "only strings and messages are mutable");
    return set.MutableRepeatedString(id.number, index);
  }
}

template <typename Id, typename V>
void AddExtensionValue(ExtensionSet& set, const Id& id, V&& value) {
  using T = typename Id::value_type;
  if constexpr (kIsStringFieldType<Id::field_type>) {
    *set.KVTx_AddString(id.number, Id::field_type, nullptr) = std::forward<V>(value);
  } else {
    using S = ExtensionStorageType<T>;
    set.Add<S>(id.number, Id::field_type, Id::is_packed, static_cast<S>(value), nullptr);
  }
}

template <typename Id>
auto* AddExtensionValue(ExtensionSet& set, const Id& id) {
  using T = typename Id::value_type;
  if constexpr (kIsMessageFieldType<Id::field_type>) {
    return static_cast<T*>(
        set.AddMessage(id.number, Id::field_type, T::default_instance().GetClassData(), nullptr));
  } else {
    static_assert(kIsStringFieldType<Id::field_type>, "only strings and messages are added empty");
    return set.KVTx_AddString(id.number, Id::field_type, nullptr);
  }
}

}  // namespace internal
}  // namespace KVTx_proto2
