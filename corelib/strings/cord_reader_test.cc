/*
 * Checks the reader and the cord sink against plain strings with the same bytes. Chunked builds
 * sources with chosen chunk boundaries, RecordingSink counts copied and lent pieces, and
 * CordTestPeer gives access to nodes so that sharing shows in pointers and reference counts. The
 * last case drives readers over several cord shapes with a random mix of calls from a fixed seed,
 * keeping a position in the model string in step.
 */
#include "corelib/strings/cord_reader.h"
#include "corelib/strings/cord_test_peer.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace {

using KVTx_corex::Cord;
using KVTx_corex::CordTestPeer;
using KVTx_corex::string_view;
using KVTx_corex::cord_internal::CordRep;

// The i >> 8 term stops the pattern from repeating every 256 bytes: index 0 gives 0 and index 256
// gives 1, so a read that is off by 256 is noticed. Each step of the seed shifts every byte by 7.
std::string Bytes(size_t n, size_t seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i != n; ++i) s[i] = static_cast<char>(i * 31 + seed * 7 + (i >> 8));
  return s;
}

// A cord whose pieces are separate nodes.
Cord Chunked(const std::vector<std::string>& pieces) {
  // Each turn puts all pieces so far in front of the new one. Pieces that fit a flat are built as
  // a node by hand, so even one of 3 bytes stays a chunk of its own; a longer piece goes through
  // the Cord constructor and may take more than one node.
  Cord c;
  for (const std::string& piece : pieces) {
    Cord part = piece.size() <= KVTx_corex::cord_internal::kMaxFlatLength
                    ? CordTestPeer::FromTree(KVTx_corex::cord_internal::CordRepFlat::Create(piece))
                    : Cord(piece);
    part.Prepend(c);
    c = part;
  }
  return c;
}

// Records what a sink is handed.
class RecordingSink : public strings::KVTx_ByteSink {
 public:
  explicit RecordingSink(size_t min_external) : min_external_(min_external) {}
  // Releasing only here keeps the lent references alive as long as the sink, so a test can watch a
  // count fall when the sink goes.
  ~RecordingSink() override {
    for (auto& [arg, releaser] : held_) releaser(arg);
  }

  using strings::KVTx_ByteSink::Append;
  void Append(const char* data, size_t n) override {
    bytes.append(data, n);
    ++copies;
  }
  void AppendExternalMemory(string_view data, void* arg, void (*releaser)(void*)) override {
    // The bytes are also copied, so the content can be compared in the same way for both kinds of
    // append.
    bytes.append(data.data(), data.size());
    ++externals;
    held_.emplace_back(arg, releaser);
  }
  size_t MinAppendExternalMemoryLength() const override { return min_external_; }

  std::string bytes;
  int copies = 0;
  int externals = 0;

 private:
  size_t min_external_;
  std::vector<std::pair<void*, void (*)(void*)>> held_;
};

TEST_CASE("a reader over an empty cord is at its end") {
  const Cord empty;
  KVTx_CordReader reader(empty);
  CHECK(reader.Available() == 0);
  CHECK(reader.Peek().empty());
  string_view fragment;
  CHECK_FALSE(reader.ReadFragment(&fragment));
  uint32_t value = 0;
  CHECK_FALSE(reader.Read32(&value));
  CHECK(reader.ReadCord(0).empty());
}

TEST_CASE("fixed-width reads are little-endian and refuse short input") {
  // Seven bytes are one too few for the 64-bit read, and the three left after the 32-bit read are
  // one too few for another.
  const Cord c(std::string("\x01\x02\x03\x04\x05\x06\x07", 7));
  KVTx_CordReader reader(c);
  uint64_t wide = 0;
  CHECK_FALSE(reader.Read64(&wide));
  CHECK(reader.Available() == 7);
  uint32_t value = 0;
  REQUIRE(reader.Read32(&value));
  CHECK(value == 0x04030201u);
  CHECK(reader.Available() == 3);
  CHECK_FALSE(reader.Read32(&value));
  CHECK(reader.Available() == 3);
}

