/*
 * Keeps two sets of segment counters: a snapshot of what the file held at the first read, and a
 * working copy that starts from it and is written back on each change. Questions about the
 * previous launch go to the snapshot, while the failure sum uses the working copy. Entering the
 * first segment takes the snapshot before the shared lock, because the controller's own lock would
 * block the exclusive one that the snapshot needs. Counter changes pass through one update
 * function, which checks the index, alters one word and writes the whole array.
 */
#include "sdk/stability/KVTLaunchStabilityController.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/file_manager.h"
#include "sdk/utils/directories.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

using platform::foundation::Error;

namespace {

constexpr int32_t kFormatVersion = 1;

// Only the text of the underlying error is carried over; its own domain and code are not.
Error LaunchError(int64_t code, const std::optional<Error>& underlying = std::nullopt) {
  platform::foundation::Dictionary info;
  if (underlying.has_value()) {
    info[platform::foundation::kLocalizedDescriptionKey] =
        platform::foundation::Value(underlying->localizedDescription());
  }
  return Error(kKVTLaunchStabilityErrorDomain, code, std::move(info));
}

// The lock file beside the stability file; -1 when it cannot be opened (an unwritable
// directory: the file itself cannot be written either).
int OpenLaunchLock(const std::filesystem::path& file) {
  if (file.empty()) return -1;
  const std::string path = file.native() + ".lock";
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_CLOEXEC keeps a program started by
  // exec from inheriting the descriptor and with it the lock.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Retries only after a signal. Other failures return at once with errno set, including a busy lock
// when the operation has LOCK_NB.
int Lock(int fd, int operation) {
  int result;
  while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace

std::shared_ptr<KVTLaunchStabilityController>
KVTLaunchStabilityController::initWithFileURL(std::filesystem::path fileURL,
                                              uint32_t launchSegmentCount) {
  return std::make_shared<KVTLaunchStabilityController>(std::move(fileURL), launchSegmentCount);
}

KVTLaunchStabilityController::KVTLaunchStabilityController(std::filesystem::path fileURL,
                                                           uint32_t launchSegmentCount)
    : fileURL_(std::move(fileURL)), segmentCount_(launchSegmentCount) {}

KVTLaunchStabilityController::~KVTLaunchStabilityController() {
  if (launchLock_ >= 0) ::close(launchLock_);  // closing releases the lock
}

std::optional<std::vector<int32_t>>
KVTLaunchStabilityController::readBufferFromFile(std::optional<Error>* error) const {
  if (fileURL_.empty()) {
    platform::foundation::SetError(error, LaunchError(kKVTLaunchStabilityErrorInvalidFile));
    return std::nullopt;
  }
  // A file longer than this controller's counters can never be valid, so it is refused
  // before its bytes are read.
  const size_t maxLength = 4 * (static_cast<size_t>(segmentCount_) + 1);
  std::optional<Error> readError;
  std::optional<std::string> bytes =
      platform::foundation::ReadFileAtMost(fileURL_, maxLength, &readError);
  if (!bytes.has_value()) {
    // EFBIG marks a file over the limit, which counts as bad content rather than as a failed read.
    const bool tooLong = readError.has_value() && readError->code() == EFBIG;
    platform::foundation::SetError(
        error, tooLong ? LaunchError(kKVTLaunchStabilityErrorInvalidFile)
                       : LaunchError(kKVTLaunchStabilityErrorReadFailed, readError));
    return std::nullopt;
  }
  // With three segments the limit is 16 bytes, so lengths 8, 12 and 16 pass. A shorter file,
  // written for fewer segments, is accepted, but a version word without a counter is not.
  if (bytes->size() % 4 != 0 || bytes->size() < 8 || bytes->size() > maxLength) {
    platform::foundation::SetError(error, LaunchError(kKVTLaunchStabilityErrorInvalidFile));
    return std::nullopt;
  }
  std::vector<int32_t> words(bytes->size() / 4);
  // Copying avoids reading integers through a char buffer that need not be aligned for them.
  std::memcpy(words.data(), bytes->data(), bytes->size());
  if (words[0] != kFormatVersion) {
    platform::foundation::SetError(error, LaunchError(kKVTLaunchStabilityErrorWrongVersion));
    return std::nullopt;
  }
  return words;
}

const std::optional<std::vector<int32_t>>& KVTLaunchStabilityController::originalBuffer() {
  if (!originalRead_) {
    // Set before the attempt, so a refused or failed read is not tried again; a later try could
    // pick up counters this process wrote itself.
    originalRead_ = true;
    // Read while no other process is inside its launch (see the header's protocol).
    const int lock = OpenLaunchLock(fileURL_);
    // If the lock file cannot be opened, the read goes ahead unlocked. If it opens but the lock is
    // busy, the snapshot stays empty. The close that follows releases the exclusive lock.
    if (lock < 0 || Lock(lock, LOCK_EX | LOCK_NB) == 0) original_ = readBufferFromFile(nullptr);
    if (lock >= 0) ::close(lock);
  }
  return original_;
}

size_t KVTLaunchStabilityController::fileCounterCount() {
  const auto& original = originalBuffer();
  // The first word is the version, so a file of 4 words has 3 counters.
  return original.has_value() ? original->size() - 1 : 0;
}

const std::vector<int32_t>& KVTLaunchStabilityController::buffer() {
  if (!buffer_.has_value()) {
    std::vector<int32_t> words(static_cast<size_t>(segmentCount_) + 1, 0);
    words[0] = kFormatVersion;
    const auto& original = originalBuffer();
    // A file with counters 2 and 0 under three segments gives the words 1, 2, 0, 0: segments new
    // to the file start at zero.
    const size_t copied = std::min<size_t>(segmentCount_, fileCounterCount());
    for (size_t i = 0; i < copied; ++i) words[i + 1] = (*original)[i + 1];
    buffer_ = std::move(words);
  }
  return *buffer_;
}

void KVTLaunchStabilityController::enterLaunchSegment(int64_t index) {
  enteredSegment_ = true;
  // The previous launch first, before this one's lock would stand in the way of reading it.
  originalBuffer();
  // Overlapping segments share one lock, which only the first entry opens.
  if (segmentsInside_++ == 0) {
    launchLock_ = OpenLaunchLock(fileURL_);
    // This waits while another process holds the exclusive lock for its read. Without a lock the
    // launch is still counted, just not shielded from readers in other processes.
    if (launchLock_ >= 0 && Lock(launchLock_, LOCK_SH) != 0) {
      ::close(launchLock_);
      launchLock_ = -1;
    }
  }
  // Written only after the lock is requested: otherwise a process starting in between could read
  // the new counter as the mark of a dead launch.
  incrementMetadataForLaunchSegment(index);
}

void KVTLaunchStabilityController::exitLaunchSegment(int64_t index) {
  // The counter is cleared while the lock is still held, so no other process can lock the file and
  // find it above zero.
  clearMetadataForLaunchSegment(index);
  // The check for a positive count keeps an unmatched exit from pushing it below zero.
  if (segmentsInside_ > 0 && --segmentsInside_ == 0 && launchLock_ >= 0) {
    ::close(launchLock_);
    launchLock_ = -1;
  }
}

std::optional<Error> KVTLaunchStabilityController::incrementCrashCount(int32_t amount,
                                                                       int64_t index) {
  return update(index, true, amount);
}

std::optional<Error> KVTLaunchStabilityController::clearMetadataForLaunchSegment(int64_t index) {
  return update(index, false, 0);
}

void KVTLaunchStabilityController::resetMetadataForAllLaunchSegments() {
  for (int64_t index = static_cast<int64_t>(segmentCount_) - 1; index >= 0; --index) {
    // Each call writes the file, and an error for one segment does not stop the rest.
    clearMetadataForLaunchSegment(index);
  }
}

std::optional<Error> KVTLaunchStabilityController::update(int64_t index, bool increment,
                                                          int32_t amount) {
  if (index < 0 || index >= static_cast<int64_t>(segmentCount_)) {
    return LaunchError(kKVTLaunchStabilityErrorSegmentOutOfRange);
  }
  // Called for its side effect: it fills buffer_, which the next line dereferences.
  buffer();
  int32_t& counter = (*buffer_)[static_cast<size_t>(index) + 1];
  // Wrapping, not overflowing, on a counter a damaged file left near the top.
  counter =
      increment
          ? static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(amount))
          : 0;
  // The working copy keeps the new value even if this write fails, so the next successful write
  // carries it to the file.
  std::optional<Error> error = writeBuffer();
  if (!error.has_value() && increment) KVTSetSkipBackupAttribute(fileURL_);
  return error;
}

std::optional<Error> KVTLaunchStabilityController::writeBuffer() {
  if (fileURL_.empty()) return LaunchError(kKVTLaunchStabilityErrorNoFileURL);
  // buffer_ must already be filled, which update() sees to; the byte view below points into it
  // without a copy.
  const std::vector<int32_t>& words = *buffer_;
  std::string_view bytes(reinterpret_cast<const char*>(words.data()), words.size() * 4);
  std::optional<Error> writeError;
  if (!platform::foundation::WriteFileAtomically(fileURL_, bytes, 0600, &writeError)) {
    return LaunchError(kKVTLaunchStabilityErrorWriteFailed, writeError);
  }
  platform::foundation::FileManager::defaultManager()
      ->setProtectionCompleteUntilFirstUserAuthentication(fileURL_, nullptr);
  return std::nullopt;
}

bool KVTLaunchStabilityController::previousLaunchFailed() {
  const auto& original = originalBuffer();
  if (!original.has_value()) return false;
  for (size_t i = 1; i < original->size(); ++i) {
    // Only positive counters count as failures, so a negative one in the file is passed over.
    if ((*original)[i] > 0) return true;
  }
  return false;
}

int32_t KVTLaunchStabilityController::unsuccessfulExecutionsOfLaunchSegment(int64_t index) {
  const auto& original = originalBuffer();
  if (!original.has_value()) return 0;
  // With two counters in the file, indexes 0 and 1 are valid and index 2 gives -1, even if this
  // controller has three segments.
  if (index < 0 || static_cast<size_t>(index) >= original->size() - 1) return -1;
  return (*original)[static_cast<size_t>(index) + 1];
}

void KVTLaunchStabilityController::checkForUnsuccessfulLaunchWithDelegate(
    KVTLaunchStabilityControllerDelegate* delegate) {
  // enteredSegment_ stays set after the segment is left, so the check has to come before the first
  // segment of the process.
  if (delegate == nullptr || enteredSegment_ || !previousLaunchFailed()) return;
  delegate->launchStabilityControllerDidDetectLaunchFailure(*this);
}

int64_t KVTLaunchStabilityController::consecutiveLaunchFailures() {
  const std::vector<int32_t>& words = buffer();
  // Segments the file did not have are left out. The sum sees changes made in this run: file
  // counters 2 and 0 add up to 3 once segment 0 is entered.
  const size_t counted = std::min(fileCounterCount(), words.size() - 1);
  int64_t sum = 0;
  for (size_t i = 0; i < counted; ++i) sum += words[i + 1];
  return sum;
}
