#pragma once

// The device the application runs on and its screens, with values the host (or a test)
// sets: operating-system name and version, model, user-interface idiom, screen scale and size.
// Defaults describe a phone running system version "16.0" with a 390 x 844 point main screen
// at scale 3; the device name is the host name. Other screens (a car's display, an external
// monitor) are made by the host with the values it knows of them.
//
// Thread safety: every member may be called from any thread.

#include "platform/uikit/trait_collection.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::uikit {

class Device {
 public:
  static Device& currentDevice();

  std::string systemName() const;
  std::string systemVersion() const;
  std::string model() const;
  std::string name() const;
  UserInterfaceIdiom userInterfaceIdiom() const;
  // The identifier the device gives this application's vendor; none until the host sets one.
  std::optional<std::string> identifierForVendor() const;

  void setSystemVersion(std::string version);
  void setModel(std::string model);
  void setUserInterfaceIdiom(UserInterfaceIdiom idiom);
  void setIdentifierForVendor(std::optional<std::string> identifier);
};

struct ScreenSize {
  double width = 0;
  double height = 0;
};

class Screen {
 public:
  // The device's built-in screen; its idiom is the device's.
  static Screen& mainScreen();
  // Another display, showing an interface of `idiom`.
  Screen(ScreenSize bounds, double scale, UserInterfaceIdiom idiom);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  double scale() const;
  ScreenSize bounds() const;  // in points
  // The user's setting (accessibility.h: PreferredContentSizeCategory), large until set.
  ContentSizeCategory preferredContentSizeCategory() const;
  // The scale, the content size category and the idiom; other traits unspecified.
  std::shared_ptr<const TraitCollection> traitCollection() const;

  void setScale(double scale);
  void setBounds(ScreenSize bounds);
  // Changes the user's setting as SetPreferredContentSizeCategory does (which posts its change);
  // kUnspecified is ignored.
  void setPreferredContentSizeCategory(ContentSizeCategory category);

 private:
  mutable std::mutex mutex_;
  ScreenSize bounds_;
  double scale_;
  // Unspecified for the main screen, which shows the device's idiom.
  const UserInterfaceIdiom idiom_;
};

}  // namespace platform::uikit
