/*
 * Exercises the system queries in three settings: the running machine, where only loose bounds can
 * be checked; an injected error per query; and a procfs tree written into a temporary directory,
 * where exact values are known. A query returns an optional and explains a failure through the
 * `std::optional<Error>` passed by address, so the failing cases check both.
 */
#include "platform/sysinfo/system_info.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>

namespace platform::sysinfo {
namespace {

TEST_CASE("the live system answers every query") {
  std::optional<Error> error;
  const auto boot = BootTime(&error);
  REQUIRE(boot);
  CHECK(*boot > 0);
  CHECK(*boot <= std::time(nullptr));
  const auto times = GetProcessTimes(&error);
  REQUIRE(times);
  CHECK(times->start_seconds > 0);
  const auto memory = GetMemoryInfo(&error);
  REQUIRE(memory);
  CHECK(memory->resident_bytes > 0);
  CHECK(memory->available_bytes <= memory->physical_bytes);
  const auto uname = GetUname(&error);
  REQUIRE(uname);
  CHECK(uname->sysname == "Linux");
  const auto interfaces = GetNetworkInterfaces(&error);
  REQUIRE(interfaces);
  bool loopback = false;
  for (const auto& i : *interfaces) {
    loopback |=
        i.loopback && i.family == NetworkInterface::Family::kIPv4 && i.address == "127.0.0.1";
  }
  CHECK(loopback);
}

TEST_CASE("injected failures make each query fail with their error") {
  const Query queries[] = {Query::kBootTime, Query::kProcessTimes, Query::kMemory, Query::kUname,
                           Query::kInterfaces};
  for (Query query : queries) {
    // Constructed inside the loop body, so each pass injects a failure for just the query it is
    // about to make.
    ScopedFailure failure(query, EACCES);
    std::optional<Error> error;
    const bool answered = query == Query::kBootTime       ? BootTime(&error).has_value()
                          : query == Query::kProcessTimes ? GetProcessTimes(&error).has_value()
                          : query == Query::kMemory       ? GetMemoryInfo(&error).has_value()
                          : query == Query::kUname        ? GetUname(&error).has_value()
                                                   : GetNetworkInterfaces(&error).has_value();
    CHECK(!answered);
    REQUIRE(error);
    CHECK(error->code() == EACCES);
  }
}

TEST_CASE("procfs text is parsed strictly") {
  kvt_testing::TempDirectory root;
  std::filesystem::create_directories(root.path() / "self");
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(root.path() / name) << text;
  };
  // Declared after `root`, so it is destroyed first, while the temporary directory object still
  // exists.
  ScopedProcRoot proc(root.path());
  std::optional<Error> error;

  // A command name with spaces and parentheses does not shift the fields.
  const std::string tail = " S 1 1 1 0 -1 0 0 0 0 0 250 50 0 0 20 0 1 0 1000 0 0\n";
  // The last parenthesis ends the command name. Counting the state `S` as field 3, 250 is field 14
  // (user ticks), 50 is field 15 (system ticks) and 1000 is field 22 (start ticks).
  write("self/stat", "42 (a) (b c)" + tail);
  const auto times = GetProcessTimes(&error);
  REQUIRE(times);
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  // With 100 ticks per second, 250 ticks are 2.5 seconds.
  CHECK(times->user_seconds == 250 / ticks);
  CHECK(times->system_seconds == 50 / ticks);
  CHECK(times->start_seconds == 1000 / ticks);

  write("stat", "cpu 1 2 3\nbtime 1700000000\n");
  CHECK(BootTime(&error) == 1700000000);
  write("meminfo", "MemTotal: 2048 kB\nMemAvailable:  1024 kB\n");
  write("self/statm", "100 25 3 1 0 5 0\n");
  const auto memory = GetMemoryInfo(&error);
  REQUIRE(memory);
  CHECK(memory->physical_bytes == 2048 * 1024);
  // statm counts pages and its second number is the resident set: 25 pages of 4096 bytes would be
  // 102400 bytes.
  CHECK(memory->resident_bytes == 25 * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)));

  struct Case {
    const char* file;
    std::string text;
  };
  // Each entry breaks one file in one way: a value that is absent, negative, not a number or too
  // large, a missing parenthesis, too few fields, or a required line left out.
  const Case damaged[] = {
      {"stat", "btime\n"},
      {"stat", "btime -5\n"},
      {"stat", "btime 99999999999999999999999\n"},
      {"self/stat", "42 (no close paren S 1 2 3"},
      {"self/stat", "42 (a) S 1 2\n"},
      {"self/stat", "42 (a) S 1 1 1 0 -1 0 0 0 0 0 x 50 0 0 20 0 1 0 1000\n"},
      {"meminfo", "MemTotal: 99999999999999999999 kB\nMemAvailable: 1 kB\n"},
      {"meminfo", "MemTotal: 4 kB\n"},
  };
  for (const Case& c : damaged) {
    CAPTURE(c.text);
    // All three files are made valid again before one is overwritten, so an error can only come
    // from the damaged text and not from an earlier pass.
    write("stat", "btime 1\n");
    write("self/stat", "42 (a)" + tail);
    write("meminfo", "MemTotal: 1 kB\nMemAvailable: 1 kB\n");
    write(c.file, c.text);
    error.reset();
    const bool answered = std::string_view(c.file) == "stat" ? BootTime(&error).has_value()
                          : std::string_view(c.file) == "self/stat"
                              ? GetProcessTimes(&error).has_value()
                              : GetMemoryInfo(&error).has_value();
    CHECK(!answered);
    REQUIRE(error);
    CHECK(error->code() == EINVAL);
  }
  // A missing file keeps the system's own error, distinct from the EINVAL of unreadable text.
  std::filesystem::remove(root.path() / "stat");
  error.reset();
  CHECK(!BootTime(&error));
  CHECK(error->code() == ENOENT);
}

}  // namespace
}  // namespace platform::sysinfo
