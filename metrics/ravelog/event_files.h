#pragma once

// The event files of the log directory, and how any number of log writers (in any number of
// processes) and the uploader share them without losing an event or sending one twice.
//
//   <log directory>/
//     lock            flock held by the one uploader at work, for its whole pass
//     layout_lock     flock: shared by a writer while it creates or closes an event file,
//                     exclusive by the uploader while it closes abandoned files and removes
//                     context directories
//     <context>/      one directory per log context
//       context                    the context record, written whole by each writer before it
//                                  creates an event file here
//       open_<pid>_<writer>_<n>    an open event file, one writer's alone
//       events_<number>            a closed event file, the uploader's alone
//
// The protocol:
// - A writer creates its open file under a name no other writer uses (exclusive create), holds
//   an exclusive flock on it while it is open, and is the only one that appends to it. A record
//   goes in whole or not at all: a failed append is cut back to the end of the last whole one.
// - A writer closes its file by renaming it to a free "events_<number>" (one above the highest
//   number in the directory, never replacing a file), then drops its flock and never touches
//   the file again. It does so when the file would pass its size limit and when it is released.
// - The uploader reads, sends and deletes only closed files. An open file whose flock it can
//   take has lost its writer (a process that ended without closing it): the uploader closes it
//   as a writer would, or deletes it when empty. What a writer that died mid-append left of its
//   last record is not sent.
// - Only the uploader removes a context directory, when no event file is left in it, and only
//   under the exclusive layout lock; a writer creates its file under the shared one, so a
//   directory never disappears between a writer making it and creating its file there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ravelog_event_files {

inline constexpr std::string_view kContextFileName = "context";

// A flock on the log directory's "layout_lock"; waits for it. `held()` is false only when the
// lock file cannot be opened (the directory is gone or not ours).
class LayoutLock {
 public:
  enum class Mode { kShared, kExclusive };
  LayoutLock(const std::filesystem::path& logDirectory, Mode mode);
  ~LayoutLock();
  LayoutLock(const LayoutLock&) = delete;
  LayoutLock& operator=(const LayoutLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The number of a closed file's name, "events_<number>"; nullopt for any other name.
std::optional<uint64_t> ClosedFileNumber(std::string_view name);
bool IsOpenFileName(std::string_view name);

// One writer's open event file. Not thread-safe: its writer's queue alone uses it.
class OpenEventFile {
 public:
  // Creates and locks a new open file in `directory`, named after `writer` and the first free
  // `sequence` (which it advances). The caller holds the layout lock shared.
  static std::optional<OpenEventFile> Create(const std::filesystem::path& directory,
                                             std::string_view writer, uint64_t& sequence);

  OpenEventFile(OpenEventFile&& other) noexcept;
  OpenEventFile& operator=(OpenEventFile&& other) noexcept;
  // Without `Close` the file stays open on disk, to be closed by the uploader.
  ~OpenEventFile();

  // Appends one record whole. On failure the file is cut back to its previous end and false
  // returned; when even that fails, `damaged()` turns true and the file takes no more records.
  bool Append(std::string_view record);
  uint64_t size() const { return size_; }
  bool damaged() const { return damaged_; }

  // Renames the file to a free closed name and releases it. The caller holds the layout lock
  // shared. False when the rename failed (the file then stays open on disk, as if abandoned).
  bool Close();

 private:
  OpenEventFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::filesystem::path path_;
  uint64_t size_ = 0;
  bool damaged_ = false;
};

// Renames `path` to one above the highest closed number of its directory, never replacing a
// file. The caller holds the file's flock (or has made sure its writer is gone).
bool CloseByRename(const std::filesystem::path& path);

// For an open file of a writer that is gone (its flock is free): closes it, or deletes it when
// it is empty. Returns false, doing nothing, while a writer holds it. The caller holds the
// layout lock exclusively.
bool CloseIfAbandoned(const std::filesystem::path& path);

// The length of the leading whole records of an event file's content: a torn record at the
// end (and anything after a length that runs past the end) is left out.
size_t WholeRecordsLength(std::string_view content);

}  // namespace ravelog_event_files
