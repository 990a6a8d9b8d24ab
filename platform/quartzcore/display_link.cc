#include "platform/quartzcore/display_link.h"

namespace platform::quartzcore {

std::shared_ptr<DisplayLink> DisplayLink::displayLinkWithCallback(Callback callback) {
  return std::make_shared<DisplayLink>(Private{}, std::move(callback));
}
DisplayLink::DisplayLink(Private, Callback callback) : callback_(std::move(callback)) {}
DisplayLink::~DisplayLink() = default;
void DisplayLink::addToRunLoop(const std::shared_ptr<foundation::RunLoop>&, std::string) {}
void DisplayLink::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>&,
                                    std::string_view) {}
void DisplayLink::invalidate() {}
bool DisplayLink::isValid() const { return true; }
bool DisplayLink::isPaused() const { return false; }
void DisplayLink::setPaused(bool) {}
int DisplayLink::preferredFramesPerSecond() const { return 0; }
void DisplayLink::setPreferredFramesPerSecond(int) {}
int DisplayLink::frameInterval() const { return 1; }
double DisplayLink::timestamp() const { return 0; }
double DisplayLink::targetTimestamp() const { return 0; }
void DisplayLink::fireForTesting(double, double) {}
bool DisplayLink::isScheduledIn(const foundation::RunLoop&) const { return false; }
void DisplayLink::fireAtRefresh(int64_t, double) {}

}  // namespace platform::quartzcore
