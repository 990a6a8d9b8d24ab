#pragma once

// KVTLaunchStabilityController: crash-loop detection at start-up. Start-up is divided into
// numbered launch segments; entering one increments its persistent counter, exiting clears it,
// each change written to the file at once. A process that dies inside a segment leaves the
// counter above zero, so the next launch learns that the previous one failed.
//
// The file is an array of native-order signed 32-bit words: the format version (1), then one
// counter per segment. It is valid only when its length is a multiple of 4, at least 8 bytes,
// at most 4 x (segment count + 1) bytes and its first word is 1; anything else (also a file
// too long to be ours, which is refused before it is read) counts as no previous data and is
// replaced by the next write.
//
// The previous launch's counters are read once and keep describing the previous launch for the
// whole process, even after segments were entered in this one.
//
// Several processes of one data directory share the file. Protocol: a process inside its launch
// segments holds a shared advisory lock on "<file>.lock" beside it (taken at its first entered
// segment, released when it has exited them all, and by the system when it dies); the previous
// launch is read under an exclusive lock of it, taken without waiting. When that lock is not to
// be had, another process is inside its launch right now and the counters are its own, not the
// mark of a launch that died: they read as no previous data (eight processes starting at once
// took each other for a crash loop and deleted the caches the others had just opened). A
// process that dies in a segment leaves its counter and no lock. The lock file is created by
// the first reader and never removed.
//
// Failures are returned as errors in domain "com.orbano.Maps.launch" (codes below); the kit's
// callers ignore them. Thread safety: none; use from one thread at a time.

#include "platform/foundation/error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KVTLaunchStabilityController;

inline constexpr char kKVTLaunchStabilityErrorDomain[] = "com.orbano.Maps.launch";
enum KVTLaunchStabilityErrorCode : int64_t {
  kKVTLaunchStabilityErrorReadFailed = 1,
  kKVTLaunchStabilityErrorWriteFailed = 2,
  kKVTLaunchStabilityErrorWrongVersion = 3,
  kKVTLaunchStabilityErrorInvalidFile = 4,
  kKVTLaunchStabilityErrorSegmentOutOfRange = 5,
  kKVTLaunchStabilityErrorNoFileURL = 6,
};

class KVTLaunchStabilityControllerDelegate {
 public:
  virtual ~KVTLaunchStabilityControllerDelegate() = default;
  virtual void
  launchStabilityControllerDidDetectLaunchFailure(KVTLaunchStabilityController& controller) = 0;
};

class KVTLaunchStabilityController {
 public:
  using Error = platform::foundation::Error;

  // An empty path means no file: reads and writes then fail (codes 4 and 6).
  static std::shared_ptr<KVTLaunchStabilityController>
  initWithFileURL(std::filesystem::path fileURL, uint32_t launchSegmentCount);
  KVTLaunchStabilityController(std::filesystem::path fileURL, uint32_t launchSegmentCount);
  ~KVTLaunchStabilityController();
  KVTLaunchStabilityController(const KVTLaunchStabilityController&) = delete;
  KVTLaunchStabilityController& operator=(const KVTLaunchStabilityController&) = delete;

  void enterLaunchSegment(int64_t index);
  void exitLaunchSegment(int64_t index);
  // Enters the segment, runs the block, exits and returns the block's result; an empty block
  // returns null without entering.
  template <typename T>
  std::shared_ptr<T> performLaunchSegment(int64_t index,
                                          const std::function<std::shared_ptr<T>()>& block) {
    if (!block) return nullptr;
    enterLaunchSegment(index);
    std::shared_ptr<T> result = block();
    exitLaunchSegment(index);
    return result;
  }

  std::optional<Error> incrementMetadataForLaunchSegment(int64_t index) {
    return incrementCrashCount(1, index);
  }
  std::optional<Error> incrementCrashCount(int32_t amount, int64_t index);
  std::optional<Error> clearMetadataForLaunchSegment(int64_t index);
  void resetMetadataForAllLaunchSegments();

  // Whether any counter of the previous launch is above 0.
  bool previousLaunchFailed();
  // The previous launch's counter of the segment: -1 outside the file's counters, 0 without
  // a valid file.
  int32_t unsuccessfulExecutionsOfLaunchSegment(int64_t index);
  // Calls the delegate when one is given, no segment was entered yet in this process and the
  // previous launch failed.
  void checkForUnsuccessfulLaunchWithDelegate(KVTLaunchStabilityControllerDelegate* delegate);
  // The working counters summed over the segments the file had.
  int64_t consecutiveLaunchFailures();

  // The file's bytes when valid, else none with the error.
  std::optional<std::vector<int32_t>> readBufferFromFile(std::optional<Error>* error) const;
  // The previous launch's words (none without a valid file) and the working words.
  const std::optional<std::vector<int32_t>>& originalBuffer();
  const std::vector<int32_t>& buffer();

 private:
  std::optional<Error> update(int64_t index, bool increment, int32_t amount);
  std::optional<Error> writeBuffer();
  // The number of counters of the previous launch's file (0 without one).
  size_t fileCounterCount();

  const std::filesystem::path fileURL_;
  const uint32_t segmentCount_;
  bool originalRead_ = false;
  std::optional<std::vector<int32_t>> original_;
  std::optional<std::vector<int32_t>> buffer_;
  bool enteredSegment_ = false;
  // Segments entered and not yet exited, and the shared lock held meanwhile (-1: none).
  int segmentsInside_ = 0;
  int launchLock_ = -1;
};
