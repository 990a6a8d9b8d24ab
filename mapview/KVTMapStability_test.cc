/*
 * Tests the reason vocabulary: descriptions, comparisons under a mask, the stability mask itself
 * and the reading of a notification. Descriptions are split into codes before they are compared,
 * so the tests do not depend on the order of the names.
 */
#include "mapview/KVTMapStability.h"
#include "platform/foundation/notification_center.h"

#include <doctest/doctest.h>

#include <set>
#include <sstream>
#include <string>

namespace kvt_map_stability_test {

// A multiset ignores order but still counts repeats, so a code listed twice would fail. An empty
// string yields an empty set.
std::multiset<std::string> Codes(const std::string& joined) {
  std::multiset<std::string> codes;
  std::stringstream in(joined);
  for (std::string code; std::getline(in, code, '|');) codes.insert(code);
  return codes;
}

TEST_CASE("a reason set is described by its names or short codes joined by a bar") {
  CHECK(Codes(KVTMapInstabilityShortDescriptionForReasons(0x5)) ==
        std::multiset<std::string>{"MT", "NR"});
  CHECK(Codes(KVTMapInstabilityDescriptionForReasons(0x80000 | 0x10000)) ==
        std::multiset<std::string>{"AppStartingUp_FirstBasemapTileNotRendered",
                                   "Navigation_CameraFollowsUser"});
  CHECK(KVTMapInstabilityShortDescriptionForReasons(0).empty());
  // Bits past the table are ignored.
  CHECK(KVTMapInstabilityShortDescriptionForReasons(uint64_t{1} << 40).empty());
}

TEST_CASE("reasons started, ended and changed under a mask") {
  struct Case {
    uint64_t mask, current, changed;
    bool started, ended, changedUnderMask;
  };
  // In the first row the changed and present bits are both 0x1, which is a start. In the last, 0x4
  // lies outside mask 0x3, so nothing counts as changed.
  const Case cases[] = {
      {0x3, 0x1, 0x1, true, false, true},
      // 0x2 changed and is now absent: not every masked change is a start.
      {0x3, 0x1, 0x3, false, false, true},
      {0x3, 0x0, 0x2, false, true, true},
      {0x3, 0x4, 0x4, false, false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.current);
    CAPTURE(c.changed);
    CHECK(KVTMapInstabilityReasonsStarted(c.mask, c.current, c.changed) == c.started);
    CHECK(KVTMapInstabilityReasonsEnded(c.mask, c.current, c.changed) == c.ended);
    CHECK(KVTMapInstabilityReasonsChanged(c.mask, c.changed) == c.changedUnderMask);
  }
}

TEST_CASE("the stability mask holds the ten reasons that make a map unstable") {
  CHECK(kKVTMapStabilityMask == 0x89B65);
  // Spelling the mask out as codes ties its bits to the name table, so a change to either shows up
  // here.
  CHECK(Codes(KVTMapInstabilityShortDescriptionForReasons(kKVTMapStabilityMask)) ==
        std::multiset<std::string>{"NR", "MT", "CA", "CM", "LUn", "LD", "DLR", "ST", "AS", "CFU"});
}

TEST_CASE("a stability notification's state and update read as 32-bit values, missing as 0") {
  platform::foundation::Notification n{kKVTMapStabilityDidChangeNotification, nullptr, {}};
  // Bit 32 is set on purpose: it must be dropped, leaving 5.
  n.userInfo[kKVTMapStabilityStateUserInfo] = uint64_t{0x100000005};
  // Starting from 9 shows that the missing update is really written as 0 and not left untouched.
  uint32_t state = 9, update = 9;
  KVTMapInstabilityGetNotificationReasons(n, &state, &update);
  CHECK(state == 5);
  CHECK(update == 0);
}

}  // namespace kvt_map_stability_test
