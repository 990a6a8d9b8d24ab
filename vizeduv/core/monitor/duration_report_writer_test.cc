/*
 * Checks the encoders by feeding samples to real measurements on a local monitor and inspecting
 * the resulting message, by field or by its serialized bytes. The cases go from single durations
 * to full reports, then to measurements with nothing to report and to a failing duration.
 * Histograms are registered with the monitor under a name before the measurement of that name is
 * created, which is how the measurement comes to have one.
 */
#include "vizeduv/core/monitor/duration_report_writer.h"

#include <doctest/doctest.h>

#include <map>
#include <string>

namespace KVTx_imp {
namespace {

using KVTx_corex::Milliseconds;
using logs::proto::vr::augmo::vizeduv::DurationReport;
using DurationProto = logs::proto::vr::augmo::vizeduv::Duration;

// Copies the message's map into an ordered one, so comparisons do not depend on iteration order.
std::map<int64_t, int32_t> Buckets(const DurationReport& report) {
  return {report.histogram().buckets().begin(), report.histogram().buckets().end()};
}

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
    const KVTx_corex::StatusOr<DurationProto> out = EncodeDurationProto(c.d);
    REQUIRE(out.ok());
    CHECK(out->seconds() == c.seconds);
    CHECK(out->nanos() == c.nanos);
  }
  CHECK(EncodeDurationProto(Milliseconds(1500))->SerializeAsString() ==
        "\x08\x01\x10\x80\xca\xb5\xee\x01");

  DurationProto untouched;
  // Dividing an infinite duration gives the largest 64-bit value as seconds, which validation
  // rejects. The output is written only after validation, so it stays empty.
  const KVTx_corex::Status too_long =
      EncodeDurationProto(KVTx_corex::InfiniteDuration(), &untouched);
  CHECK(too_long.message() == "seconds=9223372036854775807");
  CHECK(untouched.SerializeAsString().empty());
}

TEST_CASE("a report holds the fields the measurement's switches ask for") {
  Monitor monitor;
  DurationMeasurement::AddHistogram(&monitor, "frame", Milliseconds(0), Milliseconds(1), 10);
  DurationMeasurement frame(&monitor, "frame");
  frame.AddSample(Milliseconds(3));
  frame.AddSample(Milliseconds(1500));
  // The new histogram starts with no counts. The 3 ms and 1500 ms samples remain in the count and
  // total, but only the 4 ms and 1 ms samples that follow reach its buckets or its outside count.
  frame.data()->SetHistogram(SimpleHistogram(2, 1, 10));
  frame.AddSample(Milliseconds(4));
  frame.AddSample(Milliseconds(1));  // below the histogram
  frame.BeginSample();
  frame.CancelSample();

  DurationReport plain;
  REQUIRE(EncodeDurationReportProto(frame.data(), &plain).ok());
  // Count 4; total 1 s 508,000,000 ns; 1 cancelled; the histogram: bucket 4 holds 1, and 1
  // value lies below it.
  CHECK(plain.SerializeAsString() == std::string("\x08\x04"
                                                 "\x12\x08\x08\x01\x10\x80\xee\x9d\xf2\x01"
                                                 "\x30\x01"
                                                 "\x3a\x08\x0a\x04\x08\x04\x10\x01\x10\x01",
                                                 24));

  // The switches come on after all samples were added, yet the maximum is 1500 ms and the minimum
  // 1 ms: they choose what is reported, and the extremes are kept regardless.
  frame.SetEnablePercentiles(true);
  frame.SetEnableAverages(true);
  DurationReport full;
  REQUIRE(EncodeDurationReportProto(frame.data(), &full).ok());
  CHECK(full.maximum().seconds() == 1);
  CHECK(full.maximum().nanos() == 500000000);
  CHECK(full.minimum().SerializeAsString() ==
        std::string("\x08\x00\x10\xc0\x84\x3d", 6));  // 0 s, 1 ms
  REQUIRE(full.has_average());
  const int64_t average_nanos = full.average().seconds() * 1000000000 + full.average().nanos();
  // Compared with the measurement's own value because this is a moving average, not total divided
  // by count. The tolerance covers the fraction of a nanosecond lost in encoding.
  CHECK(static_cast<double>(average_nanos) ==
        doctest::Approx(frame.data()->GetAverageMilliseconds() * 1e6).epsilon(1e-7));
}

