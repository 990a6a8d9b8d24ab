/*
 * Reduces the label candidates of one call to those that go on to labeling, merging duplicates
 * where one adds something to another. ResolveLabelCandidates stores the selection and runs a
 * Pass, which groups candidates by GetDedupKey, keeps the best of each classification by
 * CompareCandidatePriority, merges across classifications and picks the output by a fixed
 * precedence. Merged candidates are new objects owned by their bundles. The resolver remembers in
 * source_keys_ which pair each was made from, so the next Pass can take them back and reuse them,
 * ids included.
 */
#include "maps/shared/vuvizar/labeler/internal/label_resolver.h"

#include "corelib/container/flat_hash_set.h"
#include "corelib/log/check.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_builder.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_candidate.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/paint_protocol/incident_metadata.schema.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"
#include "schemas/tactile_directions/entity_details_common.schema.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;
using Entry = std::vector<LabelCandidate*>;

// Number of slots in Pass::Entries, which is indexed by classification value: 0 to 10 have a slot.
// Dedup skips candidates with a higher value, so a classification beyond that range needs this
// raised.
constexpr size_t kClassificationCount = 11;
// As the first half of a feature id, this value tells GetDedupKey to look for another key.
constexpr uint64_t kAllOnes = ~uint64_t{0};

// A line break belongs after its element, so one on the last element leaves a trailing newline in
// the result.
std::string JoinTexts(zvk::AnySpan<const dive_raved_client::LabelElement> elements) {
  std::string out;
  for (const auto& element : elements) {
    out += element.text();
    if (element.line_break()) out += "\n";
  }
  return out;
}

// Primary text, then secondary text, with a newline between them only when both are non-empty:
// "Main" and "Cafe" give two lines, "Main" alone stays "Main". CompareCandidatePriority orders
// personal places by this string.
std::string GetName(const LabelCandidate& c) {
  const RenderOpInfo& info = c.GetRenderOpInfo();
  std::string primary = JoinTexts(info.GetPrimaryElements());
  const std::string secondary = JoinTexts(info.GetSecondaryElements());
  if (!primary.empty() && !secondary.empty()) primary += "\n";
  return primary + secondary;
}

// The tile's zoom plus the operation's additional zoom: a tile at 14 with 1.5 more gives 15.5.
// Without a tile coordinate the additional zoom stands alone.
float GetMinZoom(const LabelCandidate& c) {
  const RenderOpInfo& info = c.GetRenderOpInfo();
  const float tile = info.tile_coord() ? info.tile_coord()->CameraZoom() : 0.0f;
  return tile + info.GetMinAdditionalZoom();
}

int Sign(long long v) {
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Null when the candidate has no render operation; callers check before reading, or rely on
// Synthesize having done so.
const LabelRenderOp* Op(const LabelCandidate& c) {
  return c.GetRenderOpInfo().label_render_op().get();
}

bool HasAd(const LabelCandidate& c) {
  const LabelRenderOp* op = Op(c);
  return op != nullptr && op->HasExtension(dive_raved_client::ad_metadata);
}

// Extensions a placemark hands to the base-tile label it is merged with.
template <typename Ext>
void CopyExtension(const LabelRenderOp& from, LabelRenderOp& to, const Ext& ext) {
  // An extension the source lacks is left unset in the target, so merging that target later does
  // not disturb the value already there.
  if (from.HasExtension(ext)) *to.MutableExtension(ext) = from.GetExtension(ext);
}

}  // namespace

// One call's working state: the cache of last call's synthesized candidates and the output.
class LabelResolver::Pass {
 public:
  using Cache =
      KVTx_corex::flat_hash_map<SynthesizedCandidateSourceKey, std::unique_ptr<LabelCandidate>>;

  // Takes every synthesized candidate back from the live bundles before anything is merged. Those
  // with a remembered source pair move into the cache under that pair; the bundles are then free
  // to receive this call's candidates.
  Pass(LabelResolver& resolver, LabelCandidateBundleRepository& repository)
      : resolver_(resolver), repository_(repository) {
    auto previous_keys = std::move(resolver_.source_keys_);
    // A moved-from map has no guaranteed content, and this call's entries must start from an empty
    // one.
    resolver_.source_keys_.clear();
    for (const auto& [id, bundle] : repository_.bundles()) {
      for (auto& candidate : bundle->ReleaseSynthesizedLabelCandidates()) {
        // The address is the key here: a unique_ptr can change hands between bundle and cache
        // without its candidate moving in memory.
        auto it = previous_keys.find(candidate.get());
        if (it == previous_keys.end()) continue;
        cache_[it->second] = std::move(candidate);
      }
    }
  }

