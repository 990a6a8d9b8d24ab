#include "corelib/time/zoneinfo/zone_info_source.h"
#include "corelib/time/zoneinfo/zoneinfo_tables.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KVTx_base {
namespace {

using KVTx_corex::time_internal::ktz::ZoneInfoSource;

// A fallback that records the names it is asked for and serves a fixed text for one of them.
struct Fallback {
  std::vector<std::string> asked;
  std::string serves;

  std::function<std::unique_ptr<ZoneInfoSource>(const std::string&)> Fn() {
    return [this](const std::string& name) -> std::unique_ptr<ZoneInfoSource> {
      asked.push_back(name);
      if (name != serves) return nullptr;
      static const char kText[] = "fallback";
      return std::make_unique<MemZoneInfoSource>(kText, sizeof(kText) - 1);
    };
  }
};

std::string ReadAll(ZoneInfoSource* src) {
  std::string out;
  char buf[100];
  for (size_t n; (n = src->Read(buf, sizeof(buf))) != 0;) out.append(buf, n);
  return out;
}

TEST_CASE("the critical table holds the compiled Los Angeles zone") {
  REQUIRE(third_party_tz::zoneinfo_critical_size() == 1);
  const third_party_tz::ZoneFileEntry& e = third_party_tz::zoneinfo_critical_create()[0];
  CHECK(std::string(e.name) == "America/Los_Angeles");
  REQUIRE(e.size > 44);
  CHECK(std::memcmp(e.data, "TZif", 4) == 0);
  CHECK(e.data[4] != '\0');  // version 2 or later, with a future rule
  CHECK(third_party_tz::KVTx_zoneinfo_embedded_create() == nullptr);
  CHECK(third_party_tz::KVTx_zoneinfo_embedded_size() == 0);
  CHECK(third_party_tz::KVTx_zoneinfo_embedded_version() == nullptr);
}

TEST_CASE("the factory prefers the system's zone and falls back to the critical copy") {
  Fallback fallback;
  fallback.serves = "Europe/Paris";
  auto src = CustomFactory("Europe/Paris", fallback.Fn());
  REQUIRE(src != nullptr);
  CHECK(ReadAll(src.get()) == "fallback");

  // With nothing embedded, "mem:" names reach the fallback unchanged.
  CHECK(CustomFactory("mem:Europe/Paris", fallback.Fn()) == nullptr);
  CHECK(fallback.asked.back() == "mem:Europe/Paris");

  // "Etc/Unknown" is asked for as "Etc/GMT".
  fallback.asked.clear();
  CHECK(CustomFactory("Etc/Unknown", fallback.Fn()) == nullptr);
  CHECK(fallback.asked == std::vector<std::string>{"Etc/GMT"});

  const kvt_testing::ChildResult child = kvt_testing::RunInChild([] {
    Fallback none;
    for (const char* name : {"America/Los_Angeles", "crit:America/Los_Angeles"}) {
      auto crit = CustomFactory(name, none.Fn());
      if (crit == nullptr) _exit(2);
      const third_party_tz::ZoneFileEntry& e = third_party_tz::zoneinfo_critical_create()[0];
      if (ReadAll(crit.get()) != std::string(e.data, e.size)) _exit(3);
    }
    if (none.asked != std::vector<std::string>{"America/Los_Angeles", "crit:America/Los_Angeles"}) {
      _exit(4);
    }
    if (CustomFactory("Europe/Paris", none.Fn()) != nullptr) _exit(5);
    if (CustomFactory("crit:America/Los_Angele", none.Fn()) != nullptr) _exit(6);
  });
  CHECK(child.exit_code == 0);
  const std::string warning = "Falling back to critical America/Los_Angeles zoneinfo data";
  const size_t first = child.err.find(warning);
  REQUIRE(first != std::string::npos);
  CHECK(child.err.find(warning, first + 1) != std::string::npos);
  CHECK(child.err.find("[zone_info_source.cc : ") != std::string::npos);

  // An empty fallback is a programming error.
  CHECK_THROWS_AS(CustomFactory("Europe/Paris", nullptr), std::bad_function_call);
}

TEST_CASE("memory sources read and skip within their bytes") {
  const char data[] = "0123456789";
  MemZoneInfoSource src(data, 10);
  char buf[16];
  CHECK(src.Read(buf, 3) == 3);
  CHECK(src.Skip(2) == 0);
  CHECK(src.Read(buf, 16) == 5);
  CHECK(std::string(buf, 5) == "56789");
  CHECK(src.Read(buf, 16) == 0);
  CHECK(src.Skip(5) == 0);
  CHECK(src.Version().empty());
}

}  // namespace
}  // namespace KVTx_base
