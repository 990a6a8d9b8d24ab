#pragma once

// The races every user texture cache's tests run against its icon registry, whatever the back
// end: lookups of one image from two threads while its icon keeps dying, and icons released on
// another thread while their cache dies. Header only; for tests.

#include "Vector/base/user_icon_registry.h"

#include <atomic>
#include <thread>
#include <vector>

namespace kvt_user_icon_test {

// Calls `good()` 2000 times on this thread and on another at once; the number of calls that
// answered false.
template <typename Good>
int FailuresOnTwoThreads(const Good& good) {
  std::atomic<int> failures{0};
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      if (!good()) ++failures;
    }
  };
  std::thread other(work);
  work();
  other.join();
  return failures;
}

// For 40 rounds: a cache from `make_cache()`, an icon per image from `take_icon(cache, image)`,
// then the icons released on another thread while the cache is let go. The cache must neither
// crash nor be touched once freed (the sanitizers tell).
template <typename MakeCache, typename TakeIcon>
void ReleaseIconsWhileCacheDies(const std::vector<kvtcore::vector::UserImagePtr>& images,
                                const MakeCache& make_cache, const TakeIcon& take_icon) {
  for (int round = 0; round < 40; ++round) {
    auto cache = make_cache();
    std::vector<decltype(take_icon(cache, images.front()))> icons;
    for (const auto& image : images) icons.push_back(take_icon(cache, image));
    std::atomic<bool> go{false};
    std::thread releaser([&] {
      while (!go) std::this_thread::yield();
      while (!icons.empty()) icons.pop_back();
    });
    go = true;
    cache.reset();
    releaser.join();
  }
}

}  // namespace kvt_user_icon_test
