// Duration reports as written: the histogram's map entries, their order when output must be
// deterministic, merging that replaces counts, and the reports' full type names.

#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "platform_messages/test_bytes_for_test.h"
#include "schemas/logs/duration_report.schema.h"

#include <doctest/doctest.h>

#include <map>
#include <string>

namespace kvt_duration_report_test {

using logs::proto::vr::augmo::vizeduv::Duration;
using logs::proto::vr::augmo::vizeduv::DurationReport;
using logs::proto::vr::augmo::vizeduv::SimpleHistogram;
using zrc_test::Bytes;

// Writes histograms and reports to bytes and compares them with hand-computed wire forms. A
// protobuf map has no fixed order, so this helper turns on deterministic output when several
// entries are written, and Buckets() copies entries into a sorted map when contents are compared.
// Histograms with a single entry need neither and are serialised directly.
std::string DeterministicBytes(const KVTx_proto2::KVTx_MessageLite& message) {
  std::string out;
  {
    KVTx_proto2::io::StringOutputStream raw(&out);
    // The inner block matters: the coded stream writes through a buffer and settles the string's
    // final length when it is destroyed, so both streams must be gone before out is returned.
    KVTx_proto2::io::CodedOutputStream coded(&raw);
    coded.SetSerializationDeterministic(true);
    REQUIRE(message.SerializeToCodedStream(&coded));
  }
  return out;
}

std::map<int64_t, int32_t> Buckets(const SimpleHistogram& histogram) {
  return {histogram.buckets().begin(), histogram.buckets().end()};
}

TEST_CASE("histogram entries write both key and value, negative values in ten bytes") {
  struct Case {
    const char* what;
    int64_t key;
    int32_t value;
    std::string bytes;
  };
  // Zeros are written inside a map entry, hence 08 00 10 00. A negative int32 is extended to 64
  // bits and takes ten bytes, so the entry's length is 2 + 1 + 10 = 13, or 0D. Key 200 is C8 01,
  // that is 72 + 1 * 128.
  const Case cases[] = {
      {"zero and zero", 0, 0, Bytes({0x0A, 0x04, 0x08, 0x00, 0x10, 0x00})},
      {"a negative count", 0, -1,
       Bytes({0x0A, 0x0D, 0x08, 0x00, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
              0x01})},
      {"bucket 200 ms holding 3", 200, 3, Bytes({0x0A, 0x05, 0x08, 0xC8, 0x01, 0x10, 0x03})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    SimpleHistogram histogram;
    (*histogram.mutable_buckets())[c.key] = c.value;
    CHECK(histogram.SerializeAsString() == c.bytes);
    SimpleHistogram read;
    REQUIRE(read.ParseFromString(c.bytes));
    CHECK(Buckets(read) == std::map<int64_t, int32_t>{{c.key, c.value}});
  }
}

TEST_CASE("deterministic output writes the buckets by key, then the count below") {
  SimpleHistogram histogram;
  // The keys go in as 7, 2, 5 and must come out as 2, 5, 7.
  for (int64_t key : {7, 2, 5}) (*histogram.mutable_buckets())[key] = 1;
  histogram.set_below_count(4);
  // The tag 10 has two meanings here: inside an entry it marks the count, and after the last entry
  // it marks the histogram's own field 2.
  CHECK(DeterministicBytes(histogram) ==
        Bytes({0x0A, 0x04, 0x08, 0x02, 0x10, 0x01, 0x0A, 0x04, 0x08, 0x05, 0x10, 0x01, 0x0A,
               0x04, 0x08, 0x07, 0x10, 0x01, 0x10, 0x04}));
}

TEST_CASE("merging histograms replaces the counts of keys both hold") {
  SimpleHistogram into;
  (*into.mutable_buckets())[0] = 5;
  SimpleHistogram from;
  (*from.mutable_buckets())[0] = 3;
  (*from.mutable_buckets())[1] = 2;
  // Key 0 ends up as 3, not 5 + 3 = 8, so code that wants totals has to add the counts itself.
  into.MergeFrom(from);
  CHECK(Buckets(into) == std::map<int64_t, int32_t>{{0, 3}, {1, 2}});
}

TEST_CASE("report fields have explicit presence and their package's full names") {
  DurationReport report;
  // Setting a field to zero still makes it present, so 08 00 is written, and the untouched
  // histogram appears as 3A 00, field 7 with no content.
  report.set_sample_count(0);
  report.mutable_total()->set_seconds(0);
  report.mutable_total()->set_nanos(0);
  report.mutable_histogram();
  CHECK(report.SerializeAsString() ==
        Bytes({0x08, 0x00, 0x12, 0x04, 0x08, 0x00, 0x10, 0x00, 0x3A, 0x00}));
  CHECK(report.GetTypeName() == "logs.proto.vr.augmo.vizeduv.DurationReport");
  CHECK(Duration().GetTypeName() == "logs.proto.vr.augmo.vizeduv.Duration");
  CHECK(SimpleHistogram().GetTypeName() == "logs.proto.vr.augmo.vizeduv.SimpleHistogram");
}

}  // namespace kvt_duration_report_test
