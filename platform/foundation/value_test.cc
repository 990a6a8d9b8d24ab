/*
 * Checks the foundation value types through doctest cases that build their own objects and share
 * no state, so they can run in any order. Values are probed for stored type, null and equality,
 * errors for their description and out-parameter, and the exception through its std::exception
 * base.
 */
#include "platform/foundation/error.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/value.h"

#include <doctest/doctest.h>

#include <string>

namespace platform::foundation {
namespace {

TEST_CASE("values keep signed and unsigned integers apart") {
  const Value s = -5;
  const Value u = 5u;
  // 2^63 is one above the int64_t maximum, so only the unsigned alternative can hold it.
  const Value big = uint64_t{1} << 63;
  CHECK(s.type() == Value::Type::kInt);
  CHECK(*s.getIf<int64_t>() == -5);
  CHECK(u.type() == Value::Type::kUInt);
  CHECK(*big.getIf<uint64_t>() == uint64_t{1} << 63);
  // The lookup goes by stored type, not by whether 5 would fit.
  CHECK(u.getIf<int64_t>() == nullptr);
  CHECK(Value(5) != Value(5u));
  CHECK(Value(true).type() == Value::Type::kBool);
  // A literal's pointer converts to bool more readily than to std::string, so a missing string
  // overload would show up here as kBool.
  CHECK(Value("text").type() == Value::Type::kString);
  CHECK(Value(std::shared_ptr<Data>()).isNull());
}

TEST_CASE("nested values compare by content, buffers by their bytes") {
  const Value a =
      Dictionary{{"list", Array{1, 2.5, "x"}}, {"bytes", Data::create(std::string("ab"))}};
  const Value b =
      Dictionary{{"list", Array{1, 2.5, "x"}}, {"bytes", Data::create(std::string("ab"))}};
  const Value c =
      Dictionary{{"list", Array{1, 2.5, "y"}}, {"bytes", Data::create(std::string("ab"))}};
  CHECK(a == b);
  CHECK(a != c);
  CHECK(a.getIf<Dictionary>()->at("list").getIf<Array>()->size() == 3);
}

TEST_CASE("an error describes itself from its user info or from domain and code") {
  const Error plain("org.example.Domain", 7);
  CHECK(plain.localizedDescription() == "org.example.Domain error 7");
  CHECK(plain.userInfoValue("missing") == nullptr);
  const Error described("org.example.Domain", 7, {{kLocalizedDescriptionKey, "disk full"}});
  CHECK(described.localizedDescription() == "disk full");

  std::optional<Error> out;
  SetError(&out, plain);
  // An empty optional never equals an Error, so this also proves that out was filled.
  CHECK(out == plain);
  SetError(nullptr, plain);  // a caller that does not want the error
}

TEST_CASE("the misuse exception carries its name and reason") {
  try {
    throw KVTException("KVTServicesException", "no API key");
  } catch (const std::exception& e) {
    CHECK(std::string(e.what()) == "KVTServicesException: no API key");
    // A reference cast throws std::bad_cast on any other exception type, which fails the test.
    const auto& kvt = dynamic_cast<const KVTException&>(e);
    CHECK(kvt.name() == "KVTServicesException");
    CHECK(kvt.reason() == "no API key");
  }
}

}  // namespace
}  // namespace platform::foundation
