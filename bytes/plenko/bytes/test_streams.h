#pragma once

// Concrete streams for the tests of the abstract ones: a reader over a string whose window
// holds at most a settable number of bytes, a reader that reads straight into the caller's
// memory, and writers into strings with tiny windows that record their slow-path calls.

#include "bytes/plenko/bytes/backward_writer.h"
#include "bytes/plenko/bytes/reader.h"
#include "bytes/plenko/bytes/writer.h"
#include "corelib/status/status.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KVTx_plenko {
namespace testing {

// Reads `data`, showing at most `window` bytes at a time.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string data, size_t window = 4, bool knows_size = false)
      : data_(std::move(data)), window_(window), knows_size_(knows_size) {}

  int pull_calls = 0;
  int chain_read_calls = 0;

  bool SupportsSize() override { return knows_size_; }

 protected:
  bool PullSlow(size_t min_length, size_t) override {
    ++pull_calls;
    const size_t start = static_cast<size_t>(pos());
    if (start >= data_.size()) return false;
    const size_t length = std::min(std::max(window_, min_length), data_.size() - start);
    set_buffer(data_.data() + start, length);
    set_limit_pos(start + length);
    return available() >= min_length;
  }
  bool ReadSlow(size_t length, Chain& dest) override {
    ++chain_read_calls;
    return Reader::ReadSlow(length, dest);
  }
  std::optional<Position> SizeImpl() override {
    if (!knows_size_) return Reader::SizeImpl();
    return data_.size();
  }

 private:
  std::string data_;
  size_t window_;
  bool knows_size_;
};

// Never fills its window: every byte goes straight into the caller's memory, at most `step`
// bytes per call.
class DirectReader : public Reader {
 public:
  explicit DirectReader(std::string data, size_t step = 3) : data_(std::move(data)), step_(step) {}

 protected:
  bool PullSlow(size_t, size_t) override { return false; }
  bool ReadSlow(size_t length, char* dest) override {
    const size_t start = static_cast<size_t>(pos());
    const size_t length_read = std::min(length, data_.size() - start);
    std::memcpy(dest, data_.data() + start, length_read);
    Advance(length_read);
    return length_read == length;
  }
  bool ReadOrPullSomeSlow(size_t max_length, GetDest get_dest) override {
    const size_t start = static_cast<size_t>(pos());
    if (start >= data_.size()) return false;
    // Memory is asked for before the source says how much it has, as a read() call would.
    size_t length = std::min(max_length, step_);
    char* const dest = get_dest(length);
    length = std::min(length, data_.size() - start);
    std::memcpy(dest, data_.data() + start, length);
    Advance(length);
    return true;
  }

 private:
  void Advance(size_t length) {
    set_limit_pos(limit_pos() + length);
    set_buffer();
  }

  std::string data_;
  size_t step_;
};

// Collects what is written in `dest`, with a window of at most `window` bytes.
class TinyWriter : public Writer {
 public:
  explicit TinyWriter(size_t window = 4) : window_(window) {}

  std::string dest;
  std::vector<std::pair<size_t, size_t>> push_calls;
  int chain_write_calls = 0;
  bool fail_next_push = false;

  // The bytes written, including those still in the window.
  std::string Written() const { return dest + std::string(start(), cursor()); }

 protected:
  bool PushSlow(size_t min_length, size_t recommended_length) override {
    push_calls.emplace_back(min_length, recommended_length);
    if (!ok()) return false;
    if (fail_next_push) return Fail(KVTx_corex::DataLossError("device full"));
    dest.append(start(), cursor());
    set_start_pos(pos());
    buffer_.assign(std::max(window_, min_length), '\0');
    set_buffer(buffer_.data(), buffer_.size());
    return true;
  }
  bool WriteSlow(const Chain& src) override {
    ++chain_write_calls;
    return Writer::WriteSlow(src);
  }

 private:
  size_t window_;
  std::string buffer_;
};

// Collects what is written back to front; Written() is the output in its final order.
class TinyBackwardWriter : public BackwardWriter {
 public:
  explicit TinyBackwardWriter(size_t window = 4) : window_(window) {}

  bool fail_next_push = false;

  std::string Written() const { return std::string(cursor(), start()) + handed_on_; }

 protected:
  bool PushSlow(size_t min_length, size_t) override {
    if (!ok()) return false;
    if (fail_next_push) return Fail(KVTx_corex::DataLossError("device full"));
    handed_on_.insert(0, std::string(cursor(), start()));
    set_start_pos(pos());
    buffer_.assign(std::max(window_, min_length), '\0');
    set_buffer(buffer_.data(), buffer_.size());
    return true;
  }

 private:
  size_t window_;
  std::string buffer_;
  std::string handed_on_;
};

}  // namespace testing
}  // namespace KVTx_plenko
