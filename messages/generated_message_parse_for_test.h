/*
 * Pairs each listed test message type with its two parse tables and reduces a parse to a value
 * that can be compared, so that tests can run one input through both tables and demand equal
 * results. AllTypes builds the list, TypeNamed finds an entry in it, and ParseAndSerialise takes
 * an entry, parses with the table asked for and writes the message back. The remaining helpers
 * build input bytes or read them from files.
 */
#pragma once

// Helpers the tests of the parse handlers through generated messages share: the test types
// with both of their tables, a parse with one table and what it serialises back, files and
// bytes of the inputs.

#include "messages/arena.h"
#include "messages/generated_message_tctable_impl.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/packed_varint_run.h"
#include "messages/parse_context.h"
#include "messages/test_wire_generator_for_test.h"
#include "messages/testdata/all_kinds.schema.h"
#include "messages/testdata/all_kinds3.schema.h"
#include "messages/testdata/lazy_compact.schema.h"
#include "messages/testdata/proto2_kinds.schema.h"
#include "messages/testdata/proto2_maps_extensions.schema.h"
#include "testing/standard_error.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace generated_message_parse_for_test {

using kvt_test::ParseWithTable;
using kvt_test::WireGenerator;
using KVTx_proto2::Arena;
using KVTx_proto2::KVTx_MessageLite;
using KVTx_proto2::internal::ParseContext;
using KVTx_proto2::internal::TcParser;
using KVTx_proto2::internal::TcParseTableBase;
namespace gen = kvt::schematest::gen;
namespace gen3 = kvt::schematest::gen3;
namespace p2 = kvt::schematest;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  REQUIRE_MESSAGE(in.good(), "cannot read ", path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Takes ints because a list of char would reject 0xFF as narrowing where char is signed. The low
// eight bits of each value are kept.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A message type of the test schemas with both of its tables.
struct Type {
  const char* name;
  const KVTx_MessageLite* prototype;
  const TcParseTableBase* fast;
  const TcParseTableBase* mini;
};

template <typename T>
Type TypeOf() {
  return {T::default_instance().GetTypeName().data(), &T::default_instance(), &T::_table_.header,
          &T::_mini_table_.header};
}

inline const std::vector<Type>& AllTypes() {
  // Built on the first call and constant afterwards, so pointers returned by TypeNamed stay valid.
  static const std::vector<Type> types = {
      TypeOf<p2::Scalars>(),
      TypeOf<p2::Repeated>(),
      TypeOf<p2::Plain>(),
      TypeOf<p2::Shadow>(),
      TypeOf<gen::Singular>(),
      TypeOf<gen::RepeatedUnpackedShort>(),
      TypeOf<gen::RepeatedPackedShort>(),
      TypeOf<gen::Mixed>(),
      TypeOf<gen::Chain>(),
      TypeOf<gen3::Implicit>(),
      TypeOf<gen::Stored>(),
      TypeOf<gen3::Stored3>(),
      TypeOf<gen::Ranged>(),
      TypeOf<gen::Interleaved>(),
  };
  return types;
}

// Matches the full name, such as kvt.schematest.gen.Stored, and returns null for a type not in the
// list, so check the result before using it.
inline const Type* TypeNamed(const std::string& name) {
  for (const Type& t : AllTypes()) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

// Parses with one table and serialises what it got; nullopt-like empty flag on failure.
struct Outcome {
  // Failures from ParseAndSerialise carry empty bytes, so two of them compare equal whatever the
  // parse left in the message.
  bool ok;
  std::string bytes;
  bool operator==(const Outcome&) const = default;
};

inline Outcome ParseAndSerialise(const Type& type, const std::string& input, bool mini,
                                 Arena* arena = nullptr) {
  KVTx_MessageLite* const msg = type.prototype->New(arena);
  Outcome out{ParseWithTable(msg, input, mini ? type.mini : type.fast), ""};
  if (out.ok) out.bytes = msg->SerializeAsString();
  // With an arena the message belongs to it and must not be deleted.
  if (arena == nullptr) delete msg;
  return out;
}

// Gives one to ten bytes. The argument's type matters: int32_t -1 widens to ten bytes, while the
// same bits as uint32_t take five.
inline std::string Varint(uint64_t n) {
  std::string out;
  for (; n >= 0x80; n >>= 7) out.push_back(static_cast<char>((n & 0x7F) | 0x80));
  out.push_back(static_cast<char>(n));
  return out;
}

}  // namespace generated_message_parse_for_test
