/*
 * Appends a copy of an alert's record to one process-wide list each time the alert is shown, and
 * hands out copies of that list. The list and its mutex sit in one object that show() and the
 * static methods reach through the same accessor. An alert that is built but not shown leaves no
 * trace there.
 */
#include "platform/uikit/alert_view.h"

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/oslog/system_log.h"

#include <utility>

namespace platform::uikit {
namespace {

struct ShownAlerts {
  foundation::Mutex mutex;
  std::vector<AlertView::Record> records GUARDED_BY(mutex);
};

ShownAlerts& TheShownAlerts() {
  // Allocated once and never deleted, so the list stays usable while other static objects are
  // being destroyed.
  static auto* shown = new ShownAlerts();
  return *shown;
}

}  // namespace

std::shared_ptr<AlertView> AlertView::initWithTitle(std::string title, std::string message,
                                                    std::shared_ptr<void> delegate,
                                                    std::string cancelButtonTitle,
                                                    std::vector<std::string> otherButtonTitles) {
  // The delegate is tested here, before the next statement moves it away; the record keeps the
  // flag, not the pointer.
  Record record{std::move(title), std::move(message), std::move(cancelButtonTitle),
                std::move(otherButtonTitles), delegate != nullptr};
  return std::make_shared<AlertView>(Private{}, std::move(record), std::move(delegate));
}

AlertView::AlertView(Private, Record record, std::shared_ptr<void> delegate)
    : record_(std::move(record)), delegate_(std::move(delegate)) {}

void AlertView::show() {
  oslog::Log(oslog::Level::kInfo, "Alert: " + record_.title + ": " + record_.message);
  ShownAlerts& shown = TheShownAlerts();
  foundation::MutexLock lock(shown.mutex);
  shown.records.push_back(record_);
}

std::vector<AlertView::Record> AlertView::shownAlerts() {
  ShownAlerts& shown = TheShownAlerts();
  foundation::MutexLock lock(shown.mutex);
  return shown.records;
}

void AlertView::clearShownAlerts() {
  ShownAlerts& shown = TheShownAlerts();
  foundation::MutexLock lock(shown.mutex);
  shown.records.clear();
}

}  // namespace platform::uikit
