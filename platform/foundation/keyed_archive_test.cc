/*
 * Round-trips objects and plain values through the archiver and unarchiver, then feeds the
 * unarchiver hand-built bytes that it must refuse with a given error code. Record and Other supply
 * both directions, encodeWithCoder and the Decode function in their class records, while Misuse
 * only encodes. Archive turns an object into valid bytes, and WithName wraps one encoded value in
 * a minimal Record. The hand-built strings spell out the byte format, so a change to tags, counts
 * or the name "Record" must be carried into them too.
 */
#include "platform/foundation/keyed_archive.h"

#include "platform/foundation/damaged_archive_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace platform::foundation {
namespace {

using namespace std::string_literals;

// A record with a field of every kind and an optional child of its own class.
class Record final : public Object, public Coding {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }

  // The defaults here equal what decoding gives for absent keys, so a Record without fields
  // matches a fresh one.
  bool flag = false;
  int64_t number = 0;
  double ratio = 0;
  std::string name;
  std::string bytes;
  Value extra;
  std::shared_ptr<Record> child;
  // Typed as Object, not Record, so that a test can put an Other inside and see it refused.
  std::vector<std::shared_ptr<Object>> items;

  // Keys and kinds must match Decode: a misspelt key would read back as an empty value without an
  // error, and a different kind would fail the decoding.
  void encodeWithCoder(KeyedArchiver& coder) const override {
    coder.encodeBool(flag, "flag");
    coder.encodeInt64(number, "number");
    coder.encodeDouble(ratio, "ratio");
    coder.encodeString(name, "name");
    coder.encodeBytes(bytes.data(), bytes.size(), "bytes");
    coder.encodeValue(extra, "extra");
    coder.encodeObject(child.get(), "child");
    // An empty list leaves the key out; Decode then gets nullopt and keeps its own empty vector.
    if (!items.empty()) coder.encodeObjects(items, "items");
  }

  static std::shared_ptr<Object> Decode(KeyedUnarchiver& coder) {
    auto r = std::make_shared<Record>();
    r->flag = coder.decodeBool("flag");
    r->number = coder.decodeInt64("number");
    r->ratio = coder.decodeDouble("ratio");
    // The fallback covers an absent key. A value of another kind also lands here, but by then the
    // unarchiver has recorded its error and the whole decoding fails.
    r->name = coder.decodeString("name").value_or("");
    if (auto data = coder.decodeData("bytes")) r->bytes = std::string(data->view());
    r->extra = coder.decodeValue("extra").value_or(Value());
    r->child = coder.decodeObjectOfClass<Record>("child");
    // The accepted classes are named again for the nested objects; accepting Record as the root
    // does not extend to what it holds.
    const ObjectClass* classes[] = {&Record::kClass};
    if (auto items = coder.decodeArrayOfObjectsOfClasses(classes, "items")) r->items = *items;
    // A record refuses a negative number, as a class checks what it reads.
    if (r->number < 0) return nullptr;
    return r;
  }
};
// The name is what archives carry and what accepted classes are compared by. constinit has the
// record built at compile time, so it does not depend on the order of static initialisation.
constinit const ObjectClass Record::kClass{"Record", &Object::kClass, {}, &Record::Decode};

// Archived like a record but not accepted where records are.
class Other final : public Object, public Coding {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
  void encodeWithCoder(KeyedArchiver&) const override {}
  static std::shared_ptr<Object> Decode(KeyedUnarchiver&) { return std::make_shared<Other>(); }
};
constinit const ObjectClass Other::kClass{"Other", &Object::kClass, {}, &Other::Decode};

// Stops the calling test with the archiver's own message on failure, so callers may dereference
// the result at once.
std::shared_ptr<Data> Archive(const Object& root) {
  std::optional<Error> error;
  auto data = KeyedArchiver::archivedDataWithRootObject(root, &error);
  REQUIRE_MESSAGE(data != nullptr, (error ? error->localizedDescription() : ""));
  return data;
}

