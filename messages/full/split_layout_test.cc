// Reflection over a layout that keeps fields out of line, in a split part a new message shares
// with the default instance until its first write. No generated class has such a layout, so
// this one is written by hand over the descriptor of the test schema's Cold: `hot` stays in the
// message, every other field lives in the part, a repeated one through one more pointer.

#include "messages/arena.h"
#include "messages/arenastring.h"
#include "messages/full/descriptor.h"
#include "messages/full/generated_message_reflection.h"
#include "messages/full/message.h"
#include "messages/full/reflection_ops.h"
#include "messages/full/unknown_field_set.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/testdata/full_forms.schema.h"

#include <doctest/doctest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#pragma clang diagnostic ignored "-Winvalid-offsetof"

namespace KVTx_proto2 {
namespace split_layout_test {

using kvt::schematest::forms::Cold;
using kvt::schematest::forms::Part;

struct ColdSplit {
  int32_t number;
  internal::ArenaStringPtr text;
  RepeatedField<int32_t>* values;
  RepeatedPtrField<std::string>* names;
  Part* part;
};

template <typename T>
T* ZeroBuffer() {
  return reinterpret_cast<T*>(const_cast<char*>(internal::kZeroBuffer));
}

class SplitCold final : public Message {
 public:
  // A new message shares `shared`, the default instance's part.
  SplitCold(Arena* arena, ColdSplit* shared) : Message(arena), split_(shared) {}
  ~SplitCold() override;
  const internal::ClassData* GetClassData() const override;

  internal::CachedSize cached_size_;
  uint32_t has_bits_[1] = {};
  int32_t hot_ = 0;
  ColdSplit* split_;
};

// The default instance, its shared split part and the layout record reflection reads.
struct ColdLayout {
  ColdSplit shared{7, internal::ArenaStringPtr(), ZeroBuffer<RepeatedField<int32_t>>(),
                   ZeroBuffer<RepeatedPtrField<std::string>>(), nullptr};
  internal::ClassDataFull data{};
  std::unique_ptr<SplitCold> prototype;
  // Field offsets, by field index; bit 31 places a field in the split part.
  uint32_t offsets[6] = {
      offsetof(SplitCold, hot_),
      0x80000000u | offsetof(ColdSplit, number),
      0x80000000u | offsetof(ColdSplit, text),
      0x80000000u | offsetof(ColdSplit, values),
      0x80000000u | offsetof(ColdSplit, names),
      0x80000000u | offsetof(ColdSplit, part),
  };
  uint32_t has_bit_indices[6] = {0, 1, 2, 3, 4, 5};
  std::unique_ptr<Reflection> reflection;

