#include "corelib/flags/flag_registry.h"
#include "corelib/flags/flag_test_util.h"
#include "corelib/flags/internal/flag_file.h"
#include "corelib/flags/internal/parse.h"
#include "corelib/flags/kit_flags.h"
#include "corelib/flags/parse.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

KVT_TEST_FLAG_OBJECT(bool, p_bool, "p_bool", false, "parse.cc", "");
KVT_TEST_FLAG_OBJECT(int, p_int, "p_int", 5, "parse.cc", "");
KVT_TEST_FLAG_OBJECT(std::string, p_str, "p_str", "d", "parse.cc", "");
KVT_TEST_FLAG_OBJECT(int, p_port, "port", 0, "parse.cc", "");
KVT_TEST_FLAG_OBJECT(int, p_part, "part", 0, "parse.cc", "");

namespace KVTx_corex::flags_internal {
namespace {

// The kit's generator flags under their names, and the test's own flags; registered in each
// child that parses.
void RegisterParseFlags() {
  static kvt_testing::RenamedFlag flagfile("flagfile", FLAGS_flagfile.impl());
  static kvt_testing::RenamedFlag fromenv("fromenv", FLAGS_fromenv.impl());
  static kvt_testing::RenamedFlag tryfromenv("tryfromenv", FLAGS_tryfromenv.impl());
  static kvt_testing::RenamedFlag undefok("undefok", FLAGS_undefok.impl());
  for (CommandLineFlag* flag : std::initializer_list<CommandLineFlag*>{
           &flagfile, &fromenv, &tryfromenv, &undefok, &p_bool.impl(), &p_int.impl(), &p_str.impl(),
           &p_port.impl(), &p_part.impl()}) {
    RegisterCommandLineFlag(*flag, nullptr);
  }
}

std::string Join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : ",") + part;
  return joined;
}

// Parses `args` as ParseCommandLine does, in a child. On success the child prints the
// positional arguments and the flags' values.
kvt_testing::ChildResult Parse(const std::vector<std::string>& args) {
  return kvt_testing::RunInChild([&] {
    RegisterParseFlags();
    std::vector<std::string> storage = args;
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    const std::vector<char*> positional =
        ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    std::vector<std::string> words(positional.begin(), positional.end());
    std::cout << Join(words) << " | b=" << p_bool.Get() << " i=" << p_int.Get()
              << " s=" << p_str.Get() << " flagfile=" << Join(FLAGS_flagfile.Get()) << std::flush;
  });
}

struct ParseCase {
  std::vector<std::string> args;
  std::string out;    // on success
  std::string error;  // on failure: the first error line
};

void CheckParse(const ParseCase& c) {
  CAPTURE(Join(c.args));
  const auto child = Parse(c.args);
  CHECK(child.exited);
  if (c.error.empty()) {
    CHECK_MESSAGE(child.exit_code == 0, child.err);
    CHECK(child.out == c.out);
  } else {
    CHECK(child.exit_code == 1);
    CHECK(child.out == "");
    CHECK_MESSAGE(child.err.starts_with("ERROR: " + c.error + "\n"), child.err);
  }
}

TEST_CASE("arguments set flags by name, value and negative form; -- ends the flags") {
  const ParseCase cases[] = {
      {{"prog", "--p_int=7", "-p_str", "s", "pos", "--", "--p_bool", "-"},
       "prog,pos,--p_bool,- | b=0 i=7 s=s flagfile=",
       ""},
      {{"prog", "-", "--p_bool", "x"}, "prog,-,x | b=1 i=5 s=d flagfile=", ""},
      {{"prog", "--p_bool=yes", "--nop_bool"}, "prog | b=0 i=5 s=d flagfile=", ""},
      {{"prog", "--p_str=", "--p_int", "-3"}, "prog | b=0 i=-3 s= flagfile=", ""},
      {{"prog", "--p_bool="},
       "",
       "Missing the value after assignment for the boolean flag 'p_bool'"},
      {{"prog", "--nop_bool=1"},
       "",
       "Negative form with assignment is not valid for the boolean flag 'p_bool'"},
      {{"prog", "--nop_int"}, "", "Negative form is not valid for the flag 'p_int'"},
      {{"prog", "--p_int"}, "", "Missing the value for the flag 'p_int'"},
      {{"prog", "--p_int=1x"}, "", "Illegal value '1x' specified for flag 'p_int'"},
      {{"prog", "---p_int=1"}, "", "Unknown command line flag '-p_int'. Did you mean: p_int ?"},
      {{"prog", "--pert=1"}, "", "Unknown command line flag 'pert'. Did you mean: part, port ?"},
      {{"prog", "--zz", "--noyy", "--undefok=zz,yy"}, "prog | b=0 i=5 s=d flagfile=", ""},
      {{"prog", "--zz", "--undefok=yy"},
       "",
       "Unknown command line flag 'zz'. Did you mean: yy (undefok) ?"},
  };
  for (const ParseCase& c : cases) CheckParse(c);
}