TEST_CASE("objects round-trip with every kind of field, nested objects and arrays of them") {
  auto leaf = std::make_shared<Record>();
  leaf->name = "leaf";
  auto root = std::make_shared<Record>();
  root->flag = true;
  root->number = INT64_MAX;
  // A power of two is exact in binary, so the test can compare with == after the round trip.
  root->ratio = -0.125;
  // The s suffix keeps the embedded zero; a plain literal would end at "r". The bytes below pass
  // their length of 3 for the same reason.
  root->name = "r\0ot"s;
  root->bytes = std::string("\x00\xff\x80", 3);
  root->extra = Value(Dictionary{{"a", Value(Array{Value(INT64_MIN), Value(uint64_t{UINT64_MAX}),
                                                   Value(2.5), Value(nullptr)})},
                                 {"b", Value(Data::create(std::string("xy")))}});
  root->child = leaf;
  root->items = {leaf, std::make_shared<Record>()};

  std::optional<Error> error;
  auto back = KeyedUnarchiver::unarchivedObjectOfClass<Record>(*Archive(*root), &error);
  REQUIRE(back != nullptr);
  CHECK(!error);
  CHECK(back->flag);
  CHECK(back->number == INT64_MAX);
  CHECK(back->ratio == -0.125);
  CHECK(back->name == root->name);
  CHECK(back->bytes == root->bytes);
  CHECK(back->extra == root->extra);
  REQUIRE(back->child != nullptr);
  CHECK(back->child->name == "leaf");
  CHECK(back->child->child == nullptr);
  REQUIRE(back->items.size() == 2);
  CHECK(static_cast<Record&>(*back->items[0]).name == "leaf");

  // Keys that were never written read as empty values without failing the decoding.
  const std::string no_fields = "KVTA\x01\x0a\x06Record\x00\x00\x00\x00"s;
  auto empty = KeyedUnarchiver::unarchivedObjectOfClass<Record>(*Data::create(no_fields), &error);
  REQUIRE(empty != nullptr);
  CHECK(!error);
  CHECK((!empty->flag && empty->number == 0 && empty->name.empty() && empty->extra.isNull()));
}

TEST_CASE("decoding is refused for classes the caller did not name, at any depth") {
  auto root = std::make_shared<Record>();
  root->items = {std::make_shared<Other>()};
  std::optional<Error> error;
  // The root is an accepted Record, and Decode itself returns one; the error recorded while
  // reading "items" is what turns the result into null.
  CHECK(KeyedUnarchiver::unarchivedObjectOfClass<Record>(*Archive(*root), &error) == nullptr);
  REQUIRE(error);
  CHECK(error->code() == kKeyedArchiveErrorClassNotAllowed);
  CHECK(error->localizedDescription().find("\"Other\"") != std::string::npos);

  // A class may refuse its own fields.
  root->items.clear();
  // Decode returns null for this without reporting an error itself, and the unarchiver must still
  // supply one. The items are cleared first, or the refused Other would fail the decoding as well.
  root->number = -1;
  error.reset();
  CHECK(KeyedUnarchiver::unarchivedObjectOfClass<Record>(*Archive(*root), &error) == nullptr);
  REQUIRE(error);
  CHECK(error->code() == kKeyedArchiveErrorInvalidValue);
}

// An archive of `Record` whose "name" field holds the given encoded value.
std::string WithName(std::string_view tag_and_payload) {
  // The header announces exactly one field, so the argument must be one complete value; anything
  // shorter or longer is itself damage. The s suffix keeps the zero bytes of the field count.
  std::string out = "KVTA\x01\x0a\x06Record\x01\x00\x00\x00\x04name"s;
  out.append(tag_and_payload);
  return out;
}

