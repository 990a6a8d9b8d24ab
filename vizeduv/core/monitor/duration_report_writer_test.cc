#include "util/task/status.h"
#include "vizeduv/core/monitor/duration_report_writer.h"

#include <doctest/doctest.h>

#include <map>
#include <optional>

namespace KVTx_imp {
namespace {

using KVTx_corex::Milliseconds;

// Stand-ins with the accessors of the duration-report messages.
struct FakeDuration {
  std::optional<int64_t> seconds;
  std::optional<int32_t> nanos;
  void set_seconds(int64_t v) { seconds = v; }
  void set_nanos(int32_t v) { nanos = v; }
};
struct FakeHistogram {
  std::map<int64_t, int32_t> buckets;
  std::optional<int32_t> below_count;
  std::map<int64_t, int32_t>* mutable_buckets() { return &buckets; }
  void set_below_count(int32_t v) { below_count = v; }
};
struct FakeReport {
  std::optional<int64_t> sample_count;
  std::optional<FakeDuration> total, minimum, maximum, average;
  std::optional<int64_t> cancelled_sample_count;
  std::optional<FakeHistogram> histogram;
  void set_sample_count(int64_t v) { sample_count = v; }
  FakeDuration* mutable_total() { return &total.emplace(); }
  FakeDuration* mutable_minimum() { return &minimum.emplace(); }
  FakeDuration* mutable_maximum() { return &maximum.emplace(); }
  FakeDuration* mutable_average() { return &average.emplace(); }
  void set_cancelled_sample_count(int64_t v) { cancelled_sample_count = v; }
  FakeHistogram* mutable_histogram() { return histogram ? &*histogram : &histogram.emplace(); }
};

TEST_CASE("durations split into seconds and nanoseconds truncated toward zero") {
  const struct {
    KVTx_corex::Duration d;
    int64_t seconds;
    int32_t nanos;
  } kCases[] = {
      {Milliseconds(1500), 1, 500000000},
      {-Milliseconds(1500), -1, -500000000},
      {KVTx_corex::Nanoseconds(7), 0, 7},
      {KVTx_corex::ZeroDuration(), 0, 0},
  };
  for (const auto& c : kCases) {
    const KVTx_corex::StatusOr<FakeDuration> out = EncodeDurationProto<FakeDuration>(c.d);
    REQUIRE(out.ok());
    CHECK(out->seconds == c.seconds);
    CHECK(out->nanos == c.nanos);
  }
  const KVTx_corex::StatusOr<FakeDuration> too_long =
      EncodeDurationProto<FakeDuration>(KVTx_corex::InfiniteDuration());
  CHECK(too_long.status().message() == "seconds=9223372036854775807");
}

TEST_CASE("a report holds the fields the measurement's switches ask for") {
  Monitor monitor;
  DurationMeasurement::AddHistogram(&monitor, "frame", Milliseconds(0), Milliseconds(1), 10);
  DurationMeasurement frame(&monitor, "frame");
  frame.AddSample(Milliseconds(3));
  frame.AddSample(Milliseconds(1500));
  frame.data()->SetHistogram(SimpleHistogram(2, 1, 10));
  frame.AddSample(Milliseconds(4));
  frame.AddSample(Milliseconds(1));  // below the histogram
  frame.BeginSample();
  frame.CancelSample();

  FakeReport plain;
  REQUIRE(EncodeDurationReportProto(frame.data(), &plain).ok());
  CHECK(plain.sample_count == 4);
  CHECK(plain.total->seconds == 1);
  CHECK(plain.total->nanos == 508000000);
  CHECK_FALSE(plain.minimum.has_value());
  CHECK_FALSE(plain.maximum.has_value());
  CHECK_FALSE(plain.average.has_value());
  CHECK(plain.cancelled_sample_count == 1);
  REQUIRE(plain.histogram.has_value());
  CHECK(plain.histogram->buckets == std::map<int64_t, int32_t>{{4, 1}});
  CHECK(plain.histogram->below_count == 1);

  frame.SetEnablePercentiles(true);
  frame.SetEnableAverages(true);
  FakeReport full;
  REQUIRE(EncodeDurationReportProto(frame.data(), &full).ok());
  CHECK(full.maximum->seconds == 1);
  CHECK(full.maximum->nanos == 500000000);
  CHECK(full.minimum->nanos == 1000000);
  REQUIRE(full.average.has_value());
  const int64_t average_nanos = *full.average->seconds * 1000000000 + *full.average->nanos;
  CHECK(static_cast<double>(average_nanos) ==
        doctest::Approx(frame.data()->GetAverageMilliseconds() * 1e6).epsilon(1e-7));
}

TEST_CASE("an empty measurement reports only its histogram field, if it has one") {
  Monitor monitor;
  DurationMeasurement bare(&monitor, "bare");
  FakeReport nothing;
  REQUIRE(EncodeDurationReportProto(bare.data(), &nothing).ok());
  CHECK_FALSE(nothing.sample_count.has_value());
  CHECK_FALSE(nothing.histogram.has_value());
  CHECK_FALSE(nothing.cancelled_sample_count.has_value());

  DurationMeasurement::AddHistogram(&monitor, "with", Milliseconds(0), Milliseconds(1), 3);
  DurationMeasurement with(&monitor, "with");
  FakeReport histogram_only;
  REQUIRE(EncodeDurationReportProto(with.data(), &histogram_only).ok());
  CHECK_FALSE(histogram_only.sample_count.has_value());
  REQUIRE(histogram_only.histogram.has_value());
  CHECK(histogram_only.histogram->buckets.empty());
  CHECK_FALSE(histogram_only.histogram->below_count.has_value());

  FakeReport null_report;
  CHECK(EncodeDurationReportProto(nullptr, &null_report).ok());
}

TEST_CASE("a duration out of range stops the report at the writer's location") {
  Monitor monitor;
  DurationMeasurement huge(&monitor, "huge");
  huge.AddSample(KVTx_corex::Hours(100000000));  // beyond 10,000 years
  FakeReport report;
  const KVTx_corex::Status status = EncodeDurationReportProto(huge.data(), &report);
  CHECK(status.code() == KVTx_corex::StatusCode::kInvalidArgument);
  CHECK(status.message() == "seconds=360000000000");
  REQUIRE_FALSE(status.GetSourceLocations().empty());
  CHECK(status.GetSourceLocations().back().line() == 43);
  CHECK(std::string(status.GetSourceLocations().back().file_name()) ==
        "third_party/vizeduv/core/monitor/duration_report_writer");
  CHECK(report.sample_count == 1);
  CHECK_FALSE(report.cancelled_sample_count.has_value());
}

}  // namespace
}  // namespace KVTx_imp
