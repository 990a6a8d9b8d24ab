#include "platform/quartzcore/vsync.h"

namespace platform::quartzcore {

void Vsync::step(int) {}
void Vsync::runFrame() {}

}  // namespace platform::quartzcore
