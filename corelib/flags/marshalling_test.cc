#include "corelib/flags/marshalling.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_corex {
namespace {

TEST_CASE("bool flag values") {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  };
  const Case cases[] = {{" YES ", true, true},       {"t", true, true},    {"1", true, true},
                        {"True", true, true},        {"no", true, false},  {"F", true, false},
                        {"0", true, false},          {"on", false, false}, {"", false, false},
                        {"yes please", false, false}};
  for (const Case& c : cases) {
    CAPTURE(c.text);
    bool value = !c.value;
    std::string error = "unchanged";
    CHECK(flags_internal::CorexParseFlag(c.text, &value, &error) == c.ok);
    if (c.ok) CHECK(value == c.value);
    CHECK(error == "unchanged");
  }
}

TEST_CASE("log severity flag values") {
  struct Case {
    const char* text;
    int value;  // -100 for a failure
    const char* error;
  };
  const char* const kEnumerators =
      "only integers, corex::LogSeverity enumerators, and DFATAL are accepted";
  const Case cases[] = {{"kWarning", 1, ""},
                        {" Warning", 1, ""},
                        {"1", 1, ""},
                        {"DFATAL", 2, ""},
                        {"kLogDebugFatal", 2, ""},
                        {"fatal", 3, ""},
                        {"7", 7, ""},
                        {"0x10", 16, ""},
                        {"-1", -1, ""},
                        {"verbose", -100, kEnumerators},
                        {"k", -100, kEnumerators},
                        {"  ", -100, "no value provided"}};
  for (const Case& c : cases) {
    CAPTURE(c.text);
    LogSeverity severity = LogSeverity::kInfo;
    std::string error;
    const bool ok = CorexParseFlag(c.text, &severity, &error);
    CHECK(ok == (c.value != -100));
    if (ok) CHECK(static_cast<int>(severity) == c.value);
    CHECK(error == c.error);
  }
}

}  // namespace
}  // namespace KVTx_corex
