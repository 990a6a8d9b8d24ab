/*
 * Exercises the error-space registry, the forwarding from a space pointer to its class, and the
 * strings and canonical codes of the two built-in spaces. RegisteredSpace enters the registry at
 * load through Registerer, while OtherSpace goes in under its own name only inside the first case.
 * The registry is process-wide, so what that case adds stays registered for whatever runs after
 * it.
 */
#include "util/task/error_space.h"

#include <doctest/doctest.h>

#include <string>

namespace util {
namespace {

class RegisteredSpace : public ErrorSpaceImpl<RegisteredSpace> {
 public:
  static KVTx_corex::string_view space_name() { return "test.registered"; }
  static std::string code_to_string(int code) { return "code " + std::to_string(code); }
  static int canonical_code(int) { return error::INTERNAL; }
};

class OtherSpace : public ErrorSpaceImpl<OtherSpace> {
 public:
  static KVTx_corex::string_view space_name() { return "test.other"; }
  static std::string code_to_string(int) { return "other"; }
  static int canonical_code(int) { return error::ABORTED; }
};

}  // namespace

// Stands outside the unnamed namespace because an explicit instantiation must appear in a
// namespace enclosing its template. It also instantiates the static token, whose initialiser does
// the registering.
template class ErrorSpace::Registerer<RegisteredSpace>;

namespace {

TEST_CASE("spaces are found by name") {
  CHECK(ErrorSpace::Find("generic") == GenericErrorSpace::Get());
  CHECK(ErrorSpace::Find("generic") == CanonicalErrorSpace());
  CHECK(ErrorSpace::Find("UnknownErrorSpace") == internal_status::UnknownErrorSpace::Get());
  CHECK(ErrorSpace::Find("test.registered") == RegisteredSpace::Get());
  // A failed lookup gives null, not UnknownErrorSpace; falling back to that space is left to the
  // caller.
  CHECK(ErrorSpace::Find("no.such.space") == nullptr);

  // Dynamic registration, replacement, and the reserved name.
  ErrorSpace::Register("test.alias", RegisteredSpace::Get());
  CHECK(ErrorSpace::Find("test.alias") == RegisteredSpace::Get());
  ErrorSpace::Register("test.alias", OtherSpace::Get());
  CHECK(ErrorSpace::Find("test.alias") == OtherSpace::Get());
  ErrorSpace::Register("generic", OtherSpace::Get());
  CHECK(ErrorSpace::Find("generic") == GenericErrorSpace::Get());
  // Registered after the first lookup: goes straight to the dynamic map.
  CHECK(ErrorSpace::Register(&OtherSpace::Get));
  CHECK(ErrorSpace::Find("test.other") == OtherSpace::Get());
}

TEST_CASE("spaces forward to their class and are distinct instances") {
  const ErrorSpace* space = RegisteredSpace::Get();
  CHECK(space->SpaceName() == "test.registered");
  // ErrorSpace has no virtual functions: the call goes through the pointer stored by the
  // ErrorSpaceImpl constructor.
  CHECK(space->String(4) == "code 4");
  CHECK(space->CanonicalCode(4) == error::INTERNAL);
  CHECK(space == ErrorSpace::KVTx_GetBase<RegisteredSpace>());
  CHECK(space != OtherSpace::Get());
}

TEST_CASE("generic and unknown code strings and canonical codes") {
  // 17 is one past the last canonical code and -1 lies below the first, so both print as digits
  // and map to UNKNOWN (2).
  const struct {
    int code;
    const char* generic;
    int generic_canonical;
    const char* unknown;
    int unknown_canonical;
  } kCases[] = {
      {0, "OK", 0, "OK", 0},
      {3, "invalid_argument", 3, "UNKNOWN (code=3)", 2},
      {16, "unauthenticated", 16, "UNKNOWN (code=16)", 2},
      {20, "unknown", 2, "UNKNOWN (code=20)", 2},
      {17, "17", 2, "UNKNOWN (code=17)", 2},
      {-1, "-1", 2, "UNKNOWN (code=-1)", 2},
  };
  const ErrorSpace* generic = GenericErrorSpace::Get();
  const ErrorSpace* unknown = internal_status::UnknownErrorSpace::Get();
  CHECK(generic->SpaceName() == "generic");
  CHECK(unknown->SpaceName() == "UnknownErrorSpace");
  for (const auto& c : kCases) {
    CAPTURE(c.code);
    CHECK(generic->String(c.code) == c.generic);
    CHECK(generic->CanonicalCode(c.code) == c.generic_canonical);
    CHECK(unknown->String(c.code) == c.unknown);
    CHECK(unknown->CanonicalCode(c.code) == c.unknown_canonical);
  }
}

}  // namespace
}  // namespace util
