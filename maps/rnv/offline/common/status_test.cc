// The offline status: the answers of a successful status, releasing a failure, and logging,
// where only FATAL writes (and ends the process).

#include "maps/rnv/offline/common/status.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace {

using maps_rnv_offline::common::Status;

// A successful status answers the fixed texts; a failed one its own.
bool Successful(const Status& status) {
  return &status.error() == &Status::OK.error();
}

using maps_rnv_offline::common::internal::Failure;
using maps_rnv_offline::common::internal::FormatFailureLocation;

TEST_CASE("a successful status answers fixed values, the texts one object each") {
  const Status& ok = Status::OK;
  CHECK(ok.logged_code() == 9999);
  CHECK(ok.posix_errno() == 0);
  CHECK(ok.error() == "Tried to call error() on successful status");
  CHECK(ok.stacktrace() == "Tried to call stacktrace() on successful status");
  const Status other;
  CHECK(&other.error() == &ok.error());
  CHECK(&other.stacktrace() == &ok.stacktrace());
  for (int severity : {-1, 0, 2, 3, 7}) {
    CAPTURE(severity);
    CHECK_FALSE(ok.LogIfError(severity));
  }
}

TEST_CASE("failures are made with code UNKNOWN and empty texts") {
  struct Case {
    const char* name;
    Failure failure;
    int logged_code;
  };
  Case cases[] = {
      {"located", FormatFailureLocation("a/b.cc", 12), 0},
      {"located with a logged code", FormatFailureLocation("x.cc", -4, 5), 5},
  };
  for (Case& c : cases) {
    CAPTURE(c.name);
    CHECK(c.failure.code() == util::error::UNKNOWN);
    CHECK(c.failure.logged_code() == c.logged_code);
    CHECK(c.failure.posix_errno() == 0);
    CHECK(c.failure.error().empty());
    CHECK(c.failure.stacktrace().empty());
    const Status status(std::move(c.failure));
    CHECK_FALSE(Successful(status));
    CHECK(status.logged_code() == c.logged_code);
    CHECK(status.error().empty());
  }
}

TEST_CASE("releasing the failure leaves the status successful") {
  Status failed(Failure(util::error::Code(5), 42, 13));
  CHECK(failed.logged_code() == 42);
  CHECK(failed.posix_errno() == 13);
  const Failure released = std::move(failed).ReleaseFailure();
  CHECK(released.code() == util::error::Code(5));
  CHECK(released.logged_code() == 42);
  CHECK(released.posix_errno() == 13);
  CHECK(Successful(failed));  // NOLINT: released, not destroyed.
  CHECK(failed.logged_code() == 9999);

  // A successful status has no record to give: a new UNKNOWN failure comes back.
  Status ok;
  const Failure made = std::move(ok).ReleaseFailure();
  CHECK(made.code() == util::error::UNKNOWN);
  CHECK(made.logged_code() == 0);
  CHECK(made.error().empty());
  CHECK(Successful(ok));  // NOLINT
}

TEST_CASE("a failure logs only at FATAL, and that line ends the process") {
  const Status failed(Failure(util::error::UNKNOWN, 7, 2));
  // Below FATAL (and above it, which counts as ERROR) nothing is written.
  for (int severity : {-5, 0, 1, 2, 7}) {
    CAPTURE(severity);
    const auto child = kvt_testing::RunInChild([&] {
      if (!failed.LogIfError(severity)) _exit(3);
    });
    CHECK(child.exited);
    CHECK(child.exit_code == 0);
    CHECK(child.err.empty());
  }

  const auto child = kvt_testing::RunInChild([&] { failed.LogIfError(3); });
  CHECK_FALSE(child.exited);
  CHECK(child.err.find(" status:88] , logged_code=7, posix_errno=2\n") != std::string::npos);
}

}  // namespace
