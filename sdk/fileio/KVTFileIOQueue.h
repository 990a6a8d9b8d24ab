#pragma once

// The kit's small file writes (persisted parameters, logging parameters, archived objects) all
// run on one serial background queue, "com.orbano.Maps.FileIO", in submission order: a write
// submitted after another never overtakes it. Blocks must not touch main-thread state; they
// get snapshots. A block may be covered by an application background task, so that a write
// started before the application is suspended can finish.
//
// Threads: submit from any thread. The queue and its group are made once, on first use.

#include "platform/foundation/block.h"
#include "platform/foundation/error.h"
#include "platform/foundation/object.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace platform::foundation {
class Data;
}  // namespace platform::foundation

// The queue itself, for tests and for code that must know it runs there.
const std::shared_ptr<platform::dispatch::Queue>& KVTFileIOQueue();

// As KVTScheduleFileIOBlockWithBackgroundTask.
void KVTScheduleFileIOBlock(platform::foundation::Block block);
// Begins a background task "FileIOBlock" (its expiry ends it) and submits the block, which
// then ends the task unless the expiry already did: the task is ended exactly once.
void KVTScheduleFileIOBlockWithBackgroundTask(platform::foundation::Block block);
void KVTScheduleFileIOBlockWithoutBackgroundTask(platform::foundation::Block block);
// Writes the data to the path atomically (readers see the old or the new file), on the queue.
void KVTSaveDataToFileOnQueue(std::shared_ptr<const platform::foundation::Data> data,
                              std::filesystem::path path);
// Archives the object now, on the caller's thread, and saves the archive as above.
void KVTArchiveAndSaveObjectToFileOnQueue(const platform::foundation::Object& object,
                                          std::filesystem::path path);
// YES when every block submitted so far has finished within `seconds`. With a positive
// timeout a barrier is submitted first (the queue's pending work runs ahead of any later
// block meanwhile); zero or less only tests, without waiting.
bool KVTWaitForFileIOQueueWithTimeout(double seconds);

// Writes `bytes` to `path` through a temporary file beside it and a rename; false (with the
// error) when any step fails, leaving the old file.
bool KVTWriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                            std::optional<platform::foundation::Error>* error);
