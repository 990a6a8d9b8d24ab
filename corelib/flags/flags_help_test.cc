/*
 * Checks flag help as exact output: which names count as usage requests, how one flag is laid out
 * in text and XML, how a listing is grouped, and which exit status a mode gives. The flags defined
 * at the top are listed only after a test registers them. The help attributes are process-wide, so
 * the first test resets them around its cases. Work that registers or sets flags, or ends the
 * process, runs in RunInChild, whose result carries the output and exit code back.
 */
#include "corelib/flags/flag_registry.h"
#include "corelib/flags/flag_test_util.h"
#include "corelib/flags/flags_help.h"
#include "corelib/flags/internal/program_name.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

KVT_TEST_FLAG_OBJECT(int, help_alpha, "alpha", 1, "help_fixture/a/one.cc", "First.");
KVT_TEST_FLAG_OBJECT(std::string, help_beta, "beta", "x", "help_fixture/a/one.cc", "Second.");
KVT_TEST_FLAG_OBJECT(bool, help_gamma, "gamma", false, "help_fixture/a/two.cc", "Third.");
KVT_TEST_FLAG_OBJECT(double, help_delta, "delta", 2.5, "help_fixture/b/three.cc", "Fourth.");
// The line feed is part of the help text: it must start a new output line even though the line
// before it has room left.
KVT_TEST_FLAG_OBJECT(int, help_wrapped, "wrapped", 3, "wrap.cc",
                     "Sets how many tiles the cache keeps before it starts dropping the least "
                     "recently used ones from memory.\nZero keeps none.");
KVT_TEST_FLAG_OBJECT(int, help_xml, "xml_flag", 0, "xml.cc", "a\rb\tc <&>'\"");

