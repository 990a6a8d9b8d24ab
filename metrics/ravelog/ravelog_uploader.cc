#include "metrics/ravelog/ravelog_uploader.h"

#include "metrics/flags/log_stack_flags.h"
#include "metrics/logging/log_message.h"
#include "metrics/ravelog/event_files.h"
#include "metrics/ravelog/log_reply.h"
#include "metrics/ravelog/log_request_builder.h"
#include "metrics/ravelog/log_transport.h"
#include "metrics/ravelog/log_upload_scheduling.h"
#include "metrics/ravelog/private_files.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "metrics/ravelog/tier_override.h"
#include "platform/additions/data_zlib_additions.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/mutex.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using ravelog_event_files::LayoutLock;

// The writer closes its files before 256 KiB; a file larger than this is not one of its own
// and is never sent.
constexpr size_t kMaxEventFileBytes = 4 * KVTx_RVQRavelogLogger::kMaxEventFileBytes;
using ravelog_files::kMaxRecordFileBytes;

void LogError(std::string_view format, std::string argument) {
  WVILogInternal(KVTx_WVILogLevelError, __FILE__, __func__, __LINE__, std::nullopt, format,
                 {KVTx_WVISafeStringParameter::parameterWithString(std::move(argument), 1)});
}

// Holds the directory's upload lock for its lifetime; `held()` is false when another process
// (or uploader) has it.
class DirectoryLock {
 public:
  explicit DirectoryLock(const fs::path& directory) {
    fd_ = ::open((directory / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

ZRCRef<KVTx_RVQUploaderState> ReadState(const fs::path& path) {
  const auto bytes = ravelog_files::ReadFile(path, kMaxRecordFileBytes);
  if (bytes && !bytes->empty()) {
    std::optional<platform::foundation::Error> error;
    if (auto state = KVTx_RVQUploaderState::parseFromData(*bytes, &error)) return state;
    LogError("Could not read Ravelog state file: %@",
             error ? error->localizedDescription() : path.string());
  }
  return KVTx_RVQUploaderState::create();
}

// A closed event file with what the bound and the sending need of it.
struct ClosedFile {
  fs::path path;
  uint64_t number = 0;
  uint64_t bytes = 0;
  fs::file_time_type modified;
  ZRCRef<KVTx_RVQLogContext> context;
};

void DropFile(const fs::path& path, std::string_view why) {
  std::error_code ec;
  if (fs::remove(path, ec)) LogError(why, path.string());
}

// The event files of one context directory, once its abandoned open files are closed.
struct ContextFiles {
  std::vector<ClosedFile> closed;
  uint64_t openBytes = 0;
  bool hasOpen = false;
};

ContextFiles ListContextFiles(const fs::path& directory) {
  ContextFiles files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory, ec)) {
    const std::string name = entry.path().filename().native();
    const bool open = ravelog_event_files::IsOpenFileName(name);
    const auto number = ravelog_event_files::ClosedFileNumber(name);
    if (!open && !number) continue;
    std::error_code statError;
    const uint64_t bytes = entry.file_size(statError);
    const auto modified = entry.last_write_time(statError);
    if (statError) continue;  // gone since the listing
    if (open) {
      files.hasOpen = true;
      files.openBytes += bytes;
    } else {
      files.closed.push_back({entry.path(), *number, bytes, modified, nullptr});
    }
  }
  return files;
}

// Closes what dead writers left open, drops what can never be sent, keeps the directory within
// its bound and removes context directories without event files. Returns the closed files left,
// in the order to send them (per directory, oldest first).
std::vector<ClosedFile> TidyLogDirectory(const fs::path& root) {
  LayoutLock layout(root, LayoutLock::Mode::kExclusive);
  if (!layout.held()) return {};
  std::vector<ClosedFile> kept;
  uint64_t totalBytes = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (!entry.is_directory(ec)) continue;
    const fs::path& directory = entry.path();
    for (const auto& file : fs::directory_iterator(directory, ec)) {
      if (ravelog_event_files::IsOpenFileName(file.path().filename().native())) {
        ravelog_event_files::CloseIfAbandoned(file.path());
      }
    }
    ContextFiles files = ListContextFiles(directory);
    if (files.closed.empty() && !files.hasOpen) {
      // Writers create files only under the layout lock: nobody is about to use it.
      fs::remove_all(directory, ec);
      continue;
    }
    totalBytes += files.openBytes;
    if (files.closed.empty()) continue;
    const fs::path contextPath = directory / ravelog_event_files::kContextFileName;
    const auto bytes = ravelog_files::ReadFile(contextPath, kMaxRecordFileBytes);
    // A missing context reads as one that does not parse: its files cannot be sent.
    const auto context = ParseLogContext(bytes.value_or(std::string("\xff")), contextPath.string());
    for (ClosedFile& file : files.closed) {
      if (!context) {
        DropFile(file.path, "Dropped a log file without a readable context: %@");
      } else if (file.bytes > kMaxEventFileBytes) {
        DropFile(file.path, "Dropped a log file too large to send: %@");
      } else {
        file.context = context;
        totalBytes += file.bytes;
        kept.push_back(std::move(file));
      }
    }
  }
  if (totalBytes > KVTx_RVQRavelogUploader::kMaxLogDirectoryBytes) {
    std::sort(kept.begin(), kept.end(), [](const ClosedFile& a, const ClosedFile& b) {
      return std::tie(a.modified, a.number) < std::tie(b.modified, b.number);
    });
    size_t dropped = 0;
    while (dropped < kept.size() && totalBytes > KVTx_RVQRavelogUploader::kMaxLogDirectoryBytes) {
      DropFile(kept[dropped].path, "Dropped the oldest log file to bound the log directory: %@");
      totalBytes -= kept[dropped].bytes;
      ++dropped;
    }
    kept.erase(kept.begin(), kept.begin() + static_cast<ptrdiff_t>(dropped));
  }
  std::sort(kept.begin(), kept.end(), [](const ClosedFile& a, const ClosedFile& b) {
    const int directories = a.path.parent_path().compare(b.path.parent_path());
    return directories != 0 ? directories < 0 : a.number < b.number;
  });
  return kept;
}

// The event files that travel in one upload, with their requests in the same order.
struct Batch {
  std::vector<fs::path> paths;
  std::vector<ZRCRef<KVTx_WZRPLogRequest>> requests;
  // Whether the upload counts as one of the default tier.
  bool defaultTier = false;
};

// What files must share to travel in one batch: their user, anonymity and tier (fast while the
// radio is awake travels with the default tier), under the batch's own log source.
ZRCRef<KVTx_RVQLogContext> BatchContext(const KVTx_RVQLogContext& file) {
  auto context = KVTx_RVQLogContext::create();
  // Only what differs from the defaults is set, so that equal contexts serialise alike.
  if (!file.obfuscatedTovuId().empty()) context->setObfuscatedTovuId(file.obfuscatedTovuId());
  if (!file.pseudonymousId().empty()) context->setPseudonymousId(file.pseudonymousId());
  if (file.isAnonymous()) context->setIsAnonymous(true);
  if (file.qosTier() != 0 && file.qosTier() != 2) context->setQosTier(file.qosTier());
  context->setLogSource(LSELogSource_BatchedLogRequest);
  return context;
}

// What sending left of the context directories: those without event files go.
void RemoveEmptyContextDirectories(const fs::path& root) {
  LayoutLock layout(root, LayoutLock::Mode::kExclusive);
  if (!layout.held()) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (!entry.is_directory(ec)) continue;
    const ContextFiles files = ListContextFiles(entry.path());
    if (files.closed.empty() && !files.hasOpen) fs::remove_all(entry.path(), ec);
  }
}

}  // namespace

