#include "messages/arena.h"
#include "messages/full/message.h"
#include "messages/full/unknown_field_set.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace KVTx_proto2::internal {
namespace {

const ClassDataFull& EmptyData();

// A message type declared without fields.
class Empty final : public ZeroFieldsBase {
 public:
  explicit Empty(Arena* arena = nullptr) : ZeroFieldsBase(arena) {}
  const ClassData* GetClassData() const override { return EmptyData().base(); }
  UnknownFieldSet* mutable_unknown_fields() {
    return _internal_metadata_.mutable_unknown_fields<UnknownFieldSet>();
  }
  const UnknownFieldSet& unknown_fields() const {
    return _internal_metadata_.unknown_fields<UnknownFieldSet>(UnknownFieldSet::default_instance());
  }
  bool has_container() const { return _internal_metadata_.have_unknown_fields(); }
  uint32_t cached_size_at() const {
    return static_cast<uint32_t>(reinterpret_cast<const char*>(&_cached_size_) -
                                 reinterpret_cast<const char*>(this));
  }
};

const ClassDataFull& EmptyData() {
  static const ClassDataFull data = [] {
    ClassDataFull made{};
    made.header.lite = false;
    made.header.merge_impl = &ZeroFieldsBase::MergeImpl;
    made.header.cached_size_at = Empty().cached_size_at();
    return made;
  }();
  return data;
}

std::vector<uint64_t> Varints(const Empty& message) {
  std::vector<uint64_t> values;
  const UnknownFieldSet& fields = message.unknown_fields();
  for (int i = 0; i < fields.field_count(); ++i) values.push_back(fields.field(i).varint());
  return values;
}

}  // namespace

TEST_CASE("a message without fields writes, sizes and clears its unknown fields") {
  Empty message;
  CHECK(message.ByteSizeLong() == 0);
  CHECK(message.SerializeAsString().empty());
  CHECK_FALSE(message.has_container());  // sizing an empty message creates nothing

  message.mutable_unknown_fields()->AddVarint(1, 150);
  CHECK(message.ByteSizeLong() == 3);
  CHECK(message.GetCachedSize() == 3);
  CHECK(message.SerializeAsString() == std::string("\x08\x96\x01", 3));

  message.Clear();
  CHECK(message.has_container());  // clearing keeps the container
  CHECK(message.ByteSizeLong() == 0);
  CHECK(message.GetCachedSize() == 0);
}

TEST_CASE("messages without fields merge, copy and swap across arenas") {
  struct Case {
    const char* name;
    bool this_on_arena, other_on_arena;
    std::vector<uint64_t> mine, theirs;
  };
  const Case cases[] = {
      {"heap, heap", false, false, {1}, {2, 3}},       {"heap, arena", false, true, {1}, {2, 3}},
      {"arena, heap", true, false, {}, {2}},           {"arena, arena", true, true, {1}, {}},
      {"same arena, only other", true, true, {}, {4}}, {"neither has fields", false, false, {}, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Arena arena_a, arena_b;
    const bool shared = std::string(c.name).rfind("same", 0) == 0;
    Arena* this_arena = c.this_on_arena ? &arena_a : nullptr;
    Arena* other_arena = c.other_on_arena ? (shared ? &arena_a : &arena_b) : nullptr;
    Empty message(this_arena), other(other_arena);
    for (uint64_t v : c.mine) message.mutable_unknown_fields()->AddVarint(1, v);
    for (uint64_t v : c.theirs) other.mutable_unknown_fields()->AddVarint(1, v);

    message.InternalSwap(&other);
    CHECK(Varints(message) == c.theirs);
    CHECK(Varints(other) == c.mine);
    // Each side keeps its records on its own arena.
    if (message.has_container()) CHECK(message.unknown_fields().arena() == this_arena);
    if (other.has_container()) CHECK(other.unknown_fields().arena() == other_arena);

    // Merging appends; copying replaces; copying onto itself changes nothing.
    ZeroFieldsBase::MergeImpl(message, other);
    std::vector<uint64_t> merged = c.theirs;
    merged.insert(merged.end(), c.mine.begin(), c.mine.end());
    CHECK(Varints(message) == merged);
    ZeroFieldsBase::CopyImpl(message, message);
    CHECK(Varints(message) == merged);
    ZeroFieldsBase::CopyImpl(message, other);
    CHECK(Varints(message) == c.mine);
  }
}

}  // namespace KVTx_proto2::internal
