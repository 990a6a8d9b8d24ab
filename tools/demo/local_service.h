#pragma once

// The demo's map-data service: tools/mapserver started as a child on a free loopback port with
// the arguments the build wrote (the kit's tile key, the test certificate), its URLs and
// control token read back from its first line. It runs while its standard input stays open:
// `stop` closes it, and so does the demo's own end, however it comes, so the service never
// outlives the demo.
//
// Threads: one thread. Children forked later must call `forgetInChild` so that only the demo
// holds the service's standard input.

#include <memory>
#include <string>

namespace kvt_demo {

class LocalService {
 public:
  struct Reply {
    int status = 0;  // 0: no answer (nothing listens, or the answer was malformed)
    std::string body;
  };

  // Null, with a one-line reason in `error`, when the service does not come up within
  // `startSeconds`.
  static std::unique_ptr<LocalService> Start(int startSeconds, std::string* error);
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // Closes the service's standard input and waits (a few seconds, then kills it). Later calls
  // do nothing.
  void stop();
  // In a forked child: drops the child's copies of the pipes without touching the service.
  void forgetInChild();

  // The main listener (HTTPS) the kit talks to.
  const std::string& url() const { return url_; }
  // A control call ("GET", "requests") over the plain listener; status 0 when nothing answers.
  Reply control(const std::string& method, const std::string& name) const;

 private:
  LocalService() = default;

  int pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int httpPort_ = 0;
  std::string url_;
  std::string token_;
};

}  // namespace kvt_demo
