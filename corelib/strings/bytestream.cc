#include "corelib/strings/bytestream.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/internal/resize_uninitialized.h"

#include <algorithm>
#include <cstring>

namespace strings {
namespace {

constexpr char kSourceFile[] = "bytestream";

void CheckScratchContract(size_t min_capacity, size_t scratch_capacity) {
  using KVTx_corex::LogSeverity;
  using KVTx_corex::raw_log_internal::RawLog;
  if (KVTX_PREDICT_FALSE(min_capacity < 1)) {
    RawLog(LogSeverity::kFatal, kSourceFile, 64, "Check %s failed: %s", "min_capacity >= 1", "");
  }
  if (KVTX_PREDICT_FALSE(scratch_capacity < min_capacity)) {
    RawLog(LogSeverity::kFatal, kSourceFile, 65, "Check %s failed: %s",
           "scratch_capacity >= min_capacity", "");
  }
}

void LogCopyOverrun() {
  KVTx_corex::raw_log_internal::RawLog(KVTx_corex::LogSeverity::kError, kSourceFile, 38,
                                       "ByteSource::CopyTo() overran input.");
}

// Copies n bytes to dst unless they are already there (a caller that filled a buffer lent by
// the sink appends from that very buffer).
inline void CopyUnlessInPlace(char* dst, const char* src, size_t n) {
  if (dst != src && n != 0) std::memcpy(dst, src, n);
}

}  // namespace

void KVTx_ByteSink::AppendExternalMemory(KVTx_corex::string_view data, void* arg,
                                         void (*releaser)(void*)) {
  Append(data.data(), data.size());
  releaser(arg);
}

char* KVTx_ByteSink::GetAppendBuffer(size_t min_capacity, size_t /*desired_capacity_hint*/,
                                     char* scratch, size_t scratch_capacity,
                                     size_t* allocated_size) {
  CheckScratchContract(min_capacity, scratch_capacity);
  *allocated_size = scratch_capacity;
  return scratch;
}

void ByteSource::CopyTo(KVTx_ByteSink* sink, size_t n) {
  while (n > 0) {
    const KVTx_corex::string_view fragment = Peek();
    if (fragment.empty()) {
      LogCopyOverrun();
      return;
    }
    const size_t k = std::min(fragment.size(), n);
    sink->Append(fragment.data(), k);
    Skip(k);
    n -= k;
  }
}

void UncheckedArrayByteSink::Append(const char* data, size_t n) {
  CopyUnlessInPlace(dest_, data, n);
  dest_ += n;
}

char* UncheckedArrayByteSink::GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint,
                                              char* scratch, size_t scratch_capacity,
                                              size_t* allocated_size) {
  CheckScratchContract(min_capacity, scratch_capacity);
  *allocated_size = std::max(min_capacity, desired_capacity_hint);
  return dest_;
}

void KVTx_CheckedArrayByteSink::Append(const char* data, size_t n) {
  size_t fits = capacity_ - size_;
  if (n > fits) {
    overflowed_ = true;
  } else {
    fits = n;
  }
  CopyUnlessInPlace(outbuf_ + size_, data, fits);
  size_ += fits;
}

char* KVTx_CheckedArrayByteSink::GetAppendBuffer(size_t min_capacity,
                                                 size_t /*desired_capacity_hint*/, char* scratch,
                                                 size_t scratch_capacity, size_t* allocated_size) {
  CheckScratchContract(min_capacity, scratch_capacity);
  const size_t available = capacity_ - size_;
  if (available >= min_capacity) {
    *allocated_size = available;
    return outbuf_ + size_;
  }
  *allocated_size = scratch_capacity;
  return scratch;
}

GrowingArrayByteSink::GrowingArrayByteSink(size_t estimated_size)
    : capacity_(estimated_size), buf_(new char[estimated_size]) {}

void GrowingArrayByteSink::Expand(size_t amount) {
  // Grows by half again, or by exactly the shortfall when that is more, keeping appends
  // amortised constant.
  const size_t needed = size_ + amount;
  const size_t new_capacity = std::max(capacity_ + capacity_ / 2, needed);
  std::unique_ptr<char[]> bigger(new char[new_capacity]);
  if (size_ != 0) std::memcpy(bigger.get(), buf_.get(), size_);
  buf_ = std::move(bigger);
  capacity_ = new_capacity;
}

void GrowingArrayByteSink::ShrinkToFit() {
  // Only worth a copy when the buffer is big and a quarter or more of it is unused.
  if (capacity_ > 256 && size_ < (3 * capacity_) / 4) {
    std::unique_ptr<char[]> fitted(new char[size_]);
    if (size_ != 0) std::memcpy(fitted.get(), buf_.get(), size_);
    buf_ = std::move(fitted);
    capacity_ = size_;
  }
}

void GrowingArrayByteSink::Append(const char* data, size_t n) {
  if (n > capacity_ - size_) Expand(n);
  CopyUnlessInPlace(buf_.get() + size_, data, n);
  size_ += n;
}

char* GrowingArrayByteSink::GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint,
                                            char* scratch, size_t scratch_capacity,
                                            size_t* allocated_size) {
  CheckScratchContract(min_capacity, scratch_capacity);
  if (capacity_ - size_ < min_capacity) Expand(std::max(min_capacity, desired_capacity_hint));
  *allocated_size = capacity_ - size_;
  return buf_.get() + size_;
}

char* GrowingArrayByteSink::GetBuffer(size_t* nbytes) {
  ShrinkToFit();
  *nbytes = size_;
  char* result = buf_.release();
  capacity_ = 0;
  size_ = 0;
  return result;
}

void KVTx_StringByteSink::Append(const char* data, size_t n) {
  // Bytes written into the room lent by GetAppendBuffer are already in place: only the length
  // (and the terminating NUL) moves.
  const size_t size = dest_->size();
  if (data == dest_->data() + size && n <= dest_->capacity() - size) {
    KVTx_corex::strings_internal::STLStringResizeUninitialized(dest_, size + n);
    return;
  }
  dest_->append(data, n);
}

char* KVTx_StringByteSink::GetAppendBuffer(size_t min_capacity, size_t desired_capacity_hint,
                                           char* /*scratch*/, size_t /*scratch_capacity*/,
                                           size_t* allocated_size) {
  const size_t wanted = dest_->size() + std::max(min_capacity, desired_capacity_hint);
  if (wanted > dest_->capacity()) dest_->reserve(std::max(wanted, 2 * dest_->capacity()));
  *allocated_size = dest_->capacity() - dest_->size();
  return dest_->data() + dest_->size();
}

void ArrayByteSource::Skip(size_t n) {
  input_.remove_prefix(std::min(n, input_.size()));
}

size_t LimitByteSource::Available() const {
  return std::min(source_->Available(), limit_);
}

KVTx_corex::string_view LimitByteSource::Peek() {
  const KVTx_corex::string_view fragment = source_->Peek();
  return fragment.substr(0, std::min(fragment.size(), limit_));
}

void LimitByteSource::Skip(size_t n) {
  // Never consume past the limit: the bytes beyond it belong to the source's next reader.
  n = std::min(n, limit_);
  source_->Skip(n);
  limit_ -= n;
}

void LimitByteSource::CopyTo(KVTx_ByteSink* sink, size_t n) {
  if (n > limit_) {
    source_->CopyTo(sink, limit_);
    limit_ = 0;
    LogCopyOverrun();
    return;
  }
  source_->CopyTo(sink, n);
  limit_ -= n;
}

}  // namespace strings
