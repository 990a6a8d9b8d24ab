// A fresh run's verdict: what its body returns and every failure its doctest checks record,
// the failures a body adds itself (as a golden-image comparison does) among them.

#include "testing/fresh_process.h"

#include <doctest/doctest.h>
#include <fcntl.h>
#include <unistd.h>

namespace kvt_fresh_process_test {

// Runs `call` with standard error sent nowhere: a failing fresh run reports itself there.
template <typename F>
bool Quietly(F&& call) {
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(null, STDERR_FILENO);
  close(null);
  const bool result = call();
  dup2(saved, STDERR_FILENO);
  close(saved);
  return result;
}

constexpr char kTest[] = "a fresh run fails when its body adds a failure, not when it only notes";
TEST_CASE(kTest) {
  CHECK(kvt_testing::KVTRunInFreshProcess(kTest, 1, {}, [] {
    MESSAGE("a note is no failure");
    return true;
  }));
  CHECK_FALSE(Quietly([] {
    return kvt_testing::KVTRunInFreshProcess(kTest, 2, {}, [] {
      FAIL_CHECK("a picture that differs from its golden");
      return true;
    });
  }));
  CHECK_FALSE(Quietly([] {
    return kvt_testing::KVTRunInFreshProcess(kTest, 3, {}, [] {
      CHECK(1 == 2);
      return true;
    });
  }));
}

}  // namespace kvt_fresh_process_test
