/*
 * Checks equality and hashing of messages by their deterministic serialisation, on sample messages
 * built by hand and on generated ones. Equal pairs are filled in different orders. Unequal pairs
 * mostly differ in one byte near the end, so that a comparison has to run that far to notice. The
 * streamed hash is held against the hash of the same bytes mixed as one range, at lengths on both
 * sides of the stack and chunk limits. The last case installs a global hook and removes it again.
 */
#include "corelib/hash/hash.h"
#include "corelib/strings/cord.h"
#include "messages/message_hook.h"
#include "messages/message_lite.h"
#include "schemas/logs/duration_report.schema.h"
#include "schemas/rpc/status.schema.h"
#include "util/zvk/pb_hash.h"
#include "util/zvk/sample_message_for_test.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zvk {
namespace {

using testing::Sample;

// The library hash of a byte range mixed at once, to hold the streamed hash against.
struct WholeRange {
  std::string bytes;
  // Must mix the bytes and nothing else, no length or tag, because pb_hash mixes only the
  // serialisation into its seeded state.
  template <typename H>
  friend H CorexHashValue(H state, const WholeRange& w) {
    return H::combine_contiguous(
        std::move(state), reinterpret_cast<const unsigned char*>(w.bytes.data()), w.bytes.size());
  }
};

// A cord of several chunks.
KVTx_corex::Cord Pieces(size_t total) {
  KVTx_corex::Cord cord;
  // A total of 1500 appends 700 bytes of a, 700 of y and 100 of w; a total of 0 leaves the cord
  // empty. The changing letter makes swapped or repeated pieces show up.
  for (size_t i = 0; i < total; i += 700) {
    cord.Append(KVTx_corex::Cord(std::string(std::min<size_t>(700, total - i), 'a' + i % 26)));
  }
  return cord;
}

TEST_CASE("messages equal in content compare equal and hash equal, whatever the set order") {
  Sample a;
  // The entry keys arrive as 3, 1, 2 here and as 2, 1, 3 below, so equality rests on the
  // deterministic order.
  a.set_id(5).add_entry(3, 30).add_entry(1, 10).add_entry(2, 20);
  Sample b;
  b.add_entry(2, 20).add_entry(1, 10).set_id(5).add_entry(3, 30);
  CHECK(pb_equals(a, b));
  CHECK(pb_hash(a) == pb_hash(b));
  CHECK(internal_message_hasher::SerializeDeterministically(a) ==
        internal_message_hasher::SerializeDeterministically(b));

  Sample c;
  c.set_id(5).add_entry(3, 31).add_entry(1, 10).add_entry(2, 20);  // differs in the last byte
  CHECK_FALSE(pb_equals(a, c));
  // Different messages may collide in principle; this relies on that being very unlikely.
  CHECK(pb_hash(a) != pb_hash(c));

  Sample empty1, empty2;
  CHECK(pb_equals(empty1, empty2));
  CHECK(pb_hash(empty1) == pb_hash(empty2));
  CHECK(pb_hash(empty1) != pb_hash(a));
}

TEST_CASE("messages of different sizes are unequal without being serialised") {
  Sample small;
  small.set_id(1);
  Sample large;
  large.set_id(1).set_payload("xyz");
  CHECK_FALSE(pb_equals(small, large));
  // The sizes alone settle the result, so pb_equals returns before it writes either message.
  CHECK(small.serialize_calls() == 0);
  CHECK(large.serialize_calls() == 0);
}

TEST_CASE("long messages compare through aliased strings and cords and hash as one range") {
  const size_t kSizes[] = {0,    1,    100,  200,  500,  1000, 1019, 1020,
                           1021, 1024, 1500, 2042, 2047, 2048, 3000, 5000};
  // Payload and text take n bytes each, so the serialisation is longer than 2n. From n = 1000 on
  // it exceeds the 1024-byte stack buffer, and the hash goes through the stream. The closely
  // spaced values move the ends of the strings across chunk borders.
  for (size_t n : kSizes) {
    CAPTURE(n);
    Sample a;
    a.set_id(9).set_payload(std::string(n, 'p')).set_text(Pieces(n)).add_entry(4, 44);
    Sample b;
    b.add_entry(4, 44).set_text(Pieces(n)).set_payload(std::string(n, 'p')).set_id(9);
    CHECK(pb_equals(a, b));
    CHECK(pb_hash(a) == pb_hash(b));
    const std::string bytes = internal_message_hasher::SerializeDeterministically(a);
    CHECK(bytes.size() == a.ByteSizeLong());
    // The stream holds back a full chunk until more bytes follow: 2048 bytes are mixed as 1024 at
    // once and 1024 in Finish. Mixing the last chunk early would leave an empty final range.
    CHECK(pb_hash(a) == KVTx_corex::Hash<WholeRange>{}(WholeRange{bytes}));
    CHECK(internal_message_hasher::DeterministicSerializationEq(a, bytes));

    // With n = 0 there is no last byte to change, and back() on an empty string is undefined.
    if (n == 0) continue;
    // The last byte of the payload differs, then the last byte of the cord.
    std::string other_payload(n, 'p');
    other_payload.back() = 'q';
    Sample c;
    c.set_id(9).set_payload(other_payload).set_text(Pieces(n)).add_entry(4, 44);
    // Both payloads have n bytes, so the size check passes and the byte comparison must find the
    // difference.
    CHECK_FALSE(pb_equals(a, c));
    CHECK_FALSE(internal_message_hasher::DeterministicSerializationEq(c, bytes));
    std::string changed_text = std::string(Pieces(n));
    // The cord holds only lower-case letters, so this character differs for every n.
    changed_text.back() = '!';
    Sample d;
    d.set_id(9).set_payload(std::string(n, 'p')).set_text(KVTx_corex::Cord(changed_text));
    d.add_entry(4, 44);
    CHECK_FALSE(pb_equals(a, d));
    CHECK(pb_hash(a) != pb_hash(d));
  }
}

// A histogram of `n` buckets, filled in ascending or descending key order: the map containers
// then hold the same entries in different orders.
logs::proto::vr::augmo::vizeduv::DurationReport Report(int n, bool descending, int last_count) {
  logs::proto::vr::augmo::vizeduv::DurationReport report;
  report.set_sample_count(n);
  auto& buckets = *report.mutable_histogram()->mutable_buckets();
  for (int i = 0; i < n; ++i) {
    // For n = 3 the descending order inserts 2000, 1000, 0. In either order the highest key gets
    // last_count and the others get 1.
    const int key = descending ? n - 1 - i : i;
    buckets[int64_t{key} * 1000] = key == n - 1 ? last_count : 1;
  }
  return report;
}

TEST_CASE("generated messages hash and compare by content, also past 1024 bytes") {
  for (int n : {0, 1, 40, 150, 400}) {
    CAPTURE(n);
    const auto up = Report(n, false, 7);
    const auto down = Report(n, true, 7);
    const std::string bytes = internal_message_hasher::SerializeDeterministically(up);
    CHECK(pb_equals(up, down));
    CHECK(pb_hash(up) == pb_hash(down));
    // The larger reports pass 1024 bytes, so this covers both the stack buffer and the stream.
    CHECK(pb_hash(up) == KVTx_corex::Hash<WholeRange>{}(WholeRange{bytes}));
    CHECK(internal_message_hasher::DeterministicSerializationEq(down, bytes));
    if (n == 0) continue;
    // The last bucket's count is the last byte of the deterministic form.
    const auto other = Report(n, true, 8);
    // The counts 7 and 8 each take one varint byte, so the sizes agree and only the contents can
    // tell the reports apart.
    CHECK_FALSE(pb_equals(up, other));
    CHECK(pb_hash(up) != pb_hash(other));
  }
  // Ensures that the largest report spans more than two 1024-byte chunks.
  CHECK(internal_message_hasher::SerializeDeterministically(Report(400, false, 7)).size() > 2048);

  // Long bytes fields reach the streams without a copy.
  for (size_t n : {size_t{100}, size_t{1100}, size_t{5000}}) {
    CAPTURE(n);
    KVTx_orbano::rpc::Status a;
    a.set_code(5);
    a.add_details()->set_value(std::string(n, 'v'));
    KVTx_orbano::rpc::Status b = a;
    CHECK(pb_equals(a, b));
    CHECK(pb_hash(a) == pb_hash(b));
    // Keeps the length at n and changes only the last byte of the value.
    b.mutable_details(0)->set_value(std::string(n - 1, 'v') + "w");
    CHECK_FALSE(pb_equals(a, b));
    CHECK(pb_hash(a) != pb_hash(b));
  }
}

TEST_CASE("comparing with given bytes checks the length first") {
  Sample m;
  m.set_id(300);
  // The tag 08 is field 1 as a varint. 300 is 2 * 128 + 44, so the low seven bits 0x2c gain the
  // continuation bit and become ac, and 02 follows.
  CHECK(internal_message_hasher::SerializeDeterministically(m) == std::string("\x08\xac\x02", 3));
  CHECK(internal_message_hasher::DeterministicSerializationEq(m, std::string("\x08\xac\x02", 3)));
  CHECK_FALSE(internal_message_hasher::DeterministicSerializationEq(m, std::string("\x08\xac", 2)));
  // Here the length is right and the bytes decide: ad 02 would be 301.
  CHECK_FALSE(
      internal_message_hasher::DeterministicSerializationEq(m, std::string("\x08\xad\x02", 3)));
}

int hook_calls = 0;
void CountingHook(const KVTx_proto2::KVTx_MessageLite&, KVTx_proto2::HookLocation::Value location) {
  // Counts one location only, so that calls from any other would not disturb the totals.
  if (location == KVTx_proto2::HookLocation::kPreSerialize) ++hook_calls;
}

TEST_CASE("the serialisation hook sees each message serialised") {
  REQUIRE(KVTx_proto2::SetMessageHook(&CountingHook));
  Sample a;
  a.set_id(1);
  Sample b;
  b.set_id(1);
  hook_calls = 0;
  pb_hash(a);
  CHECK(hook_calls == 1);
  // Adds two calls: a is written into the buffer, then b into the comparing stream. With unequal
  // sizes it would add none.
  pb_equals(a, b);
  CHECK(hook_calls == 3);
  // The hook is global and would otherwise stay installed for later tests.
  KVTx_proto2::ResetMessageHook(&CountingHook);
}

}  // namespace
}  // namespace zvk