TEST_CASE("fixed-width reads across chunk boundaries match contiguous reads") {
  const std::string data = Bytes(40);
  // The chunks hold 18, 3 and 19 bytes.
  const Cord chunked = Chunked({data.substr(0, 18), data.substr(18, 3), data.substr(21)});
  const Cord flat(data);
  KVTx_CordReader a(chunked);
  KVTx_CordReader b(flat);
  a.Skip(16);
  b.Skip(16);
  uint32_t va = 0, vb = 0;
  REQUIRE(a.Read32(&va));  // 2 bytes at the end of one chunk, 2 in the next
  REQUIRE(b.Read32(&vb));
  CHECK(va == vb);
  uint64_t wa = 0, wb = 0;
  // One byte of the 3-byte chunk is left, so this read takes 1 byte there and 7 from the last
  // chunk.
  REQUIRE(a.Read64(&wa));
  REQUIRE(b.Read64(&wb));
  CHECK(wa == wb);
  CHECK(a.Available() == b.Available());
}

TEST_CASE("reading a whole fresh source shares its root") {
  const Cord c(Bytes(3000));
  KVTx_CordReader reader(c);
  const Cord all = reader.ReadCord(c.size());
  // Comparing the root pointers shows that the node itself was shared; equal bytes alone would
  // not.
  CHECK(CordTestPeer::Tree(all) == CordTestPeer::Tree(c));
  CHECK(reader.Available() == 0);
}

// The overrun is reported as an internal ERROR log, which this build drops (only FATAL
// internal logs are printed), so only the result is observable.
TEST_CASE("reading past the end returns what there is") {
  // The checks run in a child process and report through its exit code: 3 for a wrong result, 0
  // when all is well.
  const auto child = kvt_testing::RunInChild([] {
    const Cord c(Bytes(3000));
    KVTx_CordReader reader(c);
    const Cord all = reader.ReadCord(c.size() + 5);
    if (all != c || reader.Available() != 0) _exit(3);
  });
  CHECK(child.exit_code == 0);

  const auto copy = kvt_testing::RunInChild([] {
    const Cord c = Chunked({Bytes(600), Bytes(700, 1)});
    KVTx_CordReader reader(c);
    RecordingSink sink(512);
    // The source has 1300 bytes. Its chunks of 600 and 700 both reach the sink's minimum of 512,
    // and the loop stops when no chunk is left for the remaining 700.
    reader.CopyTo(&sink, 2000);
    if (sink.bytes != std::string(c)) _exit(3);
  });
  CHECK(copy.exit_code == 0);
}

TEST_CASE("skipping to or past the end leaves the reader at its end") {
  const Cord c = Chunked({Bytes(100), Bytes(100, 1)});
  // With 200 bytes available, skips of 200 and of 201 both fail the n < Available() test and go
  // straight to the end.
  for (size_t extra : {0u, 1u}) {
    KVTx_CordReader reader(c);
    reader.Skip(reader.Available() + extra);
    CHECK(reader.Available() == 0);
    CHECK(reader.Peek().empty());
  }
}

TEST_CASE("copying small pieces copies; large pieces move nodes or lend them") {
  const std::string data = Bytes(3000);
  const Cord c = Chunked({data.substr(0, 1000), data.substr(1000)});

  SUBCASE("below the sharing threshold everything is copied") {
    KVTx_CordReader reader(c);
    RecordingSink sink(512);
    reader.CopyTo(&sink, 511);
    CHECK(sink.bytes == data.substr(0, 511));
    CHECK(sink.externals == 0);
  }
  SUBCASE("a cord sink takes nodes") {
    KVTx_CordReader reader(c);
    reader.Skip(10);
    Cord out;
    CordByteSink sink(&out);
    // Takes the last 990 bytes of the first chunk and 1510 of the second, which leaves 3000 - 10 -
    // 2500 = 490.
    reader.CopyTo(&sink, 2500);
    CHECK(std::string(out) == data.substr(10, 2500));
    // The second chunk's node is shared with the source.
    const CordRep* source_node =
        CordTestPeer::Tree(c)->btree()->Edge(KVTx_corex::cord_internal::CordRepBtree::kBack);
    // The source tree holds one reference itself, so a higher count shows that the output holds
    // the node too.
    CHECK(source_node->refcount.Get() > 1);
    CHECK(reader.Available() == 490);
  }
  SUBCASE("a sink without external memory gets copies chunk by chunk") {
    KVTx_CordReader reader(c);
    // No piece can reach this minimum, so each of the two chunks arrives as one Append.
    RecordingSink sink(SIZE_MAX);
    reader.CopyTo(&sink, 3000);
    CHECK(sink.bytes == data);
    CHECK(sink.copies == 2);
    CHECK(sink.externals == 0);
  }
  SUBCASE("a sink that keeps external memory holds node references") {
    KVTx_CordReader reader(c);
    reader.Skip(900);
    // On the heap, so that the sink can be destroyed before the counts are read again.
    auto sink = std::make_unique<RecordingSink>(512);
    reader.CopyTo(sink.get(), 2100);
    CHECK(sink->bytes == data.substr(900));
    CHECK(sink->copies == 1);     // the 100-byte rest of the first chunk
    CHECK(sink->externals == 1);  // the 2000-byte second chunk
    const CordRep* second =
        CordTestPeer::Tree(c)->btree()->Edge(KVTx_corex::cord_internal::CordRepBtree::kBack);
    // One reference is the source tree's and one the sink's.
    CHECK(second->refcount.Get() == 2);
    sink.reset();
    CHECK(second->refcount.Get() == 1);
  }
}

