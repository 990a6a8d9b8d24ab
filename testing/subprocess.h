#pragma once

// Running code in a child process, for tests of behaviour that ends the process (fatal checks,
// aborts) or that depends on state read once per process (environment-driven defaults).

#include <functional>
#include <string>
#include <vector>

namespace kvt_testing {

struct ChildResult {
  bool exited = false;  // ended through exit(); exit_code is valid
  int exit_code = -1;
  int signal = 0;  // the signal that ended the child, or 0
  bool timed_out = false;
  std::string out;  // what the child wrote to standard output
  std::string err;  // what the child wrote to standard error

  bool Aborted() const;  // ended by SIGABRT
};

// Runs `body` in a forked child with both output streams captured. The child exits with
// status 0 when `body` returns. A child still running after `timeout_seconds` is killed.
ChildResult RunInChild(const std::function<void()>& body, int timeout_seconds = 120);

// Runs a program (argv[0] is searched on PATH) with extra environment entries ("NAME=value")
// added to this process's environment, and captures its output.
ChildResult RunProgram(const std::vector<std::string>& argv,
                       const std::vector<std::string>& extra_env = {},
                       const std::string& input = "", int timeout_seconds = 120);

// A program that runs beside the test (a local service): its standard input is a pipe the
// caller holds open, so closing it (or the caller dying) tells the child to end; its standard
// output is a pipe the caller reads; its standard error is this process's.
struct LongRunningChild {
  int pid = -1;
  int stdin_fd = -1;   // write end, held by the caller
  int stdout_fd = -1;  // read end
};

// Starts `argv` (argv[0] searched on PATH) with extra environment entries ("NAME=value").
// False, with the reason in `error`, when the pipes cannot be made or the fork fails; a
// program that cannot be executed exits with status 127 after a line on standard error.
bool SpawnLongRunning(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extra_env, LongRunningChild* child,
                      std::string* error);

// Reads the child's standard output up to and including the first newline, waiting at most
// `timeout_seconds`; false (with what was read so far in `line`) on time-out or end of output.
bool ReadLineFromChild(const LongRunningChild& child, int timeout_seconds, std::string* line);

// Closes the child's standard input and waits up to `grace_seconds` for it to exit, then kills
// it. Closes the pipes and returns how it ended. Does nothing for a child never started.
ChildResult EndLongRunning(LongRunningChild* child, int grace_seconds);

// True when `name` is an executable on PATH.
bool HaveProgram(const std::string& name);

}  // namespace kvt_testing

// Expects `statement` to end the process (abort, a signal or a non-zero exit) with `text`
// somewhere in what it wrote to standard error.
#define KVT_CHECK_DEATH(statement, text)                                                           \
  do {                                                                                             \
    const ::kvt_testing::ChildResult kvt_death_ = ::kvt_testing::RunInChild([&]() { statement; }); \
    CHECK_MESSAGE(!(kvt_death_.exited && kvt_death_.exit_code == 0),                               \
                  "statement did not end the process: " #statement);                               \
    CHECK_MESSAGE(kvt_death_.err.find(text) != std::string::npos, "standard error of the child:\n" \
                                                                      << kvt_death_.err);          \
  } while (0)
