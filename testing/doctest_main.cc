// Death tests end child processes with signals on purpose; doctest must not intercept them.
#define DOCTEST_CONFIG_NO_POSIX_SIGNALS
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KVT_TESTS_RETURN_FROM_MAIN 1
#endif
#endif

// The kit has no shutdown: the threads it started (a device's GL thread, dispatch workers) keep
// serving it until the process ends. Returning from main would run the exit handlers, which tear
// down static objects and the GL driver under those threads, so a test program ends as a host
// must, with _Exit once its report is out. Sanitizer builds return instead: their leak check and
// their exit status for reported races run in those handlers.
int main(int argc, char** argv) {
  doctest::Context context(argc, argv);
  const int result = context.run();
#ifdef KVT_TESTS_RETURN_FROM_MAIN
  return result;
#else
  std::fflush(nullptr);
  std::_Exit(result);
#endif
}
