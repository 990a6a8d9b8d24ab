/*
 * Checks the open, closed and failed states of an object, and the text and source locations of the
 * statuses it returns. Most cases drive a small derived class whose hooks count their calls and
 * add a fixed position to failures. The last cases call the status helpers and the bare state
 * class directly, without that object.
 */
#include "bytes/plenko/base/object.h"
#include "corelib/status/status.h"
#include "corelib/strings/cord.h"

#include <doctest/doctest.h>

#include <string>
#include <utility>
#include <vector>

namespace KVTx_plenko {
namespace {

using KVTx_corex::StatusCode;

// An object that counts its hooks and annotates failures like a stream at a fixed position.
class CountingObject : public Object {
 public:
  CountingObject() = default;
  explicit CountingObject(Closed) : Object(kClosed) {}
  // The counters are plain integers, so a move copies them and leaves the source's values as they
  // were.
  CountingObject(CountingObject&&) = default;
  CountingObject& operator=(CountingObject&&) = default;

  int done_calls = 0;
  int fail_calls = 0;
  bool fail_in_done = false;

 protected:
  void Done() override {
    ++done_calls;
    // The object is still open at this point, so this failure gets the position added.
    if (fail_in_done) Fail(KVTx_corex::DataLossError("flush failed"));
  }
  void OnFail() override { ++fail_calls; }
  Status AnnotateStatusImpl(Status status) override {
    // is_open() stays true for a failure on an open object, even though the failure is already
    // stored when this hook runs. It is false only if the object was closed before, and then the
    // status passes unchanged.
    if (!is_open()) return status;
    return Annotate(status, "at byte 1234");
  }
};

bool HasLocation(const Status& status, uint32_t line) {
  for (const SourceLocation& location : status.GetSourceLocations()) {
    if (location.line() == line) return true;
  }
  return false;
}

TEST_CASE("object states move as the transition table says") {
  enum Step { kFail, kClose };
  struct Case {
    const char* name;
    bool start_closed;
    std::vector<Step> steps;
    bool ok, is_open, not_failed;
    bool last_result;
  };
  // After the steps, each row gives the expected ok, is_open and not_failed, then the result of
  // the last step. For "open, fail" that is false, true, false, false: a failed object remains
  // open until it is closed.
  const Case cases[] = {
      {"open", false, {}, true, true, true, true},
      {"open, fail", false, {kFail}, false, true, false, false},
      {"open, close", false, {kClose}, false, false, true, true},
      {"failed, close", false, {kFail, kClose}, false, false, false, false},
      {"failed, fail again", false, {kFail, kFail}, false, true, false, false},
      {"closed, fail", false, {kClose, kFail}, false, false, false, false},
      {"closed, close again", false, {kClose, kClose}, false, false, true, true},
      {"failed and closed, close again",
       false,
       {kFail, kClose, kClose},
       false,
       false,
       false,
       false},
      {"constructed closed", true, {}, false, false, true, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CountingObject object = c.start_closed ? CountingObject(kClosed) : CountingObject();
    // Rows without steps keep this initial value, which is why they expect true as the last
    // result.
    bool result = true;
    for (const Step step : c.steps) {
      result =
          step == kFail ? object.Fail(KVTx_corex::InvalidArgumentError("bad")) : object.Close();
    }
    CHECK(object.ok() == c.ok);
    CHECK(object.is_open() == c.is_open);
    CHECK(object.not_failed() == c.not_failed);
    CHECK(result == c.last_result);
  }
}

TEST_CASE("status reports open, closed and the first failure with the caller's location") {
  CountingObject open;
  CHECK(open.status().ok());

  CountingObject closed;
  REQUIRE(closed.Close());
  // The default location argument is taken where status() is called, so the call must stay on the
  // line right after this one.
  const uint32_t closed_line = __LINE__ + 1;
  const Status closed_status = closed.status();
  CHECK(closed_status.code() == StatusCode::kFailedPrecondition);
  CHECK(closed_status.message() == "Object closed");
  CHECK(HasLocation(closed_status, closed_line));

  CountingObject failed;
  failed.Fail(KVTx_corex::InvalidArgumentError("first"));
  // The second failure is dropped whole: code and message stay those of the first, and OnFail()
  // has run once.
  failed.Fail(KVTx_corex::DataLossError("second"));
  const uint32_t failed_line = __LINE__ + 1;
  const Status failed_status = failed.status();
  CHECK(failed_status.code() == StatusCode::kInvalidArgument);
  CHECK(failed_status.message() == "first; at byte 1234");
  CHECK(HasLocation(failed_status, failed_line));
  CHECK(failed.fail_calls == 1);
}

TEST_CASE("a failure is annotated only while the object is open") {
  CountingObject empty_message;
  empty_message.Fail(Status(StatusCode::kDataLoss, ""));
  // An error without a message gets the position alone.
  CHECK(empty_message.status().message() == "at byte 1234");

  CountingObject after_close;
  REQUIRE(after_close.Close());
  // Failing after a successful close is still recorded, but without a position. It also turns the
  // answer of a further Close() from true to false.
  after_close.Fail(KVTx_corex::InvalidArgumentError("late"));
  CHECK(after_close.status().message() == "late");
  CHECK_FALSE(after_close.Close());

  CountingObject without_annotation;
  // This path skips the annotation hook yet still calls OnFail(), hence the count of 1.
  without_annotation.FailWithoutAnnotation(KVTx_corex::InvalidArgumentError("plain"));
  CHECK(without_annotation.status().message() == "plain");
  CHECK(without_annotation.fail_calls == 1);
}

TEST_CASE("close runs Done once and reports a failure Done records") {
  CountingObject object;
  object.fail_in_done = true;
  // The first call runs Done(), which fails, and then marks the failed object closed. The second
  // finds it closed and returns false without running Done() again, so the count stays at 1.
  CHECK_FALSE(object.Close());
  CHECK_FALSE(object.Close());
  CHECK(object.done_calls == 1);
  CHECK(object.status().message() == "flush failed; at byte 1234");
}

TEST_CASE("a moved-from object is closed") {
  CountingObject source;
  source.Fail(KVTx_corex::InvalidArgumentError("kept"));
  // The move hands over the failure record itself, already annotated, so the position appears once
  // in the target's message. The source is left in the closed state and can still be asked for its
  // status.
  CountingObject target = std::move(source);
  CHECK(target.status().message() == "kept; at byte 1234");
  CHECK(source.status().message() == "Object closed");
}

TEST_CASE("StatusOrAnnotate annotates while open and reports the object's status otherwise") {
  CountingObject open;
  CHECK(open.StatusOrAnnotate(KVTx_corex::InvalidArgumentError("x")).message() ==
        "x; at byte 1234");
  CountingObject closed;
  closed.Close();
  // A closed object answers with its own status, and the passed error does not appear.
  CHECK(closed.StatusOrAnnotate(KVTx_corex::InvalidArgumentError("x")).message() ==
        "Object closed");
}

TEST_CASE("annotation keeps code, payloads and earlier source locations") {
  // The line numbers 7 and 9 are made up, so each location can be told apart in the result.
  Status status(StatusCode::kNotFound, "missing", SourceLocation(7, "first.cc"));
  status.SetPayload("type.example/detail", KVTx_corex::Cord("payload"));
  const Status annotated = Annotate(status, "detail", SourceLocation(9, "second.cc"));
  CHECK(annotated.code() == StatusCode::kNotFound);
  CHECK(annotated.message() == "missing; detail");
  CHECK(annotated.GetPayload("type.example/detail") == KVTx_corex::Cord("payload"));
  CHECK(HasLocation(annotated, 7));
  CHECK(HasLocation(annotated, 9));

  CHECK(Annotate(status, "").message() == "missing");
  // An OK status must stay OK: a detail alone does not make an error.
  CHECK(Annotate(Status(), "detail").ok());
}

TEST_CASE("marking a failure forgotten keeps whether the object was closed") {
  ObjectState open_state;
  open_state.Fail(KVTx_corex::InvalidArgumentError("x"), SourceLocation());
  open_state.MarkNotFailed();
  CHECK(open_state.ok());

  ObjectState closed_state;
  // The failure is recorded while open, and MarkClosed() then sets the flag inside the record.
  // Forgetting the failure must turn that flag into the closed state rather than reopen the
  // object.
  closed_state.Fail(KVTx_corex::InvalidArgumentError("x"), SourceLocation());
  CHECK_FALSE(closed_state.MarkClosed());
  closed_state.MarkNotFailed();
  CHECK(closed_state.not_failed());
  CHECK_FALSE(closed_state.is_open());
}

}  // namespace
}  // namespace KVTx_plenko
