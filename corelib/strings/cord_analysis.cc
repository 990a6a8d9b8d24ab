/*
 * Estimates a cord tree's memory with one walk, compiled once for each counting mode. The walk
 * steps over a CRC node at the top, descends the B-tree, and ends at flat or external nodes,
 * possibly reached through a substring. The counter is passed by value, so a path keeps its own
 * weight, while pointers inside it lead to a single running total and a single set of visited
 * nodes, both local to the entry template.
 */
#include "corelib/strings/cord_analysis.h"

#include "corelib/strings/cord_rep_btree.h"
#include "corelib/strings/cord_rep_crc.h"
#include "corelib/strings/cord_rep_flat.h"

#include <unordered_set>

namespace KVTx_corex {
namespace cord_internal {
namespace {

// Node sizes counted by the estimates.
constexpr size_t kCrcNodeSize = 32;
constexpr size_t kBtreeNodeSize = sizeof(CordRepBtree);
constexpr size_t kSubstringNodeSize = sizeof(CordRepSubstring);
constexpr size_t kExternalNodeSize = 40;

enum class Mode { kTotal, kFairShare, kTotalMorePrecise };

// Accumulates node sizes for one mode. In fair-share mode every size is weighted by the
// inverse product of the reference counts on the path to the node.
template <Mode mode>
class Counter {
 public:
  explicit Counter(double weight = 1.0) : weight_(weight) {}

  // A counter for the children of `rep`.
  Counter Child(const CordRep* rep) const {
    // The returned weight already includes the count of `rep`, so it is also the counter that
    // `rep` itself is added with. With a root held twice and its edge held three times, the root
    // adds 1/2 of its size and the edge 1/6.
    if constexpr (mode == Mode::kFairShare) {
      const int32_t count = rep->refcount.Get();
      return Counter(count > 1 ? weight_ / count : weight_, seen_, total_);
    }
    return Counter(weight_, seen_, total_);
  }

  // False when the node was counted before (precise mode only).
  bool Add(const CordRep* rep, size_t size) {
    if constexpr (mode == Mode::kTotalMorePrecise) {
      if (!seen_->insert(rep).second) return false;
    }
    *total_ += static_cast<double>(size) * weight_;
    return true;
  }

  // Fractions are summed as doubles and cut off only here: 4096 bytes held three times give 1365.
  size_t Total() const { return static_cast<size_t>(*total_); }

  // Must run before the first Add, which writes through `total_`.
  void Start(std::unordered_set<const CordRep*>* seen, double* total) {
    seen_ = seen;
    total_ = total;
  }

 private:
  Counter(double weight, std::unordered_set<const CordRep*>* seen, double* total)
      : weight_(weight), seen_(seen), total_(total) {}

  double weight_;
  std::unordered_set<const CordRep*>* seen_ = nullptr;
  double* total_ = nullptr;
};

template <Mode mode>
void AnalyzeDataEdge(const CordRep* rep, Counter<mode> counter) {
  if (rep->IsSubstring()) {
    const CordRep* child = rep->substring()->child;
    // A substring over another kind of node adds nothing, not even its own size.
    if (!child->IsFlat() && !child->IsExternal()) return;
    if (!counter.Add(rep, kSubstringNodeSize)) return;
    counter = counter.Child(child);
    rep = child;
  }
  if (rep->IsFlat()) {
    counter.Add(rep, rep->flat()->AllocatedSize());
  } else if (rep->IsExternal()) {
    counter.Add(rep, kExternalNodeSize + rep->length);
  }
}

template <Mode mode>
void AnalyzeBtree(const CordRepBtree* tree, Counter<mode> counter) {
  // In precise mode a subtree met again is skipped whole, because its edges were counted on the
  // first visit.
  if (!counter.Add(tree, kBtreeNodeSize)) return;
  for (const CordRep* edge : tree->Edges()) {
    const Counter<mode> child = counter.Child(edge);
    if (tree->height() > 0) {
      AnalyzeBtree(edge->btree(), child);
    } else {
      AnalyzeDataEdge(edge, child);
    }
  }
}

template <Mode mode>
size_t GetEstimatedUsage(const CordRep* rep) {
  std::unordered_set<const CordRep*> seen;  // maximum load factor 1.0
  double total = 0;
  Counter<mode> root;
  root.Start(&seen, &total);
  // The root's own holders share it too.
  Counter<mode> counter = root.Child(rep);
  if (rep->IsCrc()) {
    if (!counter.Add(rep, kCrcNodeSize)) return counter.Total();
    rep = rep->crc()->child;
    // A CRC node can stand alone without a child; its own size is then the whole estimate.
    if (rep == nullptr) return counter.Total();
    counter = counter.Child(rep);
  }
  if (rep->IsBtree()) {
    AnalyzeBtree(rep->btree(), counter);
  } else if (rep->IsFlat() || rep->IsExternal() || rep->IsSubstring()) {
    AnalyzeDataEdge(rep, counter);
  }
  return counter.Total();
}

}  // namespace

size_t GetEstimatedMemoryUsage(const CordRep* rep) {
  return GetEstimatedUsage<Mode::kTotal>(rep);
}

size_t GetEstimatedFairShareMemoryUsage(const CordRep* rep) {
  return GetEstimatedUsage<Mode::kFairShare>(rep);
}

size_t GetMorePreciseMemoryUsage(const CordRep* rep) {
  return GetEstimatedUsage<Mode::kTotalMorePrecise>(rep);
}

}  // namespace cord_internal
}  // namespace KVTx_corex
