/*
 * Checks how string fields of messages store, share, release and parse their values, on the heap
 * and on an arena. Most cases drive an ArenaStringPtr through its states and read its tagged_ptr_
 * directly, so they pin down which string object holds the value as well as its contents. The rest
 * cover the lazy default, the inlined field and the string piece with its scratch buffer. The
 * parsing cases build wire input with LengthPrefixed, and many pass it through ReadInto, which
 * feeds it flat or in small blocks. A field has no automatic cleanup here: a case that leaves a
 * heap string in one calls Destroy or Release, while arena strings go with their Arena.
 */
#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/arenastring.h"
#include "messages/inlined_string_field.h"
#include "messages/io/coded_stream.h"
#include "messages/parse_context.h"
#include "messages/string_piece_field.h"
#include "messages/test_messages_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_proto2 {
namespace internal {
namespace {

using Type = TaggedStringPtr::Type;

// Its 100 bytes are also fewer than 128, so LengthPrefixed puts exactly one prefix byte before it;
// the cases that cut input short count on that.
const std::string kLong(100, 'L');  // beyond the inline capacity of a std::string

// Compares addresses only: it tells whether this object is registered for cleanup, not what will
// be done to it.
bool InCleanupList(Arena& arena, const void* p) {
  const std::vector<void*> list = arena.PeekCleanupListForTesting();
  return std::find(list.begin(), list.end(), p) != list.end();
}

// A fixed arena string: object and bytes in arena memory, no destructor registered.
std::string* MakeFixed(Arena& arena, const char* value) {
  // The value must fit the string's inline buffer. No destructor runs for this object, so a buffer
  // of its own on the heap would never be freed.
  return new (arena.Allocate(sizeof(std::string))) std::string(value);
}

TEST_CASE("a string field starts in the default state on the shared empty string") {
  ArenaStringPtr field;
  CHECK(field.tagged_ptr_.type() == TaggedStringPtr::kDefault);
  CHECK(&field.Get() == &GetEmptyStringAlreadyInited());
  // Clearing and destroying do nothing to a default field, and it stays usable after both. Release
  // then gives null rather than the shared string, which no caller may delete.
  field.ClearToEmpty();
  field.Destroy();
  CHECK(field.Release() == nullptr);
  CHECK(field.IsDefault());
}

TEST_CASE("setting a string field moves it to the heap or the arena state") {
  Arena arena;
  struct Case {
    const char* name;
    Arena* arena;
    Type state;
  };
  for (const Case& c : {Case{"heap", nullptr, TaggedStringPtr::kAllocated},
                        Case{"arena", &arena, TaggedStringPtr::kMutableArena}}) {
    CAPTURE(c.name);
    SUBCASE("Set from a view") {
      ArenaStringPtr field;
      field.Set("abc", c.arena);
      CHECK(field.tagged_ptr_.type() == c.state);
      CHECK(field.Get() == "abc");
      std::string* s = field.tagged_ptr_.Get();
      field.Set(kLong, c.arena);  // a non-default field assigns into its string
      CHECK(field.tagged_ptr_.Get() == s);
      CHECK(field.Get() == kLong);
      field.Destroy();
    }
    SUBCASE("Set by move") {
      ArenaStringPtr field;
      std::string value = kLong;
      // Finding the same buffer address in the field proves a move. That works only for a value
      // beyond the inline capacity, since inline bytes change address with their string object.
      const char* buffer = value.data();
      field.Set(std::move(value), c.arena);
      CHECK(field.tagged_ptr_.type() == c.state);
      CHECK(field.Get().data() == buffer);
      CHECK(value.empty());
      std::string second = kLong + "2";
      // The field already holds a string here, so this takes the assigning path. A plain swap
      // would leave the old value in `second`, and the empty check below rules that out.
      field.Set(std::move(second), c.arena);
      CHECK(field.Get() == kLong + "2");
      CHECK(second.empty());
      field.Destroy();
    }
    SUBCASE("Mutable and MutableNoCopy") {
      ArenaStringPtr field;
      std::string* s = field.Mutable(c.arena);
      CHECK(field.tagged_ptr_.type() == c.state);
      CHECK(s->empty());
      *s = kLong;
      CHECK(field.Mutable(c.arena) == s);
      CHECK(field.MutableNoCopy(c.arena) == s);
      // Clearing empties the string but keeps its buffer, so a later value of up to 100 bytes
      // needs no new allocation.
      field.ClearToEmpty();
      CHECK(field.Get().empty());
      CHECK(field.Get().capacity() >= kLong.size());
      field.Destroy();
    }
  }
  // Strings made on the arena come from its string blocks: no cleanup per string.
  CHECK(arena.PeekCleanupListForTesting().empty());
}

TEST_CASE("release hands out a heap string the caller owns and leaves the field default") {
  Arena arena;
  SUBCASE("heap state: the field's own object") {
    ArenaStringPtr field;
    field.Set(kLong, nullptr);
    std::string* own = field.tagged_ptr_.Get();
    std::string* released = field.Release();
    CHECK(released == own);
    CHECK(field.IsDefault());
    delete released;
  }
  // The string object belongs to the arena and the caller will call delete on the result, so the
  // contents have to pass to a new heap object.
  SUBCASE("arena state: a heap string that takes the contents") {
    ArenaStringPtr field;
    field.Set(kLong, &arena);
    std::string* released = field.Release();
    CHECK(*released == kLong);
    CHECK(field.IsDefault());
    CHECK(field.Get().empty());
    delete released;
  }
  SUBCASE("arena-fixed state: a heap copy") {
    ArenaStringPtr field;
    std::string* fixed = MakeFixed(arena, "fixed");
    field.tagged_ptr_.SetFixedArena(fixed);
    std::string* released = field.Release();
    CHECK(*released == "fixed");
    // The fixed string must come through untouched: the release reads from it and does not move
    // out of it.
    CHECK(*fixed == "fixed");
    delete released;
  }
}

TEST_CASE("an adopted string is owned by the field or, on an arena, deleted by the arena") {
  Arena arena;
  ArenaStringPtr field;
  // Adopting null means having no string, so the field stays on the shared default.
  field.SetAllocated(nullptr, &arena);
  CHECK(field.IsDefault());

  std::string* value = new std::string(kLong);
  field.SetAllocated(value, &arena);
  CHECK(field.tagged_ptr_.type() == TaggedStringPtr::kMutableArena);
  CHECK(field.tagged_ptr_.Get() == value);
  // The string came from new, so the arena frees it only because its address is on the cleanup
  // list.
  CHECK(InCleanupList(arena, value));
  field.Destroy();  // the arena deletes it, not the field

  ArenaStringPtr heap_field;
  heap_field.Set("old", nullptr);
  heap_field.SetAllocated(new std::string(kLong), nullptr);  // deletes the old string
  CHECK(heap_field.tagged_ptr_.type() == TaggedStringPtr::kAllocated);
  CHECK(heap_field.Get() == kLong);
  heap_field.Destroy();
}

TEST_CASE("a fixed arena string is replaced rather than grown beyond its bytes") {
  Arena arena;
  SUBCASE("Set by move registers the new string's destructor") {
    ArenaStringPtr field;
    std::string* fixed = MakeFixed(arena, "fixed");
    field.tagged_ptr_.SetFixedArena(fixed);
    // The 100 bytes need a heap buffer, which the fixed string cannot own because nothing would
    // destroy it. The object at the same address becomes an ordinary string, and its destructor is
    // registered in the same step.
    field.Set(std::string(kLong), &arena);
    CHECK(field.tagged_ptr_.type() == TaggedStringPtr::kMutableArena);
    CHECK(field.tagged_ptr_.Get() == fixed);
    CHECK(field.Get() == kLong);
    CHECK(InCleanupList(arena, fixed));
  }
  SUBCASE("MutableNoCopy gives an empty string with its destructor registered") {
    ArenaStringPtr field;
    std::string* fixed = MakeFixed(arena, "fixed");
    field.tagged_ptr_.SetFixedArena(fixed);
    std::string* s = field.MutableNoCopy(&arena);
    // The caller may now write a value of any length into this string, so the state has to be
    // mutable by the time the pointer is handed out.
    CHECK(s == fixed);
    CHECK(s->empty());
    CHECK(field.tagged_ptr_.type() == TaggedStringPtr::kMutableArena);
    *s = kLong;  // freed by the arena
    CHECK(InCleanupList(arena, fixed));
  }
  SUBCASE("Mutable keeps the value in a string the field may change") {
    ArenaStringPtr field;
    field.tagged_ptr_.SetFixedArena(MakeFixed(arena, "fixed"));
    // Only the value and the state are checked; whether the string keeps its address is left open
    // here.
    std::string* s = field.Mutable(&arena);
    CHECK(*s == "fixed");
    CHECK(field.tagged_ptr_.type() == TaggedStringPtr::kMutableArena);
    *s = kLong;
  }
  SUBCASE("assigning more than the capacity moves to a new arena string") {
    ArenaStringPtr field;
    std::string* fixed = MakeFixed(arena, "fixed");
    field.tagged_ptr_.SetFixedArena(fixed);
    field.Set("fix", &arena);  // fits: rewritten in place
    CHECK(field.tagged_ptr_.Get() == fixed);
    CHECK(field.tagged_ptr_.type() == TaggedStringPtr::kFixedArena);
    // Growing the fixed string in place would give it a heap buffer with no destructor to free it.
    // The field takes another string instead, and the old one still reads "fix".
    field.Set(kLong, &arena);
    CHECK(field.tagged_ptr_.Get() != fixed);
    CHECK(field.tagged_ptr_.type() == TaggedStringPtr::kMutableArena);
    CHECK(field.Get() == kLong);
    CHECK(*fixed == "fix");
  }
}

TEST_CASE("copying a string field shares the default and copies anything else") {
  Arena arena;
  ArenaStringPtr empty;
  ArenaStringPtr copy_of_empty(&arena, empty);
  // Equal pointers show that copying a default field makes no string, even when an arena is given.
  CHECK(copy_of_empty.tagged_ptr_.Get() == empty.tagged_ptr_.Get());
  CHECK(copy_of_empty.IsDefault());

  ArenaStringPtr full;
  full.Set(kLong, nullptr);
  ArenaStringPtr on_arena(&arena, full);
  ArenaStringPtr on_heap(nullptr, full);
  CHECK(on_arena.tagged_ptr_.type() == TaggedStringPtr::kMutableArena);
  CHECK(on_heap.tagged_ptr_.type() == TaggedStringPtr::kAllocated);
  CHECK(on_arena.Get() == kLong);
  CHECK(on_heap.Get() == kLong);
  // The two heap fields must hold separate objects, because each is destroyed below and a shared
  // one would be deleted twice.
  CHECK(on_heap.tagged_ptr_.Get() != full.tagged_ptr_.Get());
  // The copy on the arena gets no Destroy call; its string goes with the arena.
  full.Destroy();
  on_heap.Destroy();
}

TEST_CASE("a lazy default is built once, on first use, for every thread") {
  static constexpr char kValue[] = "the declared default";
  // The size leaves out the terminator: the array has 21 bytes and the value 20 characters.
  static LazyString lazy(kValue, sizeof(kValue) - 1);
  // Sized before the threads start, so each thread writes only its own element and the vector
  // never reallocates under them.
  std::vector<const std::string*> seen(4);
  std::vector<std::thread> threads;
  // The index is captured by value; by reference, the threads would read a loop variable that is
  // still changing.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &lazy.get(); });
  // Joining first makes the writes to `seen` visible here and keeps the reads below free of a data
  // race.
  for (std::thread& t : threads) t.join();
  for (const std::string* s : seen) CHECK(s == seen[0]);
  CHECK(*seen[0] == kValue);
  // The built string occupies the record's first bytes.
  CHECK(static_cast<const void*>(seen[0]) == static_cast<const void*>(&lazy));

  ArenaStringPtr field;
  field.ClearToDefault(lazy, nullptr);
  CHECK(field.IsDefault());  // a default field is left unchanged
  // Making a default field mutable with a lazy default starts the new heap string from the
  // declared value, not from an empty one.
  std::string* s = field.Mutable(lazy, nullptr);
  CHECK(*s == kValue);
  *s = "changed";
  // This time the field has its own string, so clearing has to put the declared value back into
  // it. The shared default was not altered by writing "changed".
  field.ClearToDefault(lazy, nullptr);
  CHECK(field.Get() == kValue);
  field.Destroy();
}

TEST_CASE("the parser reuses a field's string only when its capacity holds the value") {
  Arena arena;
  ArenaStringPtr field;
  // Zero bytes would fit in any string, so a test of capacity alone would accept the shared empty
  // string. The default state has to be ruled out as well.
  CHECK(field.TryReuseExistingString(true, 0) == nullptr);
  CHECK(field.TryReuseExistingString(false, 0) == nullptr);  // never the shared default
  field.Set(kLong, &arena);
  std::string* s = field.tagged_ptr_.Get();
  const size_t capacity = s->capacity();
  CHECK(field.TryReuseExistingString(false, 3) == s);
  CHECK(s->size() == 3);
  // Exactly the capacity still fits, since capacity does not count the terminator; one byte more
  // must be refused.
  CHECK(field.TryReuseExistingString(false, static_cast<unsigned>(capacity)) == s);
  CHECK(s->size() == capacity);
  CHECK(s->data()[capacity] == '\0');
  CHECK(field.TryReuseExistingString(false, static_cast<unsigned>(capacity + 1)) == nullptr);
}

TEST_CASE("an inlined string field moves values in and out") {
  InlinedStringField field;
  std::string value = kLong;
  field.Set(std::move(value), nullptr, false, nullptr, 0, nullptr);
  CHECK(field.Get() == kLong);
  CHECK(value.empty());

  std::string* released = field.Release();
  CHECK(*released == kLong);
  CHECK(field.Get().empty());
  delete released;

  // The field takes over the heap string passed in, so nothing is deleted here.
  field.SetAllocated(nullptr, new std::string(kLong), nullptr, false, nullptr, 0, nullptr);
  CHECK(field.Get() == kLong);
  Arena arena;
  released = field.Release(&arena, /*donated=*/true);  // copied
  CHECK(*released == kLong);
  CHECK(field.Get().empty());
  delete released;

  field.UpdateDonatedString(nullptr, kLong);
  released = field.Release(nullptr, /*donated=*/true);  // moved
  CHECK(*released == kLong);
  CHECK(field.Get().empty());
  delete released;

  field.UpdateDonatedString(nullptr, "x");
  // A null string empties the field: "x" must not survive.
  field.SetAllocated(nullptr, nullptr, nullptr, false, nullptr, 0, nullptr);
  CHECK(field.Get().empty());
}

TEST_CASE("an inlined string field never initialises through an arena") {
  KVT_CHECK_DEATH(
      {
        Arena arena;
        InlinedStringField::ArenaInit(arena, "");
      },
      "Unreachable");
}

TEST_CASE("a string piece copies into its scratch buffer, growing it only when too small") {
  SUBCASE("heap") {
    StringPieceField field;
    field.CopyFrom(kLong);
    CHECK(field.Get() == kLong);
    // Remembered to show that a shorter value is written over the same scratch buffer instead of a
    // new one.
    const char* scratch = field.Get().data();
    field.CopyFrom("short");
    CHECK(field.Get() == "short");
    CHECK(field.Get().data() == scratch);
    // A value inside the scratch buffer itself moves to its start.
    field.CopyFrom(kLong);
    field.CopyFrom(field.Get().substr(50));
    CHECK(field.Get() == std::string(50, 'L'));
    field.Clear();
    CHECK(field.size() == 0);
    field.CopyFrom("again");
    CHECK(field.Get() == "again");
    // A cord may hold its bytes in several pieces. The field has to gather these 300 bytes, 100
    // and then 200, into one contiguous buffer larger than the first scratch.
    KVTx_corex::Cord pieces(kLong);
    pieces.Append(KVTx_corex::Cord(std::string(200, 'M')));
    field.CopyFrom(pieces);
    CHECK(field.Get() == kLong + std::string(200, 'M'));
  }
  SUBCASE("arena: the buffer is rounded to 8 bytes and the old one stays with the arena") {
    // The arena carves its memory out of this aligned buffer, so the exact offsets of the scratch
    // buffers can be checked.
    alignas(8) char buffer[1024];
    Arena arena(buffer, sizeof(buffer));
    StringPieceField field(&arena);
    // Five bytes round up to 8, so this scratch covers offsets 16 to 23. The nine bytes that
    // follow do not fit and get a new scratch at offset 24, rounded to 16 bytes.
    field.CopyFrom("12345");
    CHECK(field.Get().data() == buffer + 16);
    field.CopyFrom("123456789");
    CHECK(field.Get().data() == buffer + 16 + 8);
    CHECK(field.Get() == "123456789");
    // Clearing keeps the 16-byte scratch, so a one-byte value lands at the same offset.
    field.Clear();
    field.CopyFrom("1");
    CHECK(field.Get().data() == buffer + 16 + 8);
  }
}

TEST_CASE("swapping string pieces of different arenas keeps each value in its own buffer") {
  Arena arena;
  StringPieceField on_arena(&arena);
  StringPieceField on_heap;
  on_arena.CopyFrom("arena value");
  on_heap.CopyFrom(kLong);
  // Each field keeps its arena, so the values must be copied across. Exchanging pointers would
  // leave the heap field owning arena memory, and the arena field a heap buffer that the arena
  // does not free.
  on_arena.Swap(&on_heap);
  CHECK(on_arena.Get() == kLong);
  CHECK(on_heap.Get() == "arena value");
  CHECK(on_arena.arena() == &arena);
  CHECK(on_heap.arena() == nullptr);

  StringPieceField other_heap;
  other_heap.CopyFrom("other");
  const char* own = other_heap.Get().data();
  on_heap.Swap(&other_heap);  // same arena: the buffers change hands
  CHECK(on_heap.Get().data() == own);
  CHECK(on_heap.Get() == "other");
  CHECK(other_heap.Get() == "arena value");
}

TEST_CASE("a string piece on an arena refuses a scratch size that cannot be rounded") {
  // The view claims far more bytes than its one-character literal has, so the size must be
  // rejected before a byte is copied. Three below the maximum, rounding up to a multiple of 8
  // would pass the largest size_t.
  KVT_CHECK_DEATH(
      {
        Arena arena;
        StringPieceField field(&arena);
        field.CopyFrom(KVTx_corex::string_view("x", std::numeric_limits<size_t>::max() - 3));
      },
      "Requested size is too large to fit into size_t.");
}

// A length prefix (one or more varint bytes) followed by the value.
std::string LengthPrefixed(const std::string& value) {
  std::string out;
  // Seven bits per byte, lowest first, with the top bit set on each byte but the last. For 5000
  // the loop emits 0x88 (low bits 8) and leaves 39, so the prefix is 0x88 0x27. An empty value
  // gets the single byte 0.
  size_t n = value.size();
  while (n >= 0x80) {
    out.push_back(static_cast<char>(0x80 | (n & 0x7F)));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
  return out + value;
}

// Reads one length-prefixed value from `input` (flat, or in blocks of `blocks` bytes) into the
// field; true when the read succeeded and ended at the end of the input.
bool ReadInto(const std::string& input, ArenaStringPtr* field, Arena* arena,
              std::vector<int> blocks = {}) {
  kvt_test::ChunkedInputStream stream(input, blocks);
  // Left unset because the context's constructor fills it in with the position where parsing
  // starts.
  const char* ptr;
  ParseContext ctx = blocks.empty() ? ParseContext(100, false, &ptr, std::string_view(input))
                                    : ParseContext(100, false, &ptr, &stream);
  // As in the parse loop, a field is read only where the end test let the parser stand.
  if (ctx.Done(&ptr)) return false;
  ptr = ReadArenaString(&ctx, ptr, field, arena);
  // The order matters: a failed read gives null, which must not reach Done. Done can itself set
  // the pointer to null when it meets an error, hence the second test.
  return ptr != nullptr && ctx.Done(&ptr) && ptr != nullptr;
}

TEST_CASE("reading a string into an arena field gives an arena string of the value's size") {
  // The states expected below hold only where fixed arena strings can be made, so the case stops
  // here otherwise.
  REQUIRE(CanMakeFixedArenaString());
  Arena arena;
  const std::string values[] = {"", "short", kLong, std::string(5000, 'v')};
  for (const std::vector<int>& blocks :
       std::vector<std::vector<int>>{{}, {1}, {3}, {17}, {0, 40}}) {
    for (const std::string& value : values) {
      CAPTURE(value.size());
      CAPTURE(blocks.size());
      ArenaStringPtr field;
      REQUIRE(ReadInto(LengthPrefixed(value), &field, &arena, blocks));
      // A value whose bytes are all at hand (always so in flat input, never for a long value
      // in small blocks) lives in arena memory with nothing to destroy; any other is a string
      // block string. Even an empty value leaves the default state.
      if (blocks.empty()) {
        CHECK(field.tagged_ptr_.type() == TaggedStringPtr::kFixedArena);
      } else if (value.size() > 40) {
        CHECK(field.tagged_ptr_.type() == TaggedStringPtr::kMutableArena);
      } else {
        // A short value may or may not lie whole within the bytes at hand, depending on where the
        // blocks break, so either arena state is accepted.
        CHECK(field.tagged_ptr_.IsArena());
      }
      CHECK(field.Get() == value);
      CHECK(field.Get().c_str()[value.size()] == '\0');
      CHECK(field.Get().capacity() >= value.size());
    }
  }
  // Checked after the long values read from small blocks too: even the mutable strings, which can
  // own heap buffers, add no cleanup entry of their own.
  CHECK(arena.PeekCleanupListForTesting().empty());
}

TEST_CASE("a value read into an arena field lives in arena memory, its bytes inline or behind") {
  REQUIRE(CanMakeFixedArenaString());
  // The sizes tested sit on both sides of this inline capacity, where the layout changes from
  // bytes inside the string object to bytes behind it.
  constexpr size_t kInline = std::string().capacity();
  for (size_t size : {size_t{1}, kInline, kInline + 1, size_t{100}, size_t{4097}}) {
    CAPTURE(size);
    // A fresh arena for each size, so the growth in used space measures one string.
    Arena arena;
    const uint64_t used_before = arena.SpaceUsed();
    std::string value(size, 'a');
    // Cycling letters make a shifted or repeated stretch visible, which a run of one letter would
    // hide.
    for (size_t i = 0; i < size; ++i) value[i] = static_cast<char>('a' + i % 26);
    ArenaStringPtr field;
    REQUIRE(ReadInto(LengthPrefixed(value), &field, &arena));
    REQUIRE(field.tagged_ptr_.type() == TaggedStringPtr::kFixedArena);
    const std::string& held = field.Get();
    // A short value is held in the string's words, a long one right behind them; the arena
    // grew by that and nothing else.
    const char* const words = reinterpret_cast<const char*>(&held);
    if (size <= kInline) {
      CHECK(held.data() >= words);
      CHECK(held.data() < words + sizeof(std::string));
      CHECK(arena.SpaceUsed() - used_before == sizeof(std::string));
    } else {
      CHECK(held.data() == words + sizeof(std::string));
      // The value plus its terminator, rounded up to 8: for 100 bytes, (100 + 8) & ~7 is 104,
      // added to the size of the string object.
      CHECK(arena.SpaceUsed() - used_before == sizeof(std::string) + ((size + 8) & ~size_t{7}));
    }
    CHECK(arena.PeekCleanupListForTesting().empty());

    // Within its capacity the string changes in place; beyond it, the field moves to a new
    // string and the arena's bytes are left as they were.
    std::string* const fixed = field.tagged_ptr_.Get();
    const std::string shorter = value.substr(0, size / 2);
    field.Set(shorter, &arena);
    CHECK(field.tagged_ptr_.Get() == fixed);
    CHECK(field.Get() == shorter);
    CHECK(field.Get().data() == held.data());
    // Adding a whole capacity of extra bytes makes this longer than the fixed string can hold at
    // each size in the loop.
    const std::string longer = value + std::string(fixed->capacity(), 'x');
    field.Set(longer, &arena);
    CHECK(field.tagged_ptr_.type() == TaggedStringPtr::kMutableArena);
    CHECK(field.Get() == longer);
    CHECK(*fixed == shorter);

    // A string the caller may grow is a copy, and a released one a heap copy.
    ArenaStringPtr parsed;
    REQUIRE(ReadInto(LengthPrefixed(value), &parsed, &arena));
    // The copy has to happen before the pointer is returned, because the append that follows grows
    // the string without the field knowing.
    std::string* const mutable_string = parsed.Mutable(&arena);
    CHECK(parsed.tagged_ptr_.type() == TaggedStringPtr::kMutableArena);
    mutable_string->append(1000, 'g');
    CHECK(parsed.Get() == value + std::string(1000, 'g'));
    ArenaStringPtr released_from;
    REQUIRE(ReadInto(LengthPrefixed(value), &released_from, &arena));
    std::unique_ptr<std::string> released(released_from.Release());
    CHECK(*released == value);
    released->append(1000, 'r');  // the caller's own buffer
    CHECK(released_from.IsDefault());
  }
}

TEST_CASE("a short string made in place is the string the library makes") {
  REQUIRE(short_string_layout_matches);
  REQUIRE(kShortArenaStringCapacity == std::string().capacity());
  // The bytes after each value are read too: they must not show in the string.
  std::string input;
  // Twice the size of a string object, so real bytes follow the value at each length tried.
  for (size_t i = 0; i < 2 * sizeof(std::string); ++i) input.push_back(static_cast<char>('A' + i));
  for (size_t size = 0; size <= kShortArenaStringCapacity; ++size) {
    CAPTURE(size);
    alignas(std::string) char mem[sizeof(std::string)];
    // A non-zero fill exposes bytes that the in-place construction forgets to write, such as the
    // terminator, which zeroed memory would hide.
    std::memset(mem, 0x5A, sizeof(mem));
    // No destructor is run for this string; a short string keeps its bytes in the object and owns
    // no buffer.
    const std::string& made = *NewShortArenaString(mem, input.data(), size);
    const std::string expected = input.substr(0, size);
    CHECK(made == expected);
    CHECK(made.size() == size);
    CHECK(made.capacity() == kShortArenaStringCapacity);
    CHECK(made.c_str()[size] == '\0');
    // Copying and appending put the made string through the library's own code. At full capacity,
    // the added "!" also pushes the result beyond the inline buffer.
    CHECK(std::string(made) + "!" == expected + "!");
  }
}

TEST_CASE("reading into a field whose string has room reuses that string") {
  Arena arena;
  ArenaStringPtr field;
  field.Set(kLong, &arena);
  std::string* existing = field.tagged_ptr_.Get();
  // The order matters: reading "x" first shows that a short value does not shrink the buffer,
  // since the 100 bytes that follow must still fit. The empty value also stays in the existing
  // string.
  for (const std::string& value : {std::string("x"), kLong, std::string()}) {
    REQUIRE(ReadInto(LengthPrefixed(value), &field, &arena));
    CHECK(field.tagged_ptr_.Get() == existing);
    CHECK(field.Get() == value);
  }
  // Too little room: a new string from the string block.
  REQUIRE(ReadInto(LengthPrefixed(std::string(existing->capacity() + 1, 'w')), &field, &arena));
  CHECK(field.tagged_ptr_.Get() != existing);
}

TEST_CASE("a declared length beyond the input fails before any string is sized for it") {
  Arena arena;
  // 50,000,000 bytes declared, ten present.
  const std::string forged = std::string("\x80\xE1\xEB\x17", 4) + std::string(10, 'f');
  // With flat input the bytes left are known, so the declared length can be compared with the ten
  // present before anything is allocated.
  SUBCASE("flat input") {
    ArenaStringPtr field;
    CHECK_FALSE(ReadInto(forged, &field, &arena));
    CHECK(field.IsDefault());
  }
  SUBCASE("a length-limited region of a stream") {
    const std::string input = forged + std::string(100, 'g');
    kvt_test::ChunkedInputStream stream(input, {7});
    const char* ptr;
    ParseContext ctx(100, false, &ptr, &stream);
    REQUIRE_FALSE(ctx.Done(&ptr));
    // The limit ends the region 20 bytes on: 4 of length prefix and 16 of value. The stream holds
    // more than that, so the limit is what bounds the declared length.
    const EpsCopyInputStream::LimitToken token = ctx.PushLimit(ptr, 20);
    ArenaStringPtr field;
    CHECK(ReadArenaString(&ctx, ptr, &field, &arena) == nullptr);
    CHECK(field.IsDefault());
    (void)token;
  }
  SUBCASE("a malformed length") {
    ArenaStringPtr field;
    // Each of the eleven bytes has its continuation bit set, so the length never ends.
    CHECK_FALSE(ReadInto(std::string(11, '\xFF'), &field, &arena));
    CHECK(field.IsDefault());
  }
  SUBCASE("an inlined field is left empty") {
    InlinedStringField inlined;
    inlined.UpdateDonatedString(nullptr, "before");
    const char* ptr;
    ParseContext ctx(100, false, &ptr, std::string_view(forged));
    // The inlined field holds its string directly and has no default state to stay in, so a failed
    // read leaves it empty instead of keeping "before".
    CHECK(ReadArenaStringFallback(&ctx, ptr, &inlined, &arena, nullptr, 0, nullptr) == nullptr);
    CHECK(inlined.Get().empty());
  }
}

TEST_CASE("reading a string from a coded stream gives an arena string or a null word") {
  Arena arena;
  struct Case {
    std::string input;
    bool ok;
    std::string value;
  };
  // The inputs cover both kinds of failure: a size that cannot be read, and a readable size with
  // too few bytes behind it. The truncated long value has one prefix byte and 9 of its 100 bytes.
  const Case cases[] = {
      {LengthPrefixed("hello"), true, "hello"},
      {LengthPrefixed(""), true, ""},
      {LengthPrefixed(kLong), true, kLong},
      {LengthPrefixed(kLong).substr(0, 10), false, ""},               // bytes missing
      {std::string("\x80\xE1\xEB\x17", 4) + "abc", false, ""},        // 50,000,000 declared
      {std::string(10, '\xFF') + std::string("\x01", 1), false, ""},  // not a size
      {"", false, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.input.size());
    io::CodedInputStream input(reinterpret_cast<const uint8_t*>(c.input.data()),
                               static_cast<int>(c.input.size()));
    const TaggedStringPtr word = ReadArenaString(&input, &arena);
    // Failure is a null word and not an empty string, because an empty value is a valid result, as
    // the second case shows.
    CHECK(word.IsNull() == !c.ok);
    if (c.ok) {
      // On this path even short values come back in the mutable state, unlike flat input read
      // through a ParseContext.
      CHECK(word.type() == TaggedStringPtr::kMutableArena);
      CHECK(*word.Get() == c.value);
    }
  }
}

TEST_CASE("a value cut short by the end of a stream fails") {
  Arena arena;
  // One prefix byte and 29 of the 100 value bytes. The declared length is modest, so only the end
  // of the stream reveals the shortage.
  const std::string input = LengthPrefixed(kLong).substr(0, 30);
  ArenaStringPtr field;
  CHECK_FALSE(ReadInto(input, &field, &arena, {5}));
}

TEST_CASE("a value cut short by the end of a stream keeps no byte it did not read") {
  Arena arena;
  std::string value;
  for (int i = 0; i < 100; ++i) value.push_back(static_cast<char>('a' + i % 26));
  const std::string input = LengthPrefixed(value);
  for (const int block : {1, 5, 16}) {
    // The input is 101 bytes, so the cuts run from 20 to 83 in steps of 7, each of them inside the
    // value.
    for (size_t cut = 20; cut < input.size() - 16; cut += 7) {
      CAPTURE(block);
      CAPTURE(cut);
      ArenaStringPtr field;
      CHECK_FALSE(ReadInto(input.substr(0, cut), &field, &arena, {block}));
      // Sized for the whole value before its bytes came, the string holds none past them.
      CHECK(value.compare(0, field.Get().size(), field.Get()) == 0);
    }
  }
}

TEST_CASE("reading into an inlined field replaces its value, or empties it on failure") {
  Arena arena;
  // Blocks of 1 and 16 bytes split the 101 input bytes across many reads, while 1000 delivers them
  // in one.
  for (const std::vector<int>& blocks : std::vector<std::vector<int>>{{1}, {16}, {1000}}) {
    for (bool fallback : {false, true}) {
      CAPTURE(fallback);
      InlinedStringField inlined;
      // Starting from a non-empty value shows that a read replaces the contents instead of
      // appending to them.
      inlined.UpdateDonatedString(nullptr, "previous contents");
      const std::string input = LengthPrefixed(kLong);
      kvt_test::ChunkedInputStream stream(input, blocks);
      const char* ptr;
      ParseContext ctx(100, false, &ptr, &stream);
      REQUIRE_FALSE(ctx.Done(&ptr));
      ptr = fallback ? ReadArenaStringFallback(&ctx, ptr, &inlined, &arena, nullptr, 0, nullptr)
                     : ReadArenaString(&ctx, ptr, &inlined, &arena, nullptr, 0, nullptr);
      CHECK(ptr != nullptr);
      CHECK(inlined.Get() == kLong);

      // One prefix byte and 19 of the 100 value bytes, so the read fails partway through the
      // value.
      const std::string cut = input.substr(0, 20);
      kvt_test::ChunkedInputStream short_stream(cut, blocks);
      ParseContext short_ctx(100, false, &ptr, &short_stream);
      REQUIRE_FALSE(short_ctx.Done(&ptr));
      ptr = fallback
                ? ReadArenaStringFallback(&short_ctx, ptr, &inlined, &arena, nullptr, 0, nullptr)
                : ReadArenaString(&short_ctx, ptr, &inlined, &arena, nullptr, 0, nullptr);
      CHECK(ptr == nullptr);
      // Neither the value read before nor the 19 bytes that did arrive may remain.
      CHECK(inlined.Get().empty());
    }
  }
}

}  // namespace
}  // namespace internal
}  // namespace KVTx_proto2
