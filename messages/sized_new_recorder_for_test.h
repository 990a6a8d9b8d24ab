#pragma once

// Test support: replaces the size-returning heap allocation of the messages test program, so
// that tests can see the sizes the arena and the containers ask for and can be granted more
// than they asked.

#include <cstddef>
#include <vector>

namespace kvt_messages_testing {

// While alive, records the size of every request to the size-returning allocation, and
// grants `extra` bytes beyond each request. One recorder at a time.
class SizedNewRecorder {
 public:
  explicit SizedNewRecorder(size_t extra = 0);
  SizedNewRecorder(const SizedNewRecorder&) = delete;
  SizedNewRecorder& operator=(const SizedNewRecorder&) = delete;
  ~SizedNewRecorder();

  std::vector<size_t> requests() const;
  void clear();
};

}  // namespace kvt_messages_testing
