/*
 * Checks how a CategorizedLabelProvider files features by category number, reports changes through
 * state tokens and applies calls made from other threads. Each case adds features under a number,
 * reads them back through Ordinary and Callouts, and compares a token taken before a call with one
 * taken after it. The provider is tied to the main thread: calls made in a test body show their
 * result by the next line, while calls from another thread show theirs only once the main run loop
 * has turned.
 */
#include "Vector/labeling/categorized_label_provider.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <doctest/doctest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace kvtcore::vector::categorized_label_provider_test {

using Features = CategorizedLabelProvider::Features;

std::shared_ptr<CategorizedLabelProvider> MakeProvider() {
  return std::make_shared<CategorizedLabelProvider>(platform::foundation::Thread::mainThread());
}

// The features each collector hands over, list by list.
std::vector<Features> Ordinary(CategorizedLabelProvider& provider) {
  std::vector<Features> lists;
  // The callback runs once per category of this kind, empty ones included, so a position in the
  // result stands for a category and not for the n-th filled list.
  provider.CollectLabelableFeatures([&](const Features& list) { lists.push_back(list); });
  return lists;
}
std::vector<Features> Callouts(CategorizedLabelProvider& provider) {
  std::vector<Features> lists;
  provider.CollectCalloutLabelableFeatures([&](const Features& list) { lists.push_back(list); });
  return lists;
}

class Selector : public LabelableFeatureSelector {
 public:
  vuvizar::labeler::Restriction RestrictionProto() const override { return {}; }
  vuvizar::labeler::SelectedLabel SelectedLabelProto() const override { return {}; }
};

TEST_CASE("features go to the collector of their category's kind, in category order") {
  struct Case {
    int category;
    bool callout;
    size_t list;  // index among the lists of its kind
  };
  // The list index counts the categories of the same kind below this one. Category 4 is ordinary
  // list 2 because 0 and 1 come before it while 2 and 3 are callouts; category 8 is callout list
  // 4.
  for (const Case& c : {Case{0, false, 0}, Case{1, false, 1}, Case{2, true, 0}, Case{4, false, 2},
                        Case{8, true, 4}, Case{10, false, 5}, Case{11, true, 5}}) {
    CAPTURE(c.category);
    auto provider = MakeProvider();
    auto feature = std::make_shared<LabelableFeature>();
    const int32_t before = provider->LabelProviderState()->get_state_token();
    // The feature is passed twice on purpose: the list must still hold it once.
    provider->AddLabelableFeatures({feature, feature}, c.category);
    CHECK(provider->LabelProviderState()->get_state_token() != before);
    const std::vector<Features> ordinary = Ordinary(*provider);
    const std::vector<Features> callouts = Callouts(*provider);
    REQUIRE(ordinary.size() == 6);
    REQUIRE(callouts.size() == 6);
    const std::vector<Features>& mine = c.callout ? callouts : ordinary;
    CHECK(mine[c.list] == Features{feature});
    // Summing over all twelve lists shows that the feature landed in no list besides the expected
    // one.
    size_t held = 0;
    for (const auto& list : ordinary) held += list.size();
    for (const auto& list : callouts) held += list.size();
    CHECK(held == 1);
    CHECK(CategorizedLabelProvider::IsCalloutCategory(c.category) == c.callout);
  }
}

TEST_CASE("removal and clearing change the lists and both states; out-of-range categories do "
          "nothing") {
  auto provider = MakeProvider();
  auto a = std::make_shared<LabelableFeature>();
  auto b = std::make_shared<LabelableFeature>();
  provider->AddLabelableFeatures({a, b}, 0);
  provider->AddLabelableFeatures({a}, 2);
  // Category 11 is the last valid number, so 12 and -1 lie just outside the range on either side.
  provider->AddLabelableFeatures({a}, 12);
  provider->AddLabelableFeatures({a}, -1);
  // Read after the additions, so that a different token below can come only from the removal.
  const int32_t major = provider->MajorLabelProviderState()->get_state_token();
  provider->RemoveLabelableFeatures({a}, 0);
  CHECK(provider->MajorLabelProviderState()->get_state_token() != major);
  CHECK(Ordinary(*provider)[0] == Features{b});
  // Removal is per category: the same feature stays listed under category 2.
  CHECK(Callouts(*provider)[0] == Features{a});

  provider->ClearLabelableFeaturesForCategory(2);
  CHECK(Callouts(*provider)[0].empty());
  const int32_t state = provider->LabelProviderState()->get_state_token();
  // The category is already empty, so this second clearing has nothing to change and must leave
  // the token alone.
  provider->ClearLabelableFeaturesForCategory(2);
  CHECK(provider->LabelProviderState()->get_state_token() == state);
}