TEST_CASE("a report's histogram keeps the non-empty buckets by lower bound") {
  Monitor monitor;
  // The panorama frame histogram: 200 buckets of 1 ms from 0 ms.
  DurationMeasurement::AddHistogram(&monitor, "frame_duration", Milliseconds(0), Milliseconds(1),
                                    200);
  DurationMeasurement frame(&monitor, "frame_duration");
  // 700 us falls in bucket 0, while 5200 and 5900 us share bucket 5. 350 ms lies past the last
  // bucket and is counted in it, at 199, so nothing is reported as below.
  for (int us : {700, 5200, 5900, 350000}) frame.AddSample(KVTx_corex::Microseconds(us));

  DurationReport report;
  REQUIRE(EncodeDurationReportProto(frame.data(), &report).ok());
  CHECK(Buckets(report) == std::map<int64_t, int32_t>{{0, 1}, {5, 2}, {199, 1}});
  CHECK_FALSE(report.histogram().has_below_count());

  DurationReport parsed;
  REQUIRE(parsed.ParseFromString(report.SerializeAsString()));
  CHECK(Buckets(parsed) == Buckets(report));
  CHECK(parsed.sample_count() == 4);
}

TEST_CASE("an empty measurement reports only its histogram field, if it has one") {
  Monitor monitor;
  DurationMeasurement bare(&monitor, "bare");
  DurationReport nothing;
  REQUIRE(EncodeDurationReportProto(bare.data(), &nothing).ok());
  CHECK(nothing.SerializeAsString().empty());

  DurationMeasurement::AddHistogram(&monitor, "with", Milliseconds(0), Milliseconds(1), 3);
  DurationMeasurement with(&monitor, "with");
  DurationReport histogram_only;
  // Asking the report for its mutable histogram is enough to mark the field present, so a
  // histogram without samples can be told from no histogram at all.
  REQUIRE(EncodeDurationReportProto(with.data(), &histogram_only).ok());
  CHECK(histogram_only.SerializeAsString() == std::string("\x3a\x00", 2));

  DurationReport null_report;
  CHECK(EncodeDurationReportProto(nullptr, &null_report).ok());
  CHECK(null_report.SerializeAsString().empty());
}

TEST_CASE("a duration out of range stops the report at the writer's location") {
  Monitor monitor;
  DurationMeasurement huge(&monitor, "huge");
  // 100,000,000 hours are 360,000,000,000 seconds, while 10,000 years of 365.25 days are
  // 315,576,000,000. The duration itself is finite, so the error message shows its exact seconds.
  huge.AddSample(KVTx_corex::Hours(100000000));  // beyond 10,000 years
  DurationReport report;
  const KVTx_corex::Status status = EncodeDurationReportProto(huge.data(), &report);
  CHECK(status.code() == KVTx_corex::StatusCode::kInvalidArgument);
  CHECK(status.message() == "seconds=360000000000");
  REQUIRE_FALSE(status.GetSourceLocations().empty());
  // The total is the first duration encoded, so its location is the one attached.
  CHECK(status.GetSourceLocations().back().line() == 43);
  CHECK(std::string(status.GetSourceLocations().back().file_name()) ==
        "third_party/vizeduv/core/monitor/duration_report_writer");
  // The sample count was set before the total failed, so a report that comes with an error is
  // partly filled.
  CHECK(report.sample_count() == 1);
  CHECK_FALSE(report.has_cancelled_sample_count());
}

}  // namespace
}  // namespace KVTx_imp
