#include "base/sysinfo.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace kvt_base_sysinfo_test {

std::vector<std::string> reports;

void CountReport(const char* file, int line, const std::string& message) {
  reports.push_back(std::string(file) + ":" + std::to_string(line) + " " + message);
}

TEST_CASE("unsupported queries answer neutral values and report their first three calls only") {
  struct Case {
    std::function<std::string()> call;
    std::string result;
    std::string report;
  };
  const auto text = [](auto value) { return std::to_string(value); };
  const std::vector<Case> cases = {
      {[&] { return text(VirtualProcessSize()); }, "0",
       "707 VirtualProcessSize(): OS not supported"},
      {[&] { return text(GetMemoryStats(getpid(), nullptr)); }, "0",
       "764 GetMemoryStats(): OS not supported"},
      {[&] { return text(GetProcessThreadCount(1)); }, "-1",
       "812 GetProcessThreadCount(): OS not supported"},
      {[&] { return text(SystemLoadAverage()); }, "0.000000",
       "857 SystemLoadAverageForTimeRange(): OS not supported"},
      {[&] { return text(FreeMem()); }, "-1", "943 FreeMem(): OS not supported"},
      {[&] { return text(UncachedMemoryUsageForExport()); }, "-1",
       "964 MemoryUsage(): OS not supported"},
      {[&] { return text(VirtualMemorySize(1)); }, "-1",
       "985 VirtualMemorySize(): OS not supported"},
      {[&] { return text(CommandLine(1, nullptr, 0)); }, "0",
       "1018 CommandLine(): OS not supported"},
      {[&] { return text(ProcessList(nullptr)); }, "0", "1100 ProcessList: OS not supported"},
      {[&] { return text(ProcessGroup(1)); }, "0", "1137 ProcessGroup(): OS not supported"},
      {[&] { return text(ProcessParent(1)); }, "0", "1189 ProcessParent(): OS not supported"},
      {[&] { return ProcessExePath(1); }, "", "1217 ProcessExePath(): OS not supported"},
      {[&] { return text(ThreadGroup(1)); }, "0", "1262 ThreadGroup(): OS not supported"},
      {[&] { return ProcessName(1); }, "", "1425 ProcessName(): OS not supported"},
      {[&] { return text(ProcessPageFaults(1, nullptr, nullptr)); }, "0",
       "1456 ProcessPageFaults(): OS not supported"},
      {[&] { return text(NumOpenFDs()); }, "-1", "1757 NumOpenFDs: OS not supported"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.report);
    const auto child = kvt_testing::RunInChild([&] {
      KVTx_base::sysinfo_internal::SetReportFunction(&CountReport);
      for (int i = 0; i < 4; ++i) std::cout << c.call() << ";";
      for (const std::string& report : reports) std::cout << "\n" << report;
    });
    const std::string report = "\nbase/sysinfo:" + c.report;
    CHECK(child.out == c.result + ";" + c.result + ";" + c.result + ";" + c.result + ";" + report +
                           report + report);
  }
}

TEST_CASE("a positive NPROC sets the CPU count; anything else leaves the system's") {
  using KVTx_base::sysinfo_internal::AvailableCPUsFrom;
  const struct {
    const char* nproc;
    int count;
  } cases[] = {{"6", 6},   {" 6", 6},          {"0", 4},    {"-2", 4},
               {"six", 4}, {"99999999999", 4}, {nullptr, 4}};
  for (const auto& c : cases) {
    CAPTURE(c.nproc);
    CHECK(AvailableCPUsFrom(c.nproc, 4) == c.count);
  }
  const auto child = kvt_testing::RunInChild([] {
    setenv("NPROC", "6", 1);
    std::cout << KVTx_base::AvailableCPUs();
    setenv("NPROC", "3", 1);
    std::cout << KVTx_base::AvailableCPUs();
  });
  CHECK(child.out == "66");
}

TEST_CASE("memory statistics for export never claim a measurement") {
  const auto child = kvt_testing::RunInChild([] {
    KVTx_base::sysinfo_internal::SetReportFunction(&CountReport);
    MemoryStats stats;
    stats.resident = 7;
    // Any age beyond the current Unix time takes the branch that measures nothing.
    std::cout << GetMemoryStatsForExport(&stats, INT_MAX) << stats.resident << " ";
    std::cout << GetMemoryStatsForExport(&stats, 0) << " " << reports.size();
  });
  CHECK(child.out == "00 0 1");
}

TEST_CASE("an invalid CPU clock reads zero and reports nothing") {
  const auto child = kvt_testing::RunInChild([] {
    std::cout << (KVTx_base::CPUUsageClock(static_cast<clockid_t>(1000)) ==
                  KVTx_corex::ZeroDuration());
    std::cout << (KVTx_base::CPUUsage() > KVTx_corex::ZeroDuration());
  });
  CHECK(child.out == "11");
  CHECK(child.err == "");
  CHECK_FALSE(IsDebuggerAttached());
}

}  // namespace kvt_base_sysinfo_test
