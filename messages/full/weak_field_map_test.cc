/*
 * Tests the weak-field map directly, without a message around it, using types built at run time.
 * The fixture supplies the payload messages and the field descriptors whose numbers become map
 * keys. Heap maps in these cases end with ClearAll because WeakFieldMap has no destructor to free
 * their contents, while arena maps leave that to the arena. Sizes and output are checked against
 * hand-computed bytes, ownership through GetArena and pointer identity.
 */
#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/weak_field_map.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace KVTx_proto2::internal {
namespace weak_field_map_test {

// A message type `Payload { optional string text = 1; }` and a type `Holder` whose fields
// 1 to 16 are of that type, for descriptors to name.
const Message* Get(const WeakFieldMap& map, int number) {
  // entries() is null until the first write, so the map passed in must have been written to before
  // this lookup.
  const auto it = map.entries()->find(number);
  REQUIRE(it != map.entries()->end());
  return it->second;
}

struct Fixture {
  Fixture() {
    FileDescriptorProto file;
    file.set_name("weak.schema");
    file.set_package("weak");
    test_records::AddField(test_records::AddMessage(&file, "Payload"), "text", 1,
                           FieldDescriptorProto::TYPE_STRING);
    DescriptorProto* holder = test_records::AddMessage(&file, "Holder");
    for (int n = 1; n <= 16; ++n) {
      test_records::AddField(holder, "f" + std::to_string(n), n, FieldDescriptorProto::TYPE_MESSAGE,
                             FieldDescriptorProto::LABEL_OPTIONAL, ".weak.Payload");
    }
    const FileDescriptor* built = pool.BuildFile(file);
    REQUIRE(built != nullptr);
    // The order in which the types were added fixes these indexes: Payload is 0 and Holder is 1.
    payload = factory.GetPrototype(built->message_type(0));
    holder_type = built->message_type(1);
  }
  // A payload whose text is `text`, on `arena` (null: the heap).
  Message* Payload(const std::string& text, Arena* arena = nullptr) {
    // The caller owns a heap payload until it is stored in a heap map, which then deletes it; one
    // made on an arena must not be deleted.
    Message* m = static_cast<Message*>(payload->New(arena));
    m->GetReflection()->SetString(m, m->GetDescriptor()->field(0), text);
    return m;
  }
  std::string TextOf(const Message* m) {
    return m->GetReflection()->GetString(*m, m->GetDescriptor()->field(0));
  }
  const FieldDescriptor* Field(int number) { return holder_type->FindFieldByNumber(number); }

