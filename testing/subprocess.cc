#include "testing/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kvt_testing {
namespace {

long long NowMillis() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Reads both pipes until the child closes them, writing `input` to its standard input, then
// reaps it. The child is killed when the deadline passes.
ChildResult Collect(pid_t pid, int out_fd, int err_fd, int in_fd, const std::string& input,
                    int timeout_seconds) {
  ChildResult result;
  const long long deadline = NowMillis() + timeout_seconds * 1000LL;
  size_t written = 0;
  if (in_fd >= 0 && input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int fds[2] = {out_fd, err_fd};
  std::string* sinks[2] = {&result.out, &result.err};
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polls[3];
    int n = 0;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0) polls[n++] = {fds[i], POLLIN, 0};
    }
    if (in_fd >= 0) polls[n++] = {in_fd, POLLOUT, 0};
    const long long left = deadline - NowMillis();
    if (left <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    const int ready = poll(polls, n, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    for (int p = 0; p < n; ++p) {
      if (polls[p].revents == 0) continue;
      if (polls[p].fd == in_fd) {
        const ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // The pipe is non-blocking: a full pipe only means the child is busy writing.
        const bool failed = w < 0 && errno != EAGAIN && errno != EINTR;
        if (failed || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        if (polls[p].fd != fds[i]) continue;
        char buf[4096];
        const ssize_t r = read(fds[i], buf, sizeof(buf));
        if (r > 0) {
          sinks[i]->append(buf, static_cast<size_t>(r));
        } else if (r == 0 || errno != EINTR) {
          close(fds[i]);
          fds[i] = -1;
        }
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace

bool ChildResult::Aborted() const {
  return signal == SIGABRT;
}

ChildResult RunInChild(const std::function<void()>& body, int timeout_seconds) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    std::abort();
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The test framework's crash handlers belong to the parent: a child that aborts on
    // purpose must die of its signal without a crash report in its output.
    for (const int sig : {SIGABRT, SIGSEGV, SIGILL, SIGFPE, SIGBUS, SIGTERM}) signal(sig, SIG_DFL);
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  return Collect(pid, out[0], err[0], -1, "", timeout_seconds);
}

ChildResult RunProgram(const std::vector<std::string>& argv,
                       const std::vector<std::string>& extra_env, const std::string& input,
                       int timeout_seconds) {
  int out[2], err[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    std::abort();
  }
  signal(SIGPIPE, SIG_IGN);  // a child that exits without reading its input must not kill us
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const std::string& e : extra_env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execvpe(args[0], args.data(), env.data());
    std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A blocking write of a large input would wait for a child that is itself blocked writing
  // output nobody reads yet.
  fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  return Collect(pid, out[0], err[0], in[1], input, timeout_seconds);
}

bool SpawnLongRunning(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extra_env, LongRunningChild* child,
                      std::string* error) {
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    *error = std::string("pipe2: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(in, O_CLOEXEC) != 0) {
    *error = std::string("pipe2: ") + std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return false;
  }
  signal(SIGPIPE, SIG_IGN);  // writing to a child that has gone must not kill the test
  // Everything the child needs is built before the fork: between fork and exec a child of a
  // threaded process may only make async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const std::string& e : extra_env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    for (int fd : {out[0], out[1], in[0], in[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execvpe(args[0], args.data(), env.data());
    static const char kFailed[] = "exec of a long-running child failed\n";
    (void)!write(2, kFailed, sizeof(kFailed) - 1);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  child->pid = pid;
  child->stdin_fd = in[1];
  child->stdout_fd = out[0];
  return true;
}

bool ReadLineFromChild(const LongRunningChild& child, int timeout_seconds, std::string* line) {
  line->clear();
  const long long deadline = NowMillis() + timeout_seconds * 1000LL;
  while (true) {
    const long long left = deadline - NowMillis();
    if (left <= 0) return false;
    pollfd p{child.stdout_fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // One byte at a time: whatever follows the line stays in the pipe for later readers.
    char c;
    const ssize_t r = read(child.stdout_fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    line->push_back(c);
    if (c == '\n') return true;
  }
}

ChildResult EndLongRunning(LongRunningChild* child, int grace_seconds) {
  ChildResult result;
  if (child->pid <= 0) return result;
  if (child->stdin_fd >= 0) close(child->stdin_fd);
  child->stdin_fd = -1;
  const long long deadline = NowMillis() + grace_seconds * 1000LL;
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(child->pid, &status, WNOHANG)) == 0 && NowMillis() < deadline) {
    usleep(10 * 1000);
  }
  if (done == 0) {
    kill(child->pid, SIGKILL);
    result.timed_out = true;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  if (child->stdout_fd >= 0) close(child->stdout_fd);
  child->stdout_fd = -1;
  child->pid = -1;
  return result;
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace kvt_testing
