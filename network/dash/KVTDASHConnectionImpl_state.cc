// The DASH connection's state: its idle time, request hooks and byte counts, the server URL,
// client description and state, experiments, navigation use, voice search and user-state
// suppression, location descriptors, X-Geo versions and batches, and the wait on open
// connections.

#include "network/dash/KVTDASHConnectionImpl.h"

#include "network/dash/KVTDASHProtobufferRequestImpl.h"
#include "network/dash/KVTDASHRequestGroup.h"
#include "network/dash/KVTDASHStreamingReply.h"
#include "network/dash/KVTXGeoHeaderEncoder.h"
#include "network/dash/utils/java_data_input.h"
#include "network/dash/utils/java_data_output.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "platform/additions/string_encoding.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/url_components.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "platform_messages/zrc_string.h"
#include "schemas/mobile_protocol/client_information.schema.platform.h"
#include "schemas/mobile_protocol/client_properties.schema.platform.h"
#include "schemas/mobile_protocol/location_descriptor.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/time/KVTClock.h"

#include <algorithm>
#include <map>

using kvtcore::utils::JavaDataInput;
using kvtcore::utils::JavaDataOutput;
using platform::foundation::Error;
using platform::foundation::RecursiveMutexLock;

// ----- State

int64_t KVTDASHConnectionImpl::connectionIdleTimeMS() const {
  // A negative stored time gives -1 even while a request is in flight, because this test comes
  // before the one on open connections. A caller can therefore tell "nothing to measure from" (-1)
  // from "busy" (0).
  const int64_t last = lastRequestCompletedTime_.load();
  if (last < 0) return -1;
  if (numInProgressConnections_.load() > 0) return 0;
  return timingClock_->currentTimeMillis() - last;
}

void KVTDASHConnectionImpl::addRequestHook(RequestHook hook) {
  // An empty hook is dropped here, so it cannot enter the list and fail later when someone calls
  // it.
  if (hook == nullptr) return;
  RecursiveMutexLock lock(monitor_);
  requestHooks_.push_back(std::move(hook));
}

void KVTDASHConnectionImpl::clearRequestHooks() {
  RecursiveMutexLock lock(monitor_);
  requestHooks_.clear();
}

std::vector<KVTDASHConnectionImpl::RequestHook> KVTDASHConnectionImpl::requestHooks() const {
  RecursiveMutexLock lock(monitor_);
  // The copy is made under the lock, so a caller can run the hooks without holding the monitor,
  // and hooks added or cleared meanwhile do not disturb its loop.
  return requestHooks_;
}

void KVTDASHConnectionImpl::getOutgoingByteCount(int64_t* outgoing, int64_t* incoming) const {
  // Both counts come back through the pointers, and a caller passes null for one it does not want.
  // They are loaded one after the other without the monitor, so the pair need not belong to the
  // same instant.
  if (outgoing != nullptr) *outgoing = outgoingCount_.load();
  if (incoming != nullptr) *incoming = incomingCount_.load();
}

std::optional<std::string> KVTDASHConnectionImpl::serverURL() const {
  RecursiveMutexLock lock(monitor_);
  return serverURL_;
}

void KVTDASHConnectionImpl::setServerURL(std::optional<std::string> url) {
  {
    // The inner scope gives the lock back before the notification goes out, so observers do not
    // run under this hold of the monitor, and serverURL() already gives them the new value. The
    // notification is posted even when the URL is the same as before.
    RecursiveMutexLock lock(monitor_);
    serverURL_ = std::move(url);
  }
  // shared_from_this() needs a live shared_ptr owner, so this setter cannot be used from a
  // constructor or destructor.
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kDASHConnectionServerURLChangedNotification, shared_from_this());
}

std::shared_ptr<KVTDASHClientDescription> KVTDASHConnectionImpl::clientDescription() const {
  return clientDescription_;
}

std::shared_ptr<KVTDASHClientState> KVTDASHConnectionImpl::clientState() const {
  return clientState_;
}

std::shared_ptr<KVTSessionFetcherService> KVTDASHConnectionImpl::fetcherService() const {
  return fetcherService_;
}

std::optional<std::string> KVTDASHConnectionImpl::legalCountry() const {
  return clientState_->legalCountry();
}

size_t KVTDASHConnectionImpl::pendingRequestCount() const {
  RecursiveMutexLock lock(monitor_);
  size_t count = 0;
  // Sums the requests inside the groups, not the groups themselves: two groups of 3 and 4 requests
  // count as 7. Requests that were merely enqueued are counted by pendingEnqueueCount().
  for (const auto& group : pendingRequestGroups_) count += group->requests().size();
  return count;
}

size_t KVTDASHConnectionImpl::pendingEnqueueCount() const {
  RecursiveMutexLock lock(monitor_);
  // A queue that was not created counts the same as an empty one.
  return enqueuedRequests_.has_value() ? enqueuedRequests_->size() : 0;
}

size_t KVTDASHConnectionImpl::numberOfBatchesInSuspension() const {
  RecursiveMutexLock lock(monitor_);
  // The batch size is the divisor below, so zero has to leave here.
  if (batchSize_ == 0 || !suspendQueue_.has_value()) return 0;
  // Rounds up, so a part-filled batch counts as one: 7 suspended requests in batches of 3 give (7
  // + 3 - 1) / 3 = 3, and an empty queue gives 2 / 3 = 0.
  return (suspendQueue_->size() + batchSize_ - 1) / batchSize_;
}

