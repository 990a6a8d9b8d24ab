/*
 * Runs the command-line layer mostly in child processes, since the argument record and the flags
 * are global to a process and several cases are meant to end it. A child prints what it sees, and
 * the parent compares its output, error text and exit code. RegisterFlags supplies the flags and
 * is called once in each child that parses. Only the file-name test and the closing death check
 * work without RunInChild.
 */
#include "base/command_line.h"
#include "base/command_line_flag_parser.h"
#include "base/command_line_usage.h"
#include "base/commandlineflags.h"
#include "corelib/flags/flag_registry.h"
#include "corelib/flags/flag_test_util.h"
#include "corelib/flags/kit_flags.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The registered flags store into these, so the tests can read a parsed value directly.
int x = 0, x_default = 0;
bool y = false, y_default = false;

void RegisterFlags() {
  // Static, so that the flag objects live on after this function returns and the registry can
  // still reach them.
  static FlagRegisterer x_registerer("x", "int32", "", "cl/x.cc", &x, &x_default);
  static FlagRegisterer y_registerer("y", "bool", "", "cl/y.cc", &y, &y_default);
  // ProcessSingleOption recognises the list flags by comparing names, so the kit's own flags are
  // registered here under exactly "flagfile" and "fromenv".
  static kvt_testing::RenamedFlag flagfile("flagfile", FLAGS_flagfile.impl());
  static kvt_testing::RenamedFlag fromenv("fromenv", FLAGS_fromenv.impl());
  KVTx_corex::flags_internal::RegisterCommandLineFlag(flagfile, nullptr);
  KVTx_corex::flags_internal::RegisterCommandLineFlag(fromenv, nullptr);
}

TEST_CASE("the argument record keeps the program path, the joined line and its byte sum") {
  const auto child = kvt_testing::RunInChild([] {
    // Nothing is recorded yet, so this prints the placeholder path and an empty line: "UNKNOWN[]
    // ".
    std::cout << KVTx_base::GetArgv0() << "[" << KVTx_base::GetArgv() << "] ";
    const char* ab[] = {"a", "b"};
    KVTx_base::SetArgv(2, ab);
    std::cout << KVTx_base::GetArgv() << " " << KVTx_base::GetArgvSum() << " ";
    // The bytes of "/usr/bin/t" add up to 916, and the last one takes off 61, which gives the
    // expected 855.
    const char* accented[] = {"/usr/bin/t\xC3"};
    KVTx_base::SetArgv(1, accented);  // recorded already: nothing changes
    std::cout << KVTx_base::GetArgvSum() << " ";
    KVTx_base::ResetArgv(1, accented);
    // 0xC3 counts as -61.
    std::cout << KVTx_base::GetArgvSum() << " " << KVTx_base::GetArgvs().size() << " "
              << KVTx_base::ProgramInvocationShortName();
  });
  CHECK(child.exited);
  CHECK(child.out == "UNKNOWN[] a b 227 227 855 1 t\xC3");
}