TEST_CASE("damaged archives give an error and never a crash") {
  const std::string good = std::string(Archive(Record())->view());
  // The literal is split because a hex escape takes every hex digit that follows: "\x05extra"
  // would read the "e" as part of the escape. The "abc" case below is split likewise.
  std::string deep = "KVTA\x01\x0a\x06Record\x01\x00\x00\x00\x05"
                     "extra"s;
  // Each round opens an array of one element. 70 of them pass the cap of 64, and the closing null
  // leaves depth as the only thing wrong.
  for (int i = 0; i < 70; ++i) deep += "\x08\x01";
  deep += '\x00';
  struct Case {
    const char* what;
    std::string bytes;
    int64_t code;
  };
  // Numbers carry seven bits a byte, low bits first. Nine bytes of ff fill 63 bits, so a tenth
  // byte may only add bit 63; its value 2 would set bit 64. In the string case, ff ff ff ff 0f
  // claims 4294967295 bytes where three follow. The last cases are well formed but of the wrong
  // kind or too deep, hence their other codes.
  const Case cases[] = {
      {"empty", "", kKeyedArchiveErrorCorrupt},
      {"wrong magic", "KVTB\x01\x00"s, kKeyedArchiveErrorCorrupt},
      {"unknown version", "KVTA\x02\x00"s, kKeyedArchiveErrorCorrupt},
      {"unknown value type", WithName("\x0b"), kKeyedArchiveErrorCorrupt},
      {"string longer than the archive",
       WithName("\x06\xff\xff\xff\xff\x0f"
                "abc"),
       kKeyedArchiveErrorCorrupt},
      {"count larger than the archive", "KVTA\x01\x0a\x06Record\xff\xff\xff\x7f"s,
       kKeyedArchiveErrorCorrupt},
      {"eleven-byte number", WithName("\x03" + std::string(10, '\xff') + "\x01"),
       kKeyedArchiveErrorCorrupt},
      {"number over 64 bits", WithName("\x04" + std::string(9, '\xff') + "\x02"),
       kKeyedArchiveErrorCorrupt},
      {"a key twice", "KVTA\x01\x0a\x06Record\x02\x00\x00\x00\x01k\x00\x01k\x00"s,
       kKeyedArchiveErrorCorrupt},
      {"bytes after the root", good + "x", kKeyedArchiveErrorCorrupt},
      {"root is not an object", "KVTA\x01\x06\x01x"s, kKeyedArchiveErrorInvalidValue},
      {"field of the wrong kind", WithName("\x03\x02"), kKeyedArchiveErrorInvalidValue},
      {"arrays nested too deep", deep, kKeyedArchiveErrorTooDeep},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    std::optional<Error> error;
    CHECK(KeyedUnarchiver::unarchivedObjectOfClass<Record>(*Data::create(c.bytes), &error) ==
          nullptr);
    REQUIRE(error);
    CHECK(error->domain() == kKeyedArchiveErrorDomain);
    CHECK(error->code() == c.code);
  }
  // Every truncation of a valid archive fails cleanly.
  for (size_t n = 0; n < good.size(); ++n) {
    std::optional<Error> error;
    CHECK(KeyedUnarchiver::unarchivedObjectOfClass<Record>(*Data::create(good.substr(0, n)),
                                                           &error) == nullptr);
    CHECK(error);
  }
}

// The process's peak resident memory so far, from /proc (a forked child starts its own peak
// at what it shares with its parent).
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Drops the six characters of the label; stol then skips the padding and stops at the unit.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_CASE("a damaged archive costs memory in proportion to its size, not to its nesting") {
  // 64 KiB whose 63 nested arrays each claim 64 K elements.
  const std::string bytes = kvt_foundation_test::NestedArraysClaimingEverything(64 << 10);
  // A peak never falls, so memory used by earlier tests could hide the growth; a child starts
  // afresh. The bytes are built before it starts, which keeps that cost out of its measurement.
  const auto child = kvt_testing::RunInChild([&] {
    const long before = PeakResidentKiB();
    std::optional<Error> error;
    // The order matters: the call fills the error, which is then tested before its code is read.
    const bool refused = !KeyedUnarchiver::unarchivedValue(*Data::create(bytes), &error) && error &&
                         error->code() == kKeyedArchiveErrorTooDeep;
    std::printf("%d %ld\n", refused ? 1 : 0, PeakResidentKiB() - before);
  });
  REQUIRE(child.exited);
  int refused = 0;
  long grewKiB = -1;
  REQUIRE(std::sscanf(child.out.c_str(), "%d %ld", &refused, &grewKiB) == 2);
  CHECK(refused == 1);
  // Nodes reserved for every claim would take some 300 MiB here.
  CHECK(grewKiB < 16 * 1024);
}

