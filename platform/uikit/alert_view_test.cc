/*
 * Shows two alerts, leaves a third unshown, and checks the kept records and the captured log
 * lines, both in order.
 */
#include "platform/uikit/alert_view.h"

#include "platform/oslog/system_log.h"

#include <doctest/doctest.h>

#include <memory>

namespace platform::uikit {
namespace {

TEST_CASE("shown alerts are kept in order until cleared; alerts never shown are not") {
  platform::oslog::ScopedCapture log;
  // The list is shared by the whole process, so records left by an earlier test would upset the
  // count of two below.
  AlertView::clearShownAlerts();
  AlertView::initWithTitle("Never", "shown", nullptr, "OK", {});
  AlertView::initWithTitle("Title", "Message", nullptr, "Cancel", {})->show();
  // Any non-null pointer serves as the delegate, since only its presence reaches the record.
  AlertView::initWithTitle("Second", "", std::make_shared<int>(1), "Close", {"Retry", "Help"})
      ->show();

  const std::vector<AlertView::Record> shown = AlertView::shownAlerts();
  REQUIRE(shown.size() == 2);
  CHECK(shown[0] == AlertView::Record{"Title", "Message", "Cancel", {}, false});
  CHECK(shown[1] == AlertView::Record{"Second", "", "Close", {"Retry", "Help"}, true});

  // A shown alert is logged where a person watching the process would see it.
  CHECK(log.messages() == std::vector<std::string>{"Alert: Title: Message", "Alert: Second: "});

  AlertView::clearShownAlerts();
  CHECK(AlertView::shownAlerts().empty());
}

}  // namespace
}  // namespace platform::uikit
