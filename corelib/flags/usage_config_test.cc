#include "corelib/flags/internal/program_name.h"
#include "corelib/flags/usage.h"
#include "corelib/flags/usage_config.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_corex::flags_internal {
namespace kvt_flags_usage_config_test {

// The program name and the usage configuration are process-wide and never reset, so every
// case that changes them runs in a child. A failed check in a child shows on its output.
void CheckChildPassed(const kvt_testing::ChildResult& child) {
  CHECK(child.exited);
  CHECK_MESSAGE(child.exit_code == 0, child.err);
  CHECK_MESSAGE(child.out.find("ERROR") == std::string::npos, child.out);
}

TEST_CASE("without a program name only UNKNOWN. files count as the program's own") {
  const auto child = kvt_testing::RunInChild([] {
    CHECK(ProgramInvocationName() == "UNKNOWN");
    CHECK(ShortProgramInvocationName() == "UNKNOWN");
    CHECK(ContainsHelpshortFlags("dir/UNKNOWN.cc"));
    CHECK_FALSE(ContainsHelpshortFlags("dir/tool.cc"));
    CHECK(VersionString() == "UNKNOWN\n");
  });
  CheckChildPassed(child);
}

TEST_CASE("the program's own files are its base name followed by '.', '-main.' or '_main.'") {
  const auto child = kvt_testing::RunInChild([] {
    SetProgramInvocationName("/usr/bin/tool");
    CHECK(ProgramInvocationName() == "/usr/bin/tool");
    CHECK(ShortProgramInvocationName() == "tool");
    struct Case {
      const char* file;
      bool own;
    };
    const Case cases[] = {
        {"a/tool.cc", true},       {"tool-main.cc", true},
        {"x\\tool_main.cc", true}, {"tool.", true},
        {"tool", false},           {"toolbox.cc", false},
        {"tool-main", false},      {"a/tool/x.cc", false},
        {"tool_mainx.cc", false},  {"other/tool-main.h", true},
    };
    for (const Case& c : cases) {
      CAPTURE(c.file);
      CHECK(ContainsHelpshortFlags(c.file) == c.own);
      CHECK(ContainsHelppackageFlags(c.file) == c.own);
    }
    SetProgramInvocationName("C:\\bin\\prog");
    CHECK(ShortProgramInvocationName() == "prog");
  });
  CheckChildPassed(child);
}

TEST_CASE("file names lose their leading separators") {
  CHECK(NormalizeFilename("//a/b.cc") == "a/b.cc");
  CHECK(NormalizeFilename("\\/a\\b.cc") == "a\\b.cc");
  CHECK(NormalizeFilename("/\\/") == "");
  CHECK(NormalizeFilename("") == "");
  CHECK(NormalizeFilename("a/b.cc") == "a/b.cc");
}

TEST_CASE("a configuration keeps the defaults for its empty members and replaces all five") {
  const auto child = kvt_testing::RunInChild([] {
    SetProgramInvocationName("tool");
    FlagsUsageConfig only_version;
    only_version.version_text = [] { return std::string("v2\n"); };
    SetFlagsUsageConfig(only_version);
    FlagsUsageConfig config = GetUsageConfig();
    CHECK(config.version_text() == "v2\n");
    CHECK(config.helpshort_filter("tool.cc"));
    CHECK_FALSE(config.help_filter("x.cc"));
    CHECK(config.helppackage_filter("tool_main.cc"));
    CHECK(config.filename_normalizer("/a.cc") == "a.cc");

    FlagsUsageConfig only_normalizer;
    only_normalizer.filename_normalizer = [](string_view f) { return std::string(f) + "!"; };
    SetFlagsUsageConfig(only_normalizer);
    config = GetUsageConfig();
    CHECK(config.filename_normalizer("/a.cc") == "/a.cc!");
    // The second call replaced the custom version text by the default.
    CHECK(config.version_text() == "tool\n");
  });
  CheckChildPassed(child);
}

TEST_CASE("a usage error is one line on standard error and never ends the process") {
  const auto child = kvt_testing::RunInChild([] {
    ReportUsageError("bad flag", true);
    ReportUsageError("second", false);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  CHECK(child.err == "ERROR: bad flag\nERROR: second\n");
}

TEST_CASE("the usage message is set once; a second setting is fatal") {
  const auto child = kvt_testing::RunInChild([] {
    CHECK(ProgramUsageMessage() == "Warning: SetProgramUsageMessage() never called");
    SetProgramUsageMessage("usage: tool [flags]");
    CHECK(ProgramUsageMessage() == "usage: tool [flags]");
  });
  CheckChildPassed(child);

  KVT_CHECK_DEATH(
      {
        SetProgramUsageMessage("one");
        SetProgramUsageMessage("two");
      },
      "SetProgramUsageMessage() called twice.");
}

}  // namespace kvt_flags_usage_config_test
}  // namespace KVTx_corex::flags_internal
