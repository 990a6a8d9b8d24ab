#include "testing/subprocess.h"
#include "util/utf8/internal/errorcode.h"

#include <doctest/doctest.h>
#include <unicode/edits.h>

namespace {

// Also shows that ICU's C++ classes link and run with this build's standard library.
TEST_CASE("an ICU failure that reaches a check is fatal with ICU's name of it") {
  o3icu::KVTx_ErrorCode ok;
  icu::Edits edits;
  edits.addUnchanged(2);
  edits.addReplace(1, 3);
  edits.mergeAndAppend(icu::Edits(), icu::Edits(), ok);
  CHECK(ok.isSuccess());
  ok.assertSuccess();
  CHECK(edits.lengthDelta() == 2);

  KVT_CHECK_DEATH(
      {
        o3icu::KVTx_ErrorCode error;
        error.set(U_ILLEGAL_ARGUMENT_ERROR);
        error.assertSuccess();
      },
      "U_ILLEGAL_ARGUMENT_ERROR");
}

}  // namespace
