/*
 * Drives MicroString fields through their setters, clears and stream reads, then checks which
 * representation the word ended up in as well as the value, since the same characters can sit in
 * several. Several tests run their body twice, first with a null arena (heap) and then with a new
 * Arena, because ownership and freeing differ between the two. A small wrapper remembers the arena
 * a field was built with, and the setters must be passed that same one, or the wrapper's
 * destructor would free or keep the wrong storage.
 */
#include "messages/arena.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/micro_string.h"
#include "messages/parse_context.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_proto2 {
namespace internal {
namespace {

constexpr size_t k7 = MicroString::kInlineCapacity;

// The representation a value ended up in.
enum class Rep { kInline, kMicro, kAlias, kUnowned, kString, kOwned };

// Decodes the word by hand: the low two bits give the tag, and for a large rep word - 1 is the
// header's address. A kind of 3 or more is a capacity, so a header with kind 256 falls to the
// default and counts as owned.
Rep RepOf(const MicroString& s) {
  const uintptr_t word = s.raw_word();
  if ((word & 3) == 0) return Rep::kInline;
  if ((word & 3) == 2) return Rep::kMicro;
  const auto* header = reinterpret_cast<const MicroString::LargeRep*>(word - 1);
  switch (header->kind) {
  case MicroString::kAlias:
    return Rep::kAlias;
  case MicroString::kUnowned:
    return Rep::kUnowned;
  case MicroString::kStringRep:
    return Rep::kString;
  default:
    return Rep::kOwned;
  }
}

// A field that frees itself when it lives on the heap.
struct Field {
  explicit Field(Arena* a) : arena(a) {}
  ~Field() {
    // On an arena nothing is done here, so a field may go out of scope after its arena has been
    // deleted.
    if (arena == nullptr) s.Destroy();
  }
  Arena* arena;
  MicroString s;
};

TEST_CASE("a value takes the smallest representation that holds it") {
  // The cast gives both list elements the type Arena*; a bare nullptr beside new Arena() would not
  // deduce. Deleting the null one at the end of the body is a no-op.
  for (Arena* arena : {static_cast<Arena*>(nullptr), new Arena()}) {
    CAPTURE(arena != nullptr);
    struct Case {
      size_t size;
      Rep rep;
      size_t capacity;
    };
    // The sizes sit on both sides of each boundary. Capacities follow from rounding the block to 8
    // bytes: 8 characters + 2 header bytes = 10, rounded to 16, leaves 14; 255 + 16 = 271, rounded
    // to 272, leaves 256.
    for (const Case& c :
         {Case{0, Rep::kInline, 7}, Case{7, Rep::kInline, 7}, Case{8, Rep::kMicro, 14},
          Case{254, Rep::kMicro, 254}, Case{255, Rep::kOwned, 256}}) {
      CAPTURE(c.size);
      Field f(arena);
      const std::string value(c.size, 'v');
      f.s.SetImpl(value, arena, k7);
      CHECK(RepOf(f.s) == c.rep);
      CHECK(f.s.Get() == value);
      CHECK(f.s.Capacity() == c.capacity);
    }
    delete arena;
  }
}

TEST_CASE("storage that is big enough stays in use") {
  Field f(nullptr);
  f.s.SetImpl(std::string(30, 'a'), nullptr, k7);
  REQUIRE(RepOf(f.s) == Rep::kMicro);
  const size_t capacity = f.s.Capacity();
  // Three bytes would fit inline, but the micro block is already there and is kept.
  f.s.SetImpl("abc", nullptr, k7);
  CHECK(RepOf(f.s) == Rep::kMicro);
  CHECK(f.s.Capacity() == capacity);
  CHECK(f.s.Get() == "abc");
  f.s.SetImpl(std::string(300, 'b'), nullptr, k7);
  CHECK(RepOf(f.s) == Rep::kOwned);
  // Nine bytes would fit a micro rep; the owned block from the 300-byte value stays instead.
  f.s.SetImpl(std::string(9, 'c'), nullptr, k7);
  CHECK(RepOf(f.s) == Rep::kOwned);
  f.s.Clear();
  CHECK(f.s.Get().empty());
  CHECK(RepOf(f.s) == Rep::kOwned);
  f.s.SetImpl("", nullptr, k7);
  CHECK(f.s.Get().empty());
}

TEST_CASE("a moved-in string longer than 32 bytes is taken over") {
  for (Arena* arena : {static_cast<Arena*>(nullptr), new Arena()}) {
    Field f(arena);
    // Exactly 32 bytes is the longest value that is still copied, as the limit is max(7, 32) and
    // only longer ones are taken over.
    std::string short_value(32, 's');
    f.s.SetString(std::move(short_value), arena, k7);
    CHECK(RepOf(f.s) == Rep::kMicro);
    CHECK(short_value.size() == 32);  // copied, not taken

    std::string long_value(33, 'l');
    // Noted before the move: equal addresses afterwards prove that the buffer changed hands
    // without a copy.
    const char* const bytes = long_value.data();
    f.s.SetString(std::move(long_value), arena, k7);
    CHECK(RepOf(f.s) == Rep::kString);
    CHECK(long_value.empty());
    CHECK(f.s.Get().data() == bytes);
    CHECK(f.s.Get() == std::string(33, 'l'));
    // A second one reuses the string rep.
    std::string again(100, 'm');
    f.s.SetString(std::move(again), arena, k7);
    CHECK(f.s.Get() == std::string(100, 'm'));
    // A lower bound, as std::string's size varies by library: a 16-byte header and a string object
    // of at least 24 bytes make 40, plus the 100 characters.
    CHECK(f.s.SpaceUsedExcludingSelfLong() >= 40 + 100);
    f.s.Clear();
    CHECK(f.s.Get().empty());
    delete arena;
  }
}

TEST_CASE("aliases point at the caller's bytes; a cleared alias is a small micro rep") {
  for (Arena* arena : {static_cast<Arena*>(nullptr), new Arena()}) {
    Field f(arena);
    const std::string outside(20, 'o');
    f.s.SetAlias(outside, arena, k7);
    CHECK(RepOf(f.s) == Rep::kAlias);
    CHECK(f.s.Get().data() == outside.data());
    // Just the header counts; the 20 characters belong to the caller.
    CHECK(f.s.SpaceUsedExcludingSelfLong() == 16);
    const std::string other(40, 'p');
    f.s.SetAlias(other, arena, k7);  // the alias header is reused
    CHECK(f.s.Get().data() == other.data());
    f.s.Clear();
    CHECK(RepOf(f.s) == Rep::kMicro);
    // The alias's 16-byte header is now a micro block: 16 - 2 = 14. The value set below is exactly
    // 14 characters long, so it fills the block.
    CHECK(f.s.Capacity() == 14);
    CHECK(f.s.Get().empty());
    f.s.SetImpl("fourteen bytes", arena, k7);
    CHECK(RepOf(f.s) == Rep::kMicro);
    CHECK(f.s.Get() == "fourteen bytes");
    delete arena;
  }
  Field f(nullptr);
  f.s.SetAlias("tiny", nullptr, k7);  // short values are copied
  CHECK(RepOf(f.s) == Rep::kInline);
}

TEST_CASE("default values are shared on the heap and copied into room on an arena") {
  // Static because the prototype points at these bytes rather than copying them.
  static const std::string kText = "dflt5";
  MicroString prototype(MicroString::MakeDefaultValuePrototype(kText));
  CHECK(prototype.Get() == "dflt5");
  CHECK(RepOf(prototype) == Rep::kUnowned);
  {
    Field f(nullptr);
    f.s.SetImpl(std::string(20, 'x'), nullptr, k7);
    f.s.ClearToDefault(prototype, nullptr);
    // Equal words mean the same payload header is shared, not merely an equal value.
    CHECK(f.s.raw_word() == prototype.raw_word());
    f.s.SetFromOtherSlow(prototype, nullptr, k7);
    CHECK(f.s.raw_word() == prototype.raw_word());
    CHECK(f.s.SpaceUsedExcludingSelfLong() == 0);
  }
  {
    Arena arena;
    Field f(&arena);
    const std::string alias(20, 'a');
    f.s.SetAlias(alias, &arena, k7);
    f.s.Clear();  // now a micro rep of capacity 14
    f.s.ClearToDefault(prototype, &arena);
    CHECK(RepOf(f.s) == Rep::kMicro);
    CHECK(f.s.Get() == "dflt5");
    Field g(&arena);
    // Nine bytes force a micro rep, and the empty value that follows keeps its storage, so the
    // default below has room to be copied into.
    g.s.SetImpl(std::string(9, 'g'), &arena, k7);
    g.s.SetImpl("", &arena, k7);
    const MicroString::UnownedPayload payload = {"payload", 7, MicroString::kUnowned};
    g.s.ClearToDefault(payload, &arena);
    CHECK(RepOf(g.s) == Rep::kMicro);
    CHECK(g.s.Get() == "payload");
  }
  Field copy(nullptr);
  copy.s.SetImpl("x", nullptr, k7);
  copy.s.SetFromOtherSlow(prototype, nullptr, k7);
  copy.s.Clear();  // an unowned payload clears to empty inline
  CHECK(RepOf(copy.s) == Rep::kInline);
  // Comes last, once no field shares the payload. The copy was cleared to inline first, because
  // its destructor runs after this line and would otherwise follow a word that points at the freed
  // payload.
  prototype.DestroyDefaultValuePrototype();
}

TEST_CASE("space used by each representation") {
  Arena arena;
  Field f(&arena);
  CHECK(f.s.SpaceUsedExcludingSelfLong() == 0);
  f.s.SetImpl(std::string(10, 'x'), &arena, k7);
  CHECK(f.s.SpaceUsedExcludingSelfLong() == 16);  // 10 + 2 rounded to 8 on the arena
  Field g(&arena);
  g.s.SetImpl(std::string(264, 'y'), &arena, k7);
  // 264 + 16 = 280 is already a multiple of 8, so rounding adds no spare capacity.
  CHECK(g.s.Capacity() == 264);
  CHECK(g.s.SpaceUsedExcludingSelfLong() == 280);
}

// Reads `size` bytes of `input` into the field through a stream of `block`-byte blocks, from
// `offset` on.
const char* ReadThroughStream(const std::string& input, int block, int size, MicroString& s,
                              Arena* arena) {
  io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()), block);
  // Left unset here; the context's constructor receives its address and must run before it is
  // read.
  const char* ptr;
  ParseContext ctx(100, false, &ptr, &stream);
  return ctx.ReadMicroStringFallback(ptr, size, s, arena);
}

