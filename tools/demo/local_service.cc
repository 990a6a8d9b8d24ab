/*
 * Launches the map-data service as a child process joined by two pipes, one to its standard input
 * and one from its standard output. Start forks and executes it, then blocks until its first
 * output line yields a URL, a token and a plain HTTP port. control builds its requests from that
 * port and token. stop closes the pipes, waits, and kills the child if it lingers; the destructor
 * calls it too, so a failed start is cleaned up the same way.
 */
#include "tools/demo/local_service.h"

#include "testing/mapserver_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

namespace kvt_demo {
namespace {

// A control call answers at once; a longer wait means the service is stuck.
constexpr int kReplyTimeoutSeconds = 10;
// How long stop waits after closing the pipes before it sends SIGKILL.
constexpr int kStopGraceSeconds = 5;
// The service exits on its own after this long, should every other way of ending it fail.
constexpr int kMaxLifetimeSeconds = 900;

// Reads up to the first newline within the deadline; false on time-out or end of output.
bool ReadLine(int fd, int timeoutSeconds, std::string* line) {
  // One deadline covers the whole line: each poll gets only the time left, so a slow trickle of
  // bytes cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char c;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // One byte per read, so nothing after the newline is consumed. On failure the bytes read so
    // far stay in `line`, and Start quotes them in its error.
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line->push_back(c);
  }
}

}  // namespace

std::unique_ptr<LocalService> LocalService::Start(int startSeconds, std::string* error) {
  std::vector<std::string> argv = {KVT_DEMO_PYTHON,  KVT_DEMO_MAPSERVER_SCRIPT,
                                   "--port",         "0",
                                   "--max-lifetime", std::to_string(kMaxLifetimeSeconds)};
  const std::vector<std::string> built =
      kvt_mapserver_client::ReadArgumentsFile(KVT_DEMO_MAPSERVER_ARGS_FILE);
  if (built.empty()) {
    *error = std::string("no service arguments in ") + KVT_DEMO_MAPSERVER_ARGS_FILE +
             " (build the kvt_mapserver target)";
    return nullptr;
  }
  argv.insert(argv.end(), built.begin(), built.end());

  // Close-on-exec matters here: a service that inherited the write end of its own standard input
  // would never see it close.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(in[0]), close(in[1]);
    return nullptr;
  }
  std::vector<char*> raw;
  // These pointers refer into argv's strings, so argv must not change before execvp.
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("cannot fork: ") + std::strerror(errno);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    return nullptr;
  }
  if (pid == 0) {
    // The service also ends with the demo when the demo is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come; a
    // changed parent pid reveals that.
    if (getppid() != parent) _exit(1);
    // The descriptors dup2 makes lack close-on-exec, so these two survive execvp.
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execvp(raw[0], raw.data());
    std::fprintf(stderr, "demo: cannot run %s: %s\n", raw[0], std::strerror(errno));
    _exit(127);
  }
  close(in[0]);
  // With the parent's copy closed, a child that dies early gives end of output at once instead of
  // a wait for the full time-out.
  close(out[1]);
  std::unique_ptr<LocalService> service(new LocalService());
  // From here on, an early return destroys `service`, which stops and reaps the child.
  service->pid_ = pid;
  service->stdinFd_ = in[1];
  service->stdoutFd_ = out[0];

  std::string line;
  if (!ReadLine(service->stdoutFd_, startSeconds, &line) ||
      line.compare(0, 10, "mapserver ") != 0) {
    *error = line.empty() ? "the local map-data service did not start (see its message above)"
                          : "the local map-data service did not start: \"" + line + "\"";
    return nullptr;
  }
  service->url_ = kvt_mapserver_client::StartLineField(line, "url");
  service->token_ = kvt_mapserver_client::StartLineField(line, "token");
  service->httpPort_ =
      kvt_mapserver_client::PortOfURL(kvt_mapserver_client::StartLineField(line, "http"));
  if (service->url_.empty() || service->token_.empty() || service->httpPort_ == 0) {
    *error = "the local map-data service gave a malformed start line: \"" + line + "\"";
    return nullptr;
  }
  return service;
}

LocalService::~LocalService() {
  stop();
}

void LocalService::forgetInChild() {
  if (stdinFd_ >= 0) close(stdinFd_);
  if (stdoutFd_ >= 0) close(stdoutFd_);
  stdinFd_ = stdoutFd_ = -1;
  // With no pid left, a later stop in the forked child neither waits for nor kills the parent's
  // service.
  pid_ = -1;
}

void LocalService::stop() {
  if (stdinFd_ >= 0) close(stdinFd_);
  if (stdoutFd_ >= 0) close(stdoutFd_);
  stdinFd_ = stdoutFd_ = -1;
  if (pid_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStopGraceSeconds);
  // Zero means still running; the pid or an error ends the loop.
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Makes a second stop return early, so a reused pid is never signalled.
  pid_ = -1;
}

LocalService::Reply LocalService::control(const std::string& method,
                                          const std::string& name) const {
  std::ostringstream request;
  request << method << " /_control/" << name << " HTTP/1.1\r\nHost: 127.0.0.1:" << httpPort_
          << "\r\nConnection: close\r\nContent-Length: 0\r\nX-Mapserver-Token: " << token_
          << "\r\n\r\n";
  kvt_mapserver_client::HttpReply reply =
      kvt_mapserver_client::LoopbackExchange(httpPort_, request.str(), kReplyTimeoutSeconds);
  return {reply.status, std::move(reply.body)};
}

}  // namespace kvt_demo
