/*
 * Checks class name extraction on a table of written signatures and on the compiler's real
 * spelling, which a small struct in another namespace supplies.
 */
#include "base/class_name.h"

#include <doctest/doctest.h>

#include <string>

namespace kvtcore::renderer {
namespace {

struct VertexData {
  // Only the text after the last "::" of the class name counts here, so the compiler's spelling of
  // the unnamed namespace does not matter.
  std::string StringValue() const { return KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__); }
};

}  // namespace
}  // namespace kvtcore::renderer

namespace kvtcore::KVTx_base::detail {
namespace {

TEST_CASE("class names are read from member function signatures") {
  struct Case {
    const char* signature;
    const char* full;
    const char* short_name;
  };
  // In "std::string Free()" the last "::" is at 3 and the name starts at 12, so the length wraps
  // and "Free" remains. "void f()" has no "::" and gives the empty string.
  const Case cases[] = {
      {"virtual std::string kvtcore::renderer::VertexData::StringValue() const",
       "kvtcore::renderer::VertexData", "VertexData"},
      {"kvtcore::a::Outer::Inner::Method()", "kvtcore::a::Outer::Inner", "Inner"},
      {"std::string Free()", "Free", "Free"},
      {"void f()", "", ""},
      {"void kvtcore::Tile<int>::Draw()", "kvtcore::Tile<int>", "Tile<int>"},
      {"no parameter list", "<UnknownClassMemberFormat>", "<UnknownClassMemberFormat>"},
      {"", "<UnknownClassMemberFormat>", "<UnknownClassMemberFormat>"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.signature);
    CHECK(FullClassName(c.signature) == c.full);
    CHECK(ShortClassName(c.signature) == c.short_name);
  }
  // Null is turned into an empty text before parsing, so it ends like the empty row.
  CHECK(ShortClassName(nullptr) == "<UnknownClassMemberFormat>");
  // The compiler's own spelling of a member function.
  CHECK(kvtcore::renderer::VertexData().StringValue() == "VertexData");
}

}  // namespace
}  // namespace kvtcore::KVTx_base::detail
