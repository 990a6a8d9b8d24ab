#pragma once

// Helpers the dynamic-message tests share: a file record built into a pool, map entry types,
// new instances of a prototype, hexadecimal bytes both ways and deterministic output.

#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/reflection_ops.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/map.h"
#include "messages/repeated_field.h"
#include "messages/testdata/full_kinds.schema.h"
#include "testing/standard_error.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_proto2 {
namespace dynamic_message_for_test {

using namespace test_records;
using Label = FieldDescriptorProto;
using TypeInfo = DynamicMessageFactory::TypeInfo;

// Builds one file record into a fresh pool; `fill` adds its messages.
template <typename Fill>
const FileDescriptor* BuildFile(DescriptorPool* pool, Fill fill) {
  FileDescriptorProto file;
  file.set_name("dyn.schema");
  file.set_package("dyn");
  fill(&file);
  const FileDescriptor* const built = pool->BuildFile(file);
  REQUIRE(built != nullptr);
  return built;
}

inline DescriptorProto* AddMapEntry(DescriptorProto* parent, const char* name,
                                    FieldDescriptorProto::Type key,
                                    FieldDescriptorProto::Type value) {
  DescriptorProto* entry = AddNested(parent, name);
  entry->mutable_options()->set_map_entry(true);
  AddField(entry, "key", 1, key);
  AddField(entry, "value", 2, value);
  return entry;
}

inline Message* NewMessage(const Message* prototype, Arena* arena = nullptr) {
  return static_cast<Message*>(prototype->New(arena));
}

inline std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

inline std::string Serialize(const Message& message, bool deterministic) {
  std::string out;
  {
    io::StringOutputStream zero_copy(&out);
    io::CodedOutputStream coded(&zero_copy);
    coded.SetSerializationDeterministic(deterministic);
    REQUIRE(message.SerializePartialToCodedStream(&coded));
  }
  CHECK(out.size() == message.ByteSizeLong());
  return out;
}

// Bytes for the parse cases, written out as python3 encodes them (varint, tag, length-delimited
// helpers of a few lines).
inline std::string Bytes(const char* hex) {
  std::string out;
  for (const char* p = hex; *p != '\0';) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return out;
}

}  // namespace dynamic_message_for_test
}  // namespace KVTx_proto2
