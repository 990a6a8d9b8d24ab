/*
 * Checks the older flag layer through its public functions. The cases register and set flags
 * inside RunInChild, then ExpectChild compares the child's exit code, standard output and standard
 * error with fixed text. Working in a child keeps registrations and changed globals out of the
 * test process, so the name "flag" can be registered once per table row and count starts at 5 in
 * each case.
 */
#include "base/commandlineflags.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

int count = 5, count_default = 5;
float ratio = 0.5f, ratio_default = 0.5f;
std::string label = "a", label_default = "a";
bool z_flag = false, z_default = false;
double b_flag = 1, b_default = 1;
long long a_flag = 7, a_default = 7;

void RegisterCount() {
  // Being static, the registerer is built once, so a second call in the same process registers
  // nothing.
  static FlagRegisterer count_registerer("count", "int32", "Tiles to keep", "legacy/count.cc",
                                         &count, &count_default);
}

bool IsEven(const char*, int value) {
  return value % 2 == 0;
}
// Only its address matters: it is refused as a second validator because it differs from IsEven,
// while IsEven given again would succeed.
bool AcceptAll(const char*, int) {
  return true;
}

void ExpectChild(const kvt_testing::ChildResult& child, const std::string& out,
                 const std::string& err) {
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  CHECK(child.out == out);
  CHECK(child.err == err);
}

TEST_CASE("setting a flag by name answers with its new value or reports the refusal") {
  struct Case {
    const char* type;
    void* value;
    void* default_value;
    const char* text;
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {"int32", &count, &count_default, "12", "flag set to 12\n", ""},
      {"int32", &count, &count_default, "1x", "",
       "ERROR: Illegal value '1x' specified for int32 flag 'flag'\n"},
      {"std::string", &label, &label_default, "b c", "flag set to b c\n", ""},
      // No type name for a value type the layer does not know, and nothing ever parses.
      {"float", &ratio, &ratio_default, "1", "",
       "ERROR: Illegal value '1' specified for flag 'flag'\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.type);
    CAPTURE(c.text);
    const auto child = kvt_testing::RunInChild([&] {
      FlagRegisterer registerer("flag", c.type, "", "legacy/flag.cc", c.value, c.default_value);
      std::cout << SetCommandLineOption("flag", c.text);
    });
    ExpectChild(child, c.answer, c.error);
  }
  // Runs in the test process itself, where no such flag was registered: a missing name gives the
  // empty answer.
  CHECK(SetCommandLineOption("no_such_flag", "1") == "");
}

TEST_CASE("a validator refuses values without changing the flag") {
  const auto child = kvt_testing::RunInChild([] {
    RegisterCount();
    CHECK_FALSE(RegisterFlagValidator(&count_default, &IsEven));  // not a flag's variable
    // Succeeds although count is 5, which IsEven would refuse, as attaching does not check the
    // present value.
    CHECK(RegisterFlagValidator(&count, &IsEven));
    CHECK_FALSE(RegisterFlagValidator(&count, &AcceptAll));  // one validator per flag
    CHECK(SetCommandLineOption("count", "4") == "count set to 4\n");
    // 3 parses but IsEven refuses it, so the answer is empty and count stays at 4. The reason goes
    // to standard error, which is compared after the child ends.
    CHECK(SetCommandLineOption("count", "3") == "");
    CHECK(count == 4);
    // A set flag keeps its value when set only-if-default; the answer still says so.
    CHECK(KVTx_SetCommandLineOptionWithMode(
              "count", "8", KVTx_corex::flags_internal::kSetValueIfDefault) == "count set to 4\n");
    CommandLineFlagInfo info;
    CHECK(GetCommandLineFlagInfo("count", &info));
    CHECK(info.type == "int32");
    CHECK(info.current_value == "4");
    CHECK(info.default_value == "5");
    CHECK(info.has_validator_fn);
    CHECK(info.flag_ptr == &count);
  });
  ExpectChild(child, "", "ERROR: Failed validation of new value '3' for flag 'count'\n");
}

TEST_CASE("a variable the program assigned directly no longer counts as default") {
  const auto child = kvt_testing::RunInChild([] {
    RegisterCount();
    CommandLineFlagInfo info;
    CHECK(GetCommandLineFlagInfo("count", &info));
    CHECK(info.is_default);
    // Bypasses the layer; the next GetCommandLineFlagInfo compares 9 with the default 5 and sets
    // the modified bit.
    count = 9;
    CHECK(GetCommandLineFlagInfo("count", &info));
    CHECK_FALSE(info.is_default);
    CHECK(info.current_value == "9");
  });
  ExpectChild(child, "", "");
}

TEST_CASE("all flags are listed by file and then by name") {
  const auto child = kvt_testing::RunInChild([] {
    // Registered as z, b, a so that the expected b, z, a matches neither the order of registration
    // nor an order by name alone.
    FlagRegisterer z("z", "bool", "", "listing/a.cc", &z_flag, &z_default);
    FlagRegisterer b("b", "double", "", "listing/a.cc", &b_flag, &b_default);
    FlagRegisterer a("a", "int64", "", "listing/b.cc", &a_flag, &a_default);
    std::vector<CommandLineFlagInfo> flags;
    GetAllFlags(&flags);
    for (const CommandLineFlagInfo& info : flags) std::cout << info.name << " ";
    std::cout << "|" << CommandlineFlagsIntoString();
  });
  ExpectChild(child, "b z a |--b=1\n--z=false\n--a=7\n", "");
}

}  // namespace
