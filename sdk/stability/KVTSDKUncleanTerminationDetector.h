#pragma once

// KVTSDKUncleanTerminationDetector: counts how often the application died while active with
// the kit in use. While the application is active and the kit's usage is started, the key
// "usageStartedDate" is kept in a user-defaults suite of the SDK's name; a normal move out of
// the active state or the end of the kit's usage removes it. A key left behind at the next
// start means the previous process was killed while active (crash, watchdog, memory), and the
// analytics client's counter 0 is incremented.
//
// Thread safety: main thread only (the application's notifications arrive there).

#include "platform/foundation/notification_center.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KVTMapsRavelogClient;
namespace platform::foundation {
class UserDefaults;
}  // namespace platform::foundation
namespace platform::uikit {
class Application;
}  // namespace platform::uikit

inline constexpr char kKVTSDKUsageStartedDateKey[] = "usageStartedDate";

class KVTSDKUncleanTerminationDetector
    : public std::enable_shared_from_this<KVTSDKUncleanTerminationDetector> {
  struct Private {};

 public:
  // The counter an unclean termination is reported under.
  static constexpr int32_t kProcessCrashedCounter = 0;

  // Null, after a report, when the suite cannot be opened.
  static std::shared_ptr<KVTSDKUncleanTerminationDetector>
  initWithSDKIdentifier(std::string_view SDKIdentifier,
                        std::shared_ptr<platform::uikit::Application> application,
                        std::shared_ptr<KVTMapsRavelogClient> realtimeLogger);
  static std::shared_ptr<KVTSDKUncleanTerminationDetector>
  initWithUserDefaults(std::shared_ptr<platform::foundation::UserDefaults> userDefaults,
                       std::shared_ptr<platform::uikit::Application> application,
                       std::shared_ptr<KVTMapsRavelogClient> realtimeLogger);
  KVTSDKUncleanTerminationDetector(Private,
                                   std::shared_ptr<platform::foundation::UserDefaults> defaults,
                                   std::shared_ptr<platform::uikit::Application> application,
                                   std::shared_ptr<KVTMapsRavelogClient> realtimeLogger);
  ~KVTSDKUncleanTerminationDetector();

  void markSDKUsageStarted();
  void markSDKUsageEnded();
  void applicationWillResignActive();
  void applicationDidBecomeActive();
  void checkForUncleanTermination();

  bool hasUncleanTermination() const { return hasUncleanTermination_; }
  bool started() const { return started_; }

 private:
  void storeStartedDate();
  void clearStartedDate();
  void stopObserving();

  const std::shared_ptr<platform::foundation::UserDefaults> defaults_;
  const std::shared_ptr<platform::uikit::Application> application_;
  const std::shared_ptr<KVTMapsRavelogClient> realtimeLogger_;
  bool started_ = false;
  bool hasUncleanTermination_ = false;
  std::vector<platform::foundation::NotificationCenter::Token> observers_;
};
