// The snapping log entry points return without a trace: nothing written, the status untouched.

#include "maps/rnv/snapping/logging.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>

namespace {

namespace snapping = maps_rnv_snapping;
using KVTx_corex::LogSeverity;
using KVTx_corex::SourceLocation;

TEST_CASE("the snapping log entry points have no effect, even for fatal failures") {
  const maps_rnv_offline::common::Status failed(
      maps_rnv_offline::common::internal::FormatFailureLocation("f.cc", 1, 6));
  const KVTx_corex::Status engine_failure(KVTx_corex::StatusCode::kInternal, "broken");
  const auto child = kvt_testing::RunInChild([&] {
    snapping::AutoRecordConsoleLogEvent(LogSeverity::kFatal, "text", SourceLocation::current());
    snapping::LogWithSourceLocationToAutoRecording(std::string(100, 'm'));
    snapping::Log(LogSeverity::kFatal, "text", "literal", SourceLocation::current());
    snapping::LogIfError(LogSeverity::kFatal, "text", "literal", engine_failure,
                         SourceLocation::current());
    snapping::LogIfError(LogSeverity::kFatal, "text", "literal", failed, SourceLocation(7, "x"));
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  CHECK(child.out.empty());
  CHECK(child.err.empty());
  CHECK(failed.logged_code() == 6);
}

}  // namespace
