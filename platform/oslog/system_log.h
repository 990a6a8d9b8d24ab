#pragma once

// The system log: where the platform layer's log lines end up. Here a line goes to standard
// error, one write per line, so that lines of different threads never interleave; debug lines
// are kept out of it, as the platform's log keeps them out of its console (a run that works as
// designed prints nothing). Tests capture the lines instead (ScopedCapture), debug lines
// included, to check what was logged.
//
// Thread safety: every function may be called from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace platform::oslog {

enum class Level { kDebug = 1, kInfo = 2, kError = 3, kFault = 4 };

struct Line {
  Level level;
  std::string message;
};

// Writes `message` as one line.
void Log(Level level, std::string_view message);

// While one exists, every line of every thread goes to the newest capture instead of standard
// error. Captures must end in the reverse order of their creation.
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<Line> lines() const;
  // The messages of the captured lines, in order.
  std::vector<std::string> messages() const;
  void clear();

 private:
  friend void Log(Level, std::string_view);
  ScopedCapture* outer_;
  std::vector<Line> lines_;  // guarded by the log's lock
};

}  // namespace platform::oslog