// Whether a change of the feature's label properties reaches the provider's state.
bool ChangeIsHeard(CategorizedLabelProvider& provider, LabelableFeature& feature) {
  const int32_t before = provider.LabelProviderState()->get_state_token();
  // The callback edits nothing; returning true is enough to have the call count as a change.
  feature.UpdateLabelProperties([](LabelProperties*) { return true; });
  return provider.LabelProviderState()->get_state_token() != before;
}

TEST_CASE("a feature held reports its changes to the provider until it is removed or cleared") {
  auto a = std::make_shared<LabelableFeature>();
  auto b = std::make_shared<LabelableFeature>();
  {
    auto provider = MakeProvider();
    provider->AddLabelableFeatures({a, b}, 0);
    provider->AddLabelableFeatures({a}, 2);
    CHECK(ChangeIsHeard(*provider, *a));
    CHECK(ChangeIsHeard(*provider, *b));

    // Removal clears the delegate even though category 2 still holds the feature.
    provider->RemoveLabelableFeatures({a}, 0);
    CHECK_FALSE(ChangeIsHeard(*provider, *a));
    // Adding the feature under another category connects it to the provider again.
    provider->AddLabelableFeatures({a}, 4);
    CHECK(ChangeIsHeard(*provider, *a));
    // Clearing disconnects the feature just as removal does, again while category 2 still lists
    // it.
    provider->ClearLabelableFeaturesForCategory(4);
    CHECK_FALSE(ChangeIsHeard(*provider, *a));
  }
  // The provider is gone: the features it held no longer point at it (the address checker
  // would catch a change reaching it).
  CHECK(b->UpdateLabelProperties([](LabelProperties*) { return true; }));
}

TEST_CASE("changes from another thread wait for the provider's thread; a filter released by "
          "then is not added") {
  auto provider = MakeProvider();
  auto kept = std::make_shared<Selector>();
  auto released = std::make_shared<Selector>();
  auto feature = std::make_shared<LabelableFeature>();
  std::thread other([&] {
    provider->AddFilterForFeaturesMatchingSelector(kept);
    provider->AddFilterForFeaturesMatchingSelector(released);
    provider->AddLabelableFeatures({feature}, 0);
  });
  // Joining ensures that all three calls have been queued. The main run loop has not turned since,
  // so the two checks below must still see nothing.
  other.join();
  CHECK(provider->LabelableFeatureFilters().empty());
  CHECK(Ordinary(*provider)[0].empty());
  // This drops the test's only reference while the addition is still queued, so the filter can be
  // missing later only if the queued call does not keep it alive.
  released.reset();

  // The feature's change was queued last.
  REQUIRE(platform::foundation::RunLoop::main()->runUntil(
      [&] { return !Ordinary(*provider)[0].empty(); },
      platform::foundation::DeadlineAfter(std::chrono::seconds(20))));
  const auto filters = provider->LabelableFeatureFilters();
  REQUIRE(filters.size() == 1);
  CHECK(filters[0] == kept);
  CHECK(Ordinary(*provider)[0] == Features{feature});

  // Called on the provider's own thread, so the filter is gone by the next line without running
  // the loop.
  provider->RemoveFilterForFeaturesMatchingSelector(kept);
  CHECK(provider->LabelableFeatureFilters().empty());
}

}  // namespace kvtcore::vector::categorized_label_provider_test
