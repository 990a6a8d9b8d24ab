#include "sdk/testing/fresh_process.h"

#include "testing/subprocess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kvt_testing {

namespace {
constexpr char kBodyVariable[] = "KVT_FRESH_PROCESS_BODY";
}  // namespace

bool KVTRunInFreshProcess(const char* testCase, int id, const std::vector<std::string>& environment,
                          const std::function<bool()>& body) {
  if (const char* only = std::getenv(kBodyVariable)) {
    if (std::atoi(only) != id) return true;
    const bool passed = body();
    // Background work the body started (queues, timers) may still be running: exit handlers
    // and static destructors would pull its state away under it.
    std::fflush(nullptr);
    std::_Exit(passed ? 0 : 1);
  }
  // The filter separates patterns at commas unless they are escaped.
  std::string filter = "--test-case=";
  for (const char* c = testCase; *c != '\0'; ++c) {
    if (*c == ',') filter += '\\';
    filter += *c;
  }
  std::vector<std::string> env = environment;
  env.push_back(std::string(kBodyVariable) + "=" + std::to_string(id));
  const ChildResult child =
      RunProgram({std::filesystem::read_symlink("/proc/self/exe").native(), filter}, env);
  if (!child.exited || child.exit_code != 0 || !child.err.empty()) {
    std::fprintf(stderr, "fresh run %d of \"%s\": exit %d, signal %d%s, standard error:\n%s\n", id,
                 testCase, child.exit_code, child.signal, child.timed_out ? " (timed out)" : "",
                 child.err.c_str());
    return false;
  }
  return true;
}

}  // namespace kvt_testing
