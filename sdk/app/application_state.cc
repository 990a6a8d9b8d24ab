/*
 * Combines the application's own state with the answer of an optional host reporter, kept weakly
 * in one mutex-guarded slot for the whole process.
 */
#include "sdk/app/application_state.h"

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

namespace {

struct ReporterSlot {
  platform::foundation::Mutex mutex;
  std::weak_ptr<KVTApplicationStateReporter> reporter GUARDED_BY(mutex);
};

ReporterSlot& Slot() {
  // Allocated once and never deleted, so threads still running at process exit do not meet a
  // destroyed mutex.
  static ReporterSlot* const slot = new ReporterSlot();
  return *slot;
}

}  // namespace

void KVTSetApplicationStateReporter(std::weak_ptr<KVTApplicationStateReporter> reporter) {
  ReporterSlot& slot = Slot();
  platform::foundation::MutexLock lock(slot.mutex);
  slot.reporter = std::move(reporter);
}

bool KVTIsApplicationStateInBackground(platform::uikit::ApplicationState state) {
  return state == platform::uikit::ApplicationState::kBackground;
}

bool KVTIsApplicationInBackground(const platform::uikit::Application* application) {
  // Keeps the shared application alive while the raw pointer below refers to it; it stays null
  // when the caller passed an application.
  const auto shared =
      application == nullptr ? platform::uikit::Application::sharedApplication() : nullptr;
  if (application == nullptr) application = shared.get();
  if (!KVTIsApplicationStateInBackground(application->applicationState())) return false;
  std::shared_ptr<KVTApplicationStateReporter> reporter;
  {
    ReporterSlot& slot = Slot();
    platform::foundation::MutexLock lock(slot.mutex);
    // The strong reference keeps the reporter alive after the lock is released, until it has been
    // asked.
    reporter = slot.reporter.lock();
  }
  // Asked outside the lock: the reporter is the host's code.
  return reporter == nullptr || !reporter->isApplicationStatePending();
}
