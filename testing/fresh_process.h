#pragma once

// Runs part of a test in a fresh run of the test binary, for behaviour that depends on state
// computed once per process (the test-environment answer, cached directories, device facts):
// a forked child would inherit whatever the tests before it computed.
//
//   constexpr char kTest[] = "caches the idiom once";
//   TEST_CASE(kTest) {
//     CHECK(KVTRunInFreshProcess(kTest, 1, {"ZJCS_IS_TEST_ENVIRONMENT=1"}, [] { return ...; }));
//   }
//
// The binary runs the test case again with the body's id in its environment; there the call
// with that id runs its body and exits with its result as a host does, through exit and the
// kit's exit hook (the other calls do nothing and answer true), so the test case must
// reach the call without side effects that matter, and the body must check what it needs
// before it returns. The body may check with doctest's assertions too: one that fails there
// fails the run, and what the fresh run printed is shown.

#include <functional>
#include <string>
#include <vector>

namespace kvt_testing {

// In the parent: true when the fresh run's body returned true and wrote nothing to standard
// error. `environment` entries are "NAME=value".
bool KVTRunInFreshProcess(const char* testCase, int id, const std::vector<std::string>& environment,
                          const std::function<bool()>& body);
// Whether this run is a fresh run made for a body: what the parent set up for its children
// (a service, files) need not be made again here.
bool KVTInFreshProcess();

}  // namespace kvt_testing