struct KVTx_RVQRavelogUploader::AutoUploadLink {
  platform::foundation::Mutex mutex;
  KVTx_RVQRavelogUploader* uploader GUARDED_BY(mutex) = nullptr;
};

std::shared_ptr<KVTx_RVQRavelogUploader>
KVTx_RVQRavelogUploader::initWithAuthorizer(std::shared_ptr<KVTx_RVQRavelogAuthorizer> authorizer) {
  return initWithAuthorizerListeners(std::move(authorizer), {});
}

std::shared_ptr<KVTx_RVQRavelogUploader> KVTx_RVQRavelogUploader::initWithAuthorizerListeners(
    std::shared_ptr<KVTx_RVQRavelogAuthorizer>,
    std::vector<std::weak_ptr<KVTx_RVQRavelogUploaderListener>> listeners) {
  return std::make_shared<KVTx_RVQRavelogUploader>(Private{}, std::move(listeners));
}

KVTx_RVQRavelogUploader::KVTx_RVQRavelogUploader(
    Private, std::vector<std::weak_ptr<KVTx_RVQRavelogUploaderListener>> listeners)
    : listeners_(std::move(listeners)),
      queue_(platform::dispatch::Queue::createSerial("RVQRavelogUploader")),
      link_(std::make_shared<AutoUploadLink>()), scheduling_(LogUploadScheduling::system()),
      flags_(LogStackFlags::flagStore()) {
  platform::foundation::MutexLock lock(link_->mutex);
  link_->uploader = this;
}

