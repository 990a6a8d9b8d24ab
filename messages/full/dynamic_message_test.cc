/*
 * Builds message types at run time and checks what the factory makes of them: the byte layout, the
 * prototypes and the operations that run through reflection. A typical test writes a file record
 * into a DescriptorPool, asks a DynamicMessageFactory for the prototype of one of its types, makes
 * instances from that prototype and works on them through its Reflection. The layout tests read
 * the factory's TypeInfo record instead. Declaration order matters throughout: pool, then factory,
 * then arena or messages, because locals are destroyed in reverse and a message must go before the
 * factory whose layout it uses. The swap and space tests share SwapFixture, which keeps the same
 * order in its members.
 */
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
namespace dynamic_message_test {

using namespace dynamic_message_for_test;

// With neither extensions nor oneofs in the type, the first field follows the has-bit words
// directly, so offsets[0] minus has_bits_offset is the room those words take.
TEST_CASE("has-bit words take whole 8-byte steps after the header") {
  struct Case {
    int has_bits;
    int32_t has_bit_bytes;
  };
  // The counts sit on both sides of each step. 33 bits need two 32-bit words, which still fit in 8
  // bytes; 65 bits need three words, or 12 bytes, and are rounded up to 16.
  for (const Case c : {Case{1, 8}, Case{32, 8}, Case{33, 8}, Case{64, 8}, Case{65, 16}}) {
    CAPTURE(c.has_bits);
    DescriptorPool pool;
    const FileDescriptor* file = BuildFile(&pool, [&](FileDescriptorProto* f) {
      DescriptorProto* m = AddMessage(f, "Many");
      for (int i = 1; i <= c.has_bits; ++i) AddField(m, "f" + std::to_string(i), i);
    });
    const Descriptor* type = file->message_type(0);
    DynamicMessageFactory factory;
    // Called for its effect: FindTypeInfo answers null for a type the factory has not built yet.
    factory.GetPrototype(type);
    const TypeInfo* info = factory.FindTypeInfo(type);
    CHECK(info->has_bits_offset == static_cast<int32_t>(sizeof(DynamicMessage)));
    CHECK(static_cast<int32_t>(info->offsets[0]) - info->has_bits_offset == c.has_bit_bytes);
    // The last field's has-bit index equals its field index, so the bits are handed out in field
    // order without gaps, starting from 0.
    CHECK(info->has_bit_indices[c.has_bits - 1] == static_cast<uint32_t>(c.has_bits - 1));
  }
}

// Expected offsets of Mixed from the end of the header: has-bits at 0, oneof case at 8, i at 16, b
// at 20, s at 24, r at 32, m at 48, the oneof slot at 56, end at 64. A change to the size or
// alignment of any storage form moves everything behind it.
TEST_CASE("layout packs fields in declaration order and oneofs last") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    AddMessage(f, "Empty");
    DescriptorProto* m = AddMessage(f, "Mixed");
    AddField(m, "i", 1, FieldDescriptorProto::TYPE_INT32);
    AddField(m, "b", 2, FieldDescriptorProto::TYPE_BOOL);
    AddField(m, "s", 3, FieldDescriptorProto::TYPE_STRING);
    AddField(m, "r", 4, FieldDescriptorProto::TYPE_INT64, FieldDescriptorProto::LABEL_REPEATED);
    AddField(m, "m", 5, FieldDescriptorProto::TYPE_MESSAGE, FieldDescriptorProto::LABEL_OPTIONAL,
             ".dyn.Empty");
    m->add_oneof_decl()->set_name("choice");
    AddField(m, "c1", 6)->set_oneof_index(0);
    AddField(m, "c2", 7, FieldDescriptorProto::TYPE_STRING)->set_oneof_index(0);
  });
  DynamicMessageFactory factory;
  const Descriptor* empty = file->message_type(0);
  const Descriptor* mixed = file->message_type(1);
  factory.GetPrototype(mixed);

  const TypeInfo* e = factory.FindTypeInfo(empty);
  REQUIRE(e != nullptr);  // built through the cross-link
  // A type without fields adds nothing to the C++ object itself, and the offsets of parts it lacks
  // stay at -1.
  CHECK(e->size() == static_cast<int32_t>(sizeof(DynamicMessage)));
  CHECK(e->has_bits_offset == -1);
  CHECK(e->has_bit_indices == nullptr);
  CHECK(e->extensions_offset == -1);

  const TypeInfo* info = factory.FindTypeInfo(mixed);
  const uint32_t header = sizeof(DynamicMessage);
  CHECK(info->has_bits_offset == static_cast<int32_t>(header));
  // A single oneof needs one 4-byte case word, at 8 to 12. The next 4 bytes are padding, which is
  // why the first field starts at 16 and not at 12.
  CHECK(info->oneof_case_offset == static_cast<int32_t>(header + 8));
  const uint32_t* off = info->offsets.get();
  CHECK(off[0] == header + 16);       // int32
  CHECK(off[1] == header + 20);       // bool right after it
  CHECK(off[2] == header + 24);       // string pointer, aligned to 8
  CHECK(off[3] == header + 32);       // repeated container
  CHECK(off[4] == header + 32 + 16);  // message pointer
  CHECK(off[5] == header + 56);       // oneof members share the last slot
  CHECK(off[6] == header + 56);
  CHECK(off[7] == header + 56);  // the oneof's own entry
  CHECK(info->size() == static_cast<int32_t>(header + 64));
}

