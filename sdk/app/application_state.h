#pragma once

// The kit's one test of whether the application is in the background. A host may install a
// reporter that declares the state pending (while it is changing), during which the
// application never counts as in the background.
//
// Thread safety: every function may be called from any thread.

#include "platform/uikit/application.h"

#include <memory>

// What the reporter answers.
class KVTApplicationStateReporter {
 public:
  virtual ~KVTApplicationStateReporter() = default;
  virtual bool isApplicationStatePending() const = 0;
};

// Installs the process-wide reporter, held weakly (an empty pointer removes it).
void KVTSetApplicationStateReporter(std::weak_ptr<KVTApplicationStateReporter> reporter);

// YES when the application's state (the shared application's when `application` is null) is
// the background and no reporter says the state is pending.
bool KVTIsApplicationInBackground(const platform::uikit::Application* application = nullptr);
bool KVTIsApplicationStateInBackground(platform::uikit::ApplicationState state);
