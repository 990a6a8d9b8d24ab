#pragma once

// The result of an offline navigation operation: success, or a failure that carries an error
// text, a stack-trace text, a canonical error code, the code under which the failure was logged
// and the POSIX errno seen at the failure.
//
// A failure's record lives on the heap and belongs to exactly one Status or Failure at a time;
// both are move-only. Neither is shared between threads. The texts answered for a successful
// status are made once per process, thread-safely, and never freed.

#include "util/task/error_space.h"

#include <memory>
#include <string>

namespace maps_rnv_offline::common {

class Status;

namespace internal {

struct FailureRecord {
  std::string error;
  std::string stacktrace;
  util::error::Code code;
  int logged_code;
  int posix_errno;
};

// Owns a failure record until a Status takes it.
class Failure {
 public:
  // Empty error and stack-trace texts with the three numbers given.
  Failure(util::error::Code code, int logged_code, int posix_errno);
  Failure(Failure&&) noexcept = default;
  Failure& operator=(Failure&&) noexcept = default;
  // Frees the record, unless it was moved out.
  ~Failure();

  // Reads of a failure whose record was moved out are not allowed.
  const std::string& error() const { return record_->error; }
  const std::string& stacktrace() const { return record_->stacktrace; }
  util::error::Code code() const { return record_->code; }
  int logged_code() const { return record_->logged_code; }
  int posix_errno() const { return record_->posix_errno; }

 private:
  friend class common::Status;
  explicit Failure(std::unique_ptr<FailureRecord> record);

  std::unique_ptr<FailureRecord> record_;
};

// A failure with code UNKNOWN, errno 0 and empty texts; logged code 0, or the one given. The
// file and line are not recorded.
Failure FormatFailureLocation(const char* file, int line);
Failure FormatFailureLocation(const char* file, int line, int logged_code);

}  // namespace internal

class Status {
 public:
  // The successful status.
  static const Status OK;

  Status() = default;
  // Takes the failure's record.
  Status(internal::Failure failure);  // NOLINT: a failure converts to a status implicitly.
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;
  ~Status();

  // The failure's texts; on success the fixed texts "Tried to call error() on successful
  // status" and "Tried to call stacktrace() on successful status", the same objects each time.
  const std::string& error() const;
  const std::string& stacktrace() const;
  // The failure's logged code, 9999 on success.
  int logged_code() const;
  // The failure's errno, 0 on success.
  int posix_errno() const;

  // Moves the record out: the status is successful afterwards. A successful status answers a
  // new failure with code UNKNOWN, logged code 0, errno 0 and empty texts.
  internal::Failure ReleaseFailure() &&;

  // False on success, writing nothing. Otherwise true; the severity is normalised (below INFO
  // counts as INFO, above FATAL as ERROR) and only FATAL writes a line, which ends the
  // process: "<error>, logged_code=<n>, posix_errno=<m>\n<stacktrace>".
  bool LogIfError(int severity) const;

 private:
  std::unique_ptr<internal::FailureRecord> record_;
};

}  // namespace maps_rnv_offline::common