  // The input split: candidates without a key go straight to the output; the others form
  // duplicate groups by key (primaries) and lists of alternates by primary representation.
  struct Duplicates {
    // Each map is paired with a vector that records first appearance, because iterating a hash map
    // would make the output order arbitrary.
    KVTx_corex::flat_hash_map<DedupKey, Entry> groups;
    std::vector<DedupKey> group_order;
    KVTx_corex::flat_hash_map<LabelCandidateId, Entry> alternates;
    std::vector<LabelCandidateId> alternate_order;
    // Ids of primaries that entered a duplicate group. ResolveDuplicates uses it to tell
    // alternates that must wait for their primary from those that need not.
    KVTx_corex::flat_hash_set<LabelCandidateId> grouped_primaries;
  };

  Duplicates FindDuplicates(std::span<LabelCandidate* const> input) {
    Duplicates d;
    // The names bind to the members by position, so reordering the fields of Duplicates requires
    // the same change here and in ResolveDuplicates.
    auto& [groups, group_order, alternates, alternate_order, grouped_primaries] = d;
    for (LabelCandidate* c : input) {
      const std::optional<DedupKey> key = resolver_.GetDedupKey(*c);
      if (!key) {
        Output(c);
      } else if (c->GetPrimaryRepresentationId() == c->GetId()) {
        // A candidate that is its own primary representation takes part in de-duplication; an
        // alternate is only filed under its primary's id and is not compared with others.
        auto [it, inserted] = groups.try_emplace(*key);
        if (inserted) group_order.push_back(*key);
        it->second.push_back(c);
        grouped_primaries.insert(c->GetPrimaryRepresentationId());
      } else {
        auto [it, inserted] = alternates.try_emplace(c->GetPrimaryRepresentationId());
        if (inserted) alternate_order.push_back(c->GetPrimaryRepresentationId());
        it->second.push_back(c);
      }
    }
    return d;
  }

  // Output order is: candidates without a key, alternates whose primary is in no group, the groups
  // in order of first appearance, and finally the alternates of surviving primaries. The last step
  // must follow the groups, since only then is it known which primaries were kept.
  void ResolveDuplicates(std::span<LabelCandidate* const> input) {
    Duplicates d = FindDuplicates(input);
    auto& [groups, group_order, alternates, alternate_order, grouped_primaries] = d;
    for (LabelCandidateId id : alternate_order) {
      // These alternates depend on the outcome of their primary's group and are handled at the
      // end.
      if (grouped_primaries.contains(id)) continue;
      for (LabelCandidate* c : alternates[id]) Output(c);
    }
    for (const DedupKey& key : group_order) {
      const Entry& group = groups[key];
      // A lone candidate has nothing to be compared or merged with and passes through unchanged.
      if (group.size() == 1) {
        Output(group.front());
      } else {
        Dedup(group);
      }
    }
    // Alternates follow their primary when it survived de-duplication.
    std::vector<LabelCandidate*> kept(output_order_.begin(), output_order_.end());
    // Runs over a copy, because Output appends to output_order_ and could reallocate it during the
    // loop.
    for (LabelCandidate* c : kept) {
      if (!c->IsMultiRepresentation()) continue;
      auto it = alternates.find(c->GetPrimaryRepresentationId());
      // Alternates of ungrouped primaries were already output above.
      if (it == alternates.end() || !grouped_primaries.contains(it->first)) continue;
      for (LabelCandidate* alternate : it->second) Output(alternate);
    }
  }

  // Moves the list out, so it is to be called once, after ResolveDuplicates.
  std::vector<LabelCandidate*> TakeOutput() { return std::move(output_order_); }

 private:
  using Entries = std::array<std::optional<Entry>, kClassificationCount>;

