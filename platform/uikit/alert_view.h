#pragma once

// Alert views. There is no screen here: showing an alert writes it to the system log and keeps
// a record of it, which the host (or a test) reads back and clears. Buttons are never tapped,
// so a delegate is held but never called.
//
// Thread safety: every member may be called from any thread.

#include <memory>
#include <string>
#include <vector>

namespace platform::uikit {

class AlertView {
  struct Private {};

 public:
  // What a shown alert said.
  struct Record {
    std::string title;
    std::string message;
    std::string cancelButtonTitle;
    std::vector<std::string> otherButtonTitles;
    bool hasDelegate = false;

    bool operator==(const Record&) const = default;
  };

  static std::shared_ptr<AlertView> initWithTitle(std::string title, std::string message,
                                                  std::shared_ptr<void> delegate,
                                                  std::string cancelButtonTitle,
                                                  std::vector<std::string> otherButtonTitles);
  AlertView(Private, Record record, std::shared_ptr<void> delegate);

  void show();

  // Every alert shown since the last clear, oldest first.
  static std::vector<Record> shownAlerts();
  static void clearShownAlerts();

 private:
  const Record record_;
  const std::shared_ptr<void> delegate_;
};

}  // namespace platform::uikit
