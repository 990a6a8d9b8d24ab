/*
 * Takes each event with the times of its logging to the writer's serial queue, where it is
 * sampled, given a context, serialised and appended to the open event file of that context.
 * `State` carries what one event leaves for the next: open files, values read once, and the cached
 * tier and sampling rules. It needs no lock, being used on that queue or in the destructor, when
 * no block is left. The log directory is a process-wide choice that a writer copies when it is
 * created. Waiting and after-write blocks rely on the queue running its blocks in order.
 */
#include "metrics/ravelog/ravelog_logger.h"

#include "corelib/hash/fingerprint.h"
#include "corelib/time/local_zone_lock.h"
#include "metrics/flags/log_stack_flags.h"
#include "metrics/flags/pseudonymous_id_store.h"
#include "metrics/logging/log_message.h"
#include "metrics/ravelog/boot_count.h"
#include "metrics/ravelog/client_info.h"
#include "metrics/ravelog/event_files.h"
#include "metrics/ravelog/private_files.h"
#include "metrics/ravelog/tier_override.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/mutex.h"
#include "platform/uikit/device.h"
#include "platform_messages/message.h"
#include "schemas/logging_flags/experiment_ids.schema.platform.h"
#include "schemas/logging_flags/experiments_and_configs.schema.platform.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"
#include "schemas/photo_places/privacy_context.schema.platform.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <string>

