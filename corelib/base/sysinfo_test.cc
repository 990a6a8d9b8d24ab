/*
 * Feeds the frequency reader small temporary files and compares thread ids across two threads.
 */
#include "corelib/base/sysinfo.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace KVTx_corex::base_internal {
namespace {

TEST_CASE("nominal CPU frequency is read in kHz and falls back to 1.0") {
  char path[] = "/tmp/kvt_cpufreqXXXXXX";
  const int fd = mkstemp(path);
  REQUIRE(fd >= 0);
  close(fd);
  struct Case {
    const char* content;
    double expected;
  };
  const Case cases[] = {{"2400000\n", 2.4e9}, {"800000", 8e8}, {"", 1.0},
                        {"fast\n", 1.0},      {"0\n", 1.0},    {"12abc\n", 1.0}};
  for (const Case& c : cases) {
    CAPTURE(c.content);
    // Mode "w" empties the file first, so a shorter text leaves no digits of the previous case
    // behind.
    FILE* f = std::fopen(path, "w");
    REQUIRE(f != nullptr);
    std::fputs(c.content, f);
    std::fclose(f);
    CHECK(ReadNominalCPUFrequency(path) == c.expected);
  }
  unlink(path);
  CHECK(ReadNominalCPUFrequency("/nonexistent/cpuinfo_max_freq") == 1.0);
  CHECK(NominalCPUFrequency() >= 1.0);
}

TEST_CASE("thread ids are the kernel's, cached per thread") {
  const pid_t main_tid = GetTID();
  // Fills this thread's cache before the second thread starts; a cache shared by the process would
  // then hand the main thread's id to the other one and fail the comparison below.
  CHECK(main_tid == GetCachedTID());
  pid_t other = 0, other_cached = 0;
  std::thread([&] {
    other = GetTID();
    other_cached = GetCachedTID();
  }).join();
  CHECK(other == other_cached);
  CHECK(other != main_tid);
  CHECK(NumCPUs() >= 1);
}

}  // namespace
}  // namespace KVTx_corex::base_internal
