#include "metrics/ravelog/ravelog_uploader.h"

#include "metrics/logging/log_message.h"
#include "metrics/ravelog/log_reply.h"
#include "metrics/ravelog/log_request_builder.h"
#include "metrics/ravelog/log_transport.h"
#include "metrics/ravelog/private_files.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "platform/additions/data_zlib_additions.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer_source.h"
#include "platform/foundation/data.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr auto kAutoUploadInterval = std::chrono::minutes(15);
// The writer rotates its files at 256 KiB; a larger file is not one of its own.
constexpr size_t kMaxEventFileBytes = 4 * KVTx_RVQRavelogLogger::kMaxEventFileBytes;
constexpr size_t kMaxRecordFileBytes = 64 * 1024;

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

struct PendingFile {
  fs::path path;
  ZRCRef<KVTx_RVQLogContext> context;
};

// Every closed event file (all but the newest of each context directory, which a writer may
// still be appending to) with its directory's context.
std::vector<PendingFile> ClosedEventFiles(const fs::path& root) {
  std::vector<PendingFile> pending;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (!entry.is_directory(ec)) continue;
    std::vector<std::pair<uint64_t, fs::path>> files;
    for (const auto& file : fs::directory_iterator(entry.path(), ec)) {
      if (const auto number = KVTx_RVQRavelogLogger::eventFileNumber(file.path().filename())) {
        files.emplace_back(*number, file.path());
      }
    }
    if (files.size() < 2) continue;
    const fs::path contextPath = entry.path() / "context";
    const auto bytes = ravelog_files::ReadFile(contextPath, kMaxRecordFileBytes);
    auto context = ParseLogContext(bytes.value_or(std::string("\xff")), contextPath.string());
    if (!context) continue;
    std::sort(files.begin(), files.end());
    files.pop_back();
    for (auto& [number, path] : files) pending.push_back({std::move(path), context});
  }
  return pending;
}

}  // namespace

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
      queue_(platform::dispatch::Queue::createSerial("RVQRavelogUploader")) {}

KVTx_RVQRavelogUploader::~KVTx_RVQRavelogUploader() {
  if (timer_) timer_->cancel();
}

void KVTx_RVQRavelogUploader::setTransport(std::shared_ptr<LogTransport> transport) {
  queue_->sync([&] { transport_ = std::move(transport); });
}

void KVTx_RVQRavelogUploader::startAutoUpload() {
  std::weak_ptr<KVTx_RVQRavelogUploader> weak = weak_from_this();
  queue_->async([weak] {
    auto self = weak.lock();
    if (!self || self->timer_) return;
    self->timer_ = platform::dispatch::TimerSource::create(self->queue_);
    self->timer_->schedule(kAutoUploadInterval, kAutoUploadInterval);
    // The timer holds the uploader weakly: a released uploader stops uploading.
    self->timer_->setEventHandler([weak] {
      if (auto uploader = weak.lock()) uploader->upload(true, nullptr);
    });
    self->timer_->resume();
  });
}

void KVTx_RVQRavelogUploader::stopAutoUpload() {
  queue_->async([self = shared_from_this()] {
    if (self->timer_) self->timer_->cancel();
    self->timer_ = nullptr;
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
  if (automatic && NowMillis() < state->nextUploadTimeMilliseconds()) return finish(true, "");

  for (const auto& weak : listeners_) {
    if (auto listener = weak.lock()) listener->ravelogUploaderWillSendLogs(this);
  }
  if (!transport_) return finish(false, "no transport");

  bool allSent = true;
  for (const PendingFile& file : ClosedEventFiles(root)) {
    const auto content = ravelog_files::ReadFile(file.path, kMaxEventFileBytes);
    // Unreadable now, or too large to be the writer's: kept, never sent.
    if (!content) continue;
    const int64_t requestTime = NowMillis();
    const auto request =
        BuildLogRequest(*file.context, *content, *state, requestTime, UptimeMillis());
    const auto plain = request->data();
    std::optional<platform::foundation::Error> error;
    const auto gzipped =
        KVTx_hbx_dataByGzippingBytes(plain->view().data(), plain->view().size(), &error);
    if (!gzipped) return finish(false, "could not compress the request");
    const LogTransport::Reply reply =
        transport_->post("/log", {{"Content-Encoding", "gzip"}}, gzipped->view());

    const LogReplyOutcome outcome = EvaluateLogReply(reply.status, reply.body);
    if (outcome.deleteFile) {
      std::error_code ec;
      fs::remove(file.path, ec);
    }
    if (!outcome.success) allSent = false;
    if (outcome.response) {
      RecordLogReply(*state, *outcome.response, requestTime,
                     request->qosTier() == WZRPQosTierConfiguration_QosTier_Default);
      ravelog_files::WriteFileAtomically(statePath, state->data()->view());
    }
  }
  finish(allSent, allSent ? "" : "the service did not accept every log file");
}