KVTx_RVQRavelogUploader::~KVTx_RVQRavelogUploader() {
  platform::foundation::MutexLock lock(link_->mutex);
  link_->uploader = nullptr;
}

void KVTx_RVQRavelogUploader::setTransport(std::shared_ptr<LogTransport> transport) {
  queue_->sync([&] { transport_ = std::move(transport); });
}

void KVTx_RVQRavelogUploader::setScheduling(std::shared_ptr<LogUploadScheduling> scheduling) {
  if (!scheduling) return;
  queue_->sync([&] { scheduling_ = std::move(scheduling); });
}

void KVTx_RVQRavelogUploader::setFlags(std::shared_ptr<const LogStackFlags> flags) {
  if (!flags) return;
  queue_->sync([&] { flags_ = std::move(flags); });
}

void KVTx_RVQRavelogUploader::setRequestFilter(RequestFilter filter) {
  queue_->sync([&] { requestFilter_ = std::move(filter); });
}

void KVTx_RVQRavelogUploader::startAutoUpload() {
  queue_->async([self = shared_from_this()] {
    if (self->autoUploading_) return;
    self->autoUploading_ = true;
    // Soon after start rather than a whole interval later: files a previous run left are sent
    // in this run, and short runs send anything at all.
    self->scheduleAutoUpload(kFirstAutoUploadDelayMillis);
  });
}

void KVTx_RVQRavelogUploader::scheduleAutoUpload(int64_t delayMillis) {
  // The scheduled block reaches the uploader through the link rather than a weak reference: a
  // released uploader stops uploading either way, but the block may be destroyed after the
  // uploader on any thread (a scheduler torn down with its registry), and a weak reference
  // released there would free the uploader's memory with no lock ordering it after the
  // destructor's last access, as the thread sanitizer reports.
  const uint64_t generation = autoUploadGeneration_;
  scheduling_->dispatchAfter(delayMillis, queue_, [link = link_, generation] {
    std::shared_ptr<KVTx_RVQRavelogUploader> self;
    {
      // The uploader's destructor clears the link under this lock, so the uploader is alive
      // while the strong reference is taken.
      platform::foundation::MutexLock lock(link->mutex);
      if (link->uploader != nullptr) self = link->uploader->weak_from_this().lock();
    }
    if (!self || self->autoUploadGeneration_ != generation) return;
    self->upload(true, nullptr);
    self->scheduleAutoUpload(kAutoUploadIntervalMillis);
  });
}

void KVTx_RVQRavelogUploader::stopAutoUpload() {
  queue_->async([self = shared_from_this()] {
    self->autoUploading_ = false;
    ++self->autoUploadGeneration_;
  });
}

void KVTx_RVQRavelogUploader::uploadWithCompletionHandler(CompletionHandler handler) {
  queue_->async(
      [self = shared_from_this(), handler = std::move(handler)] { self->upload(false, handler); });
}

