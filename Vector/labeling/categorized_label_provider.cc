#include "Vector/labeling/categorized_label_provider.h"

#include "platform/additions/thread_blocks_additions.h"

#include <algorithm>
#include <utility>

namespace kvtcore::vector {

namespace {

constexpr int kOrdinaryCategories[] = {0, 1, 4, 7, 9, 10};
constexpr int kCalloutCategories[] = {2, 3, 5, 6, 8, 11};

bool IsCategory(int category) {
  return category >= 0 && category < CategorizedLabelProvider::kCategoryCount;
}

}  // namespace

CategorizedLabelProvider::CategorizedLabelProvider(
    std::shared_ptr<platform::foundation::Thread> thread)
    : thread_(std::move(thread)), state_(new MutableState(), KVTx_base::kAdoptReference),
      major_state_(new MutableState(), KVTx_base::kAdoptReference) {}

void CategorizedLabelProvider::OnThread(std::function<void(CategorizedLabelProvider&)> change) {
  std::weak_ptr<CategorizedLabelProvider> weak = weak_from_this();
  KVTx_hbx_performBlock(*thread_, [weak, change = std::move(change)] {
    if (auto self = weak.lock()) change(*self);
  });
}

void CategorizedLabelProvider::AdvanceBoth() {
  state_->mutate_state();
  major_state_->mutate_state();
}

void CategorizedLabelProvider::AddLabelableFeatures(Features features, int category) {
  if (features.empty() || !IsCategory(category)) return;
  OnThread([features = std::move(features), category](CategorizedLabelProvider& self) {
    Features& list = self.categories_[category];
    for (const auto& feature : features) {
      if (feature != nullptr && std::find(list.begin(), list.end(), feature) == list.end()) {
        list.push_back(feature);
      }
    }
    self.state_->mutate_state();
  });
}

void CategorizedLabelProvider::RemoveLabelableFeatures(Features features, int category) {
  if (features.empty() || !IsCategory(category)) return;
  OnThread([features = std::move(features), category](CategorizedLabelProvider& self) {
    Features& list = self.categories_[category];
    for (const auto& feature : features) {
      auto it = std::find(list.begin(), list.end(), feature);
      if (feature != nullptr && it != list.end()) list.erase(it);
    }
    self.AdvanceBoth();
  });
}

void CategorizedLabelProvider::ClearLabelableFeaturesForCategory(int category) {
  if (!IsCategory(category)) return;
  OnThread([category](CategorizedLabelProvider& self) {
    if (self.categories_[category].empty()) return;
    self.categories_[category].clear();
    self.AdvanceBoth();
  });
}

void CategorizedLabelProvider::AddFilterForFeaturesMatchingSelector(
    std::shared_ptr<LabelableFeatureSelector> selector) {
  std::weak_ptr<LabelableFeatureSelector> weak_selector = selector;
  selector.reset();
  OnThread([weak_selector](CategorizedLabelProvider& self) {
    if (auto selector = weak_selector.lock()) {
      self.filters_.push_back(std::move(selector));
      self.AdvanceBoth();
    }
  });
}

void CategorizedLabelProvider::RemoveFilterForFeaturesMatchingSelector(
    std::shared_ptr<LabelableFeatureSelector> selector) {
  OnThread([selector = std::move(selector)](CategorizedLabelProvider& self) {
    auto it = std::find(self.filters_.begin(), self.filters_.end(), selector);
    if (it == self.filters_.end()) return;
    self.filters_.erase(it);
    self.AdvanceBoth();
  });
}

void CategorizedLabelProvider::CollectLabelableFeatures(const FeatureCollector& collect) {
  for (int category : kOrdinaryCategories) collect(categories_[category]);
}

void CategorizedLabelProvider::CollectCalloutLabelableFeatures(const FeatureCollector& collect) {
  for (int category : kCalloutCategories) collect(categories_[category]);
}

}  // namespace kvtcore::vector
