/*
 * Reads the media clock as the renderer's uptime and supplies that clock wherever a Time is
 * created.
 */
#include "renderer/platform_time.h"

#include "platform/quartzcore/media_time.h"

namespace kvtcore {
namespace renderer {
namespace ios {

double Time::CurrentUpTime() const {
  return platform::quartzcore::CurrentMediaTime();
}

}  // namespace ios

std::unique_ptr<Time> Time::CreateTime() {
  return std::make_unique<ios::Time>();
}

}  // namespace renderer
}  // namespace kvtcore
