#include "tools/demo/child_process.h"

#include "tools/demo/local_service.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kvt_demo {
namespace {

// The child's exit status, killing it when it outstays `seconds`.
int WaitForChild(pid_t pid, int seconds, bool* timedOut) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      *timedOut = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

ChildResult RunInChild(const std::function<int()>& body, int seconds, LocalService* service) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    // Ends with the parent, however the parent ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    if (service != nullptr) service->forgetInChild();
    // Ends as a host returning from main does: the kit's exit hook brings its threads to rest
    // before the exit handlers run.
    std::exit(body());
  }
  ChildResult result;
  result.status = WaitForChild(pid, seconds, &result.timedOut);
  return result;
}

}  // namespace kvt_demo
