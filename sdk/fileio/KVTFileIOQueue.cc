/*
 * Runs small file writes one after another and lets a caller wait for them. The scheduling
 * functions put each block on the serial queue through one dispatch group, and the wait function
 * watches that group. Saving an object passes through stages: it is archived on the calling
 * thread, the bytes move into a block, and the block writes a temporary file and renames it over
 * the target. A failed write on the queue is reported, because its caller has already gone on.
 */
#include "sdk/fileio/KVTFileIOQueue.h"

#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/uikit/application.h"
#include "sdk/errors/error_reporting.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace fs = std::filesystem;
using platform::dispatch::Group;
using platform::dispatch::Queue;
using platform::foundation::QualityOfService;

namespace {

// The shared pointer is never freed, so no destructor takes the group away at process exit while a
// block may still use it.
const std::shared_ptr<Group>& FileIOGroup() {
  static const auto* group = new std::shared_ptr<Group>(Group::create());
  return *group;
}

}  // namespace

const std::shared_ptr<Queue>& KVTFileIOQueue() {
  static const auto* queue = new std::shared_ptr<Queue>(
      Queue::createSerial("com.orbano.Maps.FileIO", QualityOfService::kUnspecified,
                          Queue::global(QualityOfService::kBackground)));
  return *queue;
}

void KVTScheduleFileIOBlock(platform::foundation::Block block) {
  KVTScheduleFileIOBlockWithBackgroundTask(std::move(block));
}

void KVTScheduleFileIOBlockWithBackgroundTask(platform::foundation::Block block) {
  using platform::uikit::Application;
  using platform::uikit::BackgroundTaskIdentifier;
  // Whichever of the expiry and the block comes first ends the task and marks it ended.
  auto task = std::make_shared<std::atomic<BackgroundTaskIdentifier>>(
      platform::uikit::kInvalidBackgroundTask);
  // The exchange reads the identifier and clears it in one atomic step, so of two threads arriving
  // together only one sees the real value. Each copy of this lambda shares ownership of the
  // atomic, which keeps it alive for whichever runs last.
  auto endOnce = [task] {
    const BackgroundTaskIdentifier id = task->exchange(platform::uikit::kInvalidBackgroundTask);
    if (id != platform::uikit::kInvalidBackgroundTask) {
      Application::sharedApplication()->endBackgroundTask(id);
    }
  };
  // Stored before the block is submitted, so the block cannot finish and look for an identifier
  // that is not there yet.
  task->store(Application::sharedApplication()->beginBackgroundTask("FileIOBlock", endOnce));
  FileIOGroup()->async(KVTFileIOQueue(), [block = std::move(block), endOnce] {
    block();
    endOnce();
  });
}

void KVTScheduleFileIOBlockWithoutBackgroundTask(platform::foundation::Block block) {
  FileIOGroup()->async(KVTFileIOQueue(), std::move(block));
}

bool KVTWriteFileAtomically(const fs::path& path, std::string_view bytes,
                            std::optional<platform::foundation::Error>* error) {
  using platform::foundation::POSIXError;
  using platform::foundation::SetError;
  // The temporary file stands in the target's directory because a rename cannot cross file
  // systems. mkstemp overwrites the six X in place, so the string must be writable.
  std::string temporary = path.native() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    SetError(error, POSIXError(errno, "cannot create a temporary file", path.native()));
    return false;
  }
  // Keeps the error number of the first failed step; later steps check it, and the closing and
  // unlinking calls cannot replace it.
  int failure = 0;
  size_t written = 0;
  while (failure == 0 && written < bytes.size()) {
    // A write may take fewer bytes than asked: of 10 bytes the first call may take 6, and the next
    // then asks for 4. An interrupted call changes neither variable and is simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      failure = errno;
    } else if (n == 0) {
      // A write that takes nothing sets no error number, and without this the loop could run
      // forever.
      failure = EIO;
    }
  }
  // Data first, then the name: a crash leaves the old file or the whole new one.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  ::close(fd);
  if (failure == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    SetError(error, POSIXError(failure, "cannot write the file", path.native()));
    return false;
  }
  return true;
}

void KVTSaveDataToFileOnQueue(std::shared_ptr<const platform::foundation::Data> data,
                              fs::path path) {
  if (data == nullptr) return;
  KVTScheduleFileIOBlockWithoutBackgroundTask([data = std::move(data), path = std::move(path)] {
    std::optional<platform::foundation::Error> error;
    if (!KVTWriteFileAtomically(path, data->view(), &error)) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "%@",
                             error->localizedDescription());
    }
  });
}

void KVTArchiveAndSaveObjectToFileOnQueue(const platform::foundation::Object& object,
                                          fs::path path) {
  // The queue gets only the finished bytes, so the object may change or go away once this returns.
  std::optional<platform::foundation::Error> error;
  auto data = platform::foundation::KeyedArchiver::archivedDataWithRootObject(object, &error);
  if (data == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Cannot archive %@ for %@.", object.description(), path.native());
    return;
  }
  KVTSaveDataToFileOnQueue(std::move(data), std::move(path));
}

bool KVTWaitForFileIOQueueWithTimeout(double seconds) {
  // Written as a negation so that NaN, for which every comparison is false, also takes the path
  // that does not wait.
  if (!(seconds > 0)) return FileIOGroup()->wait(platform::foundation::Clock::now());
  // A plain barrier: what is queued runs first, before whatever is submitted while we wait.
  KVTFileIOQueue()->barrierAsync([] {});
  // Beyond a century the wait is as good as unbounded; keep clear of overflow.
  const auto delay = std::chrono::duration_cast<platform::foundation::Duration>(
      std::chrono::duration<double>(std::min(seconds, 3.2e9)));
  // The barrier is not in the group and is not itself waited for. A scheduled block that calls
  // this can only time out, as it belongs to the group and has not finished.
  return FileIOGroup()->wait(platform::foundation::DeadlineAfter(delay));
}
