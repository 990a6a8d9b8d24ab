#pragma once

// Which field an accessor name stands for, by the naming rules of generated classes: for a
// field `foo` the getter "foo", the setter "setFoo:", "hasFoo" and "setHasFoo:" (singular
// fields with explicit presence), "foo_Count" (repeated and map fields) and, for a member of
// oneof `kind`, "kindOneOfCase". ":" marks an argument. The first field in record order that
// matches wins. Generated classes bind their accessors at compile time; this answers what an
// accessor name means, for tools and tests.

#include "platform_messages/descriptor.h"

#include <string_view>

enum class ZRCAccessorKind { kNone, kGetter, kSetter, kHas, kSetHas, kCount, kOneofCase };

struct ZRCResolvedAccessor {
  ZRCAccessorKind kind = ZRCAccessorKind::kNone;
  // The field (for kOneofCase, the first member of the oneof that matched); null for kNone.
  const KVTx_ZRCFieldDescriptor* field = nullptr;
};

ZRCResolvedAccessor ZRCResolveAccessor(const KVTx_ZRCDescriptor* descriptor,
                                       std::string_view selector);