TEST_CASE("reading from the input fills the fitting representation across buffers") {
  std::string input;
  // Neighbouring bytes differ, so one lost or repeated where two blocks meet shows up in the
  // comparison.
  for (int i = 0; i < 1000; ++i) input.push_back(static_cast<char>('a' + i % 26));
  for (Arena* arena : {static_cast<Arena*>(nullptr), new Arena()}) {
    for (int size : {0, 5, 7, 8, 100, 254, 255, 999}) {
      CAPTURE(size);
      Field f(arena);
      // With 13-byte blocks, 100 bytes span eight of them, while sizes 0 and 5 lie within the
      // first.
      CHECK(ReadThroughStream(input, 13, size, f.s, arena) != nullptr);
      CHECK(f.s.Get() == input.substr(0, static_cast<size_t>(size)));
      // Into existing storage: a micro rep, then a long value.
      CHECK(ReadThroughStream(input, 7, size / 2, f.s, arena) != nullptr);
      CHECK(f.s.Get() == input.substr(0, static_cast<size_t>(size / 2)));
    }
    {
      // A string rep is refilled in place.
      Field f(arena);
      // 50 characters exceed the 32-byte limit, which gives the string rep that the 40 bytes read
      // next must fit into.
      f.s.SetString(std::string(50, 'z'), arena, k7);
      CHECK(ReadThroughStream(input, 9, 40, f.s, arena) != nullptr);
      CHECK(RepOf(f.s) == Rep::kString);
      CHECK(f.s.Get() == input.substr(0, 40));
    }
    {
      // The input ends early: what was read is the value.
      Field f(arena);
      const std::string shortened = input.substr(0, 300);
      CHECK(ReadThroughStream(shortened, 64, 500, f.s, arena) == nullptr);
      // How much is kept after the failure is left open: at most the 300 bytes there were, and a
      // true prefix of the input.
      CHECK(f.s.Get().size() <= 300);
      CHECK(f.s.Get() == input.substr(0, f.s.Get().size()));
      Field g(arena);
      // A negative size must be refused too.
      CHECK(ReadThroughStream(shortened, 64, -1, g.s, arena) == nullptr);
    }
    delete arena;
  }
}

}  // namespace
}  // namespace internal
}  // namespace KVTx_proto2
