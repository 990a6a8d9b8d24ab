#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/uncaught_exception_handler.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <thread>

namespace platform::foundation {
namespace {

void PrintException(const ::KVTException& exception) {
  std::fprintf(stderr, "caught %s\n", exception.what());
}

// Nothing catches an exception that leaves a thread's function.
void ThrowUncaught() {
  std::thread([] { throw ::KVTException("KVTServicesException", "too old"); }).join();
}

// The child starts a thread: it runs in a new process.
constexpr char kHandlerTest[] = "an uncaught exception reaches the handler before the process ends";
TEST_CASE(kHandlerTest) {
  const auto child = kvt_testing::RunInNewProcess(kHandlerTest, [] {
    SetUncaughtExceptionHandler(&PrintException);
    ThrowUncaught();
  });
  CHECK(child.Aborted());
  CHECK(child.err.find("caught KVTServicesException: too old") != std::string::npos);
}

}  // namespace
}  // namespace platform::foundation