// Node contains itself, so its prototype is needed while Node is still being built. This works
// because the prototype is recorded in the type record before its fields are built; the lookup for
// `next` then finds it instead of recursing.
TEST_CASE("prototypes are built once per factory and recursive types point at themselves") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* node = AddMessage(f, "Node");
    AddField(node, "id", 1);
    AddField(node, "next", 2, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Node");
  });
  const Descriptor* node = file->message_type(0);
  // Each factory keeps its own type records, so the same descriptor gives a different prototype in
  // `b` than in `a`, while repeated requests to one factory give the same pointer.
  DynamicMessageFactory a, b;
  const Message* prototype = a.GetPrototype(node);
  CHECK(a.GetPrototype(node) == prototype);
  CHECK(b.GetPrototype(node) != prototype);
  CHECK(prototype->GetDescriptor() == node);

  const Reflection* reflection = prototype->GetReflection();
  const FieldDescriptor* next = node->FindFieldByName("next");
  // Reads the slot itself: in a prototype it holds the address of the sub-type's prototype, here
  // its own. That non-null pointer is a default to read from and not a set field, so HasField has
  // to stay false below.
  CHECK(*static_cast<const Message* const*>(reflection->GetRawStorage(*prototype, next)) ==
        prototype);
  CHECK_FALSE(reflection->HasField(*prototype, next));
  CHECK(&reflection->GetMessage(*prototype, next) == prototype);

  // A chain of heap instances is freed by its head (LeakSanitizer sees any miss).
  std::unique_ptr<Message> head(NewMessage(prototype));
  Message* cursor = head.get();
  for (int i = 0; i < 3; ++i) {
    // The first node gets id 0, and the bytes 08 00 are still counted because the field was set
    // explicitly. Each round also creates the next node, so after three rounds a fourth, empty one
    // ends the chain. Sizes from the inside out are 0, 4, 8 and 12.
    reflection->SetInt32(cursor, node->FindFieldByName("id"), i);
    cursor = reflection->MutableMessage(cursor, next);
  }
  // 08 00 12 08 [08 01 12 04 [08 02 12 00]]
  CHECK(head->ByteSizeLong() == 12);
}

// Every run-time type shares the one C++ class DynamicMessage, whatever its descriptor says. The
// cast must therefore end the process, with a text that names that class and the full name of the
// requested generated type.
TEST_CASE("a dynamic message refuses a down-cast to a generated type") {
  DescriptorPool pool;
  const FileDescriptor* file =
      BuildFile(&pool, [](FileDescriptorProto* f) { AddField(AddMessage(f, "Node"), "id", 1); });
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(file->message_type(0));
  KVT_CHECK_DEATH(internal::FailDynamicCast(*prototype, kvt::fulltest::Pair::default_instance()),
                  "message_lite:251] Cannot downcast from a DynamicMessage to generated type "
                  "kvt.fulltest.Pair");
}

