/*
 * Turns a stream of image loads during an interface transition into counts of preloads used,
 * wasted, repeated or too late. The constructor makes one data record per tracked transition;
 * starting and ending set its two times, and loads are sorted into sets of image identifiers while
 * the recording transition is active. The query methods derive their figures from those sets on
 * demand, so they can be read during or after the transition. Each record is touched under its own
 * mutex, while the map that holds the records is read without a lock because it stays fixed after
 * construction.
 */
#include "sdk/resources/KVTBundleImageTracker.h"

#include "platform/uikit/application.h"
#include "sdk/utils/KVTAbsoluteTime.h"

#include <cmath>

namespace {

constexpr std::string_view kTrackerProtocols[] = {"KVTBundleImageTracker",
                                                  "KVTBundleImageTrackerInternal"};
// Must contain the recording transition, 73, because recordImageLoad uses that record without
// testing for null. An identifier left out here has no record, so starts and ends for it are
// ignored.
constexpr uint64_t kTrackedTransitions[] = {73, 5, 26, 20, 10};

// Compares with a small tolerance rather than by equality, so a time within 1e-9 of the unset
// marker counts as unset.
bool IsValidTime(double time) {
  return std::fabs(time - kKVTRunAbsoluteTimeInvalid) >= 1e-9;
}

using IDSet = std::set<std::string, std::less<>>;

}  // namespace

constinit const platform::foundation::ObjectClass KVTBundleImageTracker::kClass{
    "KVTBundleImageTracker", &platform::foundation::Object::kClass, kTrackerProtocols};

bool KVTBundleImageTrackerTransitionData::started() const {
  return IsValidTime(startTime);
}

bool KVTBundleImageTrackerTransitionData::active() const {
  return started() && !IsValidTime(endTime);
}

// The first start wins. Since an ended transition still counts as started, a later call can't
// reopen it or move its start time.
void KVTBundleImageTrackerTransitionData::start() {
  if (!started()) startTime = KVTRunAbsoluteTimeGetCurrent();
}

// Acts only between start and end, so an end without a start leaves no stray end time, and a
// second end doesn't lengthen the duration.
void KVTBundleImageTrackerTransitionData::end() {
  if (active()) endTime = KVTRunAbsoluteTimeGetCurrent();
}

// While the transition is active the end is the current time, so successive calls can give growing
// values. The cast drops the fraction: 2.0 s to 2.0305 s gives 30 ms.
int64_t KVTBundleImageTrackerTransitionData::duration() const {
  if (!started()) return -1;
  const double end = active() ? KVTRunAbsoluteTimeGetCurrent() : endTime;
  return static_cast<int64_t>((end - startTime) * 1000);
}

std::shared_ptr<KVTBundleImageTracker> KVTBundleImageTracker::init() {
  auto tracker = std::make_shared<KVTBundleImageTracker>(Private{});
  // The observer holds a weak pointer, since a strong one would keep the tracker alive for as long
  // as it is registered and the destructor that removes it would not run. Locking it in the
  // callback also keeps the tracker alive until the handler returns.
  std::weak_ptr<KVTBundleImageTracker> weak = tracker;
  tracker->resign_token_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      platform::uikit::kApplicationWillResignActiveNotification, nullptr,
      [weak](const platform::foundation::Notification&) {
        if (auto self = weak.lock()) self->applicationWillResignActive();
      });
  return tracker;
}

KVTBundleImageTracker::KVTBundleImageTracker(Private) {
  for (uint64_t transition : kTrackedTransitions) {
    transition_data_.emplace(transition, std::make_unique<KVTBundleImageTrackerTransitionData>());
  }
}

KVTBundleImageTracker::~KVTBundleImageTracker() {
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(resign_token_);
}

// Needs no lock, because the map doesn't change after construction. The pointer stays owned by the
// map, and callers must take the record's mutex before reading its fields.
KVTBundleImageTrackerTransitionData* KVTBundleImageTracker::Data(uint64_t transition) const {
  auto found = transition_data_.find(transition);
  return found != transition_data_.end() ? found->second.get() : nullptr;
}

void KVTBundleImageTracker::startTrackingTransition(uint64_t transition) {
  if (transition == 0) return;
  if (auto* data = Data(transition)) {
    platform::foundation::MutexLock lock(data->mutex);
    data->start();
  }
}

void KVTBundleImageTracker::endTrackingTransition(uint64_t transition) {
  if (auto* data = Data(transition)) {
    platform::foundation::MutexLock lock(data->mutex);
    data->end();
  }
}

// Locks the records one after another, so the result is not a snapshot of one instant: a
// transition may start or end while later ones are being checked.
std::set<uint64_t> KVTBundleImageTracker::activeTransitions() const {
  std::set<uint64_t> active;
  for (const auto& [transition, data] : transition_data_) {
    platform::foundation::MutexLock lock(data->mutex);
    if (data->active()) active.insert(transition);
  }
  return active;
}

