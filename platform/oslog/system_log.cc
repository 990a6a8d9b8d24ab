#include "platform/oslog/system_log.h"

#include <unistd.h>

#include <mutex>
#include <ostream>
#include <utility>

namespace platform::oslog {
namespace {

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

ScopedCapture* capture = nullptr;  // guarded by LogMutex()
Sink* sink = nullptr;              // guarded by LogMutex(); owned

// Serialises the host's sink calls apart from LogMutex, which the sink must not wait for.
std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void Log(Level level, std::string_view message) {
  {
    std::lock_guard<std::mutex> lock(LogMutex());
    if (capture != nullptr) {
      capture->lines_.push_back(Line{level, std::string(message)});
      return;
    }
  }
  if (level == Level::kDebug) return;
  {
    std::lock_guard<std::mutex> calls(SinkMutex());
    Sink* current = nullptr;
    {
      std::lock_guard<std::mutex> lock(LogMutex());
      current = sink;
    }
    // SetSink waits for SinkMutex before it frees the sink it replaces.
    if (current != nullptr) {
      (*current)(level, message);
      return;
    }
  }
  std::string line(message);
  line.push_back('\n');
  // One write per line; a short write (a full pipe) is continued, errors are dropped: the log
  // has nowhere to report its own failures.
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void SetSink(Sink replacement) {
  Sink* made = replacement ? new Sink(std::move(replacement)) : nullptr;
  Sink* old = nullptr;
  {
    std::lock_guard<std::mutex> calls(SinkMutex());
    std::lock_guard<std::mutex> lock(LogMutex());
    old = std::exchange(sink, made);
  }
  delete old;
}

ScopedCapture::ScopedCapture() {
  std::lock_guard<std::mutex> lock(LogMutex());
  outer_ = capture;
  capture = this;
}

ScopedCapture::~ScopedCapture() {
  std::lock_guard<std::mutex> lock(LogMutex());
  capture = outer_;
}

std::vector<Line> ScopedCapture::lines() const {
  std::lock_guard<std::mutex> lock(LogMutex());
  return lines_;
}

std::ostream& operator<<(std::ostream& out, const Messages& messages) {
  out << '{';
  for (size_t i = 0; i < messages.size(); ++i) {
    out << (i == 0 ? "\"" : ", \"");
    for (const char c : messages[i]) {
      if (c == '"' || c == '\\') out << '\\';
      out << c;
    }
    out << '"';
  }
  return out << '}';
}

Messages ScopedCapture::messages() const {
  Messages out;
  for (Line& line : lines()) out.push_back(std::move(line.message));
  return out;
}

void ScopedCapture::clear() {
  std::lock_guard<std::mutex> lock(LogMutex());
  lines_.clear();
}

}  // namespace platform::oslog
