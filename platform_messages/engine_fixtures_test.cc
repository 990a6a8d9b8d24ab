// The engine runtime's wire fixtures (encoded by an independent Python encoder) and random
// messages of its test schemas, read and written by platform classes of the same schemas.

#include "messages/test_wire_generator_for_test.h"
#include "messages/testdata/proto2_kinds.schema.h"
#include "messages/testdata/proto2_kinds.schema.platform.h"
#include "messages/testdata/proto2_maps_extensions.schema.h"
#include "messages/testdata/proto2_maps_extensions.schema.platform.h"
#include "messages/testdata/proto3_kinds.schema.h"
#include "messages/testdata/proto3_kinds.schema.platform.h"
#include "platform_messages/coded_input_stream_error.h"

#include <doctest/doctest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace p2 = kvt::schematest;
namespace p3 = kvt::schematest::three;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  REQUIRE_MESSAGE(in.good(), "cannot read ", path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A platform class by its schema name, with what its engine twin needs for random input.
struct Type {
  std::string name;
  ZRCRef<KVTx_ZRCMessage> (*parse)(std::string_view, std::optional<platform::foundation::Error>*);
  const KVTx_proto2::KVTx_MessageLite* engine;  // null: not used for random messages
  const KVTx_proto2::internal::TcParseTableBase* table;
  // Drops from an engine message what the platform runtime does not hold: a weak field's raw
  // bytes, which the maker fills with any bytes.
  void (*dropWeak)(KVTx_proto2::KVTx_MessageLite*) = nullptr;
};

void DropWeakOfPlain(KVTx_proto2::KVTx_MessageLite* m) {
  static_cast<p2::Plain*>(m)->clear_unlinked();
}

void DropWeakOfImplicit(KVTx_proto2::KVTx_MessageLite* m) {
  auto* implicit = static_cast<p3::Implicit*>(m);
  implicit->clear_plain();
  for (int i = 0; i < implicit->children_size(); ++i)
    DropWeakOfImplicit(implicit->mutable_children(i));
  if (implicit->has_child()) DropWeakOfImplicit(implicit->mutable_child());
}

template <typename T>
ZRCRef<KVTx_ZRCMessage> Parse(std::string_view bytes,
                              std::optional<platform::foundation::Error>* error) {
  return ZRCParseFromData<T>(bytes, Proto2MapsExtensionsRoot::extensionRegistry(), error);
}

template <typename T, typename E>
Type TypeOf(void (*dropWeak)(KVTx_proto2::KVTx_MessageLite*) = nullptr) {
  return {std::string(T::classDescriptor()->fullName()), &Parse<T>, &E::default_instance(),
          &E::_table_.header, dropWeak};
}

const std::vector<Type>& Types() {
  static const std::vector<Type> types = {
      TypeOf<Scalars, p2::Scalars>(),
      TypeOf<Repeated, p2::Repeated>(),
      TypeOf<Plain, p2::Plain>(DropWeakOfPlain),
      TypeOf<Shadow, p2::Shadow>(),
      TypeOf<Nested, p2::Nested>(),
      TypeOf<Holder, p2::Holder>(),
      TypeOf<Extendable, p2::Extendable>(),
      TypeOf<Container, p2::Container>(),
      TypeOf<Implicit, p3::Implicit>(DropWeakOfImplicit),
  };
  return types;
}

TEST_CASE("the engine's wire fixtures read and write the same on platform classes") {
  // Where the platform runtime differs (no bytes: the parse fails): it checks every string for
  // UTF-8, not only those of proto3 files; a weak field is an ordinary message field here,
  // whose bytes must parse; a MessageSet item of an unregistered type is written back as an
  // item, not as a plain field.
  const std::map<std::string, std::optional<std::string>> differences = {
      {"scalars_bad_utf8_unchecked.bin", std::nullopt},
      {"plain_unlinked_kept_raw.bin", std::nullopt},
      {"plain_unlinked_kept_raw.canonical.bin", std::nullopt},
      {"container_items.bin",
       std::string("\x0B\x10\x80\xA8\xD6\xB9\x07\x1A\x03\x0A\x01t\x0C"  // the registered item
                   "\x0B\x10\x07\x1A\x02\x08\x01\x0C")},                // type 7's
  };
  const std::string dir = std::string(KVT_MESSAGES_TESTDATA) + "/wire/";
  std::istringstream manifest(ReadFile(dir + "MANIFEST"));
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, typeName, expectation;
    fields >> file >> typeName >> expectation;
    CAPTURE(file);
    const Type* type = nullptr;
    for (const Type& t : Types()) {
      if (t.name == typeName) type = &t;
    }
    REQUIRE(type != nullptr);
    const ZRCRef<KVTx_ZRCMessage> message = type->parse(ReadFile(dir + file), nullptr);
    if (differences.count(file) != 0) {
      const std::optional<std::string>& expected = differences.at(file);
      CHECK(static_cast<bool>(message) == expected.has_value());
      if (message && expected) CHECK(message->data()->view() == *expected);
      continue;
    }
    if (expectation == "fails") {
      CHECK_FALSE(message);
      continue;
    }
    REQUIRE(message);
    const std::string written(message->data()->view());
    if (expectation == "canonical") {
      CHECK(written == ReadFile(dir + file));
    } else if (expectation == "incomplete") {
      // Required fields are only reported: the message parses and writes back as it came.
      CHECK_FALSE(message->isInitialized());
      CHECK(written == ReadFile(dir + file));
    } else {
      REQUIRE(expectation.starts_with("same-as:"));
      CHECK(written == ReadFile(dir + expectation.substr(8)));
    }
  }
}

TEST_CASE("random messages written by the engine runtime are written again byte for byte") {
  kvt_test::WireGenerator generator(20260427);
  for (const Type& type : Types()) {
    CAPTURE(type.name);
    int written = 0;
    for (int i = 0; i < 150; ++i) {
      CAPTURE(i);
      const std::string wire = generator.Message(type.table, 3, nullptr);
      KVTx_proto2::KVTx_MessageLite* const engine = type.engine->New(nullptr);
      REQUIRE(kvt_test::ParseWithTable(engine, wire, type.table));
      if (type.dropWeak != nullptr) type.dropWeak(engine);
      const std::string bytes = engine->SerializeAsString();
      delete engine;
      std::optional<platform::foundation::Error> error;
      const ZRCRef<KVTx_ZRCMessage> message = type.parse(bytes, &error);
      if (message) {
        CHECK(message->data()->view() == bytes);
        ++written;
      } else {
        // The engine leaves strings of proto2 files unchecked, and the maker fills them with
        // any bytes; those are the only messages the platform classes may refuse.
        REQUIRE(error);
        CHECK(error->code() == ZRCCodedInputStreamErrorInvalidUTF8);
      }
    }
    CHECK(written > 50);  // most messages of every type get through
  }
}

}  // namespace