void KVTBundleImageTracker::recordImageLoad(std::string_view image_id, bool is_main_thread_fetch,
                                            bool was_cached, int64_t image_creation_latency_us) {
  auto* data = Data(kRecordingTransition);
  platform::foundation::MutexLock lock(data->mutex);
  // Checked under the same lock as the inserts below, so a load can't slip in after another thread
  // has ended the transition.
  if (!data->active()) return;
  std::string id(image_id);
  // A main-thread fetch is noted even on a cache hit, which is how a used preload is recognised
  // later. Only a miss adds creation time and marks the image as made here.
  if (is_main_thread_fetch) {
    data->imageIDsForMainThreadFetches.insert(id);
    if (!was_cached) {
      data->mainThreadImageInstantiationTime += image_creation_latency_us;
      data->imageIDsForMainThreadInstantiations.insert(std::move(id));
    }
    return;
  }
  // The lookup comes before the insert, otherwise the first background fetch would already count
  // as redundant. The set keeps one entry per image, so three background fetches of the same image
  // still count as one redundant image.
  if (data->imageIDsForBackgroundThreadFetches.contains(id)) {
    data->imageIDsForRedundantBackgroundThreadInstantiations.insert(id);
  } else {
    data->imageIDsForBackgroundThreadFetches.insert(id);
  }
  // The last use of the local string, so it can be moved; the inserts above copy it.
  if (!was_cached) data->imageIDsForBackgroundThreadInstantiations.insert(std::move(id));
}

// Starts from images made in the background and drops those also made on the main thread. The flag
// then splits the rest by whether the main thread fetched them, so an image falls into at most one
// of the two public counts.
int64_t KVTBundleImageTracker::PreloadCount(uint64_t transition, bool fetched_on_main) const {
  auto* data = Data(transition);
  if (data == nullptr) return 0;
  platform::foundation::MutexLock lock(data->mutex);
  if (!data->started()) return 0;
  int64_t count = 0;
  for (const std::string& id : data->imageIDsForBackgroundThreadInstantiations) {
    if (!data->imageIDsForMainThreadInstantiations.contains(id) &&
        data->imageIDsForMainThreadFetches.contains(id) == fetched_on_main) {
      ++count;
    }
  }
  return count;
}

int64_t KVTBundleImageTracker::utilizedPreloadedImageCountForTransition(uint64_t transition) const {
  return PreloadCount(transition, true);
}

int64_t
KVTBundleImageTracker::unutilizedPreloadedImageCountForTransition(uint64_t transition) const {
  return PreloadCount(transition, false);
}

int64_t
KVTBundleImageTracker::mainThreadImageInitializationCountForTransition(uint64_t transition) const {
  auto* data = Data(transition);
  if (data == nullptr) return 0;
  platform::foundation::MutexLock lock(data->mutex);
  return data->started() ? static_cast<int64_t>(data->imageIDsForMainThreadInstantiations.size())
                         : 0;
}

int64_t
KVTBundleImageTracker::mainThreadImageInitializationTimeForTransition(uint64_t transition) const {
  auto* data = Data(transition);
  if (data == nullptr) return -1;
  platform::foundation::MutexLock lock(data->mutex);
  if (!data->started() || data->appResignedActiveDuringTransition) return -1;
  // The sum is kept in microseconds and divided only here, so short creations add up: 2500 and 600
  // give 3 ms, whereas rounding each first would give 2.
  return data->mainThreadImageInstantiationTime / 1000;
}

int64_t
KVTBundleImageTracker::imagePreloadingRaceLossCountForTransition(uint64_t transition) const {
  auto* data = Data(transition);
  if (data == nullptr) return 0;
  platform::foundation::MutexLock lock(data->mutex);
  if (!data->started()) return 0;
  int64_t count = 0;
  // Tests membership in both sets, not the order of events, so an image also counts if its
  // background fetch came after the main thread created it.
  for (const std::string& id : data->imageIDsForMainThreadInstantiations) {
    if (data->imageIDsForBackgroundThreadFetches.contains(id)) ++count;
  }
  return count;
}

int64_t
KVTBundleImageTracker::redundantPreloadImageRequestsCountForTransition(uint64_t transition) const {
  auto* data = Data(transition);
  if (data == nullptr) return 0;
  platform::foundation::MutexLock lock(data->mutex);
  // Needs no started check: the set is filled only while a transition is active, so it is empty
  // before the start.
  return static_cast<int64_t>(data->imageIDsForRedundantBackgroundThreadInstantiations.size());
}

int64_t KVTBundleImageTracker::durationForTransition(uint64_t transition) const {
  auto* data = Data(transition);
  if (data == nullptr) return -1;
  platform::foundation::MutexLock lock(data->mutex);
  if (!data->started() || data->appResignedActiveDuringTransition) return -1;
  return data->duration();
}

// Marks just the transitions running at this moment; ended ones keep their figures. The mark is
// not cleared again, and it voids durations and main-thread time but not the counts.
void KVTBundleImageTracker::applicationWillResignActive() {
  for (const auto& [transition, data] : transition_data_) {
    platform::foundation::MutexLock lock(data->mutex);
    if (data->active()) data->appResignedActiveDuringTransition = true;
  }
}