  // An engaged slot means the group has a candidate of that classification; OutputEntry and the
  // merge methods dereference slots and rely on this test being made first.
  bool Has(const Entries& e, LabelCandidateClassification k) const { return e[k].has_value(); }

  void Output(LabelCandidate* c) {
    // The set keeps a candidate reached by two routes from being listed twice, for instance an
    // alternate whose primary id is shared by two kept candidates.
    if (output_.insert(c).second) output_order_.push_back(c);
  }
  void OutputEntry(const Entries& e, LabelCandidateClassification k) {
    for (LabelCandidate* c : *e[k]) Output(c);
  }

  // Keeps for each classification the best candidate and those that tie with it. With ranks 5, 9
  // and 7 arriving in turn, 9 replaces 5 and 7 is ignored. Base tiles compare as equal, so all of
  // them stay, in input order.
  void Dedup(const Entry& group) {
    Entries entries;
    for (LabelCandidate* c : group) {
      const size_t k = static_cast<size_t>(c->GetClassification());
      // Guards the array index; such a candidate does not reach the output.
      if (k >= kClassificationCount) continue;
      if (!entries[k]) {
        entries[k] = Entry{c};
        continue;
      }
      const int r = resolver_.CompareCandidatePriority(*entries[k]->front(), *c);
      if (r == 0) {
        entries[k]->push_back(c);
      } else if (r > 0) {
        // A positive result means the newcomer wins, and the earlier ties go with the old leader.
        entries[k] = Entry{c};
      }
    }
    // Merging rewrites the entries that selection then reads, so it has to come first.
    MergeAndModifyCandidates(entries);
    SelectCandidatesForLabeling(entries);
  }

  // The order of these tests matters. An exclusive candidate makes merging pointless, since it
  // alone is output. The placemark merge comes before the others and replaces the base-tile
  // entries, so a later merge builds on labels that already carry the placemark's data. Of the
  // merges after it at most one runs, following the precedence used by
  // SelectCandidatesForLabeling.
  void MergeAndModifyCandidates(Entries& e) {
    if (Has(e, kExclusive)) return;
    // With a major event present the placemark is neither merged nor output.
    if (Has(e, kMajorEvent)) e[kPlacemark].reset();
    if (Has(e, kPlacemark) && Has(e, kBaseTile)) MergePlacemark(e);
    if (Has(e, kIncident)) return;
    if (Has(e, kHighlightableSearchResult) && Has(e, kBaseTile)) return MergeSearchResult(e);
    if (Has(e, kMajorEvent)) return;
    if (Has(e, kPersonalPlace) && Has(e, kBaseTile)) return MergePersonalPlace(e);
    if (Has(e, kPromoted) && Has(e, kBaseTile)) return MergePromoted(e);
  }

  // Picks the highest classification present. A placemark still here was not merged into a base
  // tile, so it is output beside the winner rather than competing with it. A promoted candidate
  // likewise leaves the base tiles in place, while the other winners suppress them.
  void SelectCandidatesForLabeling(const Entries& e) {
    if (Has(e, kExclusive)) return OutputEntry(e, kExclusive);
    if (Has(e, kPlacemark)) OutputEntry(e, kPlacemark);
    for (LabelCandidateClassification k :
         {kIncident, kHighlightableSearchResult, kMajorEvent, kPersonalPlace}) {
      if (Has(e, k)) return OutputEntry(e, k);
    }
    if (Has(e, kPromoted)) {
      OutputEntry(e, kPromoted);
      if (Has(e, kBaseTile)) OutputEntry(e, kBaseTile);
      return;
    }
    if (Has(e, kFlaggedPoint)) return OutputEntry(e, kFlaggedPoint);
    if (Has(e, kBaseTile)) OutputEntry(e, kBaseTile);
  }

