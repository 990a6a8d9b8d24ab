/*
 * Checks what a builder turns into: its message, code, payloads and locations, and whether it
 * logs. Most cases convert builders in the test process and inspect the resulting status. Since
 * only FATAL logging has a visible effect, and that effect ends the process, the rate-limit cases
 * run in child processes: quiet ERROR conversions advance a site's limit, then one FATAL
 * conversion shows by the child's death or survival whether it was let through. Sites are given
 * explicitly there, with different lines, so that cases do not share a counter.
 */
#include "corelib/log/log_entry.h"
#include "corelib/log/log_sink.h"
#include "testing/subprocess.h"
#include "util/task/status.h"
#include "util/task/status_builder.h"

#include <doctest/doctest.h>

#include <sstream>
#include <string>
#include <vector>

namespace util {
namespace {

using KVTx_corex::LogSeverity;
using KVTx_corex::SourceLocation;
using KVTx_corex::Status;
using KVTx_corex::StatusCode;
using KVTx_corex::StatusOr;

// Keeps a copy of each entry's text, so an empty vector after a conversion shows that nothing
// reached the sink.
class RecordingSink : public KVTx_corex::LogSink {
 public:
  void Send(const KVTx_corex::LogEntry& entry) override {
    messages.emplace_back(entry.text_message());
  }
  std::vector<std::string> messages;
};

// The Status return type forces the conversion, and conversion is where logging happens. A builder
// expression left on its own would be destroyed without logging.
Status Build(KVTx_StatusBuilder builder) {
  return builder;
}

TEST_CASE("streamed text joins the message and the caller's location comes last") {
  constexpr SourceLocation kCaller(12, "labels/style.cc");
  const Status status = KVTx_InvalidArgumentErrorBuilder(kCaller) << "bad " << 3;
  CHECK(status.code() == StatusCode::kInvalidArgument);
  CHECK(status.message() == "bad 3");
  // REQUIRE stops the case here if the list is empty, since calling back() on it would be
  // undefined.
  REQUIRE_FALSE(status.GetSourceLocations().empty());
  CHECK(status.GetSourceLocations().back().line() == 12);
  CHECK(std::string(status.GetSourceLocations().back().file_name()) == "labels/style.cc");

  // Goes through the templated StatusOr conversion. The two pieces form one text that is joined
  // once, and the old message is empty, so no "; " appears.
  const StatusOr<int> value = NotFoundErrorBuilder() << "no " << "entry";
  CHECK(value.status().code() == StatusCode::kNotFound);
  CHECK(value.status().message() == "no entry");
}

TEST_CASE("an OK builder ignores what is streamed") {
  // An OK status leaves the builder without a Rep, so both insertions return before any stream is
  // made.
  KVTx_StatusBuilder builder(Status(), SourceLocation(1, "x.cc"));
  builder << "ignored" << 5;
  CHECK(builder.ok());
  CHECK(builder.ToString() == "OK");
  CHECK(static_cast<Status>(builder).ok());
  CHECK(static_cast<Status>(KVTx_StatusBuilder()).ok());
}

// The three rows with empty text expect "a" in every style; for annotate this shows that no
// dangling "; " is added.
TEST_CASE("join styles annotate, append or prepend") {
  const struct {
    int style;  // 0 annotate, 1 append, 2 prepend
    const char* streamed;
    const char* expected;
  } kCases[] = {
      {0, "b", "a; b"}, {1, "b", "ab"}, {2, "b", "ba"}, {0, "", "a"}, {1, "", "a"}, {2, "", "a"},
  };
  for (const auto& c : kCases) {
    CAPTURE(c.style);
    KVTx_StatusBuilder builder(KVTx_corex::AbortedError("a"));
    if (c.style == 1) builder.SetAppend();
    if (c.style == 2) builder.SetPrepend();
    // Skipping the insertion for empty text also covers a builder whose stream was never created.
    if (*c.streamed != '\0') builder << c.streamed;
    const Status status = builder;
    CHECK(status.message() == c.expected);
    CHECK(status.code() == StatusCode::kAborted);
  }
  // Annotating a status that has no message gives just the new text, without a separator.
  CHECK(KVTx_StatusBuilder::JoinMessageToStatus(KVTx_corex::CancelledError(""), "x",
                                                KVTx_StatusBuilder::MessageJoinStyle::kAnnotate)
            .message() == "x");
}

// Maps every code to NOT_FOUND, which differs from the UNAVAILABLE set in the test below. A join
// that fell back to the space's mapping would therefore be noticed.
class JoinSpace : public ErrorSpaceImpl<JoinSpace> {
 public:
  static KVTx_corex::string_view space_name() { return "join"; }
  static std::string code_to_string(int code) { return "join " + std::to_string(code); }
  static int canonical_code(int) { return error::NOT_FOUND; }
};

TEST_CASE("joining keeps the space code, payloads and a changed canonical code") {
  Status base = MakeStatus(JoinSpace::Get(), 4, "old");
  SetCanonicalCode(StatusCode::kUnavailable, &base);
  base.SetPayload("type.kvt/extra", KVTx_corex::Cord("p"));
  // Each round starts again from `base`, so the second style does not see the first one's text.
  for (bool prepend : {false, true}) {
    KVTx_StatusBuilder builder(base);
    if (prepend)
      builder.SetPrepend();
    else
      builder.SetAppend();
    const Status joined = builder << "+new";
    CHECK(joined.message() == (prepend ? "+newold" : "old+new"));
    CHECK(joined.code() == StatusCode::kUnavailable);
    // Code 4 belongs to the space and is kept apart from the canonical code, so both have to
    // survive the join.
    CHECK(HasErrorCode(joined, JoinSpace::Get(), 4));
    CHECK(joined.GetPayload("type.kvt/extra") == KVTx_corex::Cord("p"));
  }
}

TEST_CASE("a builder converts the same way twice and copies keep their own text") {
  KVTx_StatusBuilder builder = InternalErrorBuilder(SourceLocation(7, "a.cc")) << "once";
  // These conversions take the lvalue path, which works on a clone. If the first one emptied the
  // builder, the second would come out OK.
  const Status first = builder;
  const Status second = builder;
  CHECK(first == second);
  CHECK(first.message() == "once");

  KVTx_StatusBuilder copy = builder;
  // Continues the text copied from `builder`. The check on `builder` two lines down would fail if
  // the copy's stream still wrote into the original's string.
  copy << " more";
  CHECK(static_cast<Status>(copy).message() == "once more");
  CHECK(static_cast<Status>(builder).message() == "once");
  // Starts without a Rep, so the assignment has to take the builder from OK to an error and give
  // it a stream of its own.
  KVTx_StatusBuilder assigned;
  assigned = copy;
  assigned << "!";
  CHECK(static_cast<Status>(assigned).message() == "once more!");
  // A result of 0 from find means the text starts this way; whatever follows is left open.
  CHECK(builder.ToString().find("generic::internal: once") == 0);
}

TEST_CASE("the factories give their codes with no message") {
  const struct {
    // Default arguments are not part of a function pointer's type, so the location has to be
    // passed explicitly in the loop.
    KVTx_StatusBuilder (*factory)(SourceLocation);
    StatusCode code;
  } kCases[] = {
      {&CancelledErrorBuilder, StatusCode::kCancelled},
      {&UnknownErrorBuilder, StatusCode::kUnknown},
      {&KVTx_InvalidArgumentErrorBuilder, StatusCode::kInvalidArgument},
      {&DeadlineExceededErrorBuilder, StatusCode::kDeadlineExceeded},
      {&NotFoundErrorBuilder, StatusCode::kNotFound},
      {&AlreadyExistsErrorBuilder, StatusCode::kAlreadyExists},
      {&PermissionDeniedErrorBuilder, StatusCode::kPermissionDenied},
      {&ResourceExhaustedErrorBuilder, StatusCode::kResourceExhausted},
      {&FailedPreconditionErrorBuilder, StatusCode::kFailedPrecondition},
      {&AbortedErrorBuilder, StatusCode::kAborted},
      {&OutOfRangeErrorBuilder, StatusCode::kOutOfRange},
      {&UnimplementedErrorBuilder, StatusCode::kUnimplemented},
      {&InternalErrorBuilder, StatusCode::kInternal},
      {&UnavailableErrorBuilder, StatusCode::kUnavailable},
      {&DataLossErrorBuilder, StatusCode::kDataLoss},
      {&UnauthenticatedErrorBuilder, StatusCode::kUnauthenticated},
  };
  for (const auto& c : kCases) {
    const Status status = c.factory(SourceLocation(1, "f.cc"));
    CHECK(status == Status(c.code, ""));
  }
}

TEST_CASE("builders print as their status text") {
  std::ostringstream out;
  // The parentheses matter: without them the builder would be printed first and "offline" would go
  // to `out` instead of into the message.
  out << (UnavailableErrorBuilder(SourceLocation(3, "n.cc")) << "offline");
  CHECK(out.str() == "generic::unavailable: offline");
  std::ostringstream ok;
  ok << KVTx_StatusBuilder();
  CHECK(ok.str() == "OK");
}

// All of these pass the mode switch or stop in it, but none gets past the FATAL test, which comes
// before the sink is attached. The message still has to be complete.
TEST_CASE("logging below FATAL converts normally and writes nothing") {
  RecordingSink sink;
  for (LogSeverity severity : {LogSeverity::kInfo, LogSeverity::kWarning, LogSeverity::kError}) {
    const Status status =
        AbortedErrorBuilder().Log(severity).AlsoOutputToSink(&sink).EmitStackTrace() << "quiet";
    CHECK(status.message() == "quiet");
  }
  // VLog sets the severity to INFO, so the result is the same whether or not level 0 is enabled
  // for this file.
  const Status verbose = AbortedErrorBuilder().VLog(0).OnlyOutputToSink(&sink) << "v";
  CHECK(verbose.message() == "v");
  CHECK(sink.messages.empty());
}

TEST_CASE("FATAL logging ends the process with the status text") {
  // The expected text has the upper-case code name because the log uses the status's own ToString,
  // not util::StatusToString.
  KVT_CHECK_DEATH(Build(KVTx_InvalidArgumentErrorBuilder().Log(LogSeverity::kFatal) << "fatal x"),
                  "INVALID_ARGUMENT: fatal x");
  KVT_CHECK_DEATH(Build(AbortedErrorBuilder().Log(LogSeverity::kFatal).EmitStackTrace() << "s"),
                  "Stack trace:");
}

// Converts a builder at `site` logging every `n`-th time, at ERROR (silently) `quiet` times and
// then once at FATAL; returns whether the process survived.
bool SurvivesEveryN(int line, int n, int quiet) {
  // All the conversions use one `site`, so the same file name pointer and line, and hence one
  // counter. With n = 3 and quiet = 3 the quiet ones take counts 0, 1 and 2; the loud one gets 3,
  // which 3 divides, and ends the child.
  const kvt_testing::ChildResult result = kvt_testing::RunInChild([&] {
    const SourceLocation site(static_cast<uint32_t>(line), "every_n.cc");
    for (int i = 0; i < quiet; ++i) {
      Build(AbortedErrorBuilder(site).LogEveryN(LogSeverity::kError, n) << "quiet");
    }
    Build(AbortedErrorBuilder(site).LogEveryN(LogSeverity::kFatal, n) << "loud");
  });
  // Both parts are needed: the child must have exited by itself, and with code 0.
  return result.exited && result.exit_code == 0;
}

TEST_CASE("every-N logging lets the 1st, (N+1)-th, (2N+1)-th conversion of a site through") {
  // With N = 3 the 1st, 4th and 7th conversions pass; the last conversion here is FATAL, so the
  // process survives exactly when that one is held back.
  const struct {
    int n, quiet;
    bool survives;
  } kCases[] = {{3, 0, false}, {3, 1, true},  {3, 2, true}, {3, 3, false}, {3, 5, true},
                {3, 6, false}, {0, 0, false}, {0, 1, true}, {0, 7, true}};
  // A line of its own for each case gives it a fresh counter, independent of the order of the
  // cases.
  int line = 100;
  for (const auto& c : kCases) {
    CAPTURE(c.n);
    CAPTURE(c.quiet);
    CHECK(SurvivesEveryN(line++, c.n, c.quiet) == c.survives);
  }
}

TEST_CASE("period logging lets one conversion per period through") {
  // The ERROR conversion writes nothing but still claims the period, moving the next allowed time
  // an hour ahead. The FATAL one right after it falls inside that hour and is held back, so the
  // child exits normally.
  const kvt_testing::ChildResult result = kvt_testing::RunInChild([] {
    const SourceLocation site(1, "period.cc");
    Build(AbortedErrorBuilder(site).LogEvery(LogSeverity::kError, KVTx_corex::Hours(1)));
    Build(AbortedErrorBuilder(site).LogEvery(LogSeverity::kFatal, KVTx_corex::Hours(1)));
  });
  CHECK(result.exited);
  CHECK(result.exit_code == 0);
  KVT_CHECK_DEATH(
      {
        const SourceLocation site(2, "period.cc");
        Build(AbortedErrorBuilder(site).LogEvery(LogSeverity::kError, KVTx_corex::ZeroDuration()));
        Build(AbortedErrorBuilder(site).LogEvery(LogSeverity::kFatal, KVTx_corex::ZeroDuration())
              << "again");
      },
      "ABORTED: again");
}

}  // namespace
}  // namespace util
