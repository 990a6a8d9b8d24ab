/*
 * Gathers map API reports into short windows, one per key, and hands each closed window to the
 * ravelog client as one event with a count. Reports hop to the main thread, where
 * aggregateOnMainThread opens a window or adds to one; flush later moves windows from the pending
 * queue to the closed queue, and writeWaiting writes them in batches paced by the writer. SLI
 * events skip aggregation but are held behind closed windows still waiting, which keeps the order.
 * The pending queue and its index are used without a lock, while waitingMutex_ guards the closed
 * and held queues.
 */
#include "sdk/logging/maps_sdk_logger.h"

#include "metrics/counterfactual/tile_counterfactual_logger.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/logging/mx_log_event.h"
#include "sdk/time/AZTaskScheduling.h"
#include "sdk/time/KVTClock.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// constinit guarantees constant initialization, so the class object is ready before any dynamic
// initializer runs.
constinit const platform::foundation::ObjectClass KVTMapsSDKLogger::kClass{
    "KVTMapsSDKLogger", &platform::foundation::Object::kClass};

// The index's hash and equality hold a raw pointer to this logger, because the index stores
// serials and must come back here for the keys. The logger therefore has to stay at one address.
KVTMapsSDKLogger::KVTMapsSDKLogger(Private, std::shared_ptr<KVTMapsRavelogClient> ravelogClient,
                                   std::weak_ptr<KVTLatestMapIDSource> latestMapIDSource,
                                   std::shared_ptr<KVTTimingClock> timingClock)
    : ravelogClient_(std::move(ravelogClient)), latestMapIDSource_(std::move(latestMapIDSource)),
      timingClock_(std::move(timingClock)),
      exposureBuffer_(std::make_shared<KVTExperimentReferenceBuffer>(kExposureBufferCapacity)),
      pendingByKey_(0, SerialHash{this}, SerialEq{this}) {}

// Closed windows still waiting for the writer are written: they were reported before the logger
// went.
KVTMapsSDKLogger::~KVTMapsSDKLogger() {
  // With all set, the loop ends only by its return once both queues are empty. It thus never
  // reaches shared_from_this, which would throw in a destructor. Held SLI events go out too, but
  // windows still open in pendingEvents_ are not written here.
  writeWaiting(/*all=*/true);
}

std::shared_ptr<KVTMapsSDKLogger>
KVTMapsSDKLogger::initWithRavelogClient(std::shared_ptr<KVTMapsRavelogClient> ravelogClient,
                                        std::weak_ptr<KVTLatestMapIDSource> latestMapIDSource,
                                        std::shared_ptr<KVTTimingClock> timingClock) {
  // Shared ownership is required: the posted callbacks get their weak pointers through
  // shared_from_this.
  return std::make_shared<KVTMapsSDKLogger>(Private{}, std::move(ravelogClient),
                                            std::move(latestMapIDSource), std::move(timingClock));
}

// Empty both when the source is gone and when it has no map ID; the lock keeps the source alive
// during the call.
std::string KVTMapsSDKLogger::latestMapID() const {
  auto source = latestMapIDSource_.lock();
  if (!source) return std::string();
  return source->latestMapID().value_or("");
}

// The key is the event type alone, so reports of one type share a window even if the latest map ID
// changes meanwhile; the window keeps the first report's ID.
void KVTMapsSDKLogger::addAPIEvent(int32_t eventType, ZRCRef<WZRPMapEventMetadata> metadata) {
  aggregateAPIEvent(eventType, std::to_string(eventType), latestMapID(), 0, std::string(),
                    std::string(), std::move(metadata));
}

void KVTMapsSDKLogger::addSLIEvent(int32_t eventType, int32_t latencyMs, int32_t status) {
  addSLIEvent(eventType, 0, std::string_view(), latencyMs, status);
}

