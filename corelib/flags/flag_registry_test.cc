#include "corelib/flags/flag_registry.h"
#include "corelib/flags/flag_saver.h"
#include "corelib/flags/flag_test_util.h"
#include "corelib/flags/internal/retired_flag.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <vector>

KVT_TEST_FLAG_OBJECT(int, dup_int_one, "dup", 1, "pkg/one.cc", "");
KVT_TEST_FLAG_OBJECT(int, dup_int_two, "dup", 1, "pkg/two.cc", "");
KVT_TEST_FLAG_OBJECT(bool, dup_bool_two, "dup", false, "pkg/two.cc", "");
KVT_TEST_FLAG_OBJECT(int, reg_early, "reg_early", 1, "pkg/reg.cc", "");
KVT_TEST_FLAG_OBJECT(int, reg_late, "reg_late", 1, "pkg/reg.cc", "");
KVT_TEST_FLAG_OBJECT(int, saved_int, "saved_int", 10, "pkg/saved.cc", "");
KVT_TEST_FLAG_OBJECT(std::string, saved_string, "saved_string", "a", "pkg/saved.cc", "");

namespace KVTx_corex::flags_internal {
namespace {

alignas(kRetiredFlagObjAlignment) unsigned char retired_storage[2][kRetiredFlagObjSize];

void RetireDup(int slot, base_internal::FastTypeIdType type) {
  Retire("dup", type, retired_storage[slot]);
}

TEST_CASE("two registrations of one name end the process with status 1, unless both retire it") {
  const auto int_type = base_internal::FastTypeId<int>();
  struct Case {
    const char* what;
    std::function<void()> registrations;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"retired, then defined",
       [&] {
         RetireDup(0, int_type);
         RegisterCommandLineFlag(dup_int_one.impl(), nullptr);
       },
       "Retired flag 'dup' was defined normally in file 'pkg/one.cc'."},
      {"defined, then retired",
       [&] {
         RegisterCommandLineFlag(dup_int_one.impl(), nullptr);
         RetireDup(0, int_type);
       },
       "Retired flag 'dup' was defined normally in file 'pkg/one.cc'."},
      {"types differ",
       [] {
         RegisterCommandLineFlag(dup_int_one.impl(), nullptr);
         RegisterCommandLineFlag(dup_bool_two.impl(), nullptr);
       },
       "Flag 'dup' was defined more than once but with differing types. Defined in files "
       "'pkg/one.cc' and 'pkg/two.cc'."},
      {"files differ",
       [] {
         RegisterCommandLineFlag(dup_int_one.impl(), nullptr);
         RegisterCommandLineFlag(dup_int_two.impl(), nullptr);
       },
       "Flag 'dup' was defined more than once (in files 'pkg/one.cc' and 'pkg/two.cc')."},
      {"the same flag twice",
       [] {
         RegisterCommandLineFlag(dup_int_one.impl(), "pkg/one.cc");
         RegisterCommandLineFlag(dup_int_one.impl(), nullptr);
       },
       "Something is wrong with flag 'dup' in file 'pkg/one.cc'. One possibility: file "
       "'pkg/one.cc' is being linked both statically and dynamically into this executable. e.g. "
       "some files listed as srcs to a test and also listed as srcs of some shared lib deps of "
       "the same test."},
      {"registered under another file",
       [] { RegisterCommandLineFlag(dup_int_one.impl(), "/pkg/other.cc"); },
       "Inconsistency between flag object and registration for flag 'dup', likely due to "
       "duplicate flags or an ODR violation. Relevant files: pkg/one.cc and /pkg/other.cc"},
      {"retired twice with one type",
       [&] {
         RetireDup(0, int_type);
         RetireDup(1, int_type);
       },
       ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto child = kvt_testing::RunInChild(c.registrations);
    CHECK(child.exited);
    if (c.message.empty()) {
      CHECK(child.exit_code == 0);
      CHECK(child.err == "");
    } else {
      CHECK(child.exit_code == 1);
      CHECK(child.err == "ERROR: " + c.message + "\n");
    }
  }
}

TEST_CASE("lookups find flags registered before and after finalisation, each visited once") {
  const auto child = kvt_testing::RunInChild([] {
    alignas(kRetiredFlagObjAlignment) static unsigned char retired[kRetiredFlagObjSize];
    RegisterCommandLineFlag(reg_early.impl(), "pkg/reg.cc");
    Retire("reg_retired", base_internal::FastTypeId<bool>(), retired);
    FinalizeRegistry();
    RegisterCommandLineFlag(reg_late.impl(), "pkg/reg.cc");
    FinalizeRegistry();

    CHECK(FindCommandLineFlag("reg_early") == &reg_early.impl());
    CHECK(FindCommandLineFlag("reg_late") == &reg_late.impl());
    CHECK(FindCommandLineFlag("reg") == nullptr);
    CHECK(FindCommandLineFlag("") == nullptr);

    std::vector<std::string> visited;
    ForEachFlag([&](CommandLineFlag& flag) { visited.emplace_back(flag.Name()); });
    CHECK(visited == std::vector<std::string>{"reg_early", "reg_retired", "reg_late"});

    const CommandLineFlagMap all = GetAllFlags();
    CHECK(all.size() == 2);
    CHECK(all.contains("reg_late"));
    CHECK_FALSE(all.contains("reg_retired"));
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  // Nothing asked a retired flag about its value.
  CHECK(child.err == "");
}

TEST_CASE("a flag saver restores changed flags, and restores nothing once told to ignore") {
  const auto child = kvt_testing::RunInChild([] {
    RegisterCommandLineFlag(saved_int.impl(), nullptr);
    RegisterCommandLineFlag(saved_string.impl(), nullptr);
    {
      FlagSaver saver;
      saved_int.Set(11);
      std::string error;
      CHECK(saved_string.impl().ParseFrom("b", kSetValue, kFromCommandLine, error));
    }
    CHECK(saved_int.Get() == 10);
    CHECK(saved_string.Get() == "a");
    CHECK_FALSE(saved_int.impl().IsModified());
    CHECK_FALSE(saved_string.impl().IsSpecifiedOnCommandLine());
    {
      FlagSaver saver;
      saved_int.Set(12);
      saver.Ignore();
    }
    CHECK(saved_int.Get() == 12);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
}

}  // namespace
}  // namespace KVTx_corex::flags_internal
