#include "platform/quartzcore/media_time.h"

namespace platform::quartzcore {

double CurrentMediaTime() { return 0; }
void VirtualMediaClock::install(double) {}
void VirtualMediaClock::uninstall() {}
bool VirtualMediaClock::isInstalled() { return false; }
void VirtualMediaClock::advance(double) {}

}  // namespace platform::quartzcore