void KVTMapsSDKLogger::addSLIEvent(int32_t eventType, int32_t cloudStylingVersion,
                                   std::string_view mapInstanceID, int32_t latencyMs,
                                   int32_t status) {
  auto event = KVTMXLogEvent::initWithEventType(eventType);
  event->setMapID(latestMapID());
  event->setCloudStylingVersion(cloudStylingVersion);
  event->setMapInstanceID(std::string(mapInstanceID));
  event->setLatencyMs(latencyMs);
  event->setStatus(status);
  event->setLogType(KVTMXLogEvent::kLogTypeSLI);
  // Goes through addEvent, not straight to the client, so that the map instance is remembered and
  // the event keeps its place behind waiting windows.
  addEvent(*event);
}

void KVTMapsSDKLogger::addCorrelationEvent(int32_t eventType, std::string_view mapID,
                                           int32_t cloudStylingVersion,
                                           std::string_view mapInstanceID,
                                           std::string_view objectInstanceID,
                                           ZRCRef<WZRPMapEventMetadata> metadata) {
  // The map ID and styling version are not part of the key: within one window the first report's
  // values stand for all. Type 2600 with instance "m1" and no object gives "2600m1".
  std::string key = std::to_string(eventType);
  key += mapInstanceID;
  key += objectInstanceID;
  aggregateAPIEvent(eventType, std::move(key), std::string(mapID), cloudStylingVersion,
                    std::string(mapInstanceID), std::string(objectInstanceID), std::move(metadata));
}

void KVTMapsSDKLogger::addEvent(const KVTMXLogEvent& event) {
  if (!event.mapInstanceID().empty()) {
    // Saved at once, before the event is written or its window closes.
    ravelogClient_->setLastKnownMapInstanceID(event.mapInstanceID());
  }
  if (event.logType() == KVTMXLogEvent::kLogTypeSLI) {
    {
      // Behind closed windows still waiting, it waits its turn.
      platform::foundation::MutexLock lock(waitingMutex_);
      if (writing_) {
        // The number is how many windows must have been taken before this event may go. With 5
        // taken and 3 waiting it is 8, so the event leaves once closedTaken_ reaches 8. It is
        // copied because the caller's event is only borrowed for this call.
        heldEvents_.emplace_back(closedTaken_ + closedWaiting_, event.copy());
        return;
      }
    }
    // Written after the lock is released, so the client is not called while waitingMutex_ is held.
    ravelogClient_->addEvent(event);
    return;
  }
  aggregateAPIEvent(event.eventType(), event.eventKey(), event.mapID(), event.cloudStylingVersion(),
                    event.mapInstanceID(), event.objectInstanceID(), event.metadata());
}

void KVTMapsSDKLogger::aggregateAPIEvent(int32_t eventType, std::string dictionaryKey,
                                         std::string mapID, int32_t cloudStylingVersion,
                                         std::string mapInstanceID, std::string objectInstanceID,
                                         ZRCRef<WZRPMapEventMetadata> metadata) {
  Report report{eventType,
                cloudStylingVersion,
                std::move(mapID),
                std::move(mapInstanceID),
                std::move(objectInstanceID),
                std::move(metadata)};
  // aggregateOnMainThread changes the pending queue without a lock, so a report from another
  // thread is posted to the main one. The weak pointer keeps such a report from prolonging the
  // logger's life; if the logger is gone, the report is dropped.
  if (platform::foundation::Thread::isMainThread()) {
    aggregateOnMainThread(std::move(report), std::move(dictionaryKey));
    return;
  }
  std::weak_ptr<KVTMapsSDKLogger> weak =
      std::static_pointer_cast<KVTMapsSDKLogger>(shared_from_this());
  platform::foundation::RunLoop::main()->perform(
      [weak, report = std::move(report), key = std::move(dictionaryKey)]() mutable {
        if (auto logger = weak.lock())
          logger->aggregateOnMainThread(std::move(report), std::move(key));
      });
}

std::shared_ptr<const KVTMapsSDKLogger::Origin>
KVTMapsSDKLogger::shared(std::string mapID, std::string mapInstanceID) {
  // Remembers just the latest pair, so consecutive windows of one map share a single Origin.
  // ClosedRun::takes compares these pointers, not the texts: reports from maps A, B, A make three
  // Origins, and the third does not match the first.
  if (lastOrigin_ == nullptr || lastOrigin_->mapID != mapID ||
      lastOrigin_->mapInstanceID != mapInstanceID) {
    lastOrigin_ =
        std::make_shared<const Origin>(Origin{std::move(mapID), std::move(mapInstanceID)});
  }
  return lastOrigin_;
}

