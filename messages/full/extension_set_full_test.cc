/*
 * Exercises extension sets in messages whose types are built at run time. Each case first makes
 * its own Schema, whose pool and dynamic factory supply descriptors and message types, and then
 * drives the set through reflection, the wire or direct calls. ParseBy sends the same bytes
 * through two message parsers that must agree, while SetParse feeds tags straight to the set.
 * Input that the schema does not accept is looked for in the unknown fields. Messages depend on
 * the schema's factory and descriptors, so the Schema is declared first and outlives them.
 */
#include "messages/arena.h"
#include "messages/extension_set.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"
#include "messages/parse_context.h"

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace {

using namespace test_records;
using Proto = FieldDescriptorProto;
using internal::ExtensionSet;

// An extendable type with one extension of each kind, a closed enum, and a MessageSet whose item
// type is an extension too.
struct Schema {
  // Declared before factory, which is initialized with its address. Members are destroyed in
  // reverse, so the factory goes while the pool still exists.
  DescriptorPool pool;
  const FileDescriptor* file = nullptr;
  DynamicMessageFactory factory{&pool};
  const Descriptor* host = nullptr;
  const Descriptor* item = nullptr;
  const Descriptor* box = nullptr;

  Schema() {
    FileDescriptorProto f;
    f.set_name("ext.schema");
    f.set_package("ext");
    DescriptorProto* host_type = AddMessage(&f, "Host");
    AddField(host_type, "a", 1);
    // The extensions below use 100 to 112. Number 150 also lies in the range but is never
    // declared, which makes it the number that the pool does not know in later cases.
    AddRange(host_type, 100, 200);
    AddField(AddMessage(&f, "Item"), "v", 1);
    DescriptorProto* box_type = AddMessage(&f, "Box");
    // With this option the type's extensions are written as items, groups that carry a type id and
    // a message, instead of as ordinary fields.
    box_type->mutable_options()->set_message_set_wire_format(true);
    AddRange(box_type, 4, 536870912);
    // Only 0, 1 and -2 are declared. The cases below use -1, 5, 7 and 9 as numbers the enum must
    // reject, and -2 to show that a negative one is accepted.
    AddEnumValues(f.add_enum_type(), "Mode", {{"M0", 0}, {"M1", 1}, {"M_MINUS", -2}});
    // Returns the new declaration, which lives inside f, so that a caller can still set options on
    // it before the file is built.
    auto add = [&](const char* name, int number, Proto::Type type, const char* type_name = "",
                   bool repeated = false, const char* extendee = ".ext.Host") {
      Proto* e = AddExtension(f.add_extension(), name, number, extendee, type, type_name);
      if (repeated) e->set_label(Proto::LABEL_REPEATED);
      return e;
    };
    add("e_i32", 100, Proto::TYPE_INT32);
    add("e_s64", 101, Proto::TYPE_SINT64);
    add("e_f64", 102, Proto::TYPE_DOUBLE);
    add("e_flag", 103, Proto::TYPE_BOOL);
    add("e_text", 104, Proto::TYPE_STRING);
    add("e_data", 105, Proto::TYPE_BYTES);
    add("e_mode", 106, Proto::TYPE_ENUM, ".ext.Mode");
    add("e_item", 107, Proto::TYPE_MESSAGE, ".ext.Item");
    add("e_nums", 108, Proto::TYPE_INT32, "", true);
    // The same element type as e_nums but declared packed; the pair lets the parse cases send each
    // one in the form the other declares.
    add("e_packed", 109, Proto::TYPE_INT32, "", true)->mutable_options()->set_packed(true);
    add("e_items", 110, Proto::TYPE_MESSAGE, ".ext.Item", true);
    add("e_texts", 111, Proto::TYPE_STRING, "", true);
    add("e_modes", 112, Proto::TYPE_ENUM, ".ext.Mode", true);
    add("in_box", 1000, Proto::TYPE_MESSAGE, ".ext.Item", false, ".ext.Box");
    file = pool.BuildFile(f);
    // A rejected schema gives null, so this has to stop the case before the lookups below go
    // through file.
    REQUIRE(file != nullptr);
    host = file->FindMessageTypeByName("Host");
    item = file->FindMessageTypeByName("Item");
    box = file->FindMessageTypeByName("Box");
  }

  const FieldDescriptor* Ext(const char* name) const {
    const FieldDescriptor* field = file->FindExtensionByName(name);
    REQUIRE(field != nullptr);
    return field;
  }
  std::unique_ptr<Message> New(const Descriptor* type) {
    return std::unique_ptr<Message>(
        static_cast<Message*>(factory.GetPrototype(type)->New(nullptr)));
  }
  // Returns a plain pointer because an arena owns what is made on it, and the caller must not
  // delete it. With a null arena the message is on the heap and the caller has to pass it on or
  // delete it.
  Message* New(const Descriptor* type, Arena* arena) {
    return static_cast<Message*>(factory.GetPrototype(type)->New(arena));
  }
};

// The two reflection parsers: from a parse context and from a coded stream.
enum class Path { kContext, kCoded };

// The first path clears the message before parsing and the second merges into it, so the two
// compare only on a fresh message. Both are partial parses: required fields are not checked.
bool ParseBy(Path path, std::string_view bytes, Message* message) {
  if (path == Path::kContext) return message->ParsePartialFromString(bytes);
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  // The coded parser can also stop successfully at an end-group tag, so the second test makes sure
  // that the input really ended.
  return internal::WireFormat::ParseAndMergePartial(&input, message) &&
         input.ConsumedEntireMessage();
}

TEST_CASE("reflection reads and writes extensions of every kind, and they survive the wire") {
  Schema s;
  // Taken from the prototype, because the setters and checks capture it before any message exists;
  // it serves every Host message of this factory.
  const Reflection* r = s.factory.GetPrototype(s.host)->GetReflection();
  struct Case {
    const char* name;
    std::function<void(Message*, const FieldDescriptor*)> set;
    std::function<void(const Message&, const FieldDescriptor*)> check;
  };
  // The values are picked to expose loss: -1 << 40 does not fit in 32 bits, the byte string holds
  // a NUL and a byte that is not UTF-8, and 0.25 is exact in binary, so it can be compared with
  // ==.
  const Case cases[] = {
      {"e_i32", [&](Message* m, auto f) { r->SetInt32(m, f, -5); },
       [&](const Message& m, auto f) { CHECK(r->GetInt32(m, f) == -5); }},
      {"e_s64", [&](Message* m, auto f) { r->SetInt64(m, f, int64_t{-1} << 40); },
       [&](const Message& m, auto f) { CHECK(r->GetInt64(m, f) == int64_t{-1} << 40); }},
      {"e_f64", [&](Message* m, auto f) { r->SetDouble(m, f, 0.25); },
       [&](const Message& m, auto f) { CHECK(r->GetDouble(m, f) == 0.25); }},
      {"e_flag", [&](Message* m, auto f) { r->SetBool(m, f, true); },
       [&](const Message& m, auto f) { CHECK(r->GetBool(m, f)); }},
      {"e_text", [&](Message* m, auto f) { r->SetString(m, f, "héllo"); },
       [&](const Message& m, auto f) {
         std::string scratch;
         CHECK(r->GetStringReference(m, f, &scratch) == "héllo");
       }},
      {"e_data", [&](Message* m, auto f) { r->SetString(m, f, std::string("\0\xff", 2)); },
       [&](const Message& m, auto f) { CHECK(r->GetString(m, f) == std::string("\0\xff", 2)); }},
      {"e_mode", [&](Message* m, auto f) { r->SetEnumValue(m, f, -2); },
       [&](const Message& m, auto f) { CHECK(r->GetEnum(m, f)->name() == "M_MINUS"); }},
      {"e_item",
       [&](Message* m, auto f) {
         Message* sub = r->MutableMessage(m, f);
         sub->GetReflection()->SetInt32(sub, s.item->FindFieldByName("v"), 9);
       },
       [&](const Message& m, auto f) {
         const Message& sub = r->GetMessage(m, f);
         CHECK(sub.GetReflection()->GetInt32(sub, s.item->FindFieldByName("v")) == 9);
       }},
      {"e_nums",
       [&](Message* m, auto f) {
         r->AddInt32(m, f, 1);
         r->AddInt32(m, f, 2);
         r->SetRepeatedInt32(m, f, 0, 7);
       },
       [&](const Message& m, auto f) {
         REQUIRE(r->FieldSize(m, f) == 2);
         CHECK(r->GetRepeatedInt32(m, f, 0) == 7);
         CHECK(r->GetRepeatedInt32(m, f, 1) == 2);
       }},
      {"e_packed", [&](Message* m, auto f) { r->AddInt32(m, f, 300); },
       [&](const Message& m, auto f) { CHECK(r->GetRepeatedInt32(m, f, 0) == 300); }},
      {"e_items",
       [&](Message* m, auto f) {
         // The first element stays empty, so the size of 2 checked after parsing shows that an
         // empty message still takes its place on the wire.
         r->AddMessage(m, f);
         Message* second = r->AddMessage(m, f);
         second->GetReflection()->SetInt32(second, s.item->FindFieldByName("v"), 4);
       },
       [&](const Message& m, auto f) {
         REQUIRE(r->FieldSize(m, f) == 2);
         const Message& second = r->GetRepeatedMessage(m, f, 1);
         CHECK(second.GetReflection()->GetInt32(second, s.item->FindFieldByName("v")) == 4);
       }},
      {"e_texts",
       [&](Message* m, auto f) {
         r->KVTx_AddString(m, f, "x");
         r->KVTx_AddString(m, f, "y");
         r->SetRepeatedString(m, f, 1, "z");
       },
       [&](const Message& m, auto f) {
         REQUIRE(r->FieldSize(m, f) == 2);
         CHECK(r->GetRepeatedString(m, f, 1) == "z");
       }},
      {"e_modes",
       [&](Message* m, auto f) {
         r->AddEnumValue(m, f, 1);
         // Overwrites the 1 with 0: a zero element of a repeated field must still be written and
         // read back.
         r->SetRepeatedEnumValue(m, f, 0, 0);
       },
       [&](const Message& m, auto f) { CHECK(r->GetRepeatedEnumValue(m, f, 0) == 0); }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const FieldDescriptor* f = s.Ext(c.name);
    std::unique_ptr<Message> m = s.New(s.host);
    c.set(m.get(), f);
    c.check(*m, f);
    if (!f->is_repeated()) CHECK(r->HasField(*m, f));
    std::vector<const FieldDescriptor*> listed;
    r->ListFields(*m, &listed);
    // Exactly this one extension is listed, which rules out a setter that also touched another.
    CHECK(listed == std::vector<const FieldDescriptor*>{f});

    const std::string bytes = m->SerializeAsString();
    for (Path path : {Path::kContext, Path::kCoded}) {
      std::unique_ptr<Message> back = s.New(s.host);
      REQUIRE(ParseBy(path, bytes, back.get()));
      c.check(*back, f);
      // If a parser had not recognized the extension, its bytes would sit here and the equal
      // output below would still hold.
      CHECK(r->GetUnknownFields(*back).empty());
      CHECK(back->SerializeAsString() == bytes);
    }

    r->ClearField(m.get(), f);
    if (f->is_repeated()) {
      CHECK(r->FieldSize(*m, f) == 0);
    } else {
      CHECK_FALSE(r->HasField(*m, f));
    }
    // Clearing must leave nothing to write, even though the set may keep the record for reuse.
    CHECK(m->ByteSizeLong() == 0);
  }
}

TEST_CASE("a cleared extension reads as its default and is not listed") {
  Schema s;
  std::unique_ptr<Message> m = s.New(s.host);
  const Reflection* r = m->GetReflection();
  r->SetInt32(m.get(), s.Ext("e_i32"), 12);
  r->AddInt32(m.get(), s.Ext("e_nums"), 1);
  r->ClearField(m.get(), s.Ext("e_i32"));
  r->ClearField(m.get(), s.Ext("e_nums"));
  CHECK(r->GetInt32(*m, s.Ext("e_i32")) == 0);

  ExtensionSet* set = r->MutableExtensionSet(m.get());
  // A number in the range that the pool does not know, set without a descriptor.
  set->Set<int32_t>(150, FieldDescriptor::TYPE_INT32, 3, nullptr);
  std::vector<const FieldDescriptor*> fields;
  set->AppendToList(s.host, &s.pool, &fields);
  // The single entry shows that the two cleared records are skipped, and its null value that the
  // pool was asked about 150 and had no answer.
  CHECK(fields == std::vector<const FieldDescriptor*>{nullptr});
  std::vector<int> numbers = {1};
  set->AppendToList(s.host, &s.pool, &numbers);
  // The 1 put in beforehand is still there, so the call appends to the vector and does not replace
  // its contents.
  CHECK(numbers == std::vector<int>{1, 150});
}

TEST_CASE("message extensions by descriptor: prototype, ownership across arenas, reuse") {
  Schema s;
  const FieldDescriptor* one = s.Ext("e_item");
  const FieldDescriptor* many = s.Ext("e_items");
  const Message* prototype = s.factory.GetPrototype(s.item);
  Arena arena;
  Message* m = s.New(s.host, &arena);
  const Reflection* r = m->GetReflection();

  CHECK(&r->GetMessage(*m, one) == prototype);
  Message* sub = r->MutableMessage(m, one);
  CHECK(&r->GetMessage(*m, one) == sub);
  CHECK(sub->GetArena() == &arena);

  // m lives on an arena, so the release must yield a heap copy; only such a copy may be owned by
  // the unique_ptr. The checks below confirm a different address and no arena.
  std::unique_ptr<Message> released(r->ReleaseMessage(m, one));
  REQUIRE(released != nullptr);
  CHECK(released.get() != sub);
  CHECK(released->GetArena() == nullptr);
  CHECK_FALSE(r->HasField(*m, one));
  // The release emptied the extension, so a second one finds nothing and gives null.
  CHECK(r->ReleaseMessage(m, one) == nullptr);

  // A message of another arena is copied onto the message's arena.
  Arena other;
  Message* foreign = s.New(s.item, &other);
  foreign->GetReflection()->SetInt32(foreign, s.item->FindFieldByName("v"), 5);
  r->SetAllocatedMessage(m, foreign, one);
  const Message& held = r->GetMessage(*m, one);
  CHECK(&held != foreign);
  CHECK(held.GetArena() == &arena);
  CHECK(held.GetReflection()->GetInt32(held, s.item->FindFieldByName("v")) == 5);

  Message* first = r->AddMessage(m, many);
  r->ClearField(m, many);
  CHECK(r->AddMessage(m, many) == first);  // the cleared element is kept for reuse

  // Handing messages to a repeated extension: one of the set's arena is adopted, one of another
  // arena copied, a heap one handed to the arena.
  ExtensionSet* set = r->MutableExtensionSet(m);
  Message* own = s.New(s.item, &arena);
  Message* elsewhere = s.New(s.item, &other);
  Message* heap = s.New(s.item, nullptr);
  set->AddAllocatedMessage(many, own);
  set->AddAllocatedMessage(many, elsewhere);
  set->AddAllocatedMessage(many, heap);
  // Index 0 is the reused element from above, so the three messages handed over stand at 1, 2 and
  // 3. The heap one is found under its own address and now belongs to the arena, so nothing here
  // deletes it.
  REQUIRE(r->FieldSize(*m, many) == 4);
  CHECK(&r->GetRepeatedMessage(*m, many, 1) == own);
  CHECK(&r->GetRepeatedMessage(*m, many, 2) != elsewhere);
  CHECK(r->GetRepeatedMessage(*m, many, 2).GetArena() == &arena);
  CHECK(&r->GetRepeatedMessage(*m, many, 3) == heap);
  // Released without copying, the message stays the arena's.
  Message* sub2 = r->MutableMessage(m, one);
  CHECK(set->UnsafeArenaReleaseMessage(one, &s.factory) == sub2);
  CHECK_FALSE(r->HasField(*m, one));
}

TEST_CASE("parsed extensions: packing either way, closed-enum rejects kept as unknown") {
  Schema s;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> values;  // the extension's elements, or its single value
    // 0 can stand for "none" because 0 is a declared enum number and so is never rejected.
    uint64_t unknown_varint;  // 0: none expected
  };
  // The first row reads e2 06 as tag 866, field 108 with wire type 2, then three bytes holding 1
  // and 96 01, which is 150. The last row's tag 82 07 is 898, field 112 packed: 1 and 0 are kept
  // and 7 is rejected. The ten-byte varint is -1, so all 64 bits must be preserved.
  const Case cases[] = {
      // field 108 (unpacked) written packed, and field 109 (packed) written unpacked
      {"e_nums", std::string("\xe2\x06\x03\x01\x96\x01", 6), {1, 150}, 0},
      {"e_packed", std::string("\xe8\x06\x05\xe8\x06\x06", 6), {5, 6}, 0},
      {"e_mode", std::string("\xd0\x06\x05", 3), {}, 5},
      {"e_mode",
       std::string("\xd0\x06\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12),
       {},
       ~uint64_t{0}},
      {"e_modes", std::string("\x82\x07\x03\x01\x07\x00", 6), {1, 0}, 7},
  };
  for (const Case& c : cases) {
    for (Path path : {Path::kContext, Path::kCoded}) {
      CAPTURE(c.name);
      CAPTURE(static_cast<int>(path));
      std::unique_ptr<Message> m = s.New(s.host);
      const Reflection* r = m->GetReflection();
      REQUIRE(ParseBy(path, c.bytes, m.get()));
      const FieldDescriptor* f = s.Ext(c.name);
      std::vector<int> values;
      if (f->is_repeated()) {
        for (int i = 0; i < r->FieldSize(*m, f); ++i) {
          values.push_back(f->cpp_type() == FieldDescriptor::CPPTYPE_ENUM
                               ? r->GetRepeatedEnumValue(*m, f, i)
                               : r->GetRepeatedInt32(*m, f, i));
        }
      } else if (r->HasField(*m, f)) {
        // The only singular extension among these rows is the enum e_mode, so no other getter is
        // needed.
        values.push_back(r->GetEnumValue(*m, f));
      }
      CHECK(values == c.values);
      const UnknownFieldSet& unknown = r->GetUnknownFields(*m);
      if (c.unknown_varint == 0) {
        CHECK(unknown.empty());
      } else {
        REQUIRE(unknown.field_count() == 1);
        // A rejected number is kept as a varint under the extension's own field number, even when
        // it arrived inside a packed run.
        CHECK(unknown.field(0).number() == f->number());
        CHECK(unknown.field(0).varint() == c.unknown_varint);
      }
    }
  }
}

// One MessageSet item (group 1) holding Item{v: 3}, with the type id before or after it.
std::string Item(uint32_t type_id, bool id_first) {
  std::string id = "\x10";
  // Writes the id as a varint, low seven bits first with 0x80 marking that more follow: 1000
  // becomes e8 07 and 2000 becomes d0 0f. The test for the end comes after the append, so an id of
  // 0 still yields one zero byte.
  for (uint32_t v = type_id;; v >>= 7) {
    id += static_cast<char>(v >= 0x80 ? (v & 0x7f) | 0x80 : v);
    if (v < 0x80) break;
  }
  // Field 3 with a length of 2, holding 08 03, which is v = 3. The 0b and 0c added below open and
  // close group 1.
  const std::string message("\x1a\x02\x08\x03", 4);
  return "\x0b" + (id_first ? id + message : message + id) + "\x0c";
}

TEST_CASE("a MessageSet item reads the same with its type id first or last") {
  Schema s;
  const FieldDescriptor* in_box = s.Ext("in_box");
  const FieldDescriptor* v = s.item->FindFieldByName("v");
  for (Path path : {Path::kContext, Path::kCoded}) {
    CAPTURE(static_cast<int>(path));
    std::string first_bytes;
    for (bool id_first : {true, false}) {
      std::unique_ptr<Message> box = s.New(s.box);
      const Reflection* r = box->GetReflection();
      REQUIRE(ParseBy(path, Item(1000, id_first), box.get()));
      REQUIRE(r->HasField(*box, in_box));
      const Message& held = r->GetMessage(*box, in_box);
      CHECK(held.GetReflection()->GetInt32(held, v) == 3);
      CHECK(r->GetUnknownFields(*box).empty());
      // Written back with the type id first, by the message and by the set into an array.
      CHECK(box->SerializeAsString() == Item(1000, true));
      const ExtensionSet& set = *r->GetExtensionSet(*box);
      // The output is sized by the set itself; the returned end pointer must match that size
      // exactly, so a size and a writer that disagree are caught.
      std::string array(set.MessageSetByteSize(), '\0');
      uint8_t* const start = reinterpret_cast<uint8_t*>(array.data());
      CHECK(set.SerializeMessageSetWithCachedSizesToArray(box.get(), start) ==
            start + array.size());
      CHECK(array == Item(1000, true));
    }

    // An unknown type id keeps the message bytes; a type id of 0 fails the parse.
    std::unique_ptr<Message> box = s.New(s.box);
    // The id comes last here, so the parser has to hold the message bytes until it learns that
    // 2000 is unknown.
    REQUIRE(ParseBy(path, Item(2000, false), box.get()));
    const UnknownFieldSet& unknown = box->GetReflection()->GetUnknownFields(*box);
    REQUIRE(unknown.field_count() == 1);
    CHECK(unknown.field(0).number() == 2000);
    CHECK(unknown.field(0).length_delimited() == std::string("\x08\x03", 2));
    // The item is written with its group tags rebuilt and the id moved to the front, so the output
    // differs in order from what was parsed.
    CHECK(box->SerializeAsString() == Item(2000, true));
    CHECK_FALSE(ParseBy(path, Item(0, true), s.New(s.box).get()));
    CHECK_FALSE(ParseBy(path, Item(0, false), s.New(s.box).get()));
  }
}

// The extension set's own parse of a full message, finding extensions in the input's pool.
struct SetParse {
  const char* rest = nullptr;
  // Stands outside any message, so nothing else frees the unknown fields collected here; the
  // destructor has to.
  internal::InternalMetadata metadata;
  ~SetParse() { metadata.Delete<UnknownFieldSet>(); }

  // Plays the part of a message's parse loop. Results gather in set and metadata, also across
  // several runs. item tells it to read tag 0x0b as the start of a MessageSet item and not as an
  // ordinary field.
  bool Run(Schema& s, ExtensionSet* set, const Message& extendee, std::string_view bytes,
           bool item) {
    const char* ptr;
    internal::ParseContext ctx(64, false, &ptr, bytes);
    // The factory is converted to its base pointer first, because FindExtension casts what the
    // context returns to MessageFactory*.
    ctx.set_extension_lookup(&s.pool, static_cast<MessageFactory*>(&s.factory));
    while (!ctx.Done(&ptr)) {
      uint32_t tag;
      ptr = internal::ReadTag(ptr, &tag);
      if (ptr == nullptr) return false;
      if (item && tag == 0x0b) {
        if (!ctx.EnterGroup()) return false;
        ptr = set->ParseMessageSetItem(ptr, &extendee, &metadata, &ctx);
        // Leaves the group before the result is examined, so each EnterGroup that succeeded is
        // paired. The context reports the end tag minus one: 0x0c gives 0x0b, equal to the start
        // tag, and anything else means that the group was not closed properly.
        ctx.LeaveGroup();
        if (ptr == nullptr || ctx.TakeEndTagMinusOne() != 0x0b) return false;
        continue;
      }
      ptr = set->ParseField(tag, ptr, &extendee, &metadata, &ctx);
      if (ptr == nullptr) return false;
    }
    // The loop can also end at a stray end-group tag; only input that ran out exactly at its limit
    // counts as a success.
    return ctx.EndedAtLimit();
  }
  // mutable_unknown_fields creates the set on first use, so this works even if nothing unknown was
  // parsed.
  const UnknownFieldSet& unknown() { return *metadata.mutable_unknown_fields<UnknownFieldSet>(); }
};

TEST_CASE("the extension set parses through the input's pool; what it does not know is unknown") {
  Schema s;
  std::unique_ptr<Message> host = s.New(s.host);
  ExtensionSet* set = host->GetReflection()->MutableExtensionSet(host.get());
  SetParse parse;
  // e_i32 = 7, e_nums packed {1, 2}, e_mode = 9 (rejected), field 150 = 4 (unknown to the pool)
  REQUIRE(parse.Run(s, set, *host,
                    std::string("\xa0\x06\x07\xe2\x06\x02\x01\x02\xd0\x06\x09\xb0\x09\x04", 14),
                    false));
  CHECK(set->Get<int32_t>(100, 0) == 7);
  CHECK(set->ExtensionSize(108) == 2);
  CHECK_FALSE(set->Has(106));
  // Both leftovers are kept in input order: 106 because its enum rejects 9, and 150 because the
  // pool has no such extension.
  REQUIRE(parse.unknown().field_count() == 2);
  CHECK(parse.unknown().field(0).number() == 106);
  CHECK(parse.unknown().field(1).number() == 150);

  internal::ExtensionInfo info;
  internal::DescriptorPoolExtensionFinder finder(&s.pool, &s.factory, s.host);
  REQUIRE(finder.Find(106, &info));
  // The function and its argument belong together: the argument is the enum's descriptor, in which
  // -2 is declared and 9 is not.
  CHECK(info.enum_validity_check.validity_func(info.enum_validity_check.validity_arg, -2));
  CHECK_FALSE(info.enum_validity_check.validity_func(info.enum_validity_check.validity_arg, 9));
  CHECK_FALSE(finder.Find(150, &info));

  for (bool id_first : {true, false}) {
    std::unique_ptr<Message> box = s.New(s.box);
    ExtensionSet* items = box->GetReflection()->MutableExtensionSet(box.get());
    SetParse item_parse;
    // Two items in one input: after 1000 goes into the set, the loop must come out of the group
    // cleanly to read 2000, which ends up among the unknown fields.
    REQUIRE(item_parse.Run(s, items, *box, Item(1000, id_first) + Item(2000, id_first), true));
    CHECK(items->Has(1000));
    REQUIRE(item_parse.unknown().field_count() == 1);
    CHECK(item_parse.unknown().field(0).number() == 2000);
    // A type id of 0 must fail here as it does in the message parsers, wherever it stands in the
    // item.
    SetParse zero;
    CHECK_FALSE(zero.Run(s, items, *box, Item(0, id_first), true));
  }
}

TEST_CASE("space used counts every extension's storage") {
  Schema s;
  std::unique_ptr<Message> m = s.New(s.host);
  const Reflection* r = m->GetReflection();
  const size_t empty = m->SpaceUsedLong();
  r->SetString(m.get(), s.Ext("e_text"), std::string(100, 'x'));
  const size_t with_text = m->SpaceUsedLong();
  // A lower bound is all that can be asked, since a string may reserve more than its length. 100
  // characters are more than common inline buffers hold, so the allocation itself has to be
  // counted.
  CHECK(with_text >= empty + 100);
  r->MutableMessage(m.get(), s.Ext("e_item"));
  // The item has no field set, so the growth comes from the message object and its record alone.
  CHECK(m->SpaceUsedLong() > with_text);
}

}  // namespace
}  // namespace KVTx_proto2