TEST_CASE("GetPrototype from several threads hands out one prototype") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* m = AddMessage(f, "Shared");
    AddField(m, "x", 1);
    AddField(m, "self", 2, FieldDescriptorProto::TYPE_MESSAGE, FieldDescriptorProto::LABEL_REPEATED,
             ".dyn.Shared");
  });
  DynamicMessageFactory factory;
  const Descriptor* type = file->message_type(0);
  // Sized before the threads start, so that each one writes only its own element and the vector
  // never reallocates under them.
  std::vector<const Message*> seen(4, nullptr);
  // A plain array gives each thread a separate bool. A std::vector<bool> packs its elements into
  // shared words, where neighbouring writes would be a data race.
  bool parsed_ok[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs. The
    // other captures are references and stay valid because all threads are joined before the
    // locals go away.
    threads.emplace_back([&, t] {
      seen[t] = factory.GetPrototype(type);
      std::unique_ptr<Message> m(NewMessage(seen[t]));
      m->GetReflection()->SetInt32(m.get(), type->field(0), t);
      // Sub-messages find their prototype through the shared reflection.
      m->GetReflection()->SetInt32(m->GetReflection()->AddMessage(m.get(), type->field(1)),
                                   type->field(0), t);
      // The first parses race to have the type's table written: one is, all use it.
      std::unique_ptr<Message> parsed(NewMessage(seen[t]));
      // The input is x = 5 (08 05) followed by one `self` element of two bytes holding x = 6 (12
      // 02 08 06). Results are only stored here and are checked on the main thread after the
      // joins.
      parsed_ok[t] = parsed->ParseFromString(std::string("\x08\x05\x12\x02\x08\x06", 6)) &&
                     parsed->GetReflection()->GetInt32(*parsed, type->field(0)) == 5;
    });
  }
  // Joining makes the threads' writes to `seen` and `parsed_ok` visible here; reading either one
  // earlier would race with them.
  for (std::thread& t : threads) t.join();
  for (const Message* p : seen) CHECK(p == seen[0]);
  for (bool ok : parsed_ok) CHECK(ok);
}

// Delegation is off by default, so the plain factory builds a second, dynamic implementation over
// the very descriptor that the compiled class uses.
TEST_CASE("delegation answers generated types with their generated prototypes") {
  const Descriptor* generated = kvt::fulltest::Kinds::descriptor();
  DynamicMessageFactory plain;
  const Message* copy = plain.GetPrototype(generated);
  CHECK(copy != &kvt::fulltest::Kinds::default_instance());
  CHECK(copy->GetDescriptor() == generated);
  DynamicMessageFactory delegating;
  // The setter is a plain write that does not take the factory's lock, so it belongs before the
  // factory is shared between threads.
  delegating.SetDelegateToGeneratedFactory(true);
  CHECK(delegating.GetPrototype(generated) == &kvt::fulltest::Kinds::default_instance());
}

TEST_CASE("merging, clearing and the required check work through reflection") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* m = AddMessage(f, "Req");
    AddField(m, "id", 1, FieldDescriptorProto::TYPE_INT32, FieldDescriptorProto::LABEL_REQUIRED);
    AddField(m, "inner", 2, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Req");
    AddField(m, "items", 3, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_REPEATED, ".dyn.Req");
    AddField(m, "tags", 4, FieldDescriptorProto::TYPE_STRING, FieldDescriptorProto::LABEL_REPEATED);
  });
  const Descriptor* type = file->message_type(0);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);
  const Reflection* r = prototype->GetReflection();
  const FieldDescriptor* id = type->field(0);
  const FieldDescriptor* inner = type->field(1);
  const FieldDescriptor* items = type->field(2);
  const FieldDescriptor* tags = type->field(3);

  Arena arena;
  // Owned by the arena and never deleted by hand, unlike the heap target further down.
  Message* from = NewMessage(prototype, &arena);
  r->SetInt32(from, id, 1);
  r->AddMessage(from, items);
  r->KVTx_AddString(from, tags, "t");
  CHECK_FALSE(from->IsInitialized());
  // Only the added element is reported. `inner` also has a required id, but an unset sub-message
  // is not looked into; otherwise a type that contains itself could never be complete.
  CHECK(from->InitializationErrorString() == "items[0].id");
  r->SetInt32(r->MutableRepeatedMessage(from, items, 0), id, 2);
  // Merely asking for the mutable sub-message makes it present, and from then on its missing id
  // counts as an error.
  r->MutableMessage(from, inner);
  CHECK(from->InitializationErrorString() == "inner.id");
  r->SetInt32(r->MutableMessage(from, inner), id, 3);
  CHECK(from->IsInitialized());

  // Heap target from an arena source, twice: repeated fields append.
  std::unique_ptr<Message> to(NewMessage(prototype));
  to->CheckTypeAndMergeFrom(*from);
  to->CheckTypeAndMergeFrom(*from);
  // The two merges treat the field kinds differently: id is overwritten and stays 1, `inner` is
  // merged into the existing sub-message and keeps id 3, while one item and one tag per merge add
  // up to two of each.
  CHECK(r->GetInt32(*to, id) == 1);
  CHECK(r->FieldSize(*to, items) == 2);
  CHECK(r->GetRepeatedString(*to, tags, 1) == "t");
  CHECK(r->GetInt32(r->GetMessage(*to, inner), id) == 3);
  CHECK(Serialize(*to, false).size() == to->ByteSizeLong());

  to->Clear();
  CHECK(to->ByteSizeLong() == 0);
  CHECK_FALSE(r->HasField(*to, inner));

  // Merging a message into itself would append to its repeated fields while reading them, so it is
  // refused with a failed check that ends the process.
  KVT_CHECK_DEATH(internal::ReflectionOps::Merge(*to, to.get()), "Check failed: &from != to");
}