namespace {

// The decimal form of an event type, without a heap block.
struct DecimalType {
  explicit DecimalType(int32_t type) {
    length = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, type).ptr - digits);
  }
  // The view points into this object and must not outlive it.
  std::string_view text() const { return {digits, length}; }
  // Room for the longest value, "-2147483648", at 11 characters; no terminator is written.
  char digits[12];
  size_t length = 0;
};

// A key's object instance as an identifier's 16 bytes, when the text is exactly an identifier
// as it is written (the upper-case form), so that it reads back the same.
std::optional<platform::foundation::UUID> ObjectUUID(std::string_view text) {
  std::optional<platform::foundation::UUID> uuid = platform::foundation::UUID::fromString(text);
  if (!uuid.has_value()) return std::nullopt;
  // Writing the identifier back and comparing rejects text that parses but is spelled differently,
  // such as lower case, which would otherwise change in the written event.
  const std::array<char, 36> written = uuid->uuidChars();
  if (text != std::string_view(written.data(), written.size())) return std::nullopt;
  return uuid;
}

// Flat records and the index of their serials give back room only once a burst of windows
// has closed and left this much behind.
constexpr size_t kKeptIndexCapacity = 64;

}  // namespace

// Rebuilds the key in the order addCorrelationEvent joins it. It must agree with hasKey and with
// the text used for lookups, or the index would not find the window again.
std::string KVTMapsSDKLogger::Pending::key() const {
  if (form == Form::kOwnKey) return extras->key;
  std::string text(DecimalType(eventType).text());
  text += origin->mapInstanceID;
  text += objectInstanceID();
  return text;
}

// Strips the parts off the front instead of building the key. For "2600m1" with type 2600 and
// instance "m1", nothing remains, which matches a window without an object.
bool KVTMapsSDKLogger::Pending::hasKey(std::string_view text) const {
  if (form == Form::kOwnKey) return extras->key == text;
  const DecimalType type(eventType);
  if (!text.starts_with(type.text())) return false;
  text.remove_prefix(type.length);
  if (!text.starts_with(origin->mapInstanceID)) return false;
  text.remove_prefix(origin->mapInstanceID.size());
  switch (form) {
  case Form::kNoObject:
    return text.empty();
  case Form::kObjectText:
    return text == extras->objectInstanceID;
  case Form::kObjectUUID:
  case Form::kOwnKey:
    break;
  }
  const std::array<char, 36> written = objectUUID.uuidChars();
  return text == std::string_view(written.data(), written.size());
}

std::string KVTMapsSDKLogger::Pending::objectInstanceID() const {
  switch (form) {
  case Form::kNoObject:
    return std::string();
  case Form::kObjectUUID:
    return objectUUID.uuidString();
  case Form::kObjectText:
  case Form::kOwnKey:
    break;
  }
  // Extras exist for both of these forms, since aggregateOnMainThread creates them when it picks
  // the form.
  return extras->objectInstanceID;
}

// Made on demand, so a window with neither metadata nor stored text needs no block of its own and
// can join a closed run.
KVTMapsSDKLogger::Extras& KVTMapsSDKLogger::Pending::extrasMade() {
  if (extras == nullptr) extras = std::make_unique<Extras>();
  return *extras;
}

// Hashes the rebuilt key, so that a lookup by text and a stored serial land in the same place. The
// record must still be pending whenever the index hashes its serial.
size_t KVTMapsSDKLogger::SerialHash::operator()(uint64_t serial) const {
  return (*this)(logger->pendingWithSerial(serial).key());
}

bool KVTMapsSDKLogger::SerialEq::operator()(uint64_t serial, std::string_view key) const {
  return logger->pendingWithSerial(serial).hasKey(key);
}