  // The cached candidate for `key`, else one built over `make_op()`'s operation, stored in the
  // bundle of `context`. Null when `copied` has no operation.
  template <typename MakeOp>
  LabelCandidate* Synthesize(const SynthesizedCandidateSourceKey& key, const LabelCandidate& copied,
                             const LabelCandidate& context, PlacedLabelId placed_label_id,
                             MakeOp make_op) {
    // A reused candidate keeps its id and the operation built for it earlier; make_op is not run
    // again.
    if (std::unique_ptr<LabelCandidate> reused = GetCachedSynthesizedCandidate(key)) {
      return CacheSynthesizedCandidate(std::move(reused), key);
    }
    // Lets the make_op callbacks dereference the copied candidate's operation without a check of
    // their own.
    if (Op(copied) == nullptr) return nullptr;
    auto op = std::make_shared<LabelRenderOp>();
    make_op(*op);
    // An id is drawn only for a newly built candidate, so reuse consumes none.
    const LabelCandidateId id = resolver_.label_candidate_id_counter_->Next();
    return CacheSynthesizedCandidate(MergeLabelCandidateWithRenderOp(resolver_.labeler_options_,
                                                                     context, std::move(op), id,
                                                                     placed_label_id),
                                     key);
  }

  // Last call's candidate for `key`, taken out of the cache; null when there is none.
  std::unique_ptr<LabelCandidate>
  GetCachedSynthesizedCandidate(const SynthesizedCandidateSourceKey& key) {
    const auto it = cache_.find(key);
    if (it == cache_.end()) return nullptr;
    std::unique_ptr<LabelCandidate> cached = std::move(it->second);
    // Erasing the entry keeps a later lookup of the same key from finding an emptied pointer.
    cache_.erase(it);
    return cached;
  }

  // Gives the candidate to its bundle and remembers what it was made from.
  LabelCandidate* CacheSynthesizedCandidate(std::unique_ptr<LabelCandidate> candidate,
                                            const SynthesizedCandidateSourceKey& key) {
    // Read from the candidate itself, so a reused one returns to the bundle its render-op info
    // names.
    const LabelCandidateBundleId bundle_id =
        candidate->GetRenderOpInfo().label_candidate_bundle_id();
    LabelCandidateBundle* bundle = repository_.GetBundle(bundle_id);
    // The bundle is to own the candidate, so a missing one is fatal rather than skipped.
    CHECK(bundle != nullptr)
        << "LabelCandidateBundle missing for LabelCandidate while annotating labels. bundle_id = "
        << bundle_id.value();
    // Taken before the move below empties the unique_ptr; the address stays valid because the
    // candidate itself does not move.
    LabelCandidate* stored = candidate.get();
    bundle->synthesized_label_candidates().push_back(std::move(candidate));
    resolver_.source_keys_[stored] = key;
    return stored;
  }

  // Replaces each base tile by a copy carrying selected data of the front placemark. Without an
  // operation on the placemark nothing changes, and its entry stays to be output on its own.
  void MergePlacemark(Entries& e) {
    const LabelCandidate& s = *e[kPlacemark]->front();
    const LabelRenderOp* s_op = Op(s);
    if (s_op == nullptr) return;
    // The slot is held by reference so that it can be redirected to the merged candidate, while
    // `base` keeps naming the original.
    for (LabelCandidate*& b : *e[kBaseTile]) {
      const LabelCandidate& base = *b;
      LabelCandidate* merged = Synthesize(
          {s.GetId(), base.GetId()}, base, base, base.GetPlacedLabelId(), [&](LabelRenderOp& op) {
            op = *Op(base);
            // Collecting the placemark's fields in a separate operation and merging it overrides
            // only what the placemark sets. If it has a rank but no z grade, the rank changes and
            // the base's z grade remains.
            LabelRenderOp overlay;
            CopyExtension(*s_op, overlay, dive_raved_client::indoor_relation_label_metadata);
            CopyExtension(*s_op, overlay, dive_raved_client::ad_metadata);
            CopyExtension(*s_op, overlay, dive_raved_client::incident_metadata);
            CopyExtension(*s_op, overlay, dive_raved_client::visual_element_metadata);
            CopyExtension(*s_op, overlay, dive_raved_client::entity_metadata_for_label);
            CopyExtension(*s_op, overlay, dive_raved_client::categorical_search_metadata);
            if (s_op->has_z_grade()) overlay.set_z_grade(s_op->z_grade());
            if (s_op->has_z_within_grade()) overlay.set_z_within_grade(s_op->z_within_grade());
            if (s_op->has_rank()) overlay.set_rank(s_op->rank());
            op.MergeFrom(overlay);
          });
      // A base tile that cannot be merged stays in its slot as it was.
      if (merged != nullptr) b = merged;
    }
    // The placemark now lives on in the base tiles; leaving its entry would make
    // SelectCandidatesForLabeling output it as a second label.
    e[kPlacemark].reset();
  }