void KVTx_RVQRavelogUploader::upload(bool automatic, const CompletionHandler& handler) {
  auto finish = [&](bool success, std::string_view failure) {
    if (!handler) return;
    if (success) {
      handler(true, std::nullopt);
    } else {
      platform::foundation::Dictionary info;
      info.emplace(platform::foundation::kLocalizedDescriptionKey,
                   platform::foundation::Value(std::string(failure)));
      handler(false, platform::foundation::Error("RVQRavelogUploader", 1, std::move(info)));
    }
  };
  const fs::path root = KVTx_RVQRavelogLogger::logDirectory();
  if (!ravelog_files::CreatePrivateDirectory(root)) return finish(false, "no log directory");
  DirectoryLock lock(root);
  if (!lock.held()) return finish(false, "another upload holds the log directory");

  const fs::path statePath = root / "state";
  auto state = ReadState(statePath);
  if (automatic) {
    // A next time further away than the longest wait a reply may set comes from a clock set
    // back or a damaged state: honouring it could stop automatic uploads for good.
    const int64_t now = scheduling_->currentTimeMillis();
    const int64_t next = state->nextUploadTimeMilliseconds();
    if (now < next && next - now <= kMaxNextRequestWaitMillis) return finish(true, "");
  }

  for (const auto& weak : listeners_) {
    if (auto listener = weak.lock()) listener->ravelogUploaderWillSendLogs(this);
  }
  const std::vector<ClosedFile> pending = TidyLogDirectory(root);
  if (!transport_) return finish(false, "no transport");

  // Read once per pass: every batch of the pass goes the same way.
  const bool batchMode = flags_->batchUpload();
  const std::optional<std::string> serverToken = flags_->serverToken();
  std::vector<Batch> batches;
  std::map<std::string, size_t> batchByContext;
  for (const ClosedFile& file : pending) {
    const auto content = ravelog_files::ReadFile(file.path, kMaxEventFileBytes);
    // Unreadable now: kept for a later pass.
    if (!content) continue;
    const std::string_view records(content->data(), ravelog_event_files::WholeRecordsLength(*content));
    if (records.empty()) {
      DropFile(file.path, "Dropped a log file without a whole event: %@");
      continue;
    }
    // The request times are set when the request goes out.
    const auto request = BuildLogRequest(*file.context, records, *state, 0, 0);
    if (!batchMode) {
      batches.push_back({{file.path},
                         {request},
                         request->qosTier() == WZRPQosTierConfiguration_QosTier_Default});
      continue;
    }
    const auto context = BatchContext(*file.context);
    const auto [at, added] =
        batchByContext.try_emplace(std::string(context->data()->view()), batches.size());
    if (added) batches.push_back({{}, {}, context->qosTier() == 0});
    batches[at->second].paths.push_back(file.path);
    batches[at->second].requests.push_back(request);
  }

  bool allSent = true;
  for (Batch& batch : batches) {
    const int64_t requestTime = scheduling_->currentTimeMillis();
    const int64_t requestUptime = scheduling_->uptimeMillis();
    for (const auto& request : batch.requests) {
      request->setRequestTimeMs(requestTime);
      request->setRequestUptimeMs(requestUptime);
    }
    if (requestFilter_) {
      // Survivors move to the front in order, so the reply's indexes still select their files.
      size_t kept = 0;
      for (size_t i = 0; i < batch.requests.size(); ++i) {
        auto request = requestFilter_(batch.requests[i]);
        if (!request) {
          DropFile(batch.paths[i], "Dropped a log file its request filter refused: %@");
          continue;
        }
        batch.requests[kept] = std::move(request);
        if (kept != i) batch.paths[kept] = std::move(batch.paths[i]);
        ++kept;
      }
      batch.requests.resize(kept);
      batch.paths.resize(kept);
      if (kept == 0) continue;
    }
    ZRCRef<ZRCBytes> plain;
    if (batchMode) {
      auto batched = KVTx_WZRPBatchedLogRequest::create();
      batched->setEnablePerRequestStatus(true);
      for (const auto& request : batch.requests) {
        batched->logRequestArray()->addObject(ZRCMessageRef(request));
      }
      plain = batched->data();
    } else {
      plain = batch.requests.front()->data();
    }
    std::optional<platform::foundation::Error> error;
    const auto gzipped =
        KVTx_hbx_dataByGzippingBytes(plain->view().data(), plain->view().size(), &error);
    if (!gzipped) return finish(false, "could not compress the request");
    std::map<std::string, std::string> headers = {{"Content-Encoding", "gzip"}};
    if (serverToken) headers.emplace("X-SERVER-TOKEN", *serverToken);
    const LogTransport::Reply reply =
        transport_->post(batchMode ? "/log/batch" : "/log", headers, gzipped->view());

    const LogReplyOutcome outcome =
        EvaluateLogReply(reply.status, reply.body, batch.requests.size());
    for (size_t i = 0; i < batch.paths.size(); ++i) {
      if (!outcome.deleteRequests[i]) continue;
      std::error_code ec;
      fs::remove(batch.paths[i], ec);
    }
    if (!outcome.success) allSent = false;
    if (outcome.response) {
      const bool tiersChanged =
          RecordLogReply(*state, *outcome.response, requestTime, batch.defaultTier);
      ravelog_files::WriteFileAtomically(statePath, state->data()->view());
      if (tiersChanged) NoteTierOverrideChanged();
    }
  }
  RemoveEmptyContextDirectories(root);
  finish(allSent, allSent ? "" : "the service did not accept every log file");
}