  ColdLayout() {
    data.header.is_initialized_impl = &Message::IsInitializedImpl;
    data.header.merge_impl = &Message::MergeImpl;
    data.header.creator = internal::MessageCreator(
        [](const KVTx_MessageLite* prototype, void* mem, Arena* arena) -> KVTx_MessageLite* {
          return ::new (mem) SplitCold(arena, static_cast<const SplitCold*>(prototype)->split_);
        },
        sizeof(SplitCold));
    data.header.cached_size_at = offsetof(SplitCold, cached_size_);
    data.header.dynamic = true;
    data.descriptor = Cold::descriptor();
    data.descriptor_ops = &Message::kDescriptorMethods;
    prototype.reset(new SplitCold(nullptr, &shared));
    data.header.default_instance = prototype.get();
    const internal::ReflectionSchema schema{prototype.get(),
                                            offsets,
                                            has_bit_indices,
                                            offsetof(SplitCold, has_bits_),
                                            -1,
                                            -1,
                                            sizeof(SplitCold),
                                            -1,
                                            nullptr,
                                            -1,
                                            offsetof(SplitCold, split_),
                                            sizeof(ColdSplit)};
    reflection = std::make_unique<Reflection>(Cold::descriptor(), schema, nullptr,
                                              MessageFactory::generated_factory());
    data.reflection = reflection.get();
  }
};

ColdLayout& Layout() {
  static ColdLayout* const layout = new ColdLayout();
  return *layout;
}

SplitCold::~SplitCold() {
  _internal_metadata_.Delete<UnknownFieldSet>();
  if (split_ == &Layout().shared) return;
  split_->text.Destroy();
  if (split_->values != ZeroBuffer<RepeatedField<int32_t>>()) delete split_->values;
  if (split_->names != ZeroBuffer<RepeatedPtrField<std::string>>()) delete split_->names;
  delete split_->part;
  ::operator delete(split_);
}

const internal::ClassData* SplitCold::GetClassData() const {
  return &Layout().data.header;
}

const FieldDescriptor* ColdField(const char* name) {
  return Cold::descriptor()->FindFieldByName(name);
}

// A new message on `arena` or, owned by `owned`, on the heap.
SplitCold* Make(Arena* arena, std::unique_ptr<SplitCold>* owned) {
  auto* const msg = static_cast<SplitCold*>(Layout().prototype->New(arena));
  if (arena == nullptr) owned->reset(msg);
  return msg;
}

TEST_CASE("a fresh message reads its split fields from the shared part without copying it") {
  const Reflection* const r = Layout().reflection.get();
  std::unique_ptr<SplitCold> owned;
  SplitCold* const msg = Make(nullptr, &owned);
  CHECK(r->GetInt32(*msg, ColdField("number")) == 7);
  CHECK(r->GetString(*msg, ColdField("text")).empty());
  CHECK(r->FieldSize(*msg, ColdField("values")) == 0);
  CHECK(r->FieldSize(*msg, ColdField("names")) == 0);
  CHECK_FALSE(r->HasField(*msg, ColdField("part")));
  CHECK(&r->GetMessage(*msg, ColdField("part")) == &Part::default_instance());
  // A field kept in the message is written there; the part stays shared.
  r->SetInt32(msg, ColdField("hot"), 1);
  CHECK(msg->hot_ == 1);
  CHECK(msg->split_ == &Layout().shared);
}

TEST_CASE("the first write of a split field gives the message its own part, once") {
  const Reflection* const r = Layout().reflection.get();
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    std::unique_ptr<SplitCold> owned;
    SplitCold* const msg = Make(on_arena ? &arena : nullptr, &owned);
    const uint64_t arena_before = arena.SpaceUsed();

    r->SetString(msg, ColdField("text"), "out of line");
    ColdSplit* const own = msg->split_;
    REQUIRE(own != &Layout().shared);
    // The copy starts from the shared part: the default number came along.
    CHECK(r->GetInt32(*msg, ColdField("number")) == 7);
    CHECK(own->number == 7);
    CHECK((arena.SpaceUsed() > arena_before) == on_arena);

    // Later writes, of any split field, use the part the message owns.
    r->SetInt32(msg, ColdField("number"), 42);
    r->AddInt32(msg, ColdField("values"), 3);
    r->AddInt32(msg, ColdField("values"), 4);
    r->KVTx_AddString(msg, ColdField("names"), "n");
    static_cast<Part*>(r->MutableMessage(msg, ColdField("part")))->set_id(9);
    CHECK(msg->split_ == own);
    // A repeated field gets a container of its own on its first write, bound to the arena.
    REQUIRE(own->values != ZeroBuffer<RepeatedField<int32_t>>());
    CHECK(own->values->GetArena() == (on_arena ? &arena : nullptr));
    CHECK(own->part->GetArena() == (on_arena ? &arena : nullptr));

    CHECK(r->GetInt32(*msg, ColdField("number")) == 42);
    CHECK(r->GetString(*msg, ColdField("text")) == "out of line");
    CHECK(r->FieldSize(*msg, ColdField("values")) == 2);
    CHECK(r->GetRepeatedInt32(*msg, ColdField("values"), 1) == 4);
    CHECK(r->GetRepeatedString(*msg, ColdField("names"), 0) == "n");
    CHECK(static_cast<const Part&>(r->GetMessage(*msg, ColdField("part"))).id() == 9);
    // Presence bits stay in the message.
    for (const char* name : {"number", "text", "part"}) {
      CAPTURE(std::string(name));
      CHECK(r->HasField(*msg, ColdField(name)));
    }

    // The shared part is never written.
    CHECK(Layout().shared.number == 7);
    CHECK(Layout().shared.values == ZeroBuffer<RepeatedField<int32_t>>());
    CHECK(r->GetInt32(*Layout().prototype, ColdField("number")) == 7);

    r->ClearField(msg, ColdField("values"));
    r->ClearField(msg, ColdField("number"));
    CHECK(r->FieldSize(*msg, ColdField("values")) == 0);
    CHECK_FALSE(r->HasField(*msg, ColdField("number")));
    CHECK(r->GetInt32(*msg, ColdField("number")) == 7);
  }
}

TEST_CASE("a split part's copy is the source's bytes, on the arena rounded to 8") {
  const char source[13] = "split part!!";
  for (const size_t size : {size_t{1}, size_t{8}, size_t{13}}) {
    CAPTURE(size);
    Arena arena;
    const uint64_t before = arena.SpaceUsed();
    void* const on_arena =
        internal::CreateSplitMessageGeneric(&arena, source, size, nullptr, nullptr);
    CHECK(std::memcmp(on_arena, source, size) == 0);
    CHECK(arena.SpaceUsed() - before == (size + 7) / 8 * 8);
    void* const on_heap =
        internal::CreateSplitMessageGeneric(nullptr, source, size, nullptr, nullptr);
    CHECK(on_heap != source);
    CHECK(std::memcmp(on_heap, source, size) == 0);
    ::operator delete(on_heap);
  }
}

TEST_CASE("split fields parse, serialise, copy and swap through reflection") {
  const Reflection* const r = Layout().reflection.get();
  Cold source;
  source.set_hot(1);
  source.set_number(2);
  source.set_text("three");
  source.add_values(4);
  source.add_values(5);
  source.add_names("six");
  source.mutable_part()->set_text("seven");
  const std::string wire = source.SerializeAsString();
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    std::unique_ptr<SplitCold> owned;
    SplitCold* const msg = Make(on_arena ? &arena : nullptr, &owned);
    // The reflection's own parse table carries the split fields' flag and the part's place.
    REQUIRE(msg->ParseFromString(wire));
    CHECK(msg->split_ != &Layout().shared);
    CHECK(msg->hot_ == 1);
    CHECK(r->GetString(*msg, ColdField("text")) == "three");
    CHECK(r->GetRepeatedInt32(*msg, ColdField("values"), 1) == 5);
    CHECK(static_cast<const Part&>(r->GetMessage(*msg, ColdField("part"))).text() == "seven");
    CHECK(msg->SerializeAsString() == wire);
    CHECK(msg->ByteSizeLong() == wire.size());

    // Field by field into the generated class and back into another split message.
    Cold copy;
    internal::ReflectionOps::Copy(*msg, &copy);
    CHECK(copy.SerializeAsString() == wire);
    std::unique_ptr<SplitCold> back_owned;
    SplitCold* const back = Make(on_arena ? &arena : nullptr, &back_owned);
    internal::ReflectionOps::Copy(copy, back);
    CHECK(back->SerializeAsString() == wire);

    // Two messages of one owner exchange their parts whole.
    std::unique_ptr<SplitCold> fresh_owned;
    SplitCold* const fresh = Make(on_arena ? &arena : nullptr, &fresh_owned);
    ColdSplit* const part = msg->split_;
    r->UnsafeArenaSwap(msg, fresh);
    CHECK(fresh->split_ == part);
    CHECK(msg->split_ == &Layout().shared);
    CHECK(r->GetString(*fresh, ColdField("text")) == "three");
    CHECK(r->GetInt32(*msg, ColdField("number")) == 7);
    CHECK(fresh->hot_ == 1);

    msg->Clear();
    fresh->Clear();
    CHECK(fresh->ByteSizeLong() == 0);
    CHECK(r->FieldSize(*fresh, ColdField("values")) == 0);
  }
}

}  // namespace split_layout_test
}  // namespace KVTx_proto2
