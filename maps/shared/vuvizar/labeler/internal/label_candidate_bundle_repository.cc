/*
 * Keeps bundles in an ordered map and calls the observers directly from within each addition and
 * removal. Observers must not register or unregister during such a call, since the set of
 * observers is being walked.
 */
#include "maps/shared/vuvizar/labeler/internal/label_candidate_bundle_repository.h"

#include "corelib/log/check.h"

#include <utility>

namespace vuvizar::labeler {

LabelCandidateBundleRepository::LabelCandidateBundleRepository() = default;
LabelCandidateBundleRepository::~LabelCandidateBundleRepository() = default;

void LabelCandidateBundleRepository::AddObserver(Observer* observer) const {
  observers_.insert(observer);
}

void LabelCandidateBundleRepository::RemoveObserver(Observer* observer) const {
  observers_.erase(observer);
}

LabelCandidateBundle&
LabelCandidateBundleRepository::AddBundle(std::unique_ptr<LabelCandidateBundle> bundle) {
  CHECK(bundle != nullptr) << "bundle";
  // The id is read first because the next statement may move the bundle away.
  const LabelCandidateBundleId id = bundle->data().bundle_id;
  // For an id already present try_emplace leaves `bundle` unmoved, so the newcomer is destroyed
  // when the function returns.
  LabelCandidateBundle& stored = *bundles_.try_emplace(id, std::move(bundle)).first->second;
  for (Observer* observer : observers_) observer->OnLabelCandidateBundleAdded(id, stored);
  return stored;
}

std::unique_ptr<LabelCandidateBundle>
LabelCandidateBundleRepository::RemoveBundle(LabelCandidateBundleId id) {
  auto it = bundles_.find(id);
  if (it == bundles_.end()) return nullptr;
  // `it` is used again after the observers return, so none of them may erase this entry.
  for (Observer* observer : observers_) observer->OnRemovingLabelCandidateBundle(id, *it->second);
  // The bundle object itself does not move, so pointers the observers took stay valid for as long
  // as the caller keeps the result.
  std::unique_ptr<LabelCandidateBundle> bundle = std::move(it->second);
  bundles_.erase(it);
  return bundle;
}

LabelCandidateBundle* LabelCandidateBundleRepository::GetBundle(LabelCandidateBundleId id) const {
  auto it = bundles_.find(id);
  return it == bundles_.end() ? nullptr : it->second.get();
}

std::vector<LabelCandidateBundle*> LabelCandidateBundleRepository::BundlePointers() const {
  std::vector<LabelCandidateBundle*> out;
  out.reserve(bundles_.size());
  for (const auto& [id, bundle] : bundles_) out.push_back(bundle.get());
  return out;
}

}  // namespace vuvizar::labeler
