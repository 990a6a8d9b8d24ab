/*
 * Exercises statuses through their public calls and through the raw word they hold, so that both
 * the visible results and the choice between one-word and heap form are pinned down. RepWord and
 * the arithmetic 4 x code + 1 tie the two views together. Fixed source locations keep expected
 * texts independent of where a check stands. Two pieces of process-wide state cross test
 * boundaries: the stack-saving switch, which a scope object turns off again, and the payload
 * printer, which stays installed once a test has set it.
 */
#include "corelib/status/internal/status_internal.h"
#include "corelib/status/status.h"
#include "corelib/status/status_payload_printer.h"
#include "corelib/strings/cord.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_corex {
namespace {

// The word a status holds, read without disturbing the status.
uintptr_t RepWord(const Status& status) {
  // The copy takes its own reference, so the status under test keeps its word and its reference
  // whatever happens here.
  Status copy = status;
  const uintptr_t word = copy.ReleaseRep();
  // ReleaseRep gave up the copy's reference along with the word; taking the word back lets the
  // destructor drop that reference, which would otherwise leak for a heap word. The returned
  // number owns nothing and serves only for comparison.
  copy = Status::FromRep(word);
  return word;
}

// Turns stack saving on for one scope.
class SavingStackTraces {
 public:
  // The switch affects every error made while it is on, including errors made by other threads.
  // The destructor turns it off instead of restoring the earlier setting, so these scopes must not
  // be nested.
  SavingStackTraces() { StatusSavesStackTrace(true); }
  ~SavingStackTraces() { StatusSavesStackTrace(false); }
};

// The line comes first and the file second. Tests pass this in place of the default location when
// they compare lines, files or complete texts.
const SourceLocation kHere(42, "map/tiles.cc");

TEST_CASE("each canonical constructor and predicate belongs to one code with its name") {
  using Maker = Status (*)(string_view, SourceLocation);
  using Predicate = bool (*)(const Status&);
  struct Row {
    StatusCode code;
    const char* name;
    Maker make;
    Predicate is;
  };
  // A new canonical code needs a row here; the loop below then checks its name, constructor and
  // predicate against those of the other rows.
  const Row rows[] = {
      {StatusCode::kCancelled, "CANCELLED", CancelledError, IsCancelled},
      {StatusCode::kUnknown, "UNKNOWN", UnknownError, IsUnknown},
      {StatusCode::kInvalidArgument, "INVALID_ARGUMENT", InvalidArgumentError, IsInvalidArgument},
      {StatusCode::kDeadlineExceeded, "DEADLINE_EXCEEDED", DeadlineExceededError,
       IsDeadlineExceeded},
      {StatusCode::kNotFound, "NOT_FOUND", NotFoundError, IsNotFound},
      {StatusCode::kAlreadyExists, "ALREADY_EXISTS", AlreadyExistsError, IsAlreadyExists},
      {StatusCode::kPermissionDenied, "PERMISSION_DENIED", PermissionDeniedError,
       IsPermissionDenied},
      {StatusCode::kResourceExhausted, "RESOURCE_EXHAUSTED", ResourceExhaustedError,
       IsResourceExhausted},
      {StatusCode::kFailedPrecondition, "FAILED_PRECONDITION", FailedPreconditionError,
       IsFailedPrecondition},
      {StatusCode::kAborted, "ABORTED", AbortedError, IsAborted},
      {StatusCode::kOutOfRange, "OUT_OF_RANGE", OutOfRangeError, IsOutOfRange},
      {StatusCode::kUnimplemented, "UNIMPLEMENTED", UnimplementedError, IsUnimplemented},
      {StatusCode::kInternal, "INTERNAL", InternalError, IsInternal},
      {StatusCode::kUnavailable, "UNAVAILABLE", UnavailableError, IsUnavailable},
      {StatusCode::kDataLoss, "DATA_LOSS", DataLossError, IsDataLoss},
      {StatusCode::kUnauthenticated, "UNAUTHENTICATED", UnauthenticatedError, IsUnauthenticated},
  };
  CHECK(StatusCodeToString(StatusCode::kOk) == "OK");
  for (const Row& row : rows) {
    CAPTURE(row.name);
    CHECK(StatusCodeToString(row.code) == row.name);
    // A call through a function pointer has no default arguments, so the location must be given.
    const Status status = row.make("lost", kHere);
    CHECK(status.code() == row.code);
    CHECK(status.raw_code() == static_cast<int>(row.code));
    CHECK(status.message() == "lost");
    CHECK(status.ToString() != "");
    // Compares row addresses, so exactly one predicate may answer true. A predicate that also
    // accepted a neighbouring code would fail here, as would one that rejected its own.
    for (const Row& other : rows) CHECK(other.is(status) == (&other == &row));
    std::ostringstream name;
    name << row.code;
    CHECK(name.str() == row.name);
  }
}

TEST_CASE("codes outside the canonical range print without a name and report UNKNOWN") {
  // 17 is the first value past UNAUTHENTICATED, and -1 checks that the sign survives the shift by
  // two into the status word and back.
  for (const int raw : {17, -1, 1000}) {
    CAPTURE(raw);
    CHECK(StatusCodeToString(static_cast<StatusCode>(raw)) == "");
    const Status inlined(static_cast<StatusCode>(raw), "");
    CHECK(inlined.raw_code() == raw);
    CHECK(inlined.code() == StatusCode::kUnknown);
    CHECK(IsUnknown(inlined));
    // The name and the message are both empty, which leaves only the separator between them.
    CHECK(inlined.ToString() == ": ");
    // With a message the error goes to the heap and would keep the caller's location, which
    // ToString prints by default. The empty location keeps the expected text down to code and
    // message.
    const Status with_message(static_cast<StatusCode>(raw), "odd", SourceLocation());
    CHECK(with_message.raw_code() == raw);
    CHECK(with_message.ToString() == ": odd");
  }
}

TEST_CASE("OK and code-only errors live in the status word") {
  CHECK(RepWord(Status()) == 1);
  CHECK(RepWord(OkStatus()) == 1);
  // An OK code wins over the message and the location: the word is plain OK, and nothing is
  // stored.
  CHECK(RepWord(Status(StatusCode::kOk, "ignored", kHere)) == 1);
  CHECK(Status(StatusCode::kOk, "ignored").message() == "");

  const Status inlined = InternalError("", kHere);
  // INTERNAL is 13, so the word is 4 x 13 + 1 = 53. The low bit marks the one-word form, and such
  // a word has no room for the location passed above.
  CHECK(RepWord(inlined) == 4 * 13 + 1);
  CHECK(inlined.GetSourceLocations().empty());
  CHECK(inlined.ToString() == "INTERNAL: ");
  CHECK(UnknownError("").ToString() == "UNKNOWN: ");
  CHECK(sizeof(Status) == sizeof(void*));

  SUBCASE("adding a location to a code-only error keeps it in the word") {
    Status copy = inlined;
    copy.AddSourceLocation(kHere);
    CHECK(RepWord(copy) == RepWord(inlined));
  }
  SUBCASE("a message moves it to the heap with the location") {
    const Status heap = InternalError("boom", kHere);
    // A heap word is a pointer. Its low bit must be clear, because a set low bit means the code is
    // in the word itself.
    CHECK(RepWord(heap) % 2 == 0);
    REQUIRE(heap.GetSourceLocations().size() == 1);
    CHECK(heap.GetSourceLocations()[0].line() == 42);
    CHECK(std::strcmp(heap.GetSourceLocations()[0].file_name(), "map/tiles.cc") == 0);
  }
  SUBCASE("an empty location is not recorded") {
    const Status heap = InternalError("boom", SourceLocation());
    CHECK(heap.GetSourceLocations().empty());
  }
  SUBCASE("the default location is the caller's") {
    const Status heap = NotFoundError("gone");
    REQUIRE(heap.GetSourceLocations().size() == 1);
    // Shows that the default argument is evaluated at the call and not inside the library. Only
    // the end is compared, since the directory part depends on how the test was built.
    CHECK(std::string(heap.GetSourceLocations()[0].file_name()).ends_with("status_test.cc"));
  }
}

TEST_CASE("a moved-from status reads as INTERNAL with the moved-from text") {
  Status source = NotFoundError("gone", kHere);
  const Status target = std::move(source);
  CHECK(target.message() == "gone");
  // 0x37 is 55, that is (13 << 2) | 2 | 1. Bit 1 is what separates it from an ordinary INTERNAL
  // error without a message, whose word is 53.
  CHECK(RepWord(source) == 0x37);  // NOLINT: reading after move is the point
  CHECK(source.code() == StatusCode::kInternal);
  CHECK(source.message() == "Status accessed after move.");
  CHECK(std::string(StatusMessageAsCStr(source)) == "Status accessed after move.");
  CHECK(source.ToString() == "INTERNAL: Status accessed after move.");
  CHECK(Status::MovedFromString() == Status::kMovedFromString);
  CHECK(Status::EmptyString().empty());

  // Move assignment must leave the same mark as move construction, even when the source was a
  // one-word error with no heap data to hand over.
  Status assigned_from = CancelledError("");
  Status assigned_to;
  assigned_to = std::move(assigned_from);
  CHECK(RepWord(assigned_from) == 0x37);  // NOLINT
  CHECK(IsCancelled(assigned_to));

  SUBCASE("a payload set on it keeps the text") {
    // Setting a payload moves the status to the heap, where the moved-from bit of the word is
    // gone. The text must therefore be carried into the new representation as its message.
    source.SetPayload("type.test/x", Cord("v"));
    CHECK(source.message() == "Status accessed after move.");
  }
  SUBCASE("it can be reassigned") {
    source = OkStatus();
    CHECK(source.ok());
  }
}

TEST_CASE("the text shows code, message, payloads and source locations as asked") {
  Status status = DataLossError("tile truncated", kHere);
  status.AddSourceLocation(SourceLocation(7, "map/loader.cc"));
  // The explicit length of 4 covers two unprintable bytes and the letters "ok"; the expected text
  // below shows the former as hex escapes and the latter unchanged.
  status.SetPayload("type.test/raw", Cord(std::string("\x01\xffok", 4)));

  const std::string header_plain = "\n=== Source Location Trace: ===\n";
  const std::string header_spaced = "\n=== Source Location Trace: === \n";
  const std::string everything = status.ToString();
  // The heading may end with or without a space. Whichever form appears is used for the
  // comparisons below, so the rest of the text is still matched exactly.
  const bool spaced = everything.find(header_spaced) != std::string::npos;
  const std::string locations =
      (spaced ? header_spaced : header_plain) + "map/tiles.cc:42\nmap/loader.cc:7\n";
  // Payloads come before locations, and locations run oldest first: where the error was made, then
  // where it passed through.
  CHECK(everything == "DATA_LOSS: tile truncated [type.test/raw='\\x01\\xffok']" + locations);

  std::ostringstream streamed;
  streamed << status;
  CHECK(streamed.str() == everything);
  CHECK(status.ToString(StatusToStringMode::kWithNoExtraData) == "DATA_LOSS: tile truncated");
  CHECK(status.ToString(StatusToStringMode::kWithPayload) ==
        "DATA_LOSS: tile truncated [type.test/raw='\\x01\\xffok']");
  CHECK(status.ToString(StatusToStringMode::kWithSourceLocation) ==
        "DATA_LOSS: tile truncated" + locations);
  CHECK(Status().ToString() == "OK");

  SUBCASE("the installed printer supplies the text of the payloads it knows") {
    // The printer cannot be removed again and stays in force for later tests in this process. It
    // therefore declines any URL but its own, which leaves their payload texts as escaped bytes.
    status_internal::SetStatusPayloadPrinter(
        [](string_view type_url, const Cord& payload) -> std::optional<std::string> {
          if (type_url != "type.test/printed") return std::nullopt;
          return "printed:" + std::string(payload);
        });
    // Only the first printer counts.
    status_internal::SetStatusPayloadPrinter(
        [](string_view, const Cord&) -> std::optional<std::string> { return "late"; });
    Status printed = AbortedError("retry");
    printed.SetPayload("type.test/printed", Cord("abc"));
    CHECK(printed.ToString(StatusToStringMode::kWithPayload) ==
          "ABORTED: retry [type.test/printed='printed:abc']");
    // The printer returns no value for this URL, so the text is the same as before it was
    // installed.
    CHECK(status.ToString(StatusToStringMode::kWithPayload) ==
          "DATA_LOSS: tile truncated [type.test/raw='\\x01\\xffok']");
    const bool installed = status_internal::GetStatusPayloadPrinter() != nullptr;
    CHECK(installed);
  }
}

TEST_CASE("payloads are kept one per type URL and copied on write") {
  // Without a message the error starts in one word, so the first SetPayload also has to move it to
  // the heap.
  Status status = UnavailableError("");
  CHECK_FALSE(status.GetPayload("type.test/a").has_value());
  CHECK_FALSE(status.ErasePayload("type.test/a"));

  status.SetPayload("type.test/a", Cord("first"));
  status.SetPayload("type.test/a", Cord("second"));
  std::vector<std::string> seen;
  status.ForEachPayload([&](string_view url, const Cord& payload) {
    seen.push_back(std::string(url) + "=" + std::string(payload));
  });
  CHECK(seen == std::vector<std::string>{"type.test/a=second"});

  // Here before, status and changed share one representation. The next SetPayload must give
  // changed its own copy, or the new payload would show up in before as well.
  const Status before = status;
  Status changed = status;
  changed.SetPayload("type.test/b", Cord("other"));
  CHECK(std::string(*before.GetPayload("type.test/a")) == "second");
  CHECK_FALSE(before.GetPayload("type.test/b").has_value());
  CHECK(std::string(*changed.GetPayload("type.test/b")) == "other");

  SUBCASE("erasing the last payload of an error without message returns it to the word") {
    CHECK(status.ErasePayload("type.test/a"));
    // UNAVAILABLE is 14, so the word is 4 x 14 + 1 = 57. The representation is still shared with
    // before, so erasing must not touch the copy that before reads.
    CHECK(RepWord(status) == 4 * 14 + 1);
    CHECK(status == UnavailableError(""));
  }
  SUBCASE("an error with a message stays on the heap") {
    Status with_message = UnavailableError("down");
    with_message.SetPayload("type.test/a", Cord("x"));
    CHECK(with_message.ErasePayload("type.test/a"));
    CHECK(with_message.message() == "down");
    // The two errors are made on different lines and so hold different locations, which equality
    // ignores.
    CHECK(with_message == UnavailableError("down"));
  }
  SUBCASE("visiting several payloads meets each once") {
    changed.SetPayload("type.test/c", Cord("third"));
    std::vector<std::string> urls;
    changed.ForEachPayload([&](string_view url, const Cord&) { urls.emplace_back(url); });
    // Visiting order may change from run to run, so the URLs are sorted before they are compared.
    std::sort(urls.begin(), urls.end());
    CHECK(urls == std::vector<std::string>{"type.test/a", "type.test/b", "type.test/c"});
  }
  SUBCASE("OK carries no payload") {
    Status ok;
    ok.SetPayload("type.test/a", Cord("x"));
    CHECK(ok.ok());
    CHECK_FALSE(ok.GetPayload("type.test/a").has_value());
  }
}

TEST_CASE("a status that is not OK with code 0 stays not OK") {
  Status odd = status_internal::MakeNonOkStatusWithOkCode("space code 7");
  // ok() compares the whole word with 1 and does not look at the code, so an error can carry code
  // 0 and still not be OK.
  CHECK_FALSE(odd.ok());
  CHECK(odd.code() == StatusCode::kOk);
  CHECK(odd.ToString() == "OK: space code 7");

  Status bare = status_internal::MakeNonOkStatusWithOkCode("");
  bare.SetPayload("type.test/a", Cord("x"));
  // The usual return to one word would give 4 x 0 + 1 = 1 here, which is the OK word, and the
  // error would silently vanish. This case has to be kept out of that path.
  CHECK(bare.ErasePayload("type.test/a"));
  CHECK_FALSE(bare.ok());
}

TEST_CASE("equality compares code, message and payloads but not locations or stack traces") {
  CHECK(InternalError("m", SourceLocation(1, "a.cc")) ==
        InternalError("m", SourceLocation(2, "b.cc")));
  CHECK(InternalError("m") != InternalError("n"));
  CHECK(InternalError("m") != UnknownError("m"));
  CHECK(Status() == OkStatus());
  CHECK(InternalError("") != Status());

  Status a = AbortedError("m");
  Status b = AbortedError("m");
  a.SetPayload("type.test/p", Cord("1"));
  CHECK(a != b);
  b.SetPayload("type.test/p", Cord("2"));
  CHECK(a != b);
  b.SetPayload("type.test/p", Cord("1"));
  CHECK(a == b);
  b.SetPayload("type.test/q", Cord("1"));
  // Now b holds everything a holds and one payload more. Checking both orders catches a comparison
  // that only looks up one side's payloads in the other.
  CHECK(a != b);
  CHECK(b != a);

  SUBCASE("saved stack traces count only by their presence") {
    Status traced_a, traced_b;
    {
      SavingStackTraces saving;
      traced_a = AbortedError("m");
      // The lambda makes this error from a different place, so the two recorded stacks need not be
      // alike.
      traced_b = [] { return AbortedError("m"); }();
    }
    // Makes sure a trace was really saved; without one the comparisons below would prove nothing
    // about traces.
    REQUIRE(traced_a.GetPayload(status_internal::kStackTraceUrl).has_value());
    CHECK(traced_a == traced_b);
    CHECK(traced_a == AbortedError("m"));  // one side without a trace
    // An ordinary payload still counts when both sides also carry a trace.
    traced_a.SetPayload("type.test/p", Cord("1"));
    CHECK(traced_a != traced_b);
  }
  SUBCASE("a heap error without extras equals its one-word form") {
    Status heap = AbortedError("");
    heap.SetPayload("type.test/p", Cord("1"));
    Status copy = heap;
    // Erasing the only payload brings copy back to the one-word form, while heap keeps its
    // payload.
    copy.ErasePayload("type.test/p");
    CHECK(copy == AbortedError(""));
    // PrepareToModify returns a heap representation owned by the caller, and FromRep takes that
    // reference over, so the status frees it. This builds a heap error with neither message nor
    // payload, a form that erasing payloads would have collapsed into one word.
    Status via_builder = Status::FromRep(Status::PointerToRep(
        Status::PrepareToModify(Status::CodeToInlinedRep(static_cast<int>(StatusCode::kAborted)))));
    CHECK(RepWord(via_builder) % 2 == 0);
    // The words differ, one a pointer and one an inlined code, so equality has to come from
    // comparing contents.
    CHECK(via_builder == AbortedError(""));
  }
}

TEST_CASE("errno values map to canonical codes by name") {
  struct Row {
    StatusCode code;
    std::vector<int> errnos;
  };
  // Some names share a value on Linux, such as EAGAIN with EWOULDBLOCK and ENOTSUP with
  // EOPNOTSUPP, so they must stay in the same row. The UNKNOWN row mixes real errno values that
  // have no mapping with numbers that are no errno at all; -ENOENT shows that a negated value is
  // not mapped as its positive counterpart.
  const Row rows[] = {
      {StatusCode::kOk, {0}},
      {StatusCode::kCancelled, {ECANCELED}},
      {StatusCode::kInvalidArgument,
       {E2BIG, EFAULT, EINVAL, ENOTTY, ESPIPE, EDOM, ENOTSOCK, EDESTADDRREQ, EPROTOTYPE,
        ENOPROTOOPT, ENAMETOOLONG, EILSEQ}},
      {StatusCode::kDeadlineExceeded, {ETIMEDOUT}},
      {StatusCode::kNotFound, {ENOENT, ESRCH, ENXIO, ENODEV}},
      {StatusCode::kAlreadyExists, {EEXIST, EALREADY, EADDRNOTAVAIL}},
      {StatusCode::kPermissionDenied, {EPERM, EACCES, EROFS}},
      {StatusCode::kResourceExhausted,
       {ENOMEM, ENFILE, EMFILE, ENOSPC, EMLINK, ENOBUFS, EUSERS, EDQUOT, ENODATA}},
      {StatusCode::kFailedPrecondition,
       {EBADF, ECHILD, ENOTBLK, EBUSY, ENOTDIR, EISDIR, ETXTBSY, EPIPE, EADDRINUSE, EISCONN,
        ENOTCONN, ESHUTDOWN, ENOTEMPTY}},
      {StatusCode::kAborted, {EDEADLK, ESTALE}},
      {StatusCode::kOutOfRange, {EFBIG, ERANGE, EOVERFLOW}},
      {StatusCode::kUnimplemented,
       {EXDEV, EPROTONOSUPPORT, ESOCKTNOSUPPORT, ENOTSUP, EOPNOTSUPP, EPFNOSUPPORT, EAFNOSUPPORT,
        ENOSYS}},
      {StatusCode::kUnavailable,
       {EINTR, EAGAIN, EWOULDBLOCK, ENETDOWN, ENETUNREACH, ENETRESET, ECONNABORTED, ECONNRESET,
        ECONNREFUSED, EHOSTDOWN, EHOSTUNREACH, ENOLCK, ENOLINK}},
      {StatusCode::kUnknown,
       {EIO, ENOEXEC, EINPROGRESS, EMSGSIZE, ETOOMANYREFS, ELOOP, EREMOTE, EIDRM, ENOMSG, EBADMSG,
        EMULTIHOP, EKEYREJECTED, EHWPOISON + 1, 4096, 100000, -1, -ENOENT}},
  };
  for (const Row& row : rows) {
    for (const int e : row.errnos) {
      CAPTURE(e);
      CHECK(ErrnoToStatusCode(e) == row.code);
    }
  }

  const Status open_failed = ErrnoToStatus(ENOENT, "open", kHere);
  CHECK(IsNotFound(open_failed));
  // The part after the colon is the system's own wording, so these checks expect the Linux C
  // library's English messages.
  CHECK(open_failed.message() == "open: No such file or directory");
  CHECK(ErrnoToStatus(EACCES, "read").message() == "read: Permission denied");
  CHECK(ErrnoToStatus(4096, "ioctl").message() == "ioctl: Unknown error 4096");
  // Errno 0 maps to OK, and an OK code drops the message, so a call that did not fail yields no
  // error.
  CHECK(ErrnoToStatus(0, "fine").ok());
}

TEST_CASE("stack traces are saved only when asked and printed symbolised") {
  // Saving must be off at this point, which also relies on earlier tests having closed their
  // saving scopes.
  CHECK_FALSE(DoesStatusSaveStackTrace());
  CHECK_FALSE(InternalError("m").GetPayload(status_internal::kStackTraceUrl).has_value());

  Status traced;
  {
    SavingStackTraces saving;
    CHECK(DoesStatusSaveStackTrace());
    traced = InternalError("");
  }
  CHECK(RepWord(traced) % 2 == 0);  // even without a message: the trace needs the heap
  const std::optional<Cord> record = traced.GetPayload(status_internal::kStackTraceUrl);
  REQUIRE(record.has_value());
  // The depth takes 8 bytes, which leaves 160, room for twenty 8-byte entries. That agrees with
  // the upper bound on the depth checked below.
  CHECK(record->size() == 168);
  int64_t depth;
  // Copying the bytes out avoids reading an integer from memory that may not be aligned for it.
  // The temporary string lives until the end of this statement, long enough for the copy.
  std::memcpy(&depth, std::string(*record).data(), sizeof(depth));
  CHECK(depth >= 1);
  CHECK(depth <= 20);

  // Even the barest mode prints saved traces; the modes choose only payloads and locations.
  const std::string text = traced.ToString(StatusToStringMode::kWithNoExtraData);
  CHECK(text.starts_with("INTERNAL: \n== STACK ==\n    @ 0x"));
  size_t frames = 0;
  // Each frame line starts with this marker. Stepping one past a match keeps find from returning
  // the same position again.
  for (size_t at = 0; (at = text.find("    @ 0x", at)) != std::string::npos; ++at) ++frames;
  CHECK(frames == static_cast<size_t>(depth));
  // Stack traces are not payloads to the visitor.
  int visited = 0;
  // The visitor skips the trace although GetPayload returns it under its URL, as seen above.
  traced.ForEachPayload([&](string_view, const Cord&) { ++visited; });
  CHECK(visited == 0);

  SUBCASE("a record with an impossible depth ends the listing") {
    // A depth of 99 cannot fit in a record that holds at most 20 frames, so no frame may be read
    // from it. The 5 bytes appended below are too few for another record and must add nothing
    // either.
    std::string forged(168, '\0');
    const int64_t bad_depth = 99;
    std::memcpy(forged.data(), &bad_depth, sizeof(bad_depth));
    Status status = InternalError("m");
    status.SetPayload(status_internal::kStackTraceUrl, Cord(forged + "short"));
    CHECK(status.ToString(StatusToStringMode::kWithNoExtraData) == "INTERNAL: m\n");
  }
  SUBCASE("saving into an existing status replaces its trace") {
    Status status = InternalError("m");
    // The status was made with saving off and saving is still off, so this call leaves it without
    // a trace.
    status_internal::SaveFirstStackTrace(&status);
    CHECK_FALSE(status.GetPayload(status_internal::kStackTraceUrl).has_value());
    SavingStackTraces saving;
    status_internal::SaveFirstStackTrace(&status);
    CHECK(status.GetPayload(status_internal::kStackTraceUrl)->size() == 168);
    Status ok;
    // OK holds no payloads, so even with saving on there is nowhere to put a trace and the status
    // stays OK.
    status_internal::SaveFirstStackTrace(&ok);
    CHECK(ok.ok());
  }
}

TEST_CASE("a check-failure text wraps the full status text") {
  // The check text includes source locations when there are any; the empty location leaves just
  // the code and message in the parentheses.
  const Status status = NotFoundError("no tile", SourceLocation());
  CHECK(std::string(status_internal::MakeCheckFailString(&status, "tile.ok()")) ==
        "tile.ok() (NOT_FOUND: no tile)");
  const Status ok;
  CHECK(std::string(status_internal::MakeCheckFailString(&ok, "p")) == "p (OK)");
}

TEST_CASE("copies shared between threads change independently") {
  Status shared = ResourceExhaustedError("full", kHere);
  shared.SetPayload("type.test/base", Cord("base"));
  std::vector<std::thread> threads;
  // The slots are created before the threads start and each thread writes only its own, so no lock
  // is needed.
  std::vector<Status> results(4);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop goes on changing it. The other variables are
    // captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Each pass takes a new reference to the representation the other threads are reading too,
        // then changes it. The repeated rounds make overlapping reference counting and copying
        // likely.
        Status mine = shared;
        mine.SetPayload("type.test/mine", Cord(std::to_string(t)));
        mine.AddSourceLocation(kHere);
        if (i == 199) results[t] = mine;
      }
    });
  }
  // Joining comes first so that the results are complete and visible to this thread before they
  // are read.
  for (std::thread& thread : threads) thread.join();
  CHECK_FALSE(shared.GetPayload("type.test/mine").has_value());
  CHECK(shared.GetSourceLocations().size() == 1);
  for (int t = 0; t < 4; ++t) {
    CHECK(std::string(*results[t].GetPayload("type.test/mine")) == std::to_string(t));
    // One location comes from making the error and one from the thread's own call; a third would
    // mean that a change had leaked between copies.
    CHECK(results[t].GetSourceLocations().size() == 2);
  }
}

}  // namespace
}  // namespace KVTx_corex
