#pragma once

// KVTBundleImageTracker: how bundle images are loaded during a few named interface transitions
// (identifiers 73, 5, 26, 20 and 10): which images the main thread fetched, which it had to
// create itself and how long that took, which a background thread preloaded, and whether
// preloading came too late. A transition is tracked once, from an explicit start to an
// explicit end; its figures are read afterwards. Only transition 73 records image loads. A
// transition during which the application resigned active reports no duration and no
// main-thread time (-1): the figures would include time the user did not wait.
//
// Per transition: not started -> active (start) -> ended (end); no reset.
//
// Thread safety: every member may be called from any thread; each transition's data has its
// own lock. Loads are recorded by the resources' image producers on any thread.

#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "sdk/utils/KVTAbsoluteTime.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

// What the resources report: one load of an image, by its cache key.
class KVTBundleImageTrackerInternal {
 public:
  virtual ~KVTBundleImageTrackerInternal() = default;
  virtual void recordImageLoad(std::string_view image_id, bool is_main_thread_fetch,
                               bool was_cached, int64_t image_creation_latency_us) = 0;
};

// The figures of one transition. Times are seconds of the run clock; -1 is unset.
class KVTBundleImageTrackerTransitionData {
 public:
  bool started() const EXCLUSIVE_LOCKS_REQUIRED(mutex);
  bool active() const EXCLUSIVE_LOCKS_REQUIRED(mutex);
  void start() EXCLUSIVE_LOCKS_REQUIRED(mutex);
  void end() EXCLUSIVE_LOCKS_REQUIRED(mutex);
  // Milliseconds from start to end (to now while active); -1 before the start.
  int64_t duration() const EXCLUSIVE_LOCKS_REQUIRED(mutex);

  mutable platform::foundation::Mutex mutex;
  double startTime GUARDED_BY(mutex) = kKVTRunAbsoluteTimeInvalid;
  double endTime GUARDED_BY(mutex) = kKVTRunAbsoluteTimeInvalid;
  bool appResignedActiveDuringTransition GUARDED_BY(mutex) = false;
  int64_t mainThreadImageInstantiationTime GUARDED_BY(mutex) = 0;  // microseconds
  std::set<std::string, std::less<>> imageIDsForMainThreadFetches GUARDED_BY(mutex);
  std::set<std::string, std::less<>> imageIDsForBackgroundThreadFetches GUARDED_BY(mutex);
  std::set<std::string, std::less<>> imageIDsForMainThreadInstantiations GUARDED_BY(mutex);
  std::set<std::string, std::less<>> imageIDsForBackgroundThreadInstantiations GUARDED_BY(mutex);
  std::set<std::string, std::less<>>
      imageIDsForRedundantBackgroundThreadInstantiations GUARDED_BY(mutex);
};

class KVTBundleImageTracker : public platform::foundation::Object,
                              public KVTBundleImageTrackerInternal {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The transition whose image loads are recorded.
  static constexpr uint64_t kRecordingTransition = 73;

  // Observes the application resigning active until destroyed.
  static std::shared_ptr<KVTBundleImageTracker> init();
  explicit KVTBundleImageTracker(Private);
  ~KVTBundleImageTracker() override;

  // Identifier 0 and identifiers without data are ignored; a second start does nothing.
  void startTrackingTransition(uint64_t transition);
  void endTrackingTransition(uint64_t transition);
  std::set<uint64_t> activeTransitions() const;

  void recordImageLoad(std::string_view image_id, bool is_main_thread_fetch, bool was_cached,
                       int64_t image_creation_latency_us) override;

  // Preloaded in the background, not created on the main thread, and fetched there.
  int64_t utilizedPreloadedImageCountForTransition(uint64_t transition) const;
  // Preloaded in the background and never created or fetched on the main thread.
  int64_t unutilizedPreloadedImageCountForTransition(uint64_t transition) const;
  int64_t mainThreadImageInitializationCountForTransition(uint64_t transition) const;
  // Milliseconds, or -1 when not started or the application resigned active meanwhile.
  int64_t mainThreadImageInitializationTimeForTransition(uint64_t transition) const;
  // Created on the main thread although also fetched in the background.
  int64_t imagePreloadingRaceLossCountForTransition(uint64_t transition) const;
  int64_t redundantPreloadImageRequestsCountForTransition(uint64_t transition) const;
  int64_t durationForTransition(uint64_t transition) const;

  void applicationWillResignActive();

 private:
  KVTBundleImageTrackerTransitionData* Data(uint64_t transition) const;
  // Made in the background, not on the main thread, and fetched there (or not); 0 before the
  // start.
  int64_t PreloadCount(uint64_t transition, bool fetched_on_main) const;

  // Made in the constructor with exactly the tracked transitions, never changed after.
  std::map<uint64_t, std::unique_ptr<KVTBundleImageTrackerTransitionData>> transition_data_;
  platform::foundation::NotificationCenter::Token resign_token_;
};
