/*
 * Checks the layer that lets a core status belong to an error space: the status holds a canonical
 * code, while a payload holds the space's name and its own code. The cases follow both codes
 * through making, printing, parsing, re-messaging, recoding and copying a status. TileSpace serves
 * most of them, with two codes that map to different canonical codes and one that maps to OK. The
 * stack-trace case changes a process-wide flag and sets it back to false at its end.
 */
#include "corelib/flags/kit_flags.h"
#include "corelib/status/internal/status_internal.h"
#include "util/task/status.h"

#include <doctest/doctest.h>

#include <string>

namespace util {
namespace {

using KVTx_corex::Cord;
using KVTx_corex::SourceLocation;
using KVTx_corex::Status;
using KVTx_corex::StatusCode;
using status_internal::ErrorSpaceAndCode;
using status_internal::ErrorSpacePayload;

// No enumerator is 0, because MakeStatus turns code 0 into OK in this space too and drops the
// message.
enum TileCode { kMissingTile = 5, kStaleTile = 7, kNoMapping = 9 };

// A space with a deliberate gap in its mapping: 5 and 7 have canonical codes of their own, while 9
// falls to the default branches, with the text "tile error 9" and canonical code OK.
class TileSpace : public ErrorSpaceImpl<TileSpace> {
 public:
  static KVTx_corex::string_view space_name() { return "tiles"; }
  static std::string code_to_string(int code) {
    switch (code) {
    case kMissingTile:
      return "missing tile";
    case kStaleTile:
      return "stale tile";
    default:
      return "tile error " + std::to_string(code);
    }
  }
  static int canonical_code(int code) {
    switch (code) {
    case kMissingTile:
      return error::NOT_FOUND;
    case kStaleTile:
      return error::FAILED_PRECONDITION;
    default:
      return error::OK;  // a code without a canonical counterpart
    }
  }
};

}  // namespace

// Registration is what lets a name read from a payload lead back to TileSpace::Get(). A name
// without it, such as "foo" below, keeps its text but finds no space.
template class ErrorSpace::Registerer<TileSpace>;

namespace {

constexpr SourceLocation kHere(42, "tiles.cc");

Cord PayloadOf(std::string bytes) {
  return Cord(bytes);
}

TEST_CASE("statuses of a space carry its code and map to the canonical code") {
  const Status missing = MakeStatus(TileSpace::Get(), kMissingTile, "no tile", kHere);
  CHECK(missing.code() == StatusCode::kNotFound);
  CHECK(missing.message() == "no tile");
  CHECK(HasErrorCode(missing, TileSpace::Get(), kMissingTile));
  CHECK_FALSE(HasErrorCode(missing, TileSpace::Get(), kStaleTile));
  // The canonical code of this status is also 5, yet the generic space does not match: the space
  // is compared as well as the number.
  CHECK_FALSE(HasErrorCode(missing, GenericErrorSpace::Get(), kMissingTile));
  CHECK(HasErrorSpace(missing, TileSpace::Get()));
  CHECK(missing.GetPayload(status_internal::kErrorSpacePayloadUrl).has_value());
  CHECK(std::string(*missing.GetPayload(status_internal::kErrorSpacePayloadUrl)) ==
        std::string("\x08\x05\x12\x05tiles", 9));

  // A code whose canonical mapping is OK still makes an error.
  const Status unmapped = MakeStatus(TileSpace::Get(), kNoMapping, "odd");
  // For this status ok() and code() disagree, so success has to be tested with ok() and not by
  // comparing the code with kOk.
  CHECK_FALSE(unmapped.ok());
  CHECK(unmapped.code() == StatusCode::kOk);
  CHECK(HasErrorCode(unmapped, TileSpace::Get(), kNoMapping));

  // The generic space and code 0 give plain statuses.
  const Status plain = MakeStatus(GenericErrorSpace::Get(), 5, "x");
  // In the generic space the code is the canonical code itself, so no payload is needed and the
  // status equals one made by the core library. HasErrorCode then takes 5 from the status's own
  // code.
  CHECK(plain == KVTx_corex::NotFoundError("x"));
  CHECK_FALSE(plain.GetPayload(status_internal::kErrorSpacePayloadUrl).has_value());
  CHECK(HasErrorCode(plain, GenericErrorSpace::Get(), 5));
  CHECK(MakeStatus(TileSpace::Get(), 0, "ignored").ok());
  // An OK status names no space, and code 0 of TileSpace still matches it.
  CHECK(HasErrorCode(Status(), TileSpace::Get(), 0));
  CHECK_FALSE(HasErrorCode(missing, TileSpace::Get(), 0));
}

TEST_CASE("status texts name the space, the code string and the message") {
  CHECK(StatusToString(Status()) == "OK");
  CHECK(StatusToString(KVTx_corex::NotFoundError("x")) == "generic::not_found: x");
  // 20 is not one of the canonical codes, so the text falls back to "unknown"; the message is
  // still printed.
  CHECK(StatusToString(Status(static_cast<StatusCode>(20), "old")) == "generic::unknown: old");

  Status missing = MakeStatus(TileSpace::Get(), kMissingTile, "no tile");
  CHECK(StatusToString(missing) == "tiles::missing tile: no tile");
  missing.SetPayload("type.kvt/extra", Cord("a\x01'"));
  missing.SetPayload(status_internal::kMessageSetPayloadUrl, Cord("hidden"));
  // The control byte and the quote are escaped, so the closing quote of the payload stays
  // unambiguous. Neither the message set nor the error-space payload is listed in the brackets;
  // the latter already shows as the prefix.
  CHECK(StatusToString(missing) == "tiles::missing tile: no tile [type.kvt/extra='a\\x01\\'']");
  CHECK(ErrorSpaceAndStatusToString(missing) == "tiles::missing tile");
  CHECK(ErrorSpaceAndStatusToString(Status()) == "OK");

  // A space that is not registered keeps its name and prints as unknown.
  Status foreign = KVTx_corex::InternalError("m");
  // The literal is split before "foo" because f is a hex digit: written in one piece, the escape
  // before it would take it in.
  foreign.SetPayload(status_internal::kErrorSpacePayloadUrl,
                     PayloadOf(std::string("\x08\x05\x12\x03"
                                           "foo",
                                           7)));
  CHECK(StatusToString(foreign) == "foo::UNKNOWN (code=5): m");

  // The core library's own text shows the payload through the installed printer.
  CHECK(MakeStatus(TileSpace::Get(), kStaleTile, "old")
            .ToString(KVTx_corex::StatusToStringMode::kWithPayload) ==
        "FAILED_PRECONDITION: old [type.kvt/util.ErrorSpacePayload='tiles::stale tile']");

  Status moved = KVTx_corex::InternalError("gone");
  Status taken = std::move(moved);
  // The moved-from status can still be read: it turns into an internal error with this fixed text
  // rather than an empty or OK status.
  CHECK(StatusToString(moved) == "generic::internal: Status accessed after move.");  // NOLINT
}

TEST_CASE("error-space payloads read in either field order and fail cleanly") {
  // Each row gives its byte length explicitly and splits the literal before a name that starts
  // with a hex digit. Both the code and the name must be present: a row with only one of them is
  // refused. The code has 32 bits, so of five bytes with 7 bits each the last may add only 4 (4 *
  // 7 + 4 = 32), hence the limit of 15; with all 32 bits set the code reads as -1. For refused
  // rows the name and code columns are not looked at.
  const struct {
    std::string bytes;
    bool ok;
    const char* name;
    int code;
  } kCases[] = {
      {std::string("\x08\x05\x12\x03"
                   "foo",
                   7),
       true, "foo", 5},
      {std::string("\x12\x03"
                   "foo\x08\x05",
                   7),
       true, "foo", 5},
      {std::string("\x08\x05\x12\x03"
                   "foo\x08\x06",
                   9),
       true, "foo", 6},  // later field wins
      {std::string("\x08\xff\xff\xff\xff\x0f\x12\x01"
                   "a",
                   9),
       true, "a", -1},
      {std::string("\x08\x05", 2), false, "", 0},
      {std::string("\x12\x03"
                   "foo",
                   5),
       false, "", 0},
      {std::string(), false, "", 0},
      {std::string("\x08\x05\x12\x04"
                   "foo",
                   7),
       false, "", 0},  // name past the end
      {std::string("\x08\xff\xff\xff\xff\x1f\x12\x01"
                   "a",
                   9),
       false, "", 0},  // fifth byte > 15
      {std::string("\x08\x80\x80\x80\x80\x80\x01\x12\x01"
                   "a",
                   10),
       false, "", 0},
      {std::string("\x18\x01\x08\x05\x12\x01"
                   "a",
                   7),
       false, "", 0},  // unknown tag
  };
  for (const auto& c : kCases) {
    CAPTURE(KVTx_corex::string_view(c.bytes));
    const std::optional<ErrorSpaceAndCode> parsed =
        status_internal::ParseErrorSpacePayload(Cord(c.bytes));
    // REQUIRE ends the case on a mismatch, so a row that unexpectedly fails to parse never reaches
    // the dereferences below.
    REQUIRE(parsed.has_value() == c.ok);
    if (c.ok) {
      CHECK(parsed->GetErrorSpaceName() == c.name);
      CHECK(parsed->code() == c.code);
    }
  }
  // A status whose payload does not parse reads as generic with its raw code.
  Status status(static_cast<StatusCode>(23), "raw");
  status.SetPayload(status_internal::kErrorSpacePayloadUrl, Cord(std::string("\x08\x05", 2)));
  const ErrorSpaceAndCode read = ErrorSpacePayload::Retrieve(status);
  CHECK(read.MatchErrorSpace(GenericErrorSpace::Get()));
  // The raw number is kept here, although 23 is no canonical code and the printed text of such a
  // status would say "unknown".
  CHECK(read.code() == 23);
  // The printer gives no text in two cases: its own URL with bytes that do not parse, and a URL it
  // does not know.
  CHECK(status_internal::PrintStatusPayload(status_internal::kErrorSpacePayloadUrl,
                                            Cord(std::string("\x08\x05", 2))) == std::nullopt);
  CHECK(status_internal::PrintStatusPayload("type.kvt/other", Cord("x")) == std::nullopt);

  // Names longer than the stack buffer of the writer.
  Status long_name = KVTx_corex::AbortedError("m");
  // A length of 300 does not fit in one byte either, so the longer form of the length is written
  // and read back here too.
  const std::string name(300, 'n');
  ErrorSpacePayload::Set(name, 1, &long_name);
  const ErrorSpaceAndCode long_read = ErrorSpacePayload::Retrieve(long_name);
  CHECK(long_read.GetErrorSpaceName() == name);
  // The name survives in full, but no registered space has it, so the lookup ends at the unknown
  // space.
  CHECK(long_read.GetErrorSpace() == internal_status::UnknownErrorSpace::Get());
}

TEST_CASE("matching a space by pointer or by name") {
  const ErrorSpaceAndCode by_pointer(TileSpace::Get(), 1);
  // Only the name is held here; GetErrorSpace() below finds the pointer through the registration.
  const ErrorSpaceAndCode by_name(std::string("tiles"), 1);
  CHECK(by_pointer.MatchErrorSpace(TileSpace::Get()));
  CHECK(by_name.MatchErrorSpace(TileSpace::Get()));
  CHECK(by_name.GetErrorSpace() == TileSpace::Get());
  CHECK(by_pointer.GetErrorSpaceName() == "tiles");
  CHECK_FALSE(by_name.MatchErrorSpace(GenericErrorSpace::Get()));
  // A null space is accepted as an argument and matches nothing here.
  CHECK_FALSE(by_name.MatchErrorSpace(nullptr));
}

TEST_CASE("re-messaging keeps space, code, canonical code, payloads and locations") {
  Status original = MakeStatus(TileSpace::Get(), kMissingTile, "a", kHere);
  original.SetPayload("type.kvt/extra", Cord("p"));
  const Status annotated = Annotate(original, "b");
  CHECK(annotated.message() == "a; b");
  CHECK(annotated.code() == StatusCode::kNotFound);
  CHECK(HasErrorCode(annotated, TileSpace::Get(), kMissingTile));
  CHECK(annotated.GetPayload("type.kvt/extra") == Cord("p"));
  // Still one location, the one from kHere: Annotate does not add the place it was called from.
  REQUIRE(annotated.GetSourceLocations().size() == 1);
  CHECK(annotated.GetSourceLocations()[0].line() == 42);

  // An empty annotation changes nothing, an OK status stays OK, and an empty original message gets
  // no "; " in front of the new text.
  CHECK(Annotate(original, "") == original);
  CHECK(Annotate(Status(), "b").ok());
  CHECK(Annotate(KVTx_corex::CancelledError(""), "b").message() == "b");
  CHECK(SetMessage(KVTx_corex::AbortedError("x"), "y") == KVTx_corex::AbortedError("y"));

  // A canonical code changed earlier survives a new message.
  Status recoded = original;
  // Only the canonical code changes; the payload still says tile code 5. Deriving the canonical
  // code again from the space would give kNotFound, so the check below shows that SetMessage
  // carries it over from the status.
  SetCanonicalCode(StatusCode::kUnavailable, &recoded);
  const Status remessaged = SetMessage(recoded, "new");
  CHECK(remessaged.code() == StatusCode::kUnavailable);
  CHECK(HasErrorCode(remessaged, TileSpace::Get(), kMissingTile));

  // Of the payloads only the error-space one is kept, since without it the status would lose its
  // space and code; the message, the other payload and the location go.
  const Status stripped = StripMessage(original);
  CHECK(stripped.message().empty());
  CHECK(HasErrorCode(stripped, TileSpace::Get(), kMissingTile));
  CHECK(stripped.code() == StatusCode::kNotFound);
  CHECK_FALSE(stripped.GetPayload("type.kvt/extra").has_value());
  CHECK(stripped.GetSourceLocations().empty());
  CHECK(StripMessage(KVTx_corex::AbortedError("x")) == Status(StatusCode::kAborted, ""));

  const Status moved_space = SetErrorSpaceAndCode(original, TileSpace::Get(), kStaleTile);
  CHECK(moved_space.message() == "a");
  // Here the canonical code does follow the new space code: 7 maps to FAILED_PRECONDITION.
  CHECK(moved_space.code() == StatusCode::kFailedPrecondition);
  CHECK(HasErrorCode(moved_space, TileSpace::Get(), kStaleTile));
  CHECK(moved_space.GetPayload("type.kvt/extra") == Cord("p"));
  // Moving to the generic space drops the error-space payload, and 3 becomes the canonical code
  // directly.
  const Status both = SetMessageErrorSpaceAndCode(original, "c", GenericErrorSpace::Get(), 3);
  CHECK(both.code() == StatusCode::kInvalidArgument);
  CHECK(both.message() == "c");
  CHECK_FALSE(both.GetPayload(status_internal::kErrorSpacePayloadUrl).has_value());
}

TEST_CASE("changing the canonical code of a space status") {
  Status generic = KVTx_corex::NotFoundError("g");
  // A generic status has no second place for its code, so replacing the canonical code would lose
  // the original; the call leaves it as it is.
  SetCanonicalCode(StatusCode::kInternal, &generic);
  CHECK(generic == KVTx_corex::NotFoundError("g"));  // the generic space keeps its code

  Status status = MakeStatus(TileSpace::Get(), kMissingTile, "m", kHere);
  status.SetPayload("type.kvt/extra", Cord("p"));
  SetCanonicalCode(StatusCode::kInternal, &status);
  CHECK(status.code() == StatusCode::kInternal);
  CHECK(status.message() == "m");
  CHECK(HasErrorCode(status, TileSpace::Get(), kMissingTile));
  CHECK(status.GetPayload("type.kvt/extra") == Cord("p"));
  CHECK(status.GetSourceLocations().size() == 1);
  // kOk does not make the status OK. It asks for the mapping of the space again, which gives
  // NOT_FOUND for code 5.
  SetCanonicalCode(StatusCode::kOk, &status);  // back to the space's own mapping
  CHECK(status.code() == StatusCode::kNotFound);

  Status unmapped = MakeStatus(TileSpace::Get(), kNoMapping, "u");
  SetCanonicalCode(StatusCode::kAborted, &unmapped);
  SetCanonicalCode(StatusCode::kOk, &unmapped);
  CHECK_FALSE(unmapped.ok());  // the mapping gives 0, the status stays an error
  CHECK(HasErrorCode(unmapped, TileSpace::Get(), kNoMapping));
}

TEST_CASE("copying payloads leaves the space alone and joins saved stacks") {
  Status from = MakeStatus(TileSpace::Get(), kMissingTile, "from");
  from.SetPayload("type.kvt/extra", Cord("p"));
  Status to = KVTx_corex::AbortedError("to");
  CopyPayloads(&to, from);
  CHECK(to.GetPayload("type.kvt/extra") == Cord("p"));
  // Had the space been copied too, the aborted status would now read as a missing tile.
  CHECK_FALSE(to.GetPayload(status_internal::kErrorSpacePayloadUrl).has_value());

  Status traced_from = KVTx_corex::InternalError("a");
  Status traced_to = KVTx_corex::InternalError("b");
  SaveStackTraceToStatus(&traced_from, 5, 0);
  SaveStackTraceToStatus(&traced_to, 5, 0);
  // A status without a saved trace counts as 0 bytes.
  const auto trace_size = [](const Status& s) {
    return s.GetPayload(KVTx_corex::status_internal::kStackTraceUrl).value_or(Cord()).size();
  };
  REQUIRE(trace_size(traced_from) == KVTx_corex::status_internal::kStackTraceRecordSize);
  CopyPayloads(&traced_to, traced_from);
  // Both statuses held one record of fixed size, so twice that size means the copied trace was
  // joined to the existing one and did not replace it.
  CHECK(trace_size(traced_to) == 2 * KVTx_corex::status_internal::kStackTraceRecordSize);
}

TEST_CASE("the stack-trace flag switches stack saving in new statuses") {
  CHECK_FALSE(KVTx_corex::DoesStatusSaveStackTrace());
  // Setting the flag is enough: the core library's switch follows at once, with no further call.
  FLAGS_util_status_save_stack_trace.Set(true);
  CHECK(KVTx_corex::DoesStatusSaveStackTrace());
  // The switch is shared by the whole process, so it must be off again before other cases make
  // statuses.
  FLAGS_util_status_save_stack_trace.Set(false);
  CHECK_FALSE(KVTx_corex::DoesStatusSaveStackTrace());
}

TEST_CASE("code enumerations convert by number") {
  // The two enumerations use the same numbers, so a conversion in either direction keeps the
  // value.
  CHECK(ToCorexStatusCode(error::DATA_LOSS) == StatusCode::kDataLoss);
  CHECK(ToUtilErrorCode(StatusCode::kAborted) == error::ABORTED);
}

}  // namespace
}  // namespace util
