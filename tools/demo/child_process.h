#pragma once

// Runs part of a host in a child process of its own: the kit fixes its renderer once per
// process, so each back end's run is a child's whole life. The child dies with its parent,
// however the parent ends, and is killed when it outstays its time.
//
// Threads: call from the parent's only thread (fork copies the caller's thread alone).

#include <functional>

namespace kvt_demo {

class LocalService;

struct ChildResult {
  // The body's return value; 128 + the signal for a child killed by one; -1 when it could not
  // be started or waited for.
  int status = -1;
  bool timedOut = false;
};

// Runs `body` in a forked child and waits up to `seconds` for it. The child first drops its
// copies of the service's pipes (when a service is given), so that only the parent keeps the
// service running.
ChildResult RunInChild(const std::function<int()>& body, int seconds, LocalService* service);

}  // namespace kvt_demo