// Encodes whatever the test asks for, to reach the archiver's refusals.
class Misuse final : public Object, public Coding {
 public:
  std::function<void(KeyedArchiver&)> encode;
  void encodeWithCoder(KeyedArchiver& coder) const override { encode(coder); }
};

TEST_CASE("archiving refuses objects that cannot be archived, repeated keys and endless nesting") {
  std::optional<Error> error;
  CHECK(KeyedArchiver::archivedDataWithRootObject(Object(), &error) == nullptr);
  REQUIRE(error);
  CHECK(error->code() == kKeyedArchiveErrorNotCodable);

  Misuse twice;
  // The kinds differ on purpose: the key alone decides what counts as a repeat. The encode calls
  // return nothing, so the refusal shows only in the archiver's final result.
  twice.encode = [](KeyedArchiver& c) {
    c.encodeInt64(1, "k");
    c.encodeString("x", "k");
  };
  error.reset();
  CHECK(KeyedArchiver::archivedDataWithRootObject(twice, &error) == nullptr);
  REQUIRE(error);
  CHECK(error->localizedDescription().find("\"k\" encoded twice") != std::string::npos);

  // An object that holds itself would nest without end.
  auto loop = std::make_shared<Misuse>();
  // Captures a raw pointer because a shared one would make the object own itself and never be
  // freed. The local variable keeps it alive during the call.
  loop->encode = [raw = loop.get()](KeyedArchiver& c) { c.encodeObject(raw, "self"); };
  error.reset();
  CHECK(KeyedArchiver::archivedDataWithRootObject(*loop, &error) == nullptr);
  REQUIRE(error);
  CHECK(error->code() == kKeyedArchiveErrorNotCodable);
}

TEST_CASE("plain values round-trip, and trees deeper than a reader accepts are cut") {
  const Value value(Dictionary{{"n", Value(-7)}, {"s", Value("text")}, {"t", Value(true)}});
  std::optional<Error> error;
  CHECK(KeyedUnarchiver::unarchivedValue(*KeyedArchiver::archivedDataWithRootValue(value),
                                         &error) == value);
  Value deep;
  // Wraps a null in 100 arrays. Archiving a value has no error to report, so the excess depth is
  // dropped, unlike the object loop above, which fails.
  for (int i = 0; i < 100; ++i) deep = Value(Array{deep});
  const auto back =
      KeyedUnarchiver::unarchivedValue(*KeyedArchiver::archivedDataWithRootValue(deep), &error);
  REQUIRE(back);
  CHECK(!error);
  int depth = 0;
  // Walks by pointer inside the decoded value without copying, and relies on each array that was
  // kept having its one element.
  for (const Value* v = &*back; v->getIf<Array>() != nullptr; v = &v->getIf<Array>()->front()) {
    ++depth;
  }
  // The outermost array is level 1, so arrays fill levels 1 to 63 and level 64 holds something
  // that is not an array.
  CHECK(depth == kMaxKeyedArchiveDepth - 1);
  // An archive of an object is not a plain value.
  CHECK(!KeyedUnarchiver::unarchivedValue(*Archive(Record()), &error));
  CHECK(error->code() == kKeyedArchiveErrorInvalidValue);
}

}  // namespace
}  // namespace platform::foundation