TEST_CASE("a failed parse reports every error and ends with the note") {
  const auto child = Parse({"prog", "--p_bool=", "--p_int=1"});
  CHECK(child.exit_code == 1);
  CHECK(child.err == "ERROR: Missing the value after assignment for the boolean flag 'p_bool'\n"
                     "ERROR: Illegal value '' specified for flag 'p_bool'\n"
                     "ERROR: NOTE: command line flags are disabled in this build\n");
}

// A directory of tiny flag files, removed with the test.
class FlagFiles {
 public:
  FlagFiles() {
    char pattern[] = "/tmp/kvt_flagfiles_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~FlagFiles() { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name)) << text;
    return Path(name);
  }

 private:
  std::string dir_;
};

TEST_CASE("flag files are read in order, nested ones first, and a file never reads itself") {
  const FlagFiles files;
  const std::string a = files.Write("a", "--p_str=from_a\n  --p_int=1\n");
  const std::string b = files.Write("b", "# b comes second\n\n--p_int=2\n");
  const std::string stray = files.Write("stray", "--p_int=1\npositional\n");
  const std::string dash = files.Write("dash", "-\n");
  const std::string self = files.Write("self", "--flagfile=" + files.Path("self") + "\n");
  const std::string ping = files.Write("ping", "--flagfile=" + files.Path("pong") + "\n");
  files.Write("pong", "--p_int=1\n--flagfile=" + ping + "\n");
  const std::string dot = files.Write("dot", "--flagfile=" + files.Path(".") + "/dot\n");
  // Opening a FIFO that no one writes to blocks unless the file is refused first.
  const std::string fifo = files.Path("fifo");
  REQUIRE(mkfifo(fifo.c_str(), 0600) == 0);
  // A sparse file just over the limit.
  const std::string large = files.Write("large", "");
  std::filesystem::resize_file(large, kMaxFlagFileBytes + 1);

  const ParseCase cases[] = {
      {{"prog", "--flagfile=" + a + "," + b},
       "prog | b=0 i=2 s=from_a flagfile=" + a + "," + b,
       ""},
      {{"prog", "--flagfile", a, "--p_int=3"}, "prog | b=0 i=3 s=from_a flagfile=" + a, ""},
      {{"prog", "--flagfile=" + stray},
       "",
       "Unexpected line in the flagfile " + stray + ": positional"},
      {{"prog", "--flagfile=" + dash}, "", "Flagfile cannot contain positional argument"},
      {{"prog", "--flagfile=" + files.Path("none")},
       "",
       "Can't open flagfile " + files.Path("none")},
      {{"prog", "--flagfile=" + files.Path(".")}, "", "Can't open flagfile " + files.Path(".")},
      {{"prog", "--flagfile=" + fifo}, "", "Can't open flagfile " + fifo},
      {{"prog", "--flagfile=/dev/zero"}, "", "Can't open flagfile /dev/zero"},
      {{"prog", "--flagfile=" + large}, "", "Flagfile " + large + " is larger than 16777216 bytes"},
      {{"prog", "--flagfile=" + self}, "", "Flagfile " + self + " is already being read"},
      {{"prog", "--flagfile=" + ping}, "", "Flagfile " + ping + " is already being read"},
      {{"prog", "--flagfile=" + dot},
       "",
       "Flagfile " + files.Path(".") + "/dot is already being read"},
  };
  for (const ParseCase& c : cases) CheckParse(c);

  // Unknown names inside flag files are reported but do not stop the program.
  const std::string unknown = files.Write("unknown", "--in_file_only=1\n");
  const auto child = Parse({"prog", "--flagfile=" + unknown});
  CHECK(child.exit_code == 0);
  CHECK(child.err == "ERROR: Unknown command line flag 'in_file_only'\n");
}

TEST_CASE("flags come from the environment when the arguments name them") {
  const auto child = kvt_testing::RunInChild([] {
    setenv("FLAGS_p_int", "9", 1);
    setenv("FLAGS_p_str", "--p_int=1", 1);
    unsetenv("FLAGS_absent");
    RegisterParseFlags();
    char prog[] = "prog", fromenv[] = "--fromenv=p_int,p_str", tryfromenv[] = "--tryfromenv=absent";
    char* argv[] = {prog, fromenv, tryfromenv};
    ParseCommandLine(3, argv);
    std::cout << p_int.Get() << " " << p_str.Get() << " " << FLAGS_fromenv.Get().size();
    // The parse leaves the environment lists empty, and a flag it set was present.
    std::cout << " " << WasPresentOnCommandLine("p_int") << WasPresentOnCommandLine("p_bool");
  });
  CHECK(child.exit_code == 0);
  CHECK(child.out == "9 --p_int=1 0 10");

  CheckParse({{"prog", "--fromenv=absent"}, "", "FLAGS_absent not found in environment"});
  CheckParse({{"prog", "--tryfromenv=fromenv"}, "", "Infinite recursion on flag fromenv"});
  KVT_CHECK_DEATH(WasPresentOnCommandLine("p_int"),
                  "Check specified_flags != nullptr failed: ParseCommandLine is not invoked yet");
}

}  // namespace
}  // namespace KVTx_corex::flags_internal