void KVTMapsSDKLogger::aggregateOnMainThread(Report report, std::string key) {
  if (auto found = pendingByKey_.find(std::string_view(key)); found != pendingByKey_.end()) {
    // Serials are consecutive and records leave only from the front, so the difference is the
    // position: with 40 at the front, serial 42 is at index 2.
    Pending& pending = pendingEvents_[*found - firstPendingSerial_];
    // A repeat adds only to the count and metadata. The other values stay those of the first
    // report, and the window is not extended.
    ++pending.count;
    if (report.metadata) pending.extrasMade().metadata.push_back(std::move(report.metadata));
    return;
  }
  Pending& pending = pendingEvents_.emplace_back();
  // Counted after the record was added: with 40 at the front and two records already there, the
  // size is 3 and the new serial is 42.
  const uint64_t serial = firstPendingSerial_ + pendingEvents_.size() - 1;
  pending.eventType = report.eventType;
  pending.cloudStylingVersion = report.cloudStylingVersion;
  pending.count = 1;
  if (report.metadata) pending.extrasMade().metadata.push_back(std::move(report.metadata));
  const DecimalType type(report.eventType);
  const std::string_view k = key;
  using Form = Pending::Form;
  // Checks that the key is exactly type, instance and object, in which case it need not be stored.
  // The length check rules out gaps and overlaps between the parts. A bare "2600" passes too when
  // instance and object are both empty.
  if (k.size() == type.length + report.mapInstanceID.size() + report.objectInstanceID.size() &&
      k.starts_with(type.text()) && k.substr(type.length).starts_with(report.mapInstanceID) &&
      k.ends_with(report.objectInstanceID)) {
    if (report.objectInstanceID.empty()) {
      pending.form = Form::kNoObject;
    } else if (auto uuid = ObjectUUID(report.objectInstanceID)) {
      pending.form = Form::kObjectUUID;
      pending.objectUUID = *uuid;
    } else {
      pending.form = Form::kObjectText;
      pending.extrasMade().objectInstanceID = std::move(report.objectInstanceID);
    }
  } else {
    pending.form = Form::kOwnKey;
    Extras& extras = pending.extrasMade();
    // The view k refers to this string, so it must not be read after the move.
    extras.key = std::move(key);
    extras.objectInstanceID = std::move(report.objectInstanceID);
  }
  // Set before the insert below, because hashing the serial rebuilds the key from the origin. It
  // also comes after the key check, since it moves the instance text out of the report.
  pending.origin = shared(std::move(report.mapID), std::move(report.mapInstanceID));
  pendingByKey_.insert(serial);

  // Each key's window is its own 2 ms from its first report, as a host counting on it expects.
  if (auto scheduler = InjectAZTaskScheduling()) {
    // Remembers which kind of flush is owed to this window, for the tallies in flush.
    pending.flushWay = kScheduledFlush;
    scheduleFlush(scheduler);
  } else {
    // Without a scheduler the window closes at the next pass, so reports never pile up.
    pending.flushWay = kNextPassFlush;
    std::weak_ptr<KVTMapsSDKLogger> weak =
        std::static_pointer_cast<KVTMapsSDKLogger>(shared_from_this());
    platform::foundation::RunLoop::main()->perform([weak] {
      if (auto logger = weak.lock()) logger->flush(kNextPassFlush);
    });
  }
}

