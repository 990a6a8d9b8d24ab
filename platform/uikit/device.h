#pragma once

// The device the application runs on and its main screen, with values the host (or a test)
// sets: operating-system name and version, model, user-interface idiom, screen scale and size.
// Defaults describe a phone running system version "16.0" with a 390 x 844 point screen at
// scale 3; the device name is the host name.
//
// Thread safety: every member may be called from any thread.

#include "platform/uikit/trait_collection.h"

#include <memory>
#include <string>

namespace platform::uikit {

enum class UserInterfaceIdiom { kPhone = 0, kPad = 1 };

class Device {
 public:
  static Device& currentDevice();

  std::string systemName() const;
  std::string systemVersion() const;
  std::string model() const;
  std::string name() const;
  UserInterfaceIdiom userInterfaceIdiom() const;

  void setSystemVersion(std::string version);
  void setModel(std::string model);
  void setUserInterfaceIdiom(UserInterfaceIdiom idiom);
};

struct ScreenSize {
  double width = 0;
  double height = 0;
};

class Screen {
 public:
  static Screen& mainScreen();

  double scale() const;
  ScreenSize bounds() const;  // in points
  // The user's setting (accessibility.h: PreferredContentSizeCategory), large until set.
  ContentSizeCategory preferredContentSizeCategory() const;
  // The scale and the content size category; other traits unspecified.
  std::shared_ptr<const TraitCollection> traitCollection() const;

  void setScale(double scale);
  void setBounds(ScreenSize bounds);
  // Changes the user's setting as SetPreferredContentSizeCategory does (which posts its change);
  // kUnspecified is ignored.
  void setPreferredContentSizeCategory(ContentSizeCategory category);
};

}  // namespace platform::uikit