// A type with one field of every storage form swapping distinguishes.
struct SwapFixture {
  // Box refers to itself in the singular, repeated, map and oneof fields, so a single type covers
  // all of these forms. The members are already constructed when this body runs, which lets it use
  // `pool` and `factory` directly.
  SwapFixture() {
    file = BuildFile(&pool, [](FileDescriptorProto* f) {
      DescriptorProto* m = AddMessage(f, "Box");
      AddField(m, "id", 1);
      AddField(m, "name", 2, FieldDescriptorProto::TYPE_STRING);
      AddField(m, "sub", 3, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Box");
      AddField(m, "nums", 4, FieldDescriptorProto::TYPE_INT32,
               FieldDescriptorProto::LABEL_REPEATED);
      AddField(m, "words", 5, FieldDescriptorProto::TYPE_STRING,
               FieldDescriptorProto::LABEL_REPEATED);
      AddField(m, "items", 6, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Box");
      // A map field is a repeated message field whose type is a nested entry marked map_entry.
      // Field index 1 of the entry is its value, which needs a type name because it is a message.
      AddMapEntry(m, "ByNameEntry", FieldDescriptorProto::TYPE_STRING,
                  FieldDescriptorProto::TYPE_MESSAGE)
          ->mutable_field(1)
          ->set_type_name(".dyn.Box");
      AddField(m, "by_name", 7, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Box.ByNameEntry");
      // The three members differ in storage (an integer, a string and a message), so two sides can
      // hold different kinds in the same slot when they are swapped.
      m->add_oneof_decl()->set_name("pick");
      AddField(m, "n", 8)->set_oneof_index(0);
      AddField(m, "s", 9, FieldDescriptorProto::TYPE_STRING)->set_oneof_index(0);
      AddField(m, "m", 10, FieldDescriptorProto::TYPE_MESSAGE, FieldDescriptorProto::LABEL_OPTIONAL,
               ".dyn.Box")
          ->set_oneof_index(0);
    });
    type = file->message_type(0);
    prototype = factory.GetPrototype(type);
    r = prototype->GetReflection();
  }
  const FieldDescriptor* F(const char* name) const { return type->FindFieldByName(name); }

  // Fills every field; `tag` tells the two sides apart. Strings are long enough to leave the
  // small-string buffer, so a string freed twice or by the wrong owner shows under ASan.
  void Fill(Message* m, int tag, bool oneof_message) const {
    const std::string text = std::string(40, static_cast<char>('a' + tag));
    r->SetInt32(m, F("id"), tag);
    r->SetString(m, F("name"), text);
    // The sub-message's id is offset by 10 so that it cannot be mistaken for the outer one.
    r->SetInt32(r->MutableMessage(m, F("sub")), F("id"), 10 + tag);
    r->AddInt32(m, F("nums"), tag);
    r->KVTx_AddString(m, F("words"), text);
    r->SetString(r->AddMessage(m, F("items")), F("name"), text);
    if (oneof_message) {
      r->SetString(r->MutableMessage(m, F("m")), F("name"), text);
    } else {
      r->SetString(m, F("s"), text);
    }
    std::string bytes = "\x3A";  // an entry of by_name: key `text`, value {id: tag}
    // The tag 3A is field 7, length-delimited: 7 << 3 | 2. The entry takes 2 + 40 bytes for the
    // key and 4 for the value, 46 in all. Each length is written as one char, which is a valid
    // varint only below 128; a much longer text would need a real varint encoder.
    const std::string entry = "\x0A" + std::string(1, static_cast<char>(text.size())) + text +
                              "\x12\x02\x08" + std::string(1, static_cast<char>(tag));
    bytes += static_cast<char>(entry.size());
    // Merging rather than parsing afresh, since a parse would first clear the fields set above.
    REQUIRE(m->MergeFromString(bytes + entry));
  }

  // What Fill(tag) wrote, read back; every sub-object on the message's own arena.
  void Expect(const Message& m, int tag, bool oneof_message) const {
    const std::string text = std::string(40, static_cast<char>('a' + tag));
    // Null for a heap message, so the arena comparisons below also check that a heap message's
    // sub-objects are on the heap.
    Arena* const arena = m.GetArena();
    CHECK(r->GetInt32(m, F("id")) == tag);
    CHECK(r->GetString(m, F("name")) == text);
    const Message& sub = r->GetMessage(m, F("sub"));
    CHECK(r->GetInt32(sub, F("id")) == 10 + tag);
    CHECK(sub.GetArena() == arena);
    CHECK(r->GetRepeatedInt32(m, F("nums"), 0) == tag);
    CHECK(r->GetRepeatedString(m, F("words"), 0) == text);
    CHECK(r->GetRepeatedMessage(m, F("items"), 0).GetArena() == arena);
    CHECK(r->FieldSize(m, F("by_name")) == 1);
    if (oneof_message) {
      REQUIRE(r->HasField(m, F("m")));
      CHECK(r->GetMessage(m, F("m")).GetArena() == arena);
      CHECK(r->GetString(r->GetMessage(m, F("m")), F("name")) == text);
    } else {
      CHECK(r->GetString(m, F("s")) == text);
    }
    // Writing the message out also runs the helper's check that ByteSizeLong agrees with the
    // number of bytes produced.
    CHECK(Hex(Serialize(m, true)).find(Hex(text)) != std::string::npos);
  }

  // The order of these members is part of the contract: destruction runs from the bottom up, so
  // the factory goes before the pool that owns the descriptors it was built from.
  DescriptorPool pool;
  const FileDescriptor* file;
  const Descriptor* type;
  DynamicMessageFactory factory;
  const Message* prototype;
  const Reflection* r;
};

TEST_CASE("swapping leaves every sub-object on its owner's arena") {
  enum Place { kHeap, kArenaA, kArenaB };
  struct Case {
    Place lhs, rhs;
  };
  // Covers both sides on the heap, both on one arena, heap against arena in either direction, and
  // two different arenas. Ownership differs between the sides in the last three, where an exchange
  // of bare pointers would leave sub-objects with the wrong owner.
  const Case cases[] = {
      {kHeap, kHeap}, {kArenaA, kArenaA}, {kHeap, kArenaA}, {kArenaA, kHeap}, {kArenaA, kArenaB}};
  SwapFixture x;
  for (const Case c : cases) {
    for (bool whole : {true, false}) {
      CAPTURE(static_cast<int>(c.lhs));
      CAPTURE(static_cast<int>(c.rhs));
      CAPTURE(whole);
      // New arenas for every combination. They are destroyed at the end of each round, while the
      // factory in `x` is still alive.
      Arena a, b;
      auto make = [&](Place place) {
        return NewMessage(x.prototype, place == kHeap ? nullptr : place == kArenaA ? &a : &b);
      };
      Message* lhs = make(c.lhs);
      Message* rhs = make(c.rhs);
      // The left side holds the oneof's message member and the right side its string member, so
      // the swap has to exchange the case as well as the value.
      x.Fill(lhs, 1, true);
      x.Fill(rhs, 2, false);
      if (whole) {
        x.r->Swap(lhs, rhs);
      } else {
        std::vector<const FieldDescriptor*> all;
        for (int i = 0; i < x.type->field_count(); ++i) all.push_back(x.type->field(i));
        x.r->SwapFields(lhs, rhs, all);  // lists the oneof three times: swapped once
      }
      x.Expect(*lhs, 2, false);
      x.Expect(*rhs, 1, true);
      // Only heap instances are deleted here; those on an arena are released with it, and deleting
      // one by hand would free memory the arena still owns.
      if (c.lhs == kHeap) delete lhs;
      if (c.rhs == kHeap) delete rhs;
    }
  }
}

TEST_CASE("SwapFields moves a singular sub-message to a side that had none") {
  SwapFixture x;
  Arena arena;
  std::unique_ptr<Message> heap(NewMessage(x.prototype));
  Message* on_arena = NewMessage(x.prototype, &arena);
  x.r->SetInt32(x.r->MutableMessage(heap.get(), x.F("sub")), x.F("id"), 7);
  // The outer id is unset on both sides, so listing it must change nothing; the 7 belongs to the
  // sub-message and travels with it.
  x.r->SwapFields(heap.get(), on_arena, {x.F("sub"), x.F("id")});
  CHECK_FALSE(x.r->HasField(*heap, x.F("sub")));
  REQUIRE(x.r->HasField(*on_arena, x.F("sub")));
  // The sub-message began on the heap, yet what the arena side now holds must belong to that
  // arena, with the value 7 intact.
  CHECK(x.r->GetMessage(*on_arena, x.F("sub")).GetArena() == &arena);
  CHECK(x.r->GetInt32(x.r->GetMessage(*on_arena, x.F("sub")), x.F("id")) == 7);
}

// Both messages live on the same arena, since handing over the bare pointers is sound only when
// the two sides share an owner. Both entry points are run through one member-function pointer and
// must give the same result.
TEST_CASE("the unsafe field swaps hand the sub-objects themselves to the other side") {
  SwapFixture x;
  using FieldSwap =
      void (Reflection::*)(Message*, Message*, const std::vector<const FieldDescriptor*>&) const;
  for (const FieldSwap swap :
       {&Reflection::UnsafeShallowSwapFields, &Reflection::UnsafeArenaSwapFields}) {
    Arena arena;
    Message* lhs = NewMessage(x.prototype, &arena);
    Message* rhs = NewMessage(x.prototype, &arena);
    x.Fill(lhs, 1, true);
    x.Fill(rhs, 2, false);
    const Message* const lhs_sub = &x.r->GetMessage(*lhs, x.F("sub"));
    std::vector<const FieldDescriptor*> all;
    for (int i = 0; i < x.type->field_count(); ++i) all.push_back(x.type->field(i));
    (x.r->*swap)(lhs, rhs, all);
    x.Expect(*lhs, 2, false);
    x.Expect(*rhs, 1, true);
    // The address taken before the swap is now found on the other side, which shows that the
    // object moved and was not copied.
    CHECK(&x.r->GetMessage(*rhs, x.F("sub")) == lhs_sub);
  }
}

TEST_CASE("space accounting counts the object and what it owns") {
  SwapFixture x;
  std::unique_ptr<Message> m(NewMessage(x.prototype));
  const size_t empty = m->SpaceUsedLong();
  CHECK(empty == static_cast<size_t>(x.factory.FindTypeInfo(x.type)->size()));
  // Raw storage is untyped, so the cast must match the field's declared kind: a repeated int32 is
  // a RepeatedField<int32_t>.
  auto* nums = static_cast<RepeatedField<int32_t>*>(x.r->MutableRawStorage(m.get(), x.F("nums")));
  nums->Add(1);
  nums->Add(2);
  CHECK(m->SpaceUsedLong() == empty);  // two elements live inside the container
  nums->Reserve(4);
  // Reserve may round its request up, so the expected size is worked out from the actual capacity.
  // A capacity of 4, for instance, would add 4 * 4 + 8 = 24 bytes.
  const size_t capacity = static_cast<size_t>(nums->Capacity());
  REQUIRE(capacity >= 4);
  CHECK(m->SpaceUsedLong() == empty + 4 * capacity + 8);  // the block and its 8-byte header
  x.r->SetString(m.get(), x.F("name"), std::string(100, 'x'));
  // A lower bound only, because the standard library decides how much a string of 100 characters
  // really allocates. That length is past the small-string buffer, so a separate block has to be
  // counted.
  CHECK(m->SpaceUsedLong() >= empty + 4 * capacity + 8 + sizeof(std::string) + 100);
}

TEST_CASE("ListFields gives set fields and extensions in number order") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* m = AddMessage(f, "Listed");
    // Fields are declared out of number order and the extensions are set with the higher number
    // first, so a listing in declaration or insertion order would fail. Field 2 is never set and
    // must not appear.
    AddField(m, "five", 5);
    AddField(m, "one", 1, FieldDescriptorProto::TYPE_STRING);
    AddField(m, "three", 3, FieldDescriptorProto::TYPE_INT32, FieldDescriptorProto::LABEL_REPEATED);
    AddField(m, "unset", 2);
    AddRange(m, 100, 200);
    AddExtension(f->add_extension(), "late", 150, ".dyn.Listed");
    AddExtension(f->add_extension(), "early", 120, ".dyn.Listed");
  });
  const Descriptor* type = file->message_type(0);
  DynamicMessageFactory factory;
  std::unique_ptr<Message> m(NewMessage(factory.GetPrototype(type)));
  const Reflection* r = m->GetReflection();
  r->SetInt32(m.get(), type->FindFieldByName("five"), 5);
  r->SetString(m.get(), type->FindFieldByName("one"), "x");
  r->AddInt32(m.get(), type->FindFieldByName("three"), 3);
  // Both numbers need two-byte tags in the expected output: 120 << 3 is 960, written C0 07, and
  // 150 << 3 is 1200, written B0 09.
  for (const char* name : {"late", "early"}) {
    const FieldDescriptor* ext = file->FindExtensionByName(name);
    r->MutableExtensionSet(m.get())->Set<int32_t>(ext->number(), FieldDescriptor::TYPE_INT32, 1,
                                                  ext);
  }
  std::vector<const FieldDescriptor*> listed;
  r->ListFields(*m, &listed);
  std::vector<int> numbers;
  for (const FieldDescriptor* field : listed) numbers.push_back(field->number());
  CHECK(numbers == std::vector<int>{1, 3, 5, 120, 150});
  // Written in the same order.
  CHECK(Hex(Serialize(*m, false)) == "0A 01 78 18 03 28 05 C0 07 01 B0 09 01");
}