void KVTMapsSDKLogger::scheduleFlush(const std::shared_ptr<KVTx_AZTaskScheduling>& scheduler) {
  std::shared_ptr<KVTTimingClock> clock =
      timingClock_ ? timingClock_ : InjectOptionalKVTTimingClock();
  // Without a clock no two windows are known to end together.
  const std::optional<int64_t> nowMs =
      clock ? std::optional<int64_t>(clock->relativeTimeMillis()) : std::nullopt;
  // Windows opened in the same millisecond on the same scheduler end together and share one
  // callback: three new keys in one millisecond give one entry of 3. An empty queue means that
  // callback has already run, so a new one is needed.
  if (nowMs && !scheduledFlushWindows_.empty() && *nowMs == newestFlushMs_ &&
      scheduler.get() == newestFlushScheduler_) {
    ++scheduledFlushWindows_.back();
    return;
  }
  // One entry per dispatched callback, oldest first; flush takes one off the front each time.
  scheduledFlushWindows_.push_back(1);
  newestFlushMs_ = nowMs.value_or(-1);
  // Null when there is no clock, so a later window cannot match this one by time. The pointer is
  // only compared, never followed.
  newestFlushScheduler_ = nowMs ? scheduler.get() : nullptr;
  std::weak_ptr<KVTMapsSDKLogger> weak =
      std::static_pointer_cast<KVTMapsSDKLogger>(shared_from_this());
  scheduler->dispatchAfter(kAggregationWindowMs, [weak] {
    if (auto logger = weak.lock()) logger->flush(kScheduledFlush);
  });
}

void KVTMapsSDKLogger::flush(FlushWay way) {
  if (way == kScheduledFlush) {
    if (scheduledFlushWindows_.empty()) return;
    // Raises the number of windows owed to this way by all those that shared the callback.
    flushesRun_[way] += scheduledFlushWindows_.front();
    scheduledFlushWindows_.pop_front();
  } else {
    ++flushesRun_[way];
  }
  bool start = false;
  {
    platform::foundation::MutexLock lock(waitingMutex_);
    // Windows close strictly from the front until this way has its due, even if the front one
    // waits for the other way. Say A is scheduled and B is next-pass: a next-pass flush closes
    // both and credits each to its own way, so the later scheduled flush finds one owed, one
    // closed, and does nothing.
    while (!pendingEvents_.empty() && windowsClosed_[way] < flushesRun_[way]) {
      // The index reads the record's key: it goes while the record is here.
      pendingByKey_.erase(firstPendingSerial_);
      Pending& closed = pendingEvents_.front();
      ++windowsClosed_[closed.flushWay];
      // Only the newest run may grow, which keeps the windows in order; the identifier is then all
      // that is stored for this one.
      if (!closed_.empty() && closed_.back().takes(closed)) {
        closed_.back().more.push_back(closed.objectUUID);
      } else {
        closed_.push_back(ClosedRun{std::move(closed), {}, 0});
      }
      ++closedWaiting_;
      pendingEvents_.pop_front();
      ++firstPendingSerial_;
    }
    // Set under the lock so that one chain of batches runs at a time; while it runs, new windows
    // just join the queue.
    if (!closed_.empty() && !writing_) start = writing_ = true;
    // A host's burst of thousands of keys leaves no room behind once its windows closed.
    if (pendingEvents_.empty() && pendingByKey_.capacity() > kKeptIndexCapacity) {
      // Replaced by a fresh index so that the old one's room is released.
      pendingByKey_ = PendingIndex(0, SerialHash{this}, SerialEq{this});
      pendingEvents_.shrink_to_fit();
      // The closed queue may still be full here, so its room is given back by writeWaiting once it
      // runs empty.
      shrinkOnceWritten_ = true;
    }
  }
  // Called after the lock is released, because writeWaiting takes the same mutex for each item.
  if (start) writeWaiting(/*all=*/false);
}

