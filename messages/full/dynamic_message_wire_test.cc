// Dynamic messages on the wire: each field kind written as the wire format spells it, packed
// runs, map keys in order, extensions and unknown fields between fields, MessageSet items, and
// the parse through the run-time table and from a coded stream.

#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/dynamic_message_for_test.h"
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
namespace dynamic_message_wire_test {

using namespace dynamic_message_for_test;

// Puts one entry into a map field of a dynamic message, as the parser will.
template <typename K, typename V>
void PutEntry(const Reflection* reflection, Message* message, const FieldDescriptor* field, K key,
              V value) {
  // K and V must be the types the map stores, which need not be those of the schema: callers pass
  // int32 keys as uint32_t. Nothing here checks the match.
  internal::UntypedMapBase* map = reflection->MutableMapStorage(message, field);
  internal::NodeBase* node = map->AllocNode();
  // The node arrives as raw memory. Key and value are both constructed in place before the
  // insertion, which needs a finished key to find where the node belongs.
  new (node->GetVoidKey()) K(std::move(key));
  new (map->GetVoidValue(node)) V(std::move(value));
  // The map owns the node from here on, so it is not freed in this function.
  map->InsertOrReplaceNodeDynamic(node);
}

// A type with every kind the wire cases need.
struct WireFixture {
  // Builds one file with two types: Wire, which has a field for each case below, and Set, which
  // uses the MessageSet form.
  WireFixture() {
    file = BuildFile(&pool, [](FileDescriptorProto* f) {
      DescriptorProto* m = AddMessage(f, "Wire");
      AddField(m, "plain", 1, FieldDescriptorProto::TYPE_INT32,
               FieldDescriptorProto::LABEL_REPEATED);
      AddField(m, "neg", 2, FieldDescriptorProto::TYPE_INT32);
      AddField(m, "text", 3, FieldDescriptorProto::TYPE_STRING);
      AddField(m, "zig", 4, FieldDescriptorProto::TYPE_SINT64);
      AddField(m, "fix", 5, FieldDescriptorProto::TYPE_FIXED32);
      AddField(m, "dbl", 6, FieldDescriptorProto::TYPE_DOUBLE);
      // `sub` and `grp` both have type Wire, so a nested message can use the same fields as its
      // parent. They differ in how they are framed: a length prefix against a pair of start and
      // end tags.
      AddField(m, "sub", 7, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Wire");
      AddField(m, "grp", 8, FieldDescriptorProto::TYPE_GROUP, FieldDescriptorProto::LABEL_OPTIONAL,
               ".dyn.Wire");
      AddField(m, "words", 9, FieldDescriptorProto::TYPE_STRING,
               FieldDescriptorProto::LABEL_REPEATED);
      // A map field is a repeated message field whose type is a nested entry type, so each entry
      // type is declared along with its field and named through its parent.
      AddMapEntry(m, "ByNameEntry", FieldDescriptorProto::TYPE_STRING,
                  FieldDescriptorProto::TYPE_INT32);
      AddField(m, "by_name", 10, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Wire.ByNameEntry");
      AddMapEntry(m, "ByIntEntry", FieldDescriptorProto::TYPE_INT32,
                  FieldDescriptorProto::TYPE_STRING);
      AddField(m, "by_int", 11, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Wire.ByIntEntry");
      AddMapEntry(m, "ByUintEntry", FieldDescriptorProto::TYPE_UINT32,
                  FieldDescriptorProto::TYPE_INT32);
      AddField(m, "by_uint", 12, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Wire.ByUintEntry");
      // Covers number 150, which the extension test uses, and leaves out 99, which that test adds
      // as a plain unknown field.
      AddRange(m, 100, 200);
      DescriptorProto* set = AddMessage(f, "Set");
      set->mutable_options()->set_message_set_wire_format(true);
      // 536870912 is 2^29, one above the largest field number that fits in a 32-bit tag beside its
      // three wire-type bits.
      AddRange(set, 4, 536870912);
    });
    // Top-level types are numbered in the order they were added. The map entries are nested in
    // Wire and do not count.
    wire = file->message_type(0);
    set = file->message_type(1);
  }
  // The name must be one declared in the constructor; the tests use the result without checking
  // it.
  const FieldDescriptor* F(const char* name) const { return wire->FindFieldByName(name); }

  // Declared before the factory, so the descriptors outlive the prototypes made from them.
  DescriptorPool pool;
  const FileDescriptor* file;
  const Descriptor* wire;
  const Descriptor* set;
  DynamicMessageFactory factory;
};

TEST_CASE("reflection writes each field kind as the wire format spells it") {
  // Expected bytes were encoded independently with a few lines of python3 (varint, zigzag,
  // struct.pack('<I'/'<d')).
  struct Case {
    const char* what;
    // A plain function pointer: the generic lambdas in the table convert to it because they
    // capture nothing. A case needing outside data must get it through the fixture.
    void (*fill)(const WireFixture&, const Reflection*, Message*);
    const char* hex;
  };
  // Some bytes worth tracing: -1 as int32 is sign-extended to 64 bits, hence ten value bytes. -2
  // as sint64 zigzags to 3, hence one byte. The map entry spells out its key 0 and its empty value
  // as 08 00 and 12 00 instead of leaving them out.
  const Case cases[] = {
      {"nothing set writes nothing", [](auto&, auto, auto) {}, ""},
      {"negative int32 takes ten value bytes",
       [](auto& w, auto r, auto m) { r->SetInt32(m, w.F("neg"), -1); },
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"string", [](auto& w, auto r, auto m) { r->SetString(m, w.F("text"), "hi"); },
       "1A 02 68 69"},
      {"sint64 zigzag", [](auto& w, auto r, auto m) { r->SetInt64(m, w.F("zig"), -2); }, "20 03"},
      {"fixed32 and double",
       [](auto& w, auto r, auto m) {
         // Fixed-width values are little-endian, so 0x01020304 goes out as 04 03 02 01. The tags
         // are 2D, (5 << 3) | 5, and 31, (6 << 3) | 1.
         r->SetUInt32(m, w.F("fix"), 0x01020304);
         r->SetDouble(m, w.F("dbl"), 1.5);
       },
       "2D 04 03 02 01 31 00 00 00 00 00 00 F8 3F"},
      {"message and group",
       [](auto& w, auto r, auto m) {
         // Both nested messages have a body of two bytes. The sub-message puts a length before it,
         // 3A 02; the group encloses it between the tags 43 and 44 with no length.
         r->SetInt32(r->MutableMessage(m, w.F("sub")), w.F("neg"), 5);
         r->SetInt32(r->MutableMessage(m, w.F("grp")), w.F("neg"), 6);
       },
       "3A 02 10 05 43 10 06 44"},
      {"repeated strings in order",
       [](auto& w, auto r, auto m) {
         // The second element is empty and must still appear as 4A 00, otherwise the reader would
         // count one element instead of two.
         r->KVTx_AddString(m, w.F("words"), "a");
         r->KVTx_AddString(m, w.F("words"), "");
       },
       "4A 01 61 4A 00"},
      {"map entry with default key and value",
       [](auto& w, auto r, auto m) { PutEntry(r, m, w.F("by_int"), uint32_t{0}, std::string()); },
       "5A 04 08 00 12 00"},
  };
  WireFixture w;
  const Message* prototype = w.factory.GetPrototype(w.wire);
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // A fresh message for each case, so that nothing set by an earlier one reaches the output.
    std::unique_ptr<Message> m(NewMessage(prototype));
    c.fill(w, m->GetReflection(), m.get());
    CHECK(Hex(Serialize(*m, false)) == c.hex);
  }
}

TEST_CASE("packed fields write one length-delimited run, and nothing when empty") {
  // The older syntaxes spell the encoding with the packed option; proto3 packs by default.
  struct Case {
    const char* syntax;
    int packed_option;  // -1: not set
    const char* hex;
  };
  // The values are 1 and 300, and 300 is the varint AC 02. Packed, they share the tag 0A and the
  // length 3. Unpacked, each one has its own tag 08. The second and fourth rows go against the
  // first and third to show the option and the syntax default each deciding.
  const Case cases[] = {
      {"proto3", -1, "0A 03 01 AC 02"},
      {"proto3", 0, "08 01 08 AC 02"},
      {"proto2", 1, "0A 03 01 AC 02"},
      {"proto2", -1, "08 01 08 AC 02"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.syntax);
    CAPTURE(c.packed_option);
    // Each case declares the same type with different options, so each one needs its own pool.
    DescriptorPool pool;
    const FileDescriptor* file = BuildFile(&pool, [&](FileDescriptorProto* f) {
      f->set_syntax(c.syntax);
      FieldDescriptorProto* values =
          AddField(AddMessage(f, "Packed"), "values", 1, FieldDescriptorProto::TYPE_INT32,
                   FieldDescriptorProto::LABEL_REPEATED);
      // With -1 the option stays unset, which differs from setting it to false: only then does the
      // default of the syntax decide.
      if (c.packed_option >= 0) values->mutable_options()->set_packed(c.packed_option == 1);
    });
    const Descriptor* type = file->message_type(0);
    DynamicMessageFactory factory;
    std::unique_ptr<Message> m(NewMessage(factory.GetPrototype(type)));
    // Checked before any value is added: an empty packed field must not leave a tag with length
    // zero.
    CHECK(Serialize(*m, false).empty());
    m->GetReflection()->AddInt32(m.get(), type->field(0), 1);
    m->GetReflection()->AddInt32(m.get(), type->field(0), 300);
    CHECK(Hex(Serialize(*m, false)) == c.hex);
  }
}

TEST_CASE("deterministic output sorts map keys by the key's type") {
  WireFixture w;
  Arena arena;
  Message* m = NewMessage(w.factory.GetPrototype(w.wire), &arena);
  const Reflection* r = m->GetReflection();
  // The keys go in out of order so that sorted output cannot be an accident of insertion. "ab"
  // sorts after "a", its prefix, and before "b".
  for (const char* key : {"b", "a", "ab"}) PutEntry(r, m, w.F("by_name"), std::string(key), 0);
  // -1 is stored as the unsigned 4294967295 but belongs to an int32 field. It must sort first, as
  // a signed number, and be written in ten bytes.
  for (int key : {5, -1, 3}) {
    PutEntry(r, m, w.F("by_int"), static_cast<uint32_t>(key), std::string());
  }
  // The same bit pattern as the -1 above, now in a uint32 field: here it is the largest key, sorts
  // last and takes five bytes, FF FF FF FF 0F.
  PutEntry(r, m, w.F("by_uint"), uint32_t{4294967295u}, 0);
  PutEntry(r, m, w.F("by_uint"), uint32_t{1}, 0);
  const std::string bytes = Serialize(*m, true);
  // Field 10 entries: key a, ab, b; field 11: -1, 3, 5; field 12: 1, then 4294967295.
  CHECK(Hex(bytes) ==
        "52 05 0A 01 61 10 00 52 06 0A 02 61 62 10 00 52 05 0A 01 62 10 00 "
        "5A 0D 08 FF FF FF FF FF FF FF FF FF 01 12 00 5A 04 08 03 12 00 5A 04 08 05 12 00 "
        "62 04 08 01 10 00 62 08 08 FF FF FF FF 0F 10 00");
}

TEST_CASE("extensions interleave with fields by number and unknown fields come last") {
  WireFixture w;
  std::unique_ptr<Message> m(NewMessage(w.factory.GetPrototype(w.wire)));
  const Reflection* r = m->GetReflection();
  r->SetInt32(m.get(), w.F("neg"), 1);   // field 2
  // Setting a field to zero still makes it present in this syntax, so it appears as 2D 00 00 00
  // 00.
  r->SetUInt32(m.get(), w.F("fix"), 0);  // field 5
  // Put straight into the extension set with its type, because the pool declares no extension with
  // this number. Its tag is 150 << 3 = 1200, or B0 09.
  r->MutableExtensionSet(m.get())->Set<int32_t>(150, FieldDescriptor::TYPE_INT32, 7, nullptr);
  // 99 is lower than 150, so sorting by number would put this record before the extension. It is
  // expected after it, as 98 06 01.
  r->MutableUnknownFields(m.get())->AddVarint(99, 1);
  // Setting the field a second time must not write it twice; the output has a single 10 01.
  r->SetInt32(m.get(), w.F("neg"), 1);
  std::vector<const FieldDescriptor*> listed;
  r->ListFields(*m, &listed);
  CHECK(listed.size() == 2);  // the extension is unknown to the pool: not described
  CHECK(Hex(Serialize(*m, false)) == "10 01 2D 00 00 00 00 B0 09 07 98 06 01");
}

TEST_CASE("a MessageSet type writes only its length-delimited unknown records, as items") {
  WireFixture w;
  std::unique_ptr<Message> m(NewMessage(w.factory.GetPrototype(w.set)));
  UnknownFieldSet* unknown = m->GetReflection()->MutableUnknownFields(m.get());
  // A varint record has no form as a MessageSet item, so it leaves no trace in the output.
  unknown->AddVarint(5, 1);
  unknown->AddLengthDelimited(1000)->assign("xy");
  // 0B and 0C open and close the item group. Inside it, 10 E8 07 is the type id 1000 and 1A 02 78
  // 79 is the message "xy".
  CHECK(Hex(Serialize(*m, false)) == "0B 10 E8 07 1A 02 78 79 0C");
}


// The coded-stream form over the whole input: true when every byte was read.
bool ParseCoded(Message* message, const std::string& bytes) {
  // The input reads straight from `bytes`, without a copy. The parse merges, so whatever the
  // message already holds is kept.
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  // The parse can also stop without an error at an end-group tag. Asking whether the entire
  // message was consumed tells that from reaching the real end of the input.
  return internal::WireFormat::ParseAndMergePartial(&input, message) &&
         input.ConsumedEntireMessage();
}

struct ParseFixture {
  ParseFixture() {
    file = BuildFile(&pool, [](FileDescriptorProto* f) {
      // No syntax is set, so the enum is closed: a number other than 0, 1 or 2 is not stored in a
      // field but kept among the unknown fields.
      AddEnumValues(f->add_enum_type(), "Color", {{"C0", 0}, {"C1", 1}, {"C2", 2}});
      DescriptorProto* m = AddMessage(f, "Parse");
      AddField(m, "values", 1, FieldDescriptorProto::TYPE_INT32,
               FieldDescriptorProto::LABEL_REPEATED);
      AddField(m, "one", 2, FieldDescriptorProto::TYPE_INT32);
      AddField(m, "colors", 3, FieldDescriptorProto::TYPE_ENUM,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Color");
      AddField(m, "text", 4, FieldDescriptorProto::TYPE_STRING);
      AddField(m, "blob", 5, FieldDescriptorProto::TYPE_BYTES);
      // The entry's value, field 1 counted from zero, gets its enum type here because the helper
      // takes just the kinds.
      AddMapEntry(m, "ByIdEntry", FieldDescriptorProto::TYPE_INT32, FieldDescriptorProto::TYPE_ENUM)
          ->mutable_field(1)
          ->set_type_name(".dyn.Color");
      AddField(m, "by_id", 6, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Parse.ByIdEntry");
      // The four message and group fields all have the type Parse itself, which lets the tests
      // nest to any depth and read each level with one Reflection.
      AddField(m, "sub", 7, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Parse");
      AddField(m, "grp", 8, FieldDescriptorProto::TYPE_GROUP, FieldDescriptorProto::LABEL_OPTIONAL,
               ".dyn.Parse");
      AddField(m, "items", 9, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Parse");
      AddField(m, "groups", 10, FieldDescriptorProto::TYPE_GROUP,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Parse");
      DescriptorProto* set = AddMessage(f, "Set");
      set->mutable_options()->set_message_set_wire_format(true);
      AddRange(set, 4, 536870912);
      DescriptorProto* text = AddMessage(f, "Text");
      AddField(text, "s", 1, FieldDescriptorProto::TYPE_STRING);
      AddField(text, "b", 2, FieldDescriptorProto::TYPE_BYTES);
    });
    type = file->FindMessageTypeByName("Parse");
  }
  // The name must be a type declared in the constructor. The message uses the fixture's factory
  // and pool, so it must not outlive the fixture.
  std::unique_ptr<Message> New(const char* name = "Parse") {
    return std::unique_ptr<Message>(
        NewMessage(factory.GetPrototype(file->FindMessageTypeByName(name))));
  }
  DescriptorPool pool;
  const FileDescriptor* file;
  const Descriptor* type;
  DynamicMessageFactory factory;
};

TEST_CASE("dynamic messages parse through their run-time table and write the same bytes back") {
  struct Case {
    const char* what;
    const char* input;
    const char* output;  // null: the input itself
  };
  // In the enum case the packed run holds 1, 99 and 2. The known values stay in the field and come
  // out one by one, and 99 follows as an unknown varint, so the order changes. In the mismatch
  // case field 2 is an int32 but arrives with a length, so the whole record is kept as it came.
  const Case cases[] = {
      {"unpacked repeated", "08 01 08 AC 02", nullptr},
      {"packed input into an unpacked field", "0A 03 01 AC 02", "08 01 08 AC 02"},
      {"wire-type mismatch kept as unknown", "12 02 61 62", nullptr},
      {"closed enum: unknown member kept as unknown varint", "1A 03 01 63 02", "18 01 18 02 18 63"},
      {"negative unknown enum value sign-extended", "18 FB FF FF FF FF FF FF FF FF 01", nullptr},
      {"map entry with a known value", "32 04 08 07 10 02", nullptr},
      {"sub-message and group", "3A 02 10 05 43 10 06 44", nullptr},
      {"string that is not UTF-8 in a field without the check", "22 02 C3 28", nullptr},
  };
  ParseFixture p;
  for (const Case& c : cases) {
    CAPTURE(c.what);
    std::unique_ptr<Message> m = p.New();
    REQUIRE(m->ParseFromString(Bytes(c.input)));
    // A record that was dropped or read as a wrong value would show here, since the output is
    // compared byte for byte.
    CHECK(Hex(Serialize(*m, true)) == (c.output != nullptr ? c.output : c.input));
    // The coded-stream form builds the same message.
    std::unique_ptr<Message> coded = p.New();
    // The coded-stream parser is a second way into the same type, so each input has to pass both
    // with the same result.
    REQUIRE(ParseCoded(coded.get(), Bytes(c.input)));
    CHECK(Hex(Serialize(*coded, true)) == Hex(Serialize(*m, true)));
  }
}

// One element of `items` (or of `groups`): `one` = id, a text of id % 7 bytes, and `children`
// elements of its own `items`.
std::string ItemBytes(int id, int children, bool group = false) {
  // Writes seven bits per byte, lowest first, with the high bit set while more follow. For 300 the
  // cast keeps the low byte of 0x1AC, which is AC, and the rest, 2, ends the number.
  auto varint = [](std::string& out, uint32_t v) {
    for (; v >= 0x80; v >>= 7) out += static_cast<char>(v | 0x80);
    out += static_cast<char>(v);
  };
  std::string body;
  body += '\x10';
  varint(body, static_cast<uint32_t>(id));
  body += '\x22';
  // The length runs from 0 to 6, so it fits in one byte. Every seventh element gets an empty text,
  // written as 22 00.
  varint(body, static_cast<uint32_t>(id % 7));
  body.append(static_cast<size_t>(id % 7), 't');
  // Nested ids are derived from the parent's, so element 12 has the children 12000, 12001 and so
  // on, and one attached to the wrong parent is noticed. The children are made without children of
  // their own, which ends the recursion.
  for (int c = 0; c < children; ++c) body += ItemBytes(1000 * id + c, 0);
  // A group is closed by its end tag, 54, and needs no length. The nested elements are still
  // length-delimited `items`, even inside a group.
  if (group) return "\x53" + body + "\x54";
  std::string out = "\x4A";
  // The length covers the nested elements too, so the body has to be complete before it can be
  // written.
  varint(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

TEST_CASE("runs of repeated sub-messages read the same on an arena, on the heap and coded") {
  struct Case {
    const char* what;
    std::vector<int> runs;  // elements per run; runs are split by an `one` field
    int children;           // nested elements in each element
    bool group = false;     // the elements are groups
  };
  // The run lengths are chosen around the points where a reader that makes elements in batches
  // could go wrong: the start of a batch, its middle, and one below, at and above 32.
  const Case cases[] = {
      {"one element", {1}, 0},
      {"the first batches end to end", {1, 2, 3}, 0},
      {"a run ending inside a batch", {5}, 0},
      {"runs longer than the largest batch", {31, 32, 33, 100}, 0},
      {"runs split by another field, each with nested runs", {3, 40, 2}, 3},
      {"runs of groups, each with nested runs", {1, 2, 40}, 2, true},
  };
  ParseFixture p;
  const FieldDescriptor* const one = p.type->FindFieldByName("one");
  const FieldDescriptor* const text = p.type->FindFieldByName("text");
  // The outer message, its elements and their children are all of type Parse, so one Reflection
  // reads them all.
  const Reflection* const r = p.factory.GetPrototype(p.type)->GetReflection();
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // The outer field changes with the case, but the nested elements are in `items` either way.
    const FieldDescriptor* const items = p.type->FindFieldByName(c.group ? "groups" : "items");
    const FieldDescriptor* const children = p.type->FindFieldByName("items");
    std::string input;
    int id = 0;
    for (int n : c.runs) {
      // `id` keeps counting across the runs. Afterwards it is the total, 45 for runs of 3, 40 and
      // 2, and the element at index i has the id i + 1.
      for (int i = 0; i < n; ++i) input += ItemBytes(++id, c.children, c.group);
      // The bytes of `one` = 1 on the outer message: a different tag that ends the run, so the
      // next element has to start a new one.
      input += "\x10\x01";
    }
    Arena arena;
    Message* const on_arena = NewMessage(p.factory.GetPrototype(p.type), &arena);
    REQUIRE(on_arena->ParseFromString(input));
    std::unique_ptr<Message> on_heap = p.New();
    REQUIRE(on_heap->ParseFromString(input));
    std::unique_ptr<Message> coded = p.New();
    REQUIRE(ParseCoded(coded.get(), input));

    for (const Message* m : {on_arena, on_heap.get(), coded.get()}) {
      // Must hold before the loop, which reads elements by index up to `id`.
      REQUIRE(r->FieldSize(*m, items) == id);
      for (int i = 0; i < id; ++i) {
        const Message& item = r->GetRepeatedMessage(*m, items, i);
        // Elements made in a batch must belong where their parent does: to the arena, or to the
        // heap with a null arena.
        CHECK(item.GetArena() == m->GetArena());
        CHECK(r->GetInt32(item, one) == i + 1);
        CHECK(r->GetString(item, text) == std::string(static_cast<size_t>((i + 1) % 7), 't'));
        REQUIRE(r->FieldSize(item, children) == c.children);
        for (int k = 0; k < c.children; ++k) {
          // Checks that a nested run was attached to its own parent and kept its order.
          CHECK(r->GetInt32(r->GetRepeatedMessage(item, children, k), one) == 1000 * (i + 1) + k);
        }
      }
    }
    // Compared while the three messages still have the same contents; the merge below changes the
    // one on the arena.
    const std::string written = Serialize(*on_heap, true);
    CHECK(Serialize(*on_arena, true) == written);
    CHECK(Serialize(*coded, true) == written);
    // Appending a run to a field that already has elements.
    REQUIRE(on_arena->MergeFromString(ItemBytes(++id, c.children, c.group)));
    // `id` was raised by the merge, so it is again the expected count, and id - 1 is the index of
    // the new last element.
    CHECK(r->FieldSize(*on_arena, items) == id);
    CHECK(r->GetInt32(r->GetRepeatedMessage(*on_arena, items, id - 1), one) == id);
  }
}

TEST_CASE("a run broken by a malformed element keeps exactly the elements made") {
  ParseFixture p;
  const FieldDescriptor* const items = p.type->FindFieldByName("items");
  const Reflection* const r = p.factory.GetPrototype(p.type)->GetReflection();
  // Enough good elements to be in the middle of a batch, then one whose `one` varint never
  // ends inside it.
  std::string input;
  for (int i = 1; i <= 10; ++i) input += ItemBytes(i, 0);
  // The element announces two bytes, 10 FF. FF says that another byte follows, but the element
  // ends there, so the varint is cut off.
  input += Bytes("4A 02 10 FF");
  // Good elements after the bad one. They must not be read, so they must not appear in the count.
  for (int i = 0; i < 5; ++i) input += ItemBytes(20 + i, 0);
  Arena arena;
  Message* const m = NewMessage(p.factory.GetPrototype(p.type), &arena);
  CHECK_FALSE(m->ParsePartialFromString(input));
  // The elements read and the one that failed; no slot of the batch left unconstructed.
  CHECK(r->FieldSize(*m, items) == 11);
  // Asking each element for its descriptor touches every slot the field reports, so one that was
  // never constructed would be used here.
  for (int i = 0; i < r->FieldSize(*m, items); ++i) {
    CHECK(r->GetRepeatedMessage(*m, items, i).GetDescriptor() == p.type);
  }
  // After the failure the message must still be usable: it is cleared and filled again. The field
  // then has one element, as the two nested ones are counted in that element's own field.
  m->Clear();
  REQUIRE(m->ParseFromString(ItemBytes(1, 2)));
  CHECK(r->FieldSize(*m, items) == 1);
}

TEST_CASE("a map entry whose closed-enum value is unknown moves whole to the unknown fields") {
  ParseFixture p;
  // Two entries: key 7 with the value 99, which Color does not have, and key 8 with the value 1,
  // which it has.
  const std::string input = Bytes("32 04 08 07 10 63 32 04 08 08 10 01");
  for (bool coded : {false, true}) {
    CAPTURE(coded);
    std::unique_ptr<Message> m = p.New();
    // The inner parentheses matter: doctest's macro puts a << before its argument, which binds
    // tighter than ?: and would capture the condition alone.
    REQUIRE((coded ? ParseCoded(m.get(), input) : m->ParseFromString(input)));
    const Reflection* r = m->GetReflection();
    CHECK(r->FieldSize(*m, p.type->FindFieldByName("by_id")) == 1);
    const UnknownFieldSet& unknown = r->GetUnknownFields(*m);
    REQUIRE(unknown.field_count() == 1);
    CHECK(unknown.field(0).number() == 6);
    // The record keeps the key along with the unknown value. Keeping just the 99 would lose which
    // key it belonged to.
    CHECK(Hex(unknown.field(0).length_delimited()) == "08 07 10 63");
  }
}

TEST_CASE("strings that require UTF-8 fail on invalid bytes; bytes fields take any") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    // In proto3 a string field must hold valid UTF-8 when parsed. The fixture above sets no syntax
    // and accepts the same bytes.
    f->set_syntax("proto3");
    DescriptorProto* m = AddMessage(f, "Text");
    AddField(m, "s", 1, FieldDescriptorProto::TYPE_STRING);
    AddField(m, "b", 2, FieldDescriptorProto::TYPE_BYTES);
  });
  DynamicMessageFactory factory;
  std::unique_ptr<Message> m(NewMessage(factory.GetPrototype(file->message_type(0))));
  // The table parser logs the refusal under the field's name; kept off standard error.
  bool parsed = true;
  // C3 opens a sequence of two bytes, and 28 cannot continue it. The result leaves the lambda
  // through `parsed`, which starts as true so that the check cannot pass unless the parse ran.
  kvt_testing::StandardErrorOf([&] { parsed = m->ParseFromString(Bytes("0A 02 C3 28")); });
  CHECK_FALSE(parsed);
  // The same two bytes under tag 12, the bytes field, show that the kind of the field makes the
  // difference, not the data.
  CHECK(m->ParseFromString(Bytes("12 02 C3 28")));
  CHECK_FALSE(ParseCoded(m.get(), Bytes("0A 02 C3 28")));
  CHECK(ParseCoded(m.get(), Bytes("12 02 C3 28")));
  // Writing does not judge: invalid text set by the program goes out unchanged.
  std::unique_ptr<Message> w(NewMessage(factory.GetPrototype(file->message_type(0))));
  // Goes through reflection, so no parser sees the text.
  w->GetReflection()->SetString(w.get(), file->message_type(0)->field(0), Bytes("C3 28"));
  CHECK(Hex(Serialize(*w, false)) == "0A 02 C3 28");
}

TEST_CASE("MessageSet items keep their message as unknown whichever part comes first") {
  ParseFixture p;
  // One item in both orders, type id 1000 first or message first. In the second order the parser
  // meets the message before it knows whose it is and must hold it until the id arrives.
  for (const char* input : {"0B 10 E8 07 1A 02 78 79 0C", "0B 1A 02 78 79 10 E8 07 0C"}) {
    CAPTURE(input);
    std::unique_ptr<Message> m = p.New("Set");
    REQUIRE(m->ParseFromString(Bytes(input)));
    // The order of the input is not kept: the writer puts the type id first, so both inputs give
    // the same bytes.
    CHECK(Hex(Serialize(*m, false)) == "0B 10 E8 07 1A 02 78 79 0C");
    std::unique_ptr<Message> coded = p.New("Set");
    REQUIRE(ParseCoded(coded.get(), Bytes(input)));
    CHECK(Hex(Serialize(*coded, false)) == "0B 10 E8 07 1A 02 78 79 0C");
  }
  std::unique_ptr<Message> m = p.New("Set");
  CHECK_FALSE(m->ParseFromString(Bytes("0B 10 00 1A 00 0C")));  // type id 0
  CHECK_FALSE(m->ParseFromString(Bytes("0B 10 01 1A 00")));     // no end tag
  // The same two refusals through the coded stream, so that the parsers agree on failures as well.
  CHECK_FALSE(ParseCoded(m.get(), Bytes("0B 10 00 1A 00 0C")));
  CHECK_FALSE(ParseCoded(m.get(), Bytes("0B 10 01 1A 00")));
}

TEST_CASE("nesting deeper than the recursion limit fails instead of overflowing the stack") {
  ParseFixture p;
  struct Case {
    const char* what;
    char open, close;
  };
  // Field 8 is a group of the message's own type; field 9 is unknown.
  for (const Case c :
       {Case{"known groups", '\x43', '\x44'}, Case{"unknown groups", '\x4B', '\x4C'}}) {
    // 4B is field 9 with the start-group wire type. The fixture's `items` has that number but is
    // length-delimited, so the tag does not match it and the group is read as unknown data.
    CAPTURE(c.what);
    // The two sides of the limit: 100 nested groups are accepted and 101 are refused.
    for (int depth : {100, 101}) {
      CAPTURE(depth);
      std::unique_ptr<Message> m = p.New();
      // Every group that is opened is closed again, so the input is well formed and depth is the
      // one thing that can make it fail.
      const std::string input = std::string(depth, c.open) + std::string(depth, c.close);
      CHECK(m->ParseFromString(input) == (depth <= 100));
      std::unique_ptr<Message> coded = p.New();
      CHECK(ParseCoded(coded.get(), input) == (depth <= 100));
    }
  }
  // Sub-messages far past the limit are refused, not a stack overflow.
  auto nest = [](int levels) {
    // Built from the inside out: each step puts the tag 3A and the length of everything so far in
    // front. One level gives 3A 00, two give 3A 02 3A 00.
    std::string nested;
    for (int i = 0; i < levels; ++i) {
      std::string length;
      // The test for the end sits inside the loop so that a length of zero still writes its one
      // byte. A length of 200 gives C8 01.
      for (size_t n = nested.size();; n >>= 7) {
        length += static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
        if (n < 0x80) break;
      }
      nested = "\x3A" + length + nested;
    }
    return nested;
  };
  std::unique_ptr<Message> m = p.New();
  // Well within the limit, this shows that the nested input is valid, so the refusal of 5000
  // levels is due to depth.
  CHECK(m->ParseFromString(nest(50)));
  CHECK_FALSE(m->ParseFromString(nest(5000)));
  CHECK(ParseCoded(p.New().get(), nest(50)));
  CHECK_FALSE(ParseCoded(p.New().get(), nest(5000)));
}


TEST_CASE("long packed runs written across small output blocks read back the same values") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    // proto3 packs repeated numbers by default, so each field becomes one long run behind a single
    // length.
    f->set_syntax("proto3");
    DescriptorProto* m = AddMessage(f, "Runs");
    AddField(m, "u32", 1, Label::TYPE_UINT32, Label::LABEL_REPEATED);
    AddField(m, "s32", 2, Label::TYPE_SINT32, Label::LABEL_REPEATED);
    AddField(m, "i32", 3, Label::TYPE_INT32, Label::LABEL_REPEATED);
    AddField(m, "u64", 4, Label::TYPE_UINT64, Label::LABEL_REPEATED);
  });
  const Descriptor* type = file->message_type(0);
  DynamicMessageFactory factory;
  std::unique_ptr<Message> m(NewMessage(factory.GetPrototype(type)));
  const Reflection* r = m->GetReflection();
  // Values of every varint length, negative ones included (ten bytes as int32).
  for (int i = 0; i < 3000; ++i) {
    // The modulus grows from 1 to 2^30 and starts over every 31 steps, which varies the size; odd
    // indexes are negative. For i = 3, 23757 % 8 is 5, so v is -5. The largest product, 2999 *
    // 7919, is below 2^31, so the int does not overflow.
    const int32_t v = (i % 2 == 0 ? 1 : -1) * (i * 7919 % (1 << (i % 31)));
    r->AddUInt32(m.get(), type->field(0), static_cast<uint32_t>(v));
    r->AddInt32(m.get(), type->field(1), v);
    r->AddInt32(m.get(), type->field(2), v);
    // The cast sign-extends negative values to 64 bits, and the shift is done on an unsigned type.
    // With v = -5 and i = 3 the value is 2^64 - 40, which takes ten bytes.
    r->AddUInt64(m.get(), type->field(3), static_cast<uint64_t>(v) << (i % 32));
  }
  // The buffer gets exactly this size, so a computed size that is too small makes the write fail,
  // and one that is too large fails the ByteCount check.
  const size_t size = m->ByteSizeLong();
  // -1 hands out the whole buffer as one block. A block of 7 is shorter than the longest varint,
  // so single values are split between blocks; 100 puts the breaks at other places in the runs.
  for (const int block : {-1, 7, 100}) {
    CAPTURE(block);
    std::string out(size, '\0');
    {
      // The inner scope ends the coded stream before `out` is read, since its destructor hands
      // back what it still holds. It is declared after the array stream it writes to, so it is
      // also destroyed first.
      io::ArrayOutputStream zero_copy(out.data(), static_cast<int>(out.size()), block);
      io::CodedOutputStream coded(&zero_copy);
      REQUIRE(m->SerializePartialToCodedStream(&coded));
      CHECK(coded.ByteCount() == static_cast<int64_t>(size));
    }
    std::unique_ptr<Message> back(NewMessage(factory.GetPrototype(type)));
    REQUIRE(back->ParseFromString(out));
    for (int f = 0; f < 4; ++f) {
      CAPTURE(f);
      // The sizes must match before the values are compared by index.
      REQUIRE(r->FieldSize(*back, type->field(f)) == 3000);
    }
    // The loop stops at the first index where any field differs, so a failure reports that one
    // index instead of thousands of checks. -1 means that all 3000 agree.
    int first_difference = -1;
    for (int i = 0; i < 3000 && first_difference < 0; ++i) {
      const bool same = r->GetRepeatedUInt32(*back, type->field(0), i) ==
                            r->GetRepeatedUInt32(*m, type->field(0), i) &&
                        r->GetRepeatedInt32(*back, type->field(1), i) ==
                            r->GetRepeatedInt32(*m, type->field(1), i) &&
                        r->GetRepeatedInt32(*back, type->field(2), i) ==
                            r->GetRepeatedInt32(*m, type->field(2), i) &&
                        r->GetRepeatedUInt64(*back, type->field(3), i) ==
                            r->GetRepeatedUInt64(*m, type->field(3), i);
      if (!same) first_difference = i;
    }
    CHECK(first_difference == -1);
  }
}

}  // namespace dynamic_message_wire_test
}  // namespace KVTx_proto2