TEST_CASE("initialization errors name paths through fields, elements and extensions") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* m = AddMessage(f, "Node");
    AddField(m, "id", 1, FieldDescriptorProto::TYPE_INT32, FieldDescriptorProto::LABEL_REQUIRED);
    AddField(m, "inner", 2, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Node");
    AddField(m, "items", 3, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_REPEATED, ".dyn.Node");
    AddRange(m, 100, 200);
    AddExtension(f->add_extension(), "ext", 100, ".dyn.Node", FieldDescriptorProto::TYPE_MESSAGE,
                 ".dyn.Node");
  });
  const Descriptor* type = file->message_type(0);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);
  std::unique_ptr<Message> m(NewMessage(prototype));
  const Reflection* r = m->GetReflection();
  r->MutableMessage(m.get(), type->FindFieldByName("inner"));
  for (int i = 0; i < 4; ++i) {
    Message* item = r->AddMessage(m.get(), type->FindFieldByName("items"));
    // Only the last of the four elements lacks its id, so the path has to carry the true index 3
    // and not a count of errors.
    if (i != 3) r->SetInt32(item, type->FindFieldByName("id"), i);
  }
  const FieldDescriptor* ext = file->FindExtensionByName("ext");
  // The extension set cannot work out a message type from a number alone, so the caller passes the
  // prototype. The new value is left empty and therefore lacks its id.
  r->MutableExtensionSet(m.get())->MutableMessage(ext->number(), FieldDescriptor::TYPE_MESSAGE,
                                                  *prototype, ext);
  std::vector<std::string> errors;
  m->FindInitializationErrors(&errors);
  // The comparison is exact, order included: the message's own missing field first, then nested
  // ones by field number, then the extension, shown by its full name in parentheses.
  CHECK(errors == std::vector<std::string>{"id", "inner.id", "items[3].id", "(dyn.ext).id"});
  CHECK_FALSE(m->IsInitialized());
}

}  // namespace dynamic_message_test
}  // namespace KVTx_proto2