TEST_CASE("parsing keeps flags before positional arguments, or only the positional ones") {
  const auto child = kvt_testing::RunInChild([] {
    RegisterFlags();
    char prog[] = "prog", x_arg[] = "--x=1", file[] = "file", y_arg[] = "--y";
    char* args[] = {prog, x_arg, file, y_arg};
    int argc = 4;
    char** argv = args;
    // The parser returns prog and file as positional; --x=1 and --y fill slots 1 and 2, so the
    // first positional index is 3 and argc stays 4.
    std::cout << ParseCommandLineFlags(&argc, &argv, false) << ":";
    for (int i = 0; i < argc; ++i) std::cout << " " << argv[i];
    // Prints 1110: x is 1, y is true, x was given, and flagfile was not.
    std::cout << " | " << x << y << KVTx_base::WasPresentOnCommandLine("x")
              << KVTx_base::WasPresentOnCommandLine("flagfile");

    // The first parse reordered args, so the second one gets a fresh array in the original order.
    char* again[] = {prog, x_arg, file, y_arg};
    argc = 4;
    argv = again;
    std::cout << " | " << ParseCommandLineFlags(&argc, &argv, true) << ":";
    for (int i = 0; i < argc; ++i) std::cout << " " << argv[i];
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  CHECK(child.out == "3: prog --x=1 --y file | 1110 | 1: prog file");
  // The parses above took place in the child, so here the query still comes before any parse and
  // must be fatal.
  KVT_CHECK_DEATH(KVTx_base::WasPresentOnCommandLine("x"), "ParseCommandLine is not invoked yet");
}

TEST_CASE("flag text applies its flags as one transaction, in this program's sections") {
  const std::string dir = std::filesystem::temp_directory_path() / "kvt_flag_text_XXXXXX";
  std::string pattern = dir;
  // mkdtemp writes the generated name over the X characters, so it needs a writable string.
  const std::string tmp = mkdtemp(pattern.data());
  const std::string self = tmp + "/self";
  // The file names itself with an extra "./", which a comparison of path strings would miss. The
  // temporary stream closes at the end of the statement, so the text is on disk before a child
  // reads it.
  std::ofstream(self) << "--x=2\n--flagfile=" << tmp << "/./self\n";

  struct Case {
    std::string text;
    bool result;
    std::string x_after;  // the flag's value after the call
    std::string err;
  };
  const std::string note = "NOTE: command line flags are disabled in this build\n";
  // In the first case "other" switches flags off, so --x=2 is skipped; "/bin/tool other" names
  // this program, so --x=3 applies; prog2 switches them off again, so x stays 3. The failing cases
  // expect 0 even where x was set on the way, because the saver restores it.
  const Case cases[] = {
      {"--x=1\nother\n  --x=2\n/bin/tool other\n--x=3\n# c\nprog2\n--x=4\n--noy", true, "3", ""},
      {"--verbose=1\n", true, "0",
       "ERROR: flag 'verbose' specified in user-provided string does not exist\n"},
      {"--x=1\n--x=bad\n", false, "0",
       "ERROR: Illegal value 'bad' specified for int32 flag 'x'" + note},
      {"--flagfile=" + self, false, "0",
       "ERROR: Flagfile " + tmp + "/./self is already being read\n" + note},
      {"--fromenv=x", false, "0",
       "ERROR: infinite recursion on environment flag 'fromenv'\n" + note},
      {"--fromenv=fromenv", false, "0",
       "ERROR: infinite recursion on environment flag 'fromenv'\n" + note},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const auto child = kvt_testing::RunInChild([&] {
      RegisterFlags();
      const char* argv[] = {"/bin/tool"};
      // Section lines are matched against the recorded path, so it has to be set before the text
      // is read.
      KVTx_base::ResetArgv(1, argv);
      // With --fromenv=x this value is what gets refused. With --fromenv=fromenv the name itself
      // is refused before its variable is looked up.
      setenv("FLAGS_x", "fromenv", 1);
      setenv("FLAGS_fromenv", "fromenv,x", 1);
      std::cout << ReadFlagsFromString(c.text, nullptr, false) << " " << x;
    });
    CHECK(child.exited);
    CHECK(child.out == (c.result ? "1 " : "0 ") + c.x_after);
    // Setting the flag-file list twice, and restoring flags after a failure, may log too.
    if (c.result) {
      CHECK(child.err == c.err);
    } else {
      CHECK_MESSAGE(child.err.find(c.err) != std::string::npos, child.err);
    }
  }

  const auto fatal = kvt_testing::RunInChild([] {
    RegisterFlags();
    ReadFlagsFromString("--x=bad", nullptr, true);
  });
  CHECK(fatal.exited);
  CHECK(fatal.exit_code == 1);
  std::filesystem::remove_all(tmp);
}

TEST_CASE("a flag file that is not a regular file ends the program instead of blocking it") {
  const std::string dir = std::filesystem::temp_directory_path() / "kvt_flag_fifo_XXXXXX";
  std::string pattern = dir;
  const std::string tmp = mkdtemp(pattern.data());
  // No one ever writes to it: opening it for reading would wait for a writer.
  const std::string fifo = tmp + "/fifo";
  REQUIRE(mkfifo(fifo.c_str(), 0600) == 0);
  // /dev/zero covers the other trap: it opens at once, but reading it never reaches an end.
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    CAPTURE(path);
    const auto parsed = kvt_testing::RunInChild([&] {
      RegisterFlags();
      std::string arg = "--flagfile=" + path;
      char prog[] = "prog";
      char* args[] = {prog, arg.data()};
      int argc = 2;
      char** argv = args;
      // Here the flag library's own parser reads the file, hence the different error text from the
      // one below.
      ParseCommandLineFlags(&argc, &argv, true);
    });
    CHECK(parsed.exited);
    CHECK(parsed.exit_code == 1);
    CHECK(parsed.err.starts_with("ERROR: Can't open flagfile " + path + "\n"));
    // Flag text naming the file goes through this layer's own reader.
    const auto read = kvt_testing::RunInChild([&] {
      RegisterFlags();
      ReadFlagsFromString("--flagfile=" + path, nullptr, false);
    });
    CHECK(read.exited);
    CHECK(read.exit_code == 1);
    // An exact match: the path and the system's reason from perror, and nothing else on standard
    // error.
    CHECK(read.err == path + ": Invalid argument\n");
  }
  std::filesystem::remove_all(tmp);
}

TEST_CASE("file names are shown from the source root") {
  using KVTx_base::command_line_internal::CleanFileName;
  // The root directory occurs twice in this path, and the last occurrence counts.
  CHECK(CleanFileName("/home/u/orbano3/base/x/orbano3/tiles/cache.cc") == "tiles/cache.cc");
  CHECK(CleanFileName("///x") == "x");
  CHECK(CleanFileName("//") == "");
  CHECK(CleanFileName("tiles/cache.cc") == "tiles/cache.cc");
}

}  // namespace