  // Builds a copy of each base tile with the front search result's marking and puts these copies
  // in the search result's entry, so that they are what selection outputs. It applies only when
  // the option is on and the search result is an area entity; otherwise the search result is
  // output as it is.
  void MergeSearchResult(Entries& e) {
    const LabelCandidate& s = *e[kHighlightableSearchResult]->front();
    const LabelRenderOp* s_op = Op(s);
    if (!resolver_.labeler_options_->merge_search_results_into_areas() || s_op == nullptr ||
        !IsAreaEntity(*s_op)) {
      return;
    }
    Entry merged_entry;
    for (LabelCandidate* base : *e[kBaseTile]) {
      // Operation and placement data come from the base tile, but the placed label id is the
      // search result's.
      LabelCandidate* merged = Synthesize(
          {s.GetId(), base->GetId()}, *base, *base, s.GetPlacedLabelId(), [&](LabelRenderOp& op) {
            op = *Op(*base);
            LabelRenderOp overlay;
            // The flag exists in two extensions, and each is copied only where the search result
            // sets it, so an unset one leaves the base's value standing.
            const auto& lim = s_op->GetExtension(interactivity_metadata);
            if (lim.has_is_search_result()) {
              overlay.MutableExtension(interactivity_metadata)
                  ->set_is_search_result(lim.is_search_result());
            }
            const auto& own =
                s_op->GetExtension(dive_raved_client::interactivity_metadata_for_label);
            if (own.has_is_search_result()) {
              overlay.MutableExtension(dive_raved_client::interactivity_metadata_for_label)
                  ->set_is_search_result(own.is_search_result());
            }
            op.MergeFrom(overlay);
            // The lowest two attribute bits come from the search result, the rest from the base:
            // base 13 and search result 2 give 12 | 2 = 14. It follows MergeFrom so that it has
            // the last word on the attributes.
            op.set_attributes((op.attributes() & ~0x03) | (s_op->attributes() & 0x03));
          });
      if (merged != nullptr) merged_entry.push_back(merged);
    }
    e[kHighlightableSearchResult] = std::move(merged_entry);
  }

  // Gives the front personal place the departure-board flag of the first base tile. When both
  // flags agree there is nothing to transfer and no candidate is synthesized.
  void MergePersonalPlace(Entries& e) {
    LabelCandidate*& s = e[kPersonalPlace]->front();
    const LabelCandidate& base = *e[kBaseTile]->front();
    const LabelRenderOp* s_op = Op(*s);
    const LabelRenderOp* b_op = Op(base);
    if (s_op == nullptr || b_op == nullptr) return;
    const auto& s_meta = s_op->GetExtension(dive_raved_client::interactivity_metadata_for_label);
    const auto& b_meta = b_op->GetExtension(dive_raved_client::interactivity_metadata_for_label);
    if (s_meta.suitable_for_departure_board() == b_meta.suitable_for_departure_board()) return;
    // Binds to the original object, so it stays the source after `s` is pointed at the merged
    // candidate.
    const LabelCandidate& donor = *s;
    LabelCandidate* merged =
        Synthesize({donor.GetId(), base.GetId()}, donor, donor, donor.GetPlacedLabelId(),
                   [&](LabelRenderOp& op) {
                     op = *s_op;
                     auto* meta =
                         op.MutableExtension(dive_raved_client::interactivity_metadata_for_label);
                     meta->set_suitable_for_departure_board(b_meta.suitable_for_departure_board());
                     const auto& s_id = donor.GetRenderOpInfo().feature_id();
                     const auto& b_id = base.GetRenderOpInfo().feature_id();
                     // The personal place's own feature id is written unless its first half is 0,
                     // in which case the base tile's id stands in. Both halves come from the same
                     // side.
                     const auto& id = s_id.first != 0 ? s_id : b_id;
                     meta->set_cell_id(id.first);
                     meta->set_fprint(id.second);
                   });
    if (merged != nullptr) s = merged;
  }

