/*
 * Checks the text that substitution produces and the two ways it can refuse: a malformed format
 * leaves the output alone, while a result size that cannot be represented ends the process. The
 * append form is used where the output's earlier content matters.
 */
#include "corelib/strings/substitute.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <string>

namespace KVTx_corex {
namespace {

TEST_CASE("placeholders are replaced by their arguments") {
  CHECK(Substitute("$0$$", "a") == "a$");
  CHECK(Substitute("$1 then $0, $1 again", "x", 2) == "2 then x, 2 again");
  // Ten arguments is the limit the templates accept, matching the highest placeholder, $9.
  CHECK(Substitute("$0 $1 $2 $3 $4 $5 $6 $7 $8 $9", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9) ==
        "0 1 2 3 4 5 6 7 8 9");
  CHECK(Substitute("$0|$1|$2|$3", true, 'c', 1.5, -7LL) == "true|c|1.5|-7");
  CHECK(Substitute("$0", std::string("owned")) == "owned");
  CHECK(Substitute("no placeholders") == "no placeholders");
  // The three spaces are the one in the format plus two of padding that widen "-5" to four
  // characters.
  CHECK(Substitute("$0 $1", Hex(0xab, kZeroPad5), Dec(-5, kSpacePad4)) == "000ab   -5");
}

TEST_CASE("pointers print their address, or NULL") {
  // A typed null pointer and a bare nullptr select different Arg constructors, so both are
  // checked.
  const int* null_ptr = nullptr;
  CHECK(Substitute("$0", null_ptr) == "NULL");
  CHECK(Substitute("$0", nullptr) == "NULL");
  CHECK(Substitute("$0", reinterpret_cast<const void*>(uintptr_t{0x1f})) == "0x1f");
  CHECK(Substitute("$0", reinterpret_cast<int*>(uintptr_t{0xdeadbeef})) == "0xdeadbeef");
}

TEST_CASE("a malformed format leaves the output exactly as it was") {
  for (const char* format : {"ends in $", "$1 with one argument", "$x", "$"}) {
    std::string out = "keep";
    SubstituteAndAppend(&out, format, "a");
    CHECK(out == "keep");
    CHECK(Substitute(format, "a") == "");
  }
  std::string out = "keep";
  SubstituteAndAppend(&out, "$0", "");
  CHECK(out == "keep");
  SubstituteAndAppend(&out, " and $0", "more");
  CHECK(out == "keep and more");
}

TEST_CASE("a result beyond the size range stops the process") {
  // The view's length is max - 4 and the output holds 10 characters, leaving room for max - 10, so
  // the check fails. It must fail before any copying, since the view's address is not readable
  // text.
  KVT_CHECK_DEATH(
      {
        const string_view huge(reinterpret_cast<const char*>(uintptr_t{16}),
                               std::numeric_limits<size_t>::max() - 4);
        std::string out = "0123456789";
        const string_view args[] = {huge};
        substitute_internal::SubstituteAndAppendArray(&out, "$0", args, 1);
      },
      "[third_party/corex/strings/substitute : 91] RAW: Check size <= "
      "std::numeric_limits<size_t>::max() - original_size failed: size_t overflow");
}

}  // namespace
}  // namespace KVTx_corex