namespace {

using platform::foundation::FileManager;
using platform::foundation::SearchPathDirectory;

// The product the kit's events are filed under, and how it was chosen.
constexpr int32_t kMapsProductID = 79508299;

platform::foundation::Mutex logDirectoryMutex;
// Empty until a directory is chosen or first asked for; from then on it holds the directory that
// new writers get.
std::optional<std::filesystem::path> chosenLogDirectory GUARDED_BY(logDirectoryMutex);

// Falls back to the home directory when Application Support cannot be found. Only the path is
// worked out here; `write` creates the log directory itself.
std::filesystem::path DefaultDirectory() {
  std::optional<platform::foundation::Error> error;
  const auto support = FileManager::defaultManager()->URLForDirectory(
      SearchPathDirectory::kApplicationSupport, false, &error);
  return support.value_or(FileManager::homeDirectory()) / "RVQRavelogLogger";
}

// Wall-clock time, which can jump when the clock is set; `log` therefore takes the steady time of
// `UptimeMillis` beside it.
int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t UptimeMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Seconds east of UTC, daylight saving included: 3600 for UTC+1, -18000 for UTC-5. A failed
// conversion gives 0, the same as UTC.
int64_t TimezoneOffsetSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r reads the process-wide time zone, so the lock is held until the offset has been
  // read.
  const KVTx_corex::LocalZoneLock lock;
  if (::localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Writes seven bits per byte, lowest first, with the top bit set on all bytes but the last. 300
// becomes AC 02: 300 & 0x7F is 0x2C, marked 0xAC, and 300 >> 7 is 2. Zero still takes one byte,
// and a 64-bit value takes at most ten.
void AppendVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// The writer's part of its open files' names: unique among the writers of every live process.
std::string WriterName() {
  // The process identifier tells processes apart and this count tells writers within one apart:
  // the third writer of process 812 is "812_2".
  static std::atomic<uint64_t> writers{0};
  return std::to_string(::getpid()) + "_" + std::to_string(writers++);
}

}  // namespace

std::shared_ptr<KVTMapsProductComplianceDataProvider>
KVTMapsProductComplianceDataProvider::create() {
  return std::make_shared<KVTMapsProductComplianceDataProvider>();
}

ZRCRef<KVTx_WZRPComplianceData> KVTMapsProductComplianceDataProvider::productIDData() const {
  // Built by the first call and then kept for the life of the process; the language makes
  // concurrent first calls wait for that one build. `write` puts this same message into the
  // records of each writer that has a provider.
  static const ZRCRef<KVTx_WZRPComplianceData> data = [] {
    auto prequest = KVTx_PCEPExternalPRequestContext::create();
    prequest->setOriginAssociatedProductId(kMapsProductID);
    auto privacy = KVTx_PCEPExternalPrivacyContext::create();
    privacy->setPrequest(std::move(prequest));
    auto compliance = KVTx_WZRPComplianceData::create();
    compliance->setPrivacyContext(std::move(privacy));
    compliance->setProductIdOrigin(WZRPComplianceData_ProductIdOrigin_LoggerOverrideProvider);
    return compliance;
  }();
  return data;
}

std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration>
KVTx_RVQRavelogLoggerConfiguration::initWithLogSource(int32_t logSource) {
  return std::make_shared<KVTx_RVQRavelogLoggerConfiguration>(logSource);
}

void KVTx_RVQRavelogLogger::useLocalCachesDirectory() {
  std::optional<platform::foundation::Error> error;
  const auto caches =
      FileManager::defaultManager()->URLForDirectory(SearchPathDirectory::kCaches, true, &error);
  if (caches) {
    const auto directory = *caches / "RVQRavelogLogger";
    if (ravelog_files::CreatePrivateDirectory(directory)) {
      // Taken only once the directory exists, so no file work is done under the lock and a failure
      // leaves the earlier choice in place.
      platform::foundation::MutexLock lock(logDirectoryMutex);
      chosenLogDirectory = directory;
      return;
    }
  }
  WVILogInternal(KVTx_WVILogLevelError, __FILE__, __func__, __LINE__, std::nullopt,
                 "Could not create caches directory: %@",
                 {KVTx_WVISafeStringParameter::parameterWithString(
                     error ? error->localizedDescription() : std::string("not a directory"), 1)});
}

// Returns a copy, since another thread may change the choice as soon as the lock is released. The
// first call settles the default if nothing was chosen before.
std::filesystem::path KVTx_RVQRavelogLogger::logDirectory() {
  platform::foundation::MutexLock lock(logDirectoryMutex);
  if (!chosenLogDirectory) chosenLogDirectory = DefaultDirectory();
  return *chosenLogDirectory;
}

// What the writer knows of each context directory it writes in this process.
struct KVTx_RVQRavelogLogger::State {
  // Set by the first event that passes sampling, before its one-time reads, so they are not tried
  // again if they fail.
  bool started = false;
  // Stays -1 when the log directory could not be created at the first event; `write` leaves out
  // only a count of 0, so -1 is recorded.
  int64_t bootCount = -1;
  std::optional<std::string> pseudonymousID;
  const std::string writerName = WriterName();
  uint64_t fileSequence = 0;
  std::map<std::string, ravelog_event_files::OpenEventFile> outputs;  // by directory name
  // The stored tier override for this writer's log source, as read at the override's
  // generation `tierGeneration` (none read yet: the first event reads it).
  uint64_t tierGeneration = std::numeric_limits<uint64_t>::max();
  std::optional<int> tierOverride;
  // The sampling rules as last read from the flags, and parsed (null: none, or unparsable).
  std::optional<std::string> samplingRulesBytes;
  ZRCRef<KVTx_WZRPLogSamplingRules> samplingRules;
};

// Public so that make_shared can call it, while the `Private` tag keeps callers outside the class
// from naming it. Writers thus come from `initWithConfiguration` and are owned by a shared_ptr,
// which the `shared_from_this` calls need.
KVTx_RVQRavelogLogger::KVTx_RVQRavelogLogger(
    Private, std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration> configuration,
    std::filesystem::path directory)
    : configuration_(std::move(configuration)), directory_(std::move(directory)),
      queue_(platform::dispatch::Queue::createSerial("RVQRavelogLogger")),
      state_(std::make_unique<State>()), flags_(LogStackFlags::flagStore()) {}

// Every queued write holds the writer, so none is left to run: the files are complete.
KVTx_RVQRavelogLogger::~KVTx_RVQRavelogLogger() {
  if (state_->outputs.empty()) return;
  ravelog_event_files::LayoutLock layout(directory_,
                                         ravelog_event_files::LayoutLock::Mode::kShared);
  for (auto& [name, file] : state_->outputs) file.Close();
}

// Gives null for a null configuration. The directory is read here once, so a later
// `useLocalCachesDirectory` does not move a writer that already exists.
std::shared_ptr<KVTx_RVQRavelogLogger> KVTx_RVQRavelogLogger::initWithConfiguration(
    std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration> configuration) {
  if (!configuration) return nullptr;
  return std::make_shared<KVTx_RVQRavelogLogger>(Private{}, std::move(configuration),
                                                 logDirectory());
}

// The anonymity is copied now: a later change to the configuration does not reach this event, and
// the event's creator may still set its own.
std::shared_ptr<KVTx_RVQRavelogEvent> KVTx_RVQRavelogLogger::newEvent() const {
  auto event = std::make_shared<KVTx_RVQRavelogEvent>();
  event->setIsAnonymousLog(configuration_->isAnonymous());
  return event;
}

void KVTx_RVQRavelogLogger::log(std::shared_ptr<KVTx_RVQRavelogEvent> event) {
  if (!event) return;
  // The times are those of logging, not of writing.
  const int64_t timeMs = NowMillis(), uptimeMs = UptimeMillis();
  // The block holds both the writer and the event, so the caller may release them at once and the
  // writer outlives its queued writes.
  queue_->async([self = shared_from_this(), event = std::move(event), timeMs, uptimeMs] {
    self->write(*event, timeMs, uptimeMs);
  });
}

// Suppose block A is pending and gives block B. The first pass reads 1 and runs A, which raises
// the count to 2 and then lowers it to 1; the next pass reads 1 and runs B; the last reads 0,
// drains the queue once more and returns. It must not be called from inside such a block, whose
// own count cannot fall until it returns.
void KVTx_RVQRavelogLogger::waitForPendingWrites() {
  // A block that finished had logged its events, and given its next block, before the count
  // fell: a count seen at 0 leaves nothing after this pass.
  for (;;) {
    const bool more = afterWritesBlocks_.load() > 0;
    queue_->sync([] {});
    if (!more) return;
  }
}

void KVTx_RVQRavelogLogger::afterPendingWrites(std::function<void()> written) {
  if (!written) return;
  // Raised before the block is queued, so a wait that starts after this call sees it even if the
  // block has not begun to run.
  ++afterWritesBlocks_;
  queue_->async([self = shared_from_this(), written = std::move(written)] {
    written();
    // Lowered only after `written` has returned, so any block it gave is already counted and the
    // total does not touch 0 in between.
    --self->afterWritesBlocks_;
  });
}

void KVTx_RVQRavelogLogger::setFlags(std::shared_ptr<const LogStackFlags> flags) {
  if (!flags) return;
  // Waits for the queue, so the swap falls between two writes: events logged earlier are sampled
  // by the old flags. The wait is also what lets the block use `flags` by reference.
  queue_->sync([&] { flags_ = std::move(flags); });
}

// Tells whether the event is to be written. It runs before anything else in `write`, so a dropped
// event opens no file and does not start the writer's one-time reads.
bool KVTx_RVQRavelogLogger::sampledIn(const KVTx_RVQRavelogEvent& event) {
  if (flags_->sampleAllLogSources()) return false;
  State& state = *state_;
  std::optional<std::string> bytes = flags_->samplingRules(configuration_->logSource());
  // The comparison is of optionals, so going from no rules to empty rules, or back, counts as a
  // change.
  if (bytes != state.samplingRulesBytes) {
    // Parsed once per value of the flag, not per event.
    state.samplingRules = nullptr;
    if (bytes) {
      std::optional<platform::foundation::Error> error;
      state.samplingRules = KVTx_WZRPLogSamplingRules::parseFromData(*bytes, &error);
      if (!state.samplingRules) {
        WVILogInternal(KVTx_WVILogLevelError, __FILE__, __func__, __LINE__, std::nullopt,
                       "Could not parse the sampling rules of log source %@",
                       {KVTx_WVISafeStringParameter::parameterWithString(
                           std::to_string(configuration_->logSource()), 1)});
      }
    }
    // Stored even when parsing failed, so the same bad value is logged once and not again for each
    // event. It comes last because the parsing above still reads `bytes`.
    state.samplingRulesBytes = std::move(bytes);
  }
  // Without usable rules, whether none are set or they did not parse, the event is kept.
  return !state.samplingRules ||
         SamplingRulesKeepEvent(*state.samplingRules, event.eventCode(),
                                platform::uikit::Device::currentDevice().identifierForVendor());
}

// Runs on the queue, one event at a time. The context is serialised first, because its fingerprint
// decides which file the record goes to. A failure on the way to an open file returns early and
// drops this event; the next one tries again.
void KVTx_RVQRavelogLogger::write(const KVTx_RVQRavelogEvent& event, int64_t timeMs,
                                  int64_t uptimeMs) {
  if (!sampledIn(event)) return;
  State& state = *state_;
  if (!state.started) {
    state.started = true;
    state.pseudonymousID = KVTx_WVIPseudonymousIDStore::sharedInstance()->readOnlyPseudonymousID();
    if (ravelog_files::CreatePrivateDirectory(directory_)) {
      state.bootCount = ravelog_boot::BootCount(directory_, ravelog_boot::CurrentBootSessionID());
    }
  }

  auto context = KVTx_RVQLogContext::create();
  context->setLogSource(static_cast<LSELogSource>(configuration_->logSource()));
  context->setIsAnonymous(event.isAnonymousLog());
  // The service may move a log source to another tier; the uploader keeps its word for it.
  if (const uint64_t generation = TierOverrideGeneration(); generation != state.tierGeneration) {
    // The generation was read before the tier, so if it moves on during the read, the next event
    // sees a difference and reads the tier again.
    state.tierGeneration = generation;
    state.tierOverride = StoredTierForLogSource(directory_ / "state", configuration_->logSource());
  }
  // The tier is part of the context, so a new override changes the fingerprint and later events go
  // to another directory. The file open for the old context stays open until the writer is
  // released, unless that context comes back and fills it.
  context->setQosTier(state.tierOverride.value_or(configuration_->qosTier()));
  if (state.pseudonymousID) context->setPseudonymousId(*state.pseudonymousID);
  if (!event.obfuscatedTovuID().empty()) context->setObfuscatedTovuId(event.obfuscatedTovuID());
  context->setClientInfo(RavelogClientInfo());
  const ZRCRef<ZRCBytes> contextBytes = context->data();
  // One directory per distinct context: its log source and the fingerprint of its record.
  char name[48];
  // At most 29 bytes, within the 48: 11 for a 32-bit number with its sign, one for the underscore,
  // 16 hex digits and the closing null.
  std::snprintf(name, sizeof name, "%d_%016" PRIx64, configuration_->logSource(),
                FingerprintInterleavedImplementation(contextBytes->view().data(),
                                                     contextBytes->view().size()));
  const std::filesystem::path contextDirectory = directory_ / name;

  auto record = KVTx_WZRPLogEvent::create();
  record->setEventTimeMs(timeMs);
  record->setEventUptimeMs(uptimeMs);
  record->setTimezoneOffsetSeconds(TimezoneOffsetSeconds());
  if (event.extension()) record->setSourceExtension(event.extension()->data()->view());
  // Here and below, a value equal to its default (0, false or empty) is left unset rather than
  // written.
  if (event.eventCode() != 0) record->setEventCode(event.eventCode());
  if (event.eventFlowId() != 0) record->setEventFlowId(event.eventFlowId());
  if (event.isUserInitiated()) record->setIsUserInitiated(true);
  if (!event.testId().empty()) record->setTestId(event.testId());
  if (!event.testCodes().empty()) {
    record->testCodeArray()->addValues(event.testCodes().data(), event.testCodes().size());
  }
  if (event.hasNetworkConnectionInfo()) {
    record->setNetworkConnectionInfo(KVTx_WZRPNetworkConnectionInfo::create());
  }
  if (!event.clientVe().empty()) record->setClientVe(event.clientVe());
  if (state.bootCount != 0) record->setBootCount(state.bootCount);
  if (!event.componentId().empty()) record->setComponentId(event.componentId());
  // An anonymous event carries no identifier of its user, overridden or not.
  if (!event.isAnonymousLog() && !event.crumbetCookieOverride().empty()) {
    record->setCrumbetCookieOverride(event.crumbetCookieOverride());
  }
  if (const auto& provider = configuration_->loggerLevelComplianceDataProvider()) {
    record->setComplianceData(provider->productIDData());
  }
  if (!event.experimentIDs().empty()) {
    // The event's own numeric identifiers travel in the clear blob as one serialised device
    // record, in the list that applies whoever the user is.
    auto device = KVTx_EZWDeviceExperimentIds::create();
    for (const int32_t id : event.experimentIDs()) device->alwaysArray()->addValue(id);
    auto ids = KVTx_EZWExperimentIds::create();
    ids->setClearBlob(std::string(device->data()->view()));
    record->setExperimentIds(std::move(ids));
  }
  const ZRCRef<ZRCBytes> eventBytes = record->data();
  std::string framed;
  // The ten spare bytes are the longest a 64-bit varint can be. A 300-byte record becomes a
  // two-byte prefix and the record, 302 bytes that are appended in one call.
  framed.reserve(eventBytes->view().size() + 10);
  AppendVarint(framed, eventBytes->view().size());
  framed.append(eventBytes->view());

  auto output = state.outputs.find(name);
  // The limit counts the prefix too: at 262000 bytes a framed record of 144 still fits (262144),
  // one of 145 starts a new file. An empty file is not replaced for size, so a record larger than
  // the limit gets a file to itself instead of being refused.
  if (output != state.outputs.end() &&
      (output->second.damaged() ||
       (output->second.size() > 0 && output->second.size() + framed.size() > kMaxEventFileBytes))) {
    ravelog_event_files::LayoutLock layout(directory_,
                                           ravelog_event_files::LayoutLock::Mode::kShared);
    output->second.Close();
    state.outputs.erase(output);
    // erase has invalidated the iterator; setting it to end leads into the branch below, which
    // opens the next file.
    output = state.outputs.end();
  }
  if (output == state.outputs.end()) {
    // The context record goes in before the file that needs it; both under the layout lock,
    // so that the uploader does not remove the directory in between.
    if (!ravelog_files::CreatePrivateDirectory(directory_)) return;
    ravelog_event_files::LayoutLock layout(directory_,
                                           ravelog_event_files::LayoutLock::Mode::kShared);
    // The context file is written anew with each event file, so it is there even if the directory
    // was removed since the last one.
    if (!layout.held() || !ravelog_files::CreatePrivateDirectory(contextDirectory) ||
        !ravelog_files::WriteFileAtomically(
            contextDirectory / ravelog_event_files::kContextFileName, contextBytes->view())) {
      return;
    }
    auto file = ravelog_event_files::OpenEventFile::Create(contextDirectory, state.writerName,
                                                           state.fileSequence);
    if (!file) return;
    // The name is not in the map here, either never added or just erased, so emplace inserts the
    // new file and `first` points to it.
    output = state.outputs.emplace(name, std::move(*file)).first;
  }
  output->second.Append(framed);
}