  // Raises a promoted candidate to the highest rank among the base tiles it is output with.
  // Promoted 3 against base tiles 5 and 8 yields a copy of rank 8; a promoted candidate already at
  // 8 or more stays as it is.
  void MergePromoted(Entries& e) {
    LabelCandidate*& s = e[kPromoted]->front();
    const LabelCandidate* best = nullptr;
    for (LabelCandidate* b : *e[kBaseTile]) {
      // The strict comparison keeps the first of equally ranked base tiles, which makes the source
      // pair, and so the reuse of the copy, depend on input order.
      if (best == nullptr || b->GetRenderOpInfo().Rank() > best->GetRenderOpInfo().Rank()) best = b;
    }
    if (s->GetRenderOpInfo().Rank() >= best->GetRenderOpInfo().Rank()) return;
    const LabelCandidate& donor = *s;
    const int32_t rank = best->GetRenderOpInfo().Rank();
    LabelCandidate* merged = Synthesize({donor.GetId(), best->GetId()}, donor, donor,
                                        donor.GetPlacedLabelId(), [&](LabelRenderOp& op) {
                                          op = *Op(donor);
                                          op.set_rank(rank);
                                        });
    if (merged != nullptr) s = merged;
  }

  LabelResolver& resolver_;
  LabelCandidateBundleRepository& repository_;
  // Holds what this call has not reused yet; the remainder is destroyed along with the Pass.
  Cache cache_;
  KVTx_corex::flat_hash_set<LabelCandidate*> output_;
  std::vector<LabelCandidate*> output_order_;
};

// Both arguments are required. The options are kept as a plain pointer and must outlive the
// resolver.
LabelResolver::LabelResolver(
    std::shared_ptr<IdCounter<LabelCandidateId>> label_candidate_id_counter,
    const LabelerOptions* labeler_options)
    : label_candidate_id_counter_(std::move(label_candidate_id_counter)),
      labeler_options_(labeler_options) {
  CHECK(label_candidate_id_counter_ != nullptr) << "label_candidate_id_counter";
  CHECK(labeler_options_ != nullptr) << "labeler_options";
}

LabelResolver::~LabelResolver() = default;

// CompareCandidatePriority reads this selection, so it must be set before candidates are compared.
void LabelResolver::SetSelectedLabel(std::optional<SelectedLabel> selected_label,
                                     std::optional<LabelCandidateBundleId> selected_bundle_id) {
  selected_label_ = std::move(selected_label);
  selected_bundle_id_ = selected_bundle_id;
}

// The returned pointers own nothing: they refer to input candidates or to synthesized ones held by
// the repository's bundles. The next call takes the synthesized ones back and may destroy them, so
// the list should not be used past that point.
std::vector<LabelCandidate*>
LabelResolver::ResolveLabelCandidates(std::span<LabelCandidate* const> candidates,
                                      std::optional<SelectedLabel> selected_label,
                                      std::optional<LabelCandidateBundleId> selected_bundle_id,
                                      LabelCandidateBundleRepository& repository) {
  SetSelectedLabel(std::move(selected_label), selected_bundle_id);
  Pass pass(*this, repository);
  pass.ResolveDuplicates(candidates);
  // Synthesized candidates of the last call that were not met again go with the pass.
  return pass.TakeOutput();
}

// Tries the identities in turn: feature id, incident id, then entity name. Without a result the
// candidate counts as unique and goes straight to the output, as line and world labels do.
std::optional<LabelResolver::DedupKey>
LabelResolver::GetDedupKey(const LabelCandidate& candidate) const {
  const LabelCandidateClassification k = candidate.GetClassification();
  if (k == kLine || k == kWorld) return std::nullopt;
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  if (info.feature_id().first != kAllOnes) {
    return DedupKey{DedupKey::Domain::kFeatureId, info.feature_id().second, {}};
  }
  const LabelRenderOp* op = info.label_render_op().get();
  if (op == nullptr) return std::nullopt;
  if (op->HasExtension(dive_raved_client::incident_metadata) &&
      op->GetExtension(dive_raved_client::incident_metadata).has_incident_id()) {
    return DedupKey{DedupKey::Domain::kIncidentId,
                    op->GetExtension(dive_raved_client::incident_metadata).incident_id(),
                    {}};
  }
  // The option switches off only the match by name; the two id matches above are already done.
  if (labeler_options_->no_entity_name_duplicates()) return std::nullopt;
  if (op->HasExtension(dive_raved_client::entity_metadata_for_label)) {
    const auto& metadata = op->GetExtension(dive_raved_client::entity_metadata_for_label);
    if (metadata.has_entity() && metadata.entity().has_query()) {
      return DedupKey{DedupKey::Domain::kEntityName, 0, metadata.entity().query()};
    }
  }
  return std::nullopt;
}

