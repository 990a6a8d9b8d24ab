#pragma once

// For the touch-feedback tests: a virtual media clock with no transaction left open around a
// test, and frames stepped on it.

#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"

struct FeedbackClock {
  FeedbackClock() { platform::quartzcore::Transaction::flush(); }
  ~FeedbackClock() { platform::quartzcore::Transaction::flush(); }
  platform::quartzcore::ScopedVirtualMediaClock clock;
};

// Steps frames until at least `seconds` of media time have passed.
inline void RunFramesFor(double seconds) {
  platform::quartzcore::Vsync::step(static_cast<int>(seconds * 60) + 1);
}