void KVTMapsSDKLogger::writeWaiting(bool all) {
  const std::shared_ptr<KVTx_RVQRavelogLogger>& writer = ravelogClient_->ravelogLogger();
  if (writer == nullptr) all = true;  // nothing to pace by
  for (uint32_t handed = 0; all || handed < kWriteBatch; ++handed) {
    Pending closed;
    std::shared_ptr<KVTMXLogEvent> held;
    {
      // Held only while one item is taken, so other threads can queue events during the write
      // itself.
      platform::foundation::MutexLock lock(waitingMutex_);
      if (!heldEvents_.empty() && heldEvents_.front().first <= closedTaken_) {
        held = std::move(heldEvents_.front().second);
        heldEvents_.pop_front();
      } else if (!closed_.empty()) {
        closed = takeFrom(closed_.front());
        // A run holds its first window plus those in more, so it is used up when taken exceeds
        // more.size(): with two in more, after the third.
        if (closed_.front().taken > closed_.front().more.size()) closed_.pop_front();
        --closedWaiting_;
        ++closedTaken_;
      } else {
        // Cleared under the same lock that found both queues empty. Otherwise an SLI event could
        // be held just as the chain ends, with nothing left to write it.
        writing_ = false;
        if (shrinkOnceWritten_) {
          shrinkOnceWritten_ = false;
          closed_.shrink_to_fit();
          heldEvents_.shrink_to_fit();
        }
        return;
      }
    }
    if (held != nullptr) {
      ravelogClient_->addEvent(*held);
    } else {
      writeClosed(closed);
    }
  }
  // The next batch once the writer is through this one, on its thread: the main thread need
  // not come by for the burst to be written.
  std::weak_ptr<KVTMapsSDKLogger> weak =
      std::static_pointer_cast<KVTMapsSDKLogger>(shared_from_this());
  // writing_ stays true between batches, so SLI events keep being held and flush starts no second
  // chain. If the logger goes first, the callback does nothing and the destructor writes the rest.
  writer->afterPendingWrites([weak] {
    if (auto logger = weak.lock()) logger->writeWaiting(/*all=*/false);
  });
}

bool KVTMapsSDKLogger::ClosedRun::takes(const Pending& closed) const {
  // Only windows that differ in nothing but their identifier: one report each, no extras.
  return closed.form == Pending::Form::kObjectUUID && first.form == Pending::Form::kObjectUUID &&
         closed.extras == nullptr && first.extras == nullptr && closed.count == first.count &&
         closed.eventType == first.eventType &&
         closed.cloudStylingVersion == first.cloudStylingVersion && closed.origin == first.origin &&
         more.size() + 1 < kClosedRunLength;
}

// Call with waitingMutex_ held. Position 0 is the run's first window and position n is more[n -
// 1]; the windows differ only in the identifier, so the other values are copied from the first.
KVTMapsSDKLogger::Pending KVTMapsSDKLogger::takeFrom(ClosedRun& run) {
  const uint32_t at = run.taken++;
  // Moving the record out is fine because the caller drops this run under the same lock: taken is
  // 1 and more is empty. In a longer run the first record must stay, as later windows are built
  // from it.
  if (at == 0 && run.more.empty()) return std::move(run.first);
  Pending taken;
  taken.eventType = run.first.eventType;
  taken.cloudStylingVersion = run.first.cloudStylingVersion;
  taken.count = run.first.count;
  taken.form = run.first.form;
  taken.flushWay = run.first.flushWay;
  taken.origin = run.first.origin;
  taken.objectUUID = at == 0 ? run.first.objectUUID : run.more[at - 1];
  return taken;
}

void KVTMapsSDKLogger::writeClosed(const Pending& pending) {
  auto event = KVTMXLogEvent::initWithEventType(pending.eventType);
  event->setMapID(pending.origin->mapID);
  event->setCloudStylingVersion(pending.cloudStylingVersion);
  event->setMapInstanceID(pending.origin->mapInstanceID);
  event->setObjectInstanceID(pending.objectInstanceID());
  // Every report counts once; only the metadata that was given is kept.
  static const std::vector<ZRCRef<WZRPMapEventMetadata>> kNoMetadata;
  // Three reports of which one had metadata give a count of 3 and a single metadata entry.
  ravelogClient_->addAggregatedEvent(
      *event, pending.extras != nullptr ? pending.extras->metadata : kNoMetadata, pending.count);
}

// Gives the previous run's map instance: the client saves what addEvent passes it for the next
// run, without changing this value.
std::string KVTMapsSDKLogger::lastKnownMapInstanceID() const {
  return ravelogClient_->lastKnownMapInstanceID();
}

// The choice is kept in the client, not here, and false always means OpenGL, never an unspecified
// renderer.
void KVTMapsSDKLogger::updatePanoramaRenderer(bool metal) {
  ravelogClient_->setPanoramaRenderer(metal ? KVTMapsRavelogClient::kRendererMetal
                                            : KVTMapsRavelogClient::kRendererOpengl);
}