TEST_CASE("a cord sink appends bytes and external memory") {
  Cord out("start-");
  CordByteSink sink(&out);
  sink.Append("abc", 3);
  sink.Append(string_view("def"));
  // Static, so that the lambda needs no capture and still converts to a plain function pointer.
  static int released = 0;
  const std::string memory = Bytes(1000);
  sink.AppendExternalMemory(memory, nullptr, [](void*) { ++released; });
  CHECK(std::string(out) == "start-abcdef" + memory);
  CHECK(sink.MinAppendExternalMemoryLength() == 512);
  CHECK(sink.GetTypeId() == strings::KVTx_TypeId::For<CordByteSink>());
  out.Clear();
  // Clearing the cord drops the last use of the external memory, and the releaser must have run
  // exactly once.
  CHECK(released == 1);
}

TEST_CASE("mixed reads agree with the bytes of every cord shape") {
  std::mt19937 rng(41);
  const std::string data = Bytes(20000);
  std::vector<Cord> cords = {
      Cord(data.substr(0, 9)), Cord(data.substr(0, 2000)), Cord(data),
      Chunked({data.substr(0, 3), data.substr(3, 5000), data.substr(5003, 17), data.substr(5020)})};
  Cord sub(data.substr(0, 3000));
  // The source now starts 100 bytes into its data, which puts offsets into the node to the test.
  sub.RemovePrefix(100);
  cords.push_back(sub);
  Cord checked(data.substr(0, 5000));
  // The reader steps past the checksum node without comparing anything, so the value need not
  // match the bytes.
  checked.SetExpectedChecksum(1);
  cords.push_back(checked);

  for (const Cord& c : cords) {
    const std::string model(c);
    for (int trial = 0; trial != 40; ++trial) {
      KVTx_CordReader reader(c);
      size_t pos = 0;
      while (reader.Available() != 0) {
        REQUIRE(reader.Available() == model.size() - pos);
        const size_t left = model.size() - pos;
        // About one step in three may be up to 5999 bytes long and cross chunks; the others stay
        // below 20. The step is capped at what is left and can be 0.
        const size_t n = std::min<size_t>(left, rng() % (rng() % 3 == 0 ? 6000 : 20));
        switch (rng() % 5) {
        case 0: {
          std::string out(n, '\0');
          reader.ReadN(n, out.data());
          REQUIRE(out == model.substr(pos, n));
          pos += n;
          break;
        }
        case 1:
          reader.Skip(n);
          pos += n;
          break;
        case 2: {
          const Cord piece = reader.ReadCord(n);
          REQUIRE(std::string(piece) == model.substr(pos, n));
          pos += n;
          break;
        }
        case 3: {
          uint32_t value = 0;
          if (reader.Read32(&value)) {
            uint32_t expected = 0;
            std::memcpy(&expected, model.data() + pos, 4);
            REQUIRE(value == expected);
            pos += 4;
          } else {
            // A refusal is right only when fewer than 4 bytes remain, and pos stays put because
            // nothing was consumed.
            REQUIRE(left < 4);
          }
          break;
        }
        default: {
          const string_view peek = reader.Peek();
          REQUIRE(!peek.empty());
          REQUIRE(peek == string_view(model).substr(pos, peek.size()));
          string_view fragment;
          REQUIRE(reader.ReadFragment(&fragment));
          // Peek must not consume, so the fragment read next has to be the very same bytes.
          REQUIRE(fragment == peek);
          pos += fragment.size();
          break;
        }
        }
      }
      CHECK(pos == model.size());
    }
  }
}

}  // namespace