namespace KVTx_corex::flags_internal {
namespace {

// The trailer as wrapped at 80: its first line is 76 long, and "flags" would bring the count to
// 81.
constexpr char kTrailer[] =
    "Try --helpfull to get a list of all flags or --help=substring shows help for\n"
    "flags which include specified substring in either in the name, or description or\n"
    "path.\n";

TEST_CASE("usage requests are recognised by their exact names") {
  struct Case {
    const char* name;
    const char* value;
    bool is_request;
    HelpMode mode;
    const char* match;
    HelpFormat format;
  };
  const Case cases[] = {
      {"help", "", true, HelpMode::kHelpMain, "", HelpFormat::kText},
      {"help", "foo", true, HelpMode::kHelpMatching, "foo", HelpFormat::kText},
      {"helpmatch", "foo", true, HelpMode::kHelpMatching, "foo", HelpFormat::kText},
      {"helpon", "bar", true, HelpMode::kHelpMatching, "/bar.", HelpFormat::kText},
      {"helpxml", "", true, HelpMode::kHelpMatching, "", HelpFormat::kXmlDocument},
      {"helpfull", "", true, HelpMode::kHelpAll, "", HelpFormat::kText},
      {"helpshort", "", true, HelpMode::kHelpShort, "", HelpFormat::kText},
      {"helppackage", "", true, HelpMode::kHelpPackage, "", HelpFormat::kText},
      {"version", "", true, HelpMode::kShowVersion, "", HelpFormat::kText},
      {"only_check_args", "", true, HelpMode::kCheckArgsOnly, "", HelpFormat::kText},
      {"helpx", "", false, HelpMode::kNoHelp, "", HelpFormat::kText},
      {"Help", "", false, HelpMode::kNoHelp, "", HelpFormat::kText},
      {"versions", "", false, HelpMode::kNoHelp, "", HelpFormat::kText},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CAPTURE(c.value);
    // DeduceUsageFlags leaves alone what a request does not concern, so without this reset a case
    // would see the mode, text or format of the one before.
    SetFlagsHelpMode(HelpMode::kNoHelp);
    SetFlagsHelpFormat(HelpFormat::kText);
    SetFlagsHelpMatchSubstr("");
    CHECK(DeduceUsageFlags(c.name, c.value) == c.is_request);
    CHECK(GetFlagsHelpMode() == c.mode);
    CHECK(GetFlagsHelpMatchSubstr() == c.match);
    CHECK(GetFlagsHelpFormat() == c.format);
  }
  // Puts mode and format back for tests that follow in this process.
  SetFlagsHelpMode(HelpMode::kNoHelp);
  SetFlagsHelpFormat(HelpFormat::kText);
}

TEST_CASE("flag help starts at column 4 and wraps to column 6 within 80 columns") {
  std::ostringstream out;
  FlagHelp(out, help_wrapped.impl());
  // The first line is exactly 80 long: at 76, "the" counts 79 and still fits with its blank, then
  // "least" counts 85 and wraps.
  CHECK(out.str() ==
        "    --wrapped (Sets how many tiles the cache keeps before it starts dropping the\n"
        "      least recently used ones from memory.\n"
        "      Zero keeps none.); default: 3;\n");

  // A string flag shows its texts quoted, and its current value only when it differs.
  std::ostringstream quoted;
  FlagHelp(quoted, help_beta.impl());
  CHECK(quoted.str() == "    --beta (Second.); default: \"x\";\n");
  // Set(7) happens in a child, because the listing test expects alpha to print its default alone.
  const auto child = kvt_testing::RunInChild([] {
    help_alpha.Set(7);
    FlagHelp(std::cout, help_alpha.impl());
  });
  CHECK(child.out == "    --alpha (First.); default: 1; currently: 7;\n");
}

TEST_CASE("XML help escapes markup and drops control bytes other than white space") {
  std::ostringstream out;
  FlagHelp(out, help_xml.impl(), HelpFormat::kXmlDocument);
  // The carriage return leaves nothing behind, so a and b meet, while the tab becomes a blank.
  CHECK(out.str() == "<flag><file>xml.cc</file><name>xml_flag</name>"
                     "<meaning>ab c &lt;&amp;&gt;&apos;&quot;</meaning><default>0</default>"
                     "<current>0</current><type>int32</type></flag>\n");
}

TEST_CASE("help lists flags by package, file and name, or says that none matched") {
  const auto child = kvt_testing::RunInChild([] {
    // Registered in the reverse of the expected order, so the output shows sorting by package,
    // file and name and not the order of registration.
    for (CommandLineFlag* flag : {static_cast<CommandLineFlag*>(&help_delta.impl()),
                                  static_cast<CommandLineFlag*>(&help_gamma.impl()),
                                  static_cast<CommandLineFlag*>(&help_beta.impl()),
                                  static_cast<CommandLineFlag*>(&help_alpha.impl())}) {
      RegisterCommandLineFlag(*flag, nullptr);
    }
    FlagsHelp(std::cout, "help_fixture/", HelpFormat::kText, "usage text");
    std::cout << "|";
    FlagsHelp(std::cout, "no_such_file", HelpFormat::kText, "usage text");
  });
  const std::string header = ShortProgramInvocationName() + ": usage text\n\n";
  // The bar separates the two listings. When nothing matched, no empty line precedes the trailer,
  // unlike in the first listing.
  CHECK(child.out == header +
                         "  Flags from help_fixture/a/one.cc:\n"
                         "    --alpha (First.); default: 1;\n"
                         "    --beta (Second.); default: \"x\";\n"
                         "\n"
                         "  Flags from help_fixture/a/two.cc:\n"
                         "    --gamma (Third.); default: false;\n"
                         "\n\n"
                         "  Flags from help_fixture/b/three.cc:\n"
                         "    --delta (Fourth.); default: 2.5;\n"
                         "\n" +
                         kTrailer + "|" + header + "No flags matched.\n" + kTrailer);
}

TEST_CASE("a help mode ends the process with status 0 or 1, or lets it go on") {
  struct Case {
    HelpMode mode;
    int exit_code;  // -1: returns
  };
  const Case cases[] = {
      {HelpMode::kNoHelp, -1},  {HelpMode::kShowVersion, 0}, {HelpMode::kCheckArgsOnly, 0},
      {HelpMode::kHelpMain, 1}, {HelpMode::kHelpAll, 1},     {HelpMode::kHelpMatching, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(static_cast<int>(c.mode));
    const auto child = kvt_testing::RunInChild([&] {
      MaybeExit(c.mode);
      // Reached only if MaybeExit returns. 42 is a status no mode gives, so it cannot be confused
      // with 0 or 1, and _Exit leaves at once without running exit handlers in the child.
      std::_Exit(42);
    });
    CHECK(child.exited);
    CHECK(child.exit_code == (c.exit_code == -1 ? 42 : c.exit_code));
  }
}

}  // namespace
}  // namespace KVTx_corex::flags_internal
