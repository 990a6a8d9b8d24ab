#pragma once

// Helpers the tests of reflection's typed field access share: fields of the compiled test type
// and of any test type by name, a message on the heap or an arena, the compiled and the
// dynamic form of one type, and deterministic output.

#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/message.h"
#include "messages/full/reflection_ops.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/testdata/full_kinds.schema.h"
#include "messages/testdata/orbano/any.schema.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace KVTx_proto2 {
namespace reflection_fields_for_test {

using kvt::fulltest::Kinds;

inline const FieldDescriptor* Field(const char* name) {
  const FieldDescriptor* const field = Kinds::descriptor()->FindFieldByName(name);
  REQUIRE(field != nullptr);
  return field;
}

// A Kinds on the heap or on an arena, as the case asks.
struct Owned {
  explicit Owned(bool on_arena)
      : arena(on_arena ? std::make_unique<Arena>() : nullptr),
        message(static_cast<Kinds*>(Kinds::default_instance().New(arena.get()))) {}
  ~Owned() {
    if (arena == nullptr) delete message;
  }
  std::unique_ptr<Arena> arena;
  Kinds* message;
};

// A field of any test type by name, extensions included.
inline const FieldDescriptor* AnyField(const Message& message, const char* name) {
  const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
  if (field == nullptr) {
    for (const char* scope : {"kvt.fulltest.", "kvt.fulltest.Scope."}) {
      if (field == nullptr) {
        field = DescriptorPool::generated_pool()->FindExtensionByName(std::string(scope) + name);
      }
    }
  }
  REQUIRE(field != nullptr);
  return field;
}

// The rows below run on a compiled message and on a dynamic one of the same type. No row is
// lazy: reflection never meets a field in lazy storage. Lazy storage exists only in compact
// classes, which have no reflection; a dynamic message keeps a lazy field as a plain pointer and
// a compiled full class parses it eagerly, so a lazy field reads as its singular row.
inline std::vector<const Message*> CompiledAndDynamic(const Message& compiled,
                                                      DynamicMessageFactory& factory) {
  return {&compiled, factory.GetPrototype(compiled.GetDescriptor())};
}

// Map entries are written in key order, so that two messages holding the same entries compare.
inline std::string Deterministic(const Message& message) {
  std::string out;
  {
    io::StringOutputStream zero_copy(&out);
    io::CodedOutputStream coded(&zero_copy);
    coded.SetSerializationDeterministic(true);
    REQUIRE(message.SerializePartialToCodedStream(&coded));
  }
  return out;
}

}  // namespace reflection_fields_for_test
}  // namespace KVTx_proto2
