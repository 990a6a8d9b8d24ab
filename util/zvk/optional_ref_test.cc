/*
 * Passes each kind of source to an optional reference and checks what it refers to.
 */
#include "util/zvk/optional_ref.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>

namespace zvk {
namespace {

// Each call below converts its argument implicitly; an empty optional, a null pointer and nullopt
// all end up as a null pointer and give the fallback.
int LengthOr(optional_ref<const std::string> s, int fallback) {
  return s ? static_cast<int>(s->size()) : fallback;
}

TEST_CASE("an optional reference refers to an object, an optional's value or nothing") {
  const std::string text = "abc";
  const std::optional<std::string> empty, full = "hello";
  const std::string* null = nullptr;
  CHECK(LengthOr(text, -1) == 3);
  CHECK(LengthOr(full, -1) == 5);
  CHECK(LengthOr(empty, -1) == -1);
  CHECK(LengthOr(null, -1) == -1);
  CHECK(LengthOr(std::nullopt, -1) == -1);
  // It refers, it does not copy.
  CHECK(optional_ref<const std::string>(text).as_pointer() == &text);
  // The result is a copy, so it does not depend on the temporary fallback.
  CHECK(optional_ref<const std::string>(empty).value_or("x") == "x");
}

}  // namespace
}  // namespace zvk
