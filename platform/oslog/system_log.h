#pragma once

// The system log: where the platform layer's log lines end up, the kit's faults among them (a
// map-data service that cannot be reached, a bad tile, a missing collaborator). Here a line
// goes to standard error, one write per line, so that lines of different threads never
// interleave; debug lines are kept out of it, as the platform's log keeps them out of its
// console (a run that works as designed prints nothing). A host with a log of its own takes the
// lines instead (SetSink). Tests capture the lines (ScopedCapture), debug lines included, to
// check what was logged.
//
// Thread safety: every function may be called from any thread.

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace platform::oslog {

enum class Level { kDebug = 1, kInfo = 2, kError = 3, kFault = 4 };

struct Line {
  Level level;
  std::string message;
};

// Captured messages, in order. They print (operator<<) as {"first", "second"}, so that a
// failed check of what was logged shows every line it got.
struct Messages : std::vector<std::string> {
  using std::vector<std::string>::vector;
};
std::ostream& operator<<(std::ostream& out, const Messages& messages);

// Writes `message` as one line.
void Log(Level level, std::string_view message);

// Where the lines standard error would get go instead: `sink` is called with each (debug lines
// left out), on the thread that logs, one line at a time, and must not log itself. An empty
// sink gives standard error its lines back. A capture still takes every line first.
using Sink = std::function<void(Level level, std::string_view message)>;
void SetSink(Sink sink);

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
  Messages messages() const;
  void clear();

 private:
  friend void Log(Level, std::string_view);
  ScopedCapture* outer_;
  std::vector<Line> lines_;  // guarded by the log's lock
};

}  // namespace platform::oslog
