#include "platform/coretelephony/network_info.h"
#include "platform/foundation/notification_center.h"

#include <doctest/doctest.h>

#include <vector>

namespace platform::coretelephony {
namespace {

using platform::foundation::NotificationCenter;
using platform::foundation::Value;

TEST_CASE("a change of radio technology is announced once, with the new value") {
  std::vector<Value> seen;
  const auto token = NotificationCenter::defaultCenter()->addObserver(
      kRadioAccessTechnologyDidChangeNotification, nullptr, [&](const auto& n) {
        const auto it = n.userInfo.find(kRadioAccessTechnologyKey);
        seen.push_back(it == n.userInfo.end() ? Value() : it->second);
      });
  auto& info = NetworkInfo::shared();
  CHECK(!info.currentRadioAccessTechnology());
  info.setCurrentRadioAccessTechnology(kRadioAccessTechnologyLTE);
  info.setCurrentRadioAccessTechnology(kRadioAccessTechnologyLTE);
  info.setCurrentRadioAccessTechnology(std::nullopt);
  NotificationCenter::defaultCenter()->removeObserver(token);
  CHECK(seen == std::vector<Value>{Value(kRadioAccessTechnologyLTE), Value()});
}

}  // namespace
}  // namespace platform::coretelephony
