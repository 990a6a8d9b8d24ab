#include "messages/packed_varint_run.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace KVTx_proto2::internal {
namespace {

namespace pv = packed_varint_internal;

std::string Varint(uint64_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
  out.push_back(static_cast<char>(v));
  return out;
}

// What a decoder made of one run: where it stopped (null on a malformed varint) and the values
// it kept.
template <typename T>
struct Decoded {
  bool failed;
  std::vector<T> values;
  bool operator==(const Decoded&) const = default;
};

// The run laid out as the parser meets it: `before` just ahead of it, and bytes that are not
// the run's (`junk`) after it, far enough for the widest step to read.
struct LaidOutRun {
  std::vector<char> bytes;
  size_t size;
  const char* begin() const { return bytes.data() + 1; }
  const char* end() const { return begin() + size; }
};

LaidOutRun LayOut(const std::string& run, char before, char junk) {
  LaidOutRun out{std::vector<char>(1 + run.size() + 48, junk), run.size()};
  out.bytes[0] = before;
  std::memcpy(out.bytes.data() + 1, run.data(), run.size());
  return out;
}

template <typename T, bool zigzag, typename Decoder>
Decoded<T> DecodeWith(const LaidOutRun& run, Decoder decode) {
  // Room for every byte as a value and the spare values the steps may write, each slot marked
  // so that a value not written shows (an array: a vector of bool has no slots to point at).
  const size_t slots = run.size + static_cast<size_t>(pv::kShortRunSpareValues) + 8;
  std::unique_ptr<T[]> room(new T[slots]);
  std::fill(room.get(), room.get() + slots, static_cast<T>(0x5A));
  const DecodedRun<T> result = decode(run.begin(), run.end(), room.get());
  return {result.p == nullptr, std::vector<T>(room.get(), result.out)};
}

#if defined(__x86_64__)
// The AVX2 decoders that must be inlined, called from code built for AVX2 as the parser's own
// callers are: inlined through a pointer into code built without it, a sanitizer build's
// compiler fails on their instructions.
template <typename T, bool zigzag>
__attribute__((target("avx2"), noinline)) DecodedRun<T> RunInlineAvx2(const char* p,
                                                                      const char* end, T* o) {
  return pv::DecodeRunInlineAvx2<T, zigzag>(p, end, o);
}

template <typename T, bool zigzag>
__attribute__((target("avx2"), noinline)) DecodedRun<T> ShortRunAvx2(const char* p, const char* end,
                                                                     T* o) {
  return pv::DecodeShortRunAvx2<T, zigzag>(p, end, o);
}
#endif

// Checks the short-run steps, and the parser's other decoders, against the one-value-at-a-time
// loop on the same run, for each way a field stores its values.
template <typename T, bool zigzag>
void CheckAgainstPlain(const std::string& run, char before, char junk) {
  const LaidOutRun laid_out = LayOut(run, before, junk);
  const Decoded<T> plain = DecodeWith<T, zigzag>(laid_out, pv::DecodeOneByOne<T, zigzag>);
#if defined(__x86_64__)
  // These read the byte before the run as the end of a varint, which the length in front of
  // every run is.
  const bool length_before = static_cast<uint8_t>(before) < 0x80;
  if (pv::kHasShuffle && length_before) {
    CHECK(DecodeWith<T, zigzag>(laid_out, pv::DecodeWithShuffle<T, zigzag>) == plain);
  }
  if (pv::kHasAvx2) {
    if (length_before) {
      CHECK(DecodeWith<T, zigzag>(laid_out, pv::DecodeWithAvx2<T, zigzag>) == plain);
      CHECK(DecodeWith<T, zigzag>(laid_out, RunInlineAvx2<T, zigzag>) == plain);
    }
    if (run.size() <= static_cast<size_t>(pv::kStraightRunBytes)) {
      CHECK(DecodeWith<T, zigzag>(laid_out, ShortRunAvx2<T, zigzag>) == plain);
    }
  }
#endif
}

void CheckEveryStorage(const std::string& run, char before, char junk) {
  CheckAgainstPlain<uint32_t, false>(run, before, junk);
  CheckAgainstPlain<int32_t, true>(run, before, junk);
  CheckAgainstPlain<uint64_t, false>(run, before, junk);
  CheckAgainstPlain<int64_t, true>(run, before, junk);
  CheckAgainstPlain<bool, false>(run, before, junk);
}

TEST_CASE("every packed run decoder keeps the values and the failures of the plain loop") {
  const std::string eleven_bytes = std::string(10, '\xFF') + "\x01";
  // Values of ten bytes and of more than 32 bits (which a 32-bit field truncates), encodings
  // longer than their value needs (0 as two and as ten bytes), and varints longer than ten
  // bytes, at the start, in the middle and at the end of short and long runs.
  struct Case {
    const char* name;
    std::string run;
  };
  const Case cases[] = {
      {"one byte", Varint(7)},
      {"two bytes", Varint(300)},
      {"32 one-byte values", std::string(32, '\x01')},
      {"16 two-byte values",
       [] {
         std::string run;
         for (int i = 0; i < 16; ++i) run += Varint(128 + 97 * i);
         return run;
       }()},
      {"a two-byte value across the steps' bound",
       std::string(7, '\x02') + Varint(200) + std::string(14, '\x03') + Varint(16000)},
      {"a three-byte value in the last step", std::string(26, '\x04') + Varint(1 << 20)},
      {"a ten-byte value", Varint(3) + Varint(~uint64_t{0}) + Varint(4)},
      {"over 32 bits", Varint((uint64_t{1} << 32) + 5) + Varint(6)},
      {"overlong zero", std::string("\x80\x00", 2) + Varint(9)},
      {"ten-byte zero", std::string(9, '\x80') + std::string(1, '\0')},
      {"eleven bytes at the start", eleven_bytes + Varint(1)},
      {"eleven bytes after values", Varint(1) + Varint(2) + eleven_bytes + Varint(3)},
      {"eleven bytes at the end", std::string(20, '\x05') + eleven_bytes},
      {"long run", std::string(70, '\x06') + Varint(~uint64_t{0}) + std::string(9, '\x07')},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A continuing byte before the run or after it is not the run's.
    for (const char before : {'\x00', '\x85'}) {
      for (const char junk : {'\x00', '\xFF'}) CheckEveryStorage(c.run, before, junk);
    }
  }
  // Runs of one-byte values alone, of every length the short-run steps take and just past it,
  // with bytes after them that would continue or end a varint.
  for (size_t n = 1; n <= static_cast<size_t>(pv::kStraightRunBytes) + 2; ++n) {
    CAPTURE(n);
    std::string run;
    for (size_t i = 0; i < n; ++i) run.push_back(static_cast<char>((i * 37 + n) & 0x7F));
    for (const char junk : {'\x00', '\x7F', '\xFF'}) CheckEveryStorage(run, '\x05', junk);
  }
  // The rule the plain loop keeps for a 32-bit field, which the others follow.
  const LaidOutRun over = LayOut(Varint((uint64_t{1} << 32) + 5), '\0', '\0');
  CHECK(DecodeWith<uint32_t, false>(over, pv::DecodeOneByOne<uint32_t, false>).values ==
        std::vector<uint32_t>{5});

  SUBCASE("random runs") {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
      std::string run;
      const size_t target = 1 + rng() % (round % 4 == 0 ? 80 : 32);
      while (run.size() < target) {
        const uint32_t pick = rng() % 100;
        if (pick < 70) {
          run += Varint(rng() % 128);
        } else if (pick < 95) {
          run += Varint(128 + rng() % 16256);
        } else if (pick < 99) {
          run += Varint((uint64_t{rng()} << 32 | rng()) >> (rng() % 64));
        } else {
          run += eleven_bytes;
        }
      }
      CAPTURE(round);
      CheckEveryStorage(run, static_cast<char>(rng()), static_cast<char>(rng()));
    }
  }
}

}  // namespace
}  // namespace KVTx_proto2::internal
