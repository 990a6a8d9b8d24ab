#include "platform/coretelephony/network_info.h"

#include "platform/foundation/notification_center.h"

#include <mutex>

namespace platform::coretelephony {
namespace {

std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<std::string>& Technology() {
  static std::optional<std::string> technology;
  return technology;
}

}  // namespace

NetworkInfo& NetworkInfo::shared() {
  static NetworkInfo info;
  return info;
}

std::optional<std::string> NetworkInfo::currentRadioAccessTechnology() const {
  std::lock_guard<std::mutex> lock(StateMutex());
  return Technology();
}

void NetworkInfo::setCurrentRadioAccessTechnology(std::optional<std::string> technology) {
  {
    std::lock_guard<std::mutex> lock(StateMutex());
    if (Technology() == technology) return;
    Technology() = technology;
  }
  platform::foundation::Dictionary info;
  if (technology) info[kRadioAccessTechnologyKey] = *technology;
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kRadioAccessTechnologyDidChangeNotification, nullptr, std::move(info));
}

}  // namespace platform::coretelephony
