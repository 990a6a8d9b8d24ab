#include "metrics/ravelog/log_upload_scheduling.h"

#include "platform/dispatch/queue.h"

#include <chrono>

namespace ravelog_upload_scheduling {

class SystemScheduling final : public LogUploadScheduling {
 public:
  int64_t currentTimeMillis() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  int64_t uptimeMillis() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void dispatchAfter(int64_t milliseconds, std::shared_ptr<platform::dispatch::Queue> queue,
                     platform::foundation::Block block) override {
    queue->after(std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds), std::move(block));
  }
};

}  // namespace ravelog_upload_scheduling

std::shared_ptr<LogUploadScheduling> LogUploadScheduling::system() {
  static const auto shared = std::make_shared<ravelog_upload_scheduling::SystemScheduling>();
  return shared;
}