// Positive when `b` should win, negative when `a` should, 0 for a tie. The rule is chosen by the
// classification of `a` alone, so both must have the same one, as they do in Dedup.
int LabelResolver::CompareCandidatePriority(const LabelCandidate& a,
                                            const LabelCandidate& b) const {
  // The smaller placed label id wins: 7 against 4 returns 1, in favour of `b`. Equal ids are a
  // tie, and Dedup keeps both.
  const auto fallback = [&] {
    const auto pa = a.GetPlacedLabelId().value();
    const auto pb = b.GetPlacedLabelId().value();
    return pa > pb ? 1 : (pa < pb ? -1 : 0);
  };
  switch (a.GetClassification()) {
  case kBaseTile:
    return 0;
  case kIncident:
  case kPromoted:
  case kMajorEvent:
  case kPlacemark:
  case kFlaggedPoint:
  case kExclusive: {
    // The higher rank wins: 5 for `a` and 9 for `b` give 4, hence 1.
    const int r = b.GetRenderOpInfo().Rank() - a.GetRenderOpInfo().Rank();
    return r != 0 ? Sign(r) : fallback();
  }
  case kPersonalPlace: {
    // The name that sorts later wins, so "Work" beats "Home".
    const int r = GetName(b).compare(GetName(a));
    return r != 0 ? Sign(r) : fallback();
  }
  case kHighlightableSearchResult: {
    // The criteria run from strongest to weakest: being selected, carrying an ad, the higher
    // minimum zoom, then the placed label id.
    if (selected_label_) {
      const auto selected = [&](const LabelCandidate& c) {
        return IsLabelSelected(*selected_label_, selected_bundle_id_, c.GetRenderOpInfo()) ? 1 : 0;
      };
      if (const int r = selected(b) - selected(a); r != 0) return r;
    }
    if (const int r = (HasAd(b) ? 1 : 0) - (HasAd(a) ? 1 : 0); r != 0) return r;
    // The difference is cut to whole levels before it counts: 16 against 14.5 decides for 16,
    // while 15.5 against 15 becomes 0 and leaves the choice to the fallback.
    if (const int r = static_cast<int>(GetMinZoom(b) - GetMinZoom(a)); r != 0) return Sign(r);
    return fallback();
  }
  default:
    return fallback();
  }
}

// Builds a point label from the given operation and takes its surroundings (bundle, tile,
// position, zoom cutoff, orientation) from `context`. The bundle id copied here decides where
// CacheSynthesizedCandidate stores the result.
std::unique_ptr<PointLabelCandidate>
MergeLabelCandidateWithRenderOp(const LabelerOptions* options, const LabelCandidate& context,
                                std::shared_ptr<const LabelRenderOp> op, LabelCandidateId id,
                                PlacedLabelId placed_label_id) {
  const RenderOpInfo& from = context.GetRenderOpInfo();
  // The new id goes into the render-op info as well as the candidate, so that both name the same
  // label.
  RenderOpInfo info(std::move(op), from.SortCode(), from.epoch_resources_identifier(),
                    from.label_candidate_bundle_id(), from.GetLabelCandidateBundleIndex(), id,
                    from.tile_coord() ? zvk::optional_ref<const TileCoord>(*from.tile_coord())
                                      : zvk::optional_ref<const TileCoord>(),
                    from.zoom_cutoff(), from.position(), from.geo_asset_id(), from.overlay_id(),
                    from.orientation(), std::nullopt, std::nullopt);
  PointLabelCandidate::Options candidate_options;
  candidate_options.label_node_builder = BuildPointLabelNodeFromLabelRenderOpInfo;
  return std::make_unique<PointLabelCandidate>(options, id, placed_label_id, std::move(info),
                                               std::move(candidate_options));
}

}  // namespace vuvizar::labeler