  // Members are destroyed in reverse order, so the factory and its prototypes go before the pool
  // whose descriptors they use. Maps and arenas in the tests are declared after the fixture for
  // the same reason.
  DescriptorPool pool;
  DynamicMessageFactory factory;
  const Message* payload;
  const Descriptor* holder_type;
};

TEST_CASE("weak fields measure as length-delimited message fields") {
  struct Case {
    int number;
    size_t size;
  };
  Fixture x;
  // Both payloads take three bytes plus one length byte. The tag makes the difference: 1 << 3 = 8
  // fits one varint byte, while 16 << 3 = 128 needs two, giving 5 and 6.
  for (const Case c : {Case{1, 5}, Case{16, 6}}) {
    CAPTURE(c.number);
    WeakFieldMap map(nullptr);
    map.UnsafeArenaSetAllocated(x.Payload("a"), x.Field(c.number));  // 0A 01 61: three bytes
    CHECK(map.ByteSizeLong() == c.size);
    map.ClearAll();
  }
  CHECK(WeakFieldMap(nullptr).ByteSizeLong() == 0);
}

TEST_CASE("the serializer writes the numbers of its range in ascending order") {
  Fixture x;
  WeakFieldMap map(nullptr);
  // Inserted out of order, with 3 and 12 outside the range on either side, and with 5 and 10
  // exactly on its two inclusive ends.
  for (int number : {12, 3, 10, 5}) {
    map.UnsafeArenaSetAllocated(x.Payload(std::string(1, static_cast<char>('a' + number))),
                                x.Field(number));
  }
  map.ByteSizeLong();  // caches the sizes the serializer writes
  std::string out;
  {
    // The streams live in their own block because the coded stream hands over its buffered bytes
    // when it is destroyed, which must happen before out is read.
    io::StringOutputStream zero_copy(&out);
    io::CodedOutputStream coded(&zero_copy);
    // The map stands alone here, so its own address serves as the base and the offset is 0.
    WeakFieldSerializer(reinterpret_cast<const uint8_t*>(&map), 0, 5, 10, &coded);
  }
  // Each record is tag, length 3, then the payload: 5 << 3 | 2 = 0x2A with 'a' + 5 = 'f', and 10
  // << 3 | 2 = 0x52 with 'a' + 10 = 'k'. The literal is split before "f" because f is a hex digit
  // and would be read as part of \x01.
  CHECK(out == std::string("\x2A\x03\x0A\x01"
                           "f"
                           "\x52\x03\x0A\x01"
                           "k",
                           10));
  map.ClearAll();
}

TEST_CASE("weak fields move between heap and arena maps without sharing owners") {
  Fixture x;
  Arena arena;
  SUBCASE("swapping a heap field into an arena map copies it and frees the heap one") {
    WeakFieldMap heap(nullptr), on_arena(&arena);
    heap.UnsafeArenaSetAllocated(x.Payload("h"), x.Field(2));
    heap.SwapField(&on_arena, x.Field(2));
    CHECK(heap.entries()->count(2) == 0);
    REQUIRE(on_arena.entries()->count(2) == 1);
    const Message* moved = Get(on_arena, 2);
    CHECK(moved->GetArena() == &arena);
    CHECK(x.TextOf(moved) == "h");
    heap.ClearAll();
  }
  SUBCASE("present on both sides across arenas: contents swap, owners stay") {
    WeakFieldMap heap(nullptr), on_arena(&arena);
    heap.UnsafeArenaSetAllocated(x.Payload("h"), x.Field(2));
    on_arena.UnsafeArenaSetAllocated(x.Payload("a", &arena), x.Field(2));
    // Both maps hold field 2, so the swap goes through reflection and each message object stays in
    // its map; only the texts change places.
    heap.SwapField(&on_arena, x.Field(2));
    CHECK(x.TextOf(Get(heap, 2)) == "a");
    CHECK(Get(heap, 2)->GetArena() == nullptr);
    CHECK(x.TextOf(Get(on_arena, 2)) == "h");
    heap.ClearAll();
  }
  SUBCASE("an arena map releases a heap copy and keeps its own") {
    WeakFieldMap on_arena(&arena);
    Message* held = x.Payload("a", &arena);
    on_arena.UnsafeArenaSetAllocated(held, x.Field(4));
    std::unique_ptr<Message> released(on_arena.Release(4));
    REQUIRE(released != nullptr);
    // A different pointer shows that the caller got a copy. The original stays on the arena, but
    // its entry is gone, so the second Release finds nothing.
    CHECK(released.get() != held);
    CHECK(released->GetArena() == nullptr);
    CHECK(x.TextOf(released.get()) == "a");
    CHECK(on_arena.Release(4) == nullptr);
  }
  SUBCASE("a copy onto an arena copies every message; merging merges into what is there") {
    WeakFieldMap heap(nullptr);
    heap.UnsafeArenaSetAllocated(x.Payload("h"), x.Field(1));
    WeakFieldMap copy(&arena, heap);
    CHECK(Get(copy, 1)->GetArena() == &arena);
    const Message* before = Get(copy, 1);
    copy.MergeFrom(heap);
    // The pointer is unchanged after the merge, so the existing message was merged into and not
    // replaced by a new one.
    CHECK(Get(copy, 1) == before);
    heap.UnsafeArenaSetAllocated(nullptr, x.Field(9));  // absent: nothing changes
    CHECK(heap.entries()->size() == 1);
    heap.ClearAll();
  }
}

TEST_CASE("weak-field space is each message's space plus 24 per entry") {
  Fixture x;
  WeakFieldMap map(nullptr);
  Message* a = x.Payload("a");
  Message* b = x.Payload(std::string(100, 'b'));
  map.UnsafeArenaSetAllocated(a, x.Field(1));
  map.UnsafeArenaSetAllocated(b, x.Field(2));
  // The two entries add 2 * 24 = 48. The raw pointers a and b are still usable here because the
  // map stored them without copying.
  CHECK(map.SpaceUsedLong() == a->SpaceUsedLong() + b->SpaceUsedLong() + 48);
  std::vector<const FieldDescriptor*> listed;
  map.AppendFieldsToList(x.holder_type, &listed);
  CHECK(listed == std::vector<const FieldDescriptor*>{x.Field(1), x.Field(2)});
  map.ClearAll();
}

}  // namespace weak_field_map_test
}  // namespace KVTx_proto2::internal
