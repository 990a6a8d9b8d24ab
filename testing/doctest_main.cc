// Death tests end child processes with signals on purpose; doctest must not intercept them.
#define DOCTEST_CONFIG_NO_POSIX_SIGNALS
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

// A test program ends as a host does, by returning from main: the kit's exit hook brings the
// threads the tests started to rest before the exit handlers run.
int main(int argc, char** argv) {
  doctest::Context context(argc, argv);
  return context.run();
}
