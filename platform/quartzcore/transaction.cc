#include "platform/quartzcore/transaction.h"

namespace platform::quartzcore {

void Transaction::begin() {}
void Transaction::commit() {}
void Transaction::flush() {}
bool Transaction::disableActions() { return false; }
void Transaction::setDisableActions(bool) {}
double Transaction::animationDuration() { return 0.25; }
void Transaction::setAnimationDuration(double) {}
std::shared_ptr<const MediaTimingFunction> Transaction::animationTimingFunction() {
  return nullptr;
}
void Transaction::setAnimationTimingFunction(std::shared_ptr<const MediaTimingFunction>) {}
std::function<void()> Transaction::completionBlock() { return nullptr; }
void Transaction::setCompletionBlock(std::function<void()>) {}
foundation::Value Transaction::valueForKey(std::string_view) { return {}; }
void Transaction::setValueForKey(std::string, foundation::Value) {}
int Transaction::depth() { return 0; }

}  // namespace platform::quartzcore