void KVTDASHConnectionImpl::setServerResetController(
    std::shared_ptr<KVTServerResetController> controller) {
  RecursiveMutexLock lock(monitor_);
  serverResetController_ = std::move(controller);
}

std::shared_ptr<KVTServerResetController> KVTDASHConnectionImpl::serverResetController() const {
  RecursiveMutexLock lock(monitor_);
  return serverResetController_;
}

int32_t KVTDASHConnectionImpl::navUsage() const {
  RecursiveMutexLock lock(monitor_);
  return navUsage_;
}

void KVTDASHConnectionImpl::setNavUsage(int32_t usage) {
  RecursiveMutexLock lock(monitor_);
  navUsage_ = usage;
}

std::vector<int32_t> KVTDASHConnectionImpl::experimentIDs() const {
  RecursiveMutexLock lock(monitor_);
  return experimentIDs_;
}

void KVTDASHConnectionImpl::setExperimentIDs(std::vector<int32_t> identifiers) {
  RecursiveMutexLock lock(monitor_);
  experimentIDs_ = std::move(identifiers);
}

std::optional<std::vector<int32_t>> KVTDASHConnectionImpl::triggerExperimentIDs() const {
  RecursiveMutexLock lock(monitor_);
  // The optional keeps "not set" apart from a list that was set but is empty.
  return triggerExperimentIDs_;
}

void KVTDASHConnectionImpl::setTriggerExperimentIDs(
    std::optional<std::vector<int32_t>> identifiers) {
  RecursiveMutexLock lock(monitor_);
  triggerExperimentIDs_ = std::move(identifiers);
}

bool KVTDASHConnectionImpl::voiceSearchEnabled() const {
  RecursiveMutexLock lock(monitor_);
  return voiceSearchEnabled_;
}

void KVTDASHConnectionImpl::setVoiceSearchEnabled(bool enabled) {
  RecursiveMutexLock lock(monitor_);
  voiceSearchEnabled_ = enabled;
}

bool KVTDASHConnectionImpl::suppressUserState() const {
  RecursiveMutexLock lock(monitor_);
  return suppressUserState_;
}

void KVTDASHConnectionImpl::setSuppressUserState(bool suppress) {
  RecursiveMutexLock lock(monitor_);
  suppressUserState_ = suppress;
}

void KVTDASHConnectionImpl::setLocationDescriptors(
    std::vector<ZRCRef<KVTx_LOCULocationDescriptor>> descriptors) {
  RecursiveMutexLock lock(monitor_);
  // With both ends of both ranges given, lists of different lengths compare unequal without
  // reading past the shorter one. Order counts too: the same descriptors in another order are a
  // change.
  const bool same = std::equal(descriptors.begin(), descriptors.end(), locationDescriptors_.begin(),
                               locationDescriptors_.end(), [](const auto& a, const auto& b) {
                                 return ZRCObjectsEqual(a.get(), b.get());
                               });
  // Setting an equal list again leaves the X-Geo version alone, so no new batch begins for it.
  if (same) return;
  locationDescriptors_.clear();
  for (const auto& descriptor : descriptors) {
    // Stores copies, so the connection does not hold the caller's own message objects. copy()
    // gives back the base message type, hence the cast, and retain() takes a reference of its own
    // that outlives the local one.
    ZRCRef<KVTx_ZRCMessage> copy = descriptor->copy();
    locationDescriptors_.push_back(ZRCRef<KVTx_LOCULocationDescriptor>::retain(
        static_cast<KVTx_LOCULocationDescriptor*>(copy.get())));
  }
  // Called with the monitor still held, so another thread that takes it cannot find the new
  // descriptors beside the old default version.
  startNewBatch();
}

std::vector<ZRCRef<KVTx_LOCULocationDescriptor>>
KVTDASHConnectionImpl::locationDescriptors() const {
  RecursiveMutexLock lock(monitor_);
  // The vector is copied, but its references point to the stored messages themselves.
  return locationDescriptors_;
}

int64_t KVTDASHConnectionImpl::issueNewXGeoVersion() {
  RecursiveMutexLock lock(monitor_);
  // Hands out the current number and moves on: with 5 stored, the caller gets 5 and the next
  // caller 6. The lock keeps two threads from drawing the same one.
  return nextXGeoVersion_++;
}

void KVTDASHConnectionImpl::startNewBatch() {
  RecursiveMutexLock lock(monitor_);
  // issueNewXGeoVersion() takes the monitor a second time on this thread, which works because the
  // mutex is recursive.
  defaultXGeoVersion_ = issueNewXGeoVersion();
}

bool KVTDASHConnectionImpl::waitOnCurrentStreamingConnectionsWithTimeout(double seconds) {
  // The cast drops any fraction finer than the clock's tick. Zero seconds makes the deadline now,
  // which turns the call into a poll that does not block.
  return dispatchGroup_->wait(platform::foundation::DeadlineAfter(
      std::chrono::duration_cast<platform::foundation::Duration>(
          std::chrono::duration<double>(seconds))));
}
