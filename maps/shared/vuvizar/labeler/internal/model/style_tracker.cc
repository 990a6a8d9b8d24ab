/*
 * Keeps per-epoch style data by a request, answer, lookup cycle: the Next... calls mark an entry
 * as waiting, the Collect... calls fill or close it, and the const getters read it, resolving
 * single styles and animations from a style table when first asked. An epoch's lifetime rests on
 * the current epoch, the backup epoch and the candidate use counts, which ShouldKeepResources
 * reads together. Calls that move one of these change the state first, then test the epoch that
 * lost its place and pass it to CleanUpEpoch if nothing holds it. Additions and removals of
 * candidates must therefore pair up with the same epoch, or the counts drift. Measurement calls go
 * through to the three caches.
 */
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"

#include "maps/shared/vuvizar/style/legacy/lazy_style_table.h"
#include "maps/shared/vuvizar/style/legacy/lazy_style_table_utils.h"
#include "schemas/paint_protocol/paint_parameters.schema.h"
#include "schemas/vuvizar/epoch_resources_identifier.schema.h"

namespace vuvizar::labeler {

StyleTracker::StyleTracker(const LabelerOptions* options, bool /*unused*/) : options_(options) {}

// Defined here because the header only forward-declares LazyStyleTable, and destroying the
// unique_ptr members that hold it needs the complete type.
StyleTracker::~StyleTracker() = default;

// Null options count as "no backup". The option is read on each call, not copied at construction.
bool StyleTracker::KeepsBackupEpoch() const {
  return options_ != nullptr && options_->keep_backup_epoch();
}

// The backup epoch counts only while the option is on, even if backup_epoch_ has been set. A use
// count of zero is the same as no entry: such entries can remain for an epoch that was held as
// current or backup when its last candidate went.
bool StyleTracker::ShouldKeepResources(const EpochResourcesIdentifier& id) const {
  if (id == current_epoch_) return true;
  if (KeepsBackupEpoch() && id == backup_epoch_) return true;
  auto it = epoch_use_counts_.find(id);
  return it != epoch_use_counts_.end() && it->second != 0;
}

void StyleTracker::CollectReportedEpochResources(const EpochResourcesResponse& response) {
  // Moves once per response, whatever the entries hold, so callers may rebuild needlessly but do
  // not miss a change.
  ++style_generation_;
  // Last to first: for values kept only once (rank tables), the last entry wins; for values
  // replaced each time (named styles, transforms), the first does.
  for (int i = response.epoch_resources_size() - 1; i >= 0; --i) {
    const EpochResources& entry = response.epoch_resources(i);
    const EpochResourcesIdentifier id =
        EpochResourcesIdentifier::FromProto(entry.epoch_resources_identifier());
    // Whether the epoch is wanted is judged now, not when it was requested, since it may have been
    // dropped in between.
    if (ShouldKeepResources(id) && entry.status() == EpochResources::STATUS_VALID) {
      // This reference stays usable through the parse calls below because they insert into other
      // maps, not into resolved_epoch_data_. An insertion into this map there could leave it
      // dangling.
      ResolvedEpochDataValue& value = resolved_epoch_data_[id];
      // A fresh object replaces any earlier one, so a transition animation map handed out for this
      // epoch before is gone from here on.
      value.data = std::make_unique<ResolvedEpochData>();
      value.state = kReceived;
      ParseLabelRankParametersData(id, entry);
      ParseCommonStyleData(id, entry, *value.data);
      value.data->named_styles.reserve(static_cast<size_t>(entry.named_style_size()));
      for (const auto& mapping : entry.named_style()) {
        // Within one entry the first mapping of a named style stays; a repeated id further down is
        // ignored.
        value.data->named_styles.try_emplace(mapping.named_style_id(), mapping.global_style_id());
      }
    } else {
      // Dropping the resolved_epoch_data_ entry also ends the waiting state, so the epoch reads as
      // absent and may be requested again. Because the loop runs backwards, an invalid entry at
      // position 0 also wipes what a valid entry for the same epoch at position 1 has just stored.
      rank_by_zoom_.erase(id);
      boost_amounts_.erase(id);
      style_transforms_.erase(id);
      annotation_attributes_.erase(id);
      resolved_epoch_data_.erase(id);
    }
  }
}

void StyleTracker::ParseLabelRankParametersData(const EpochResourcesIdentifier& id,
                                                const EpochResources& entry) {
  if (!entry.has_label_rank_parameters_data()) return;
  const auto& parameters = entry.label_rank_parameters_data();
  // Ranks already held for the epoch stay, even when a later response brings others. They change
  // only after the epoch's entry has been erased, by CleanUpEpoch or by an unusable answer.
  if (!rank_by_zoom_.contains(id)) {
    std::vector<int32_t> ranks(parameters.min_rank().begin(), parameters.min_rank().end());
    rank_by_zoom_.try_emplace(id, std::move(ranks));
  }
  // Boosts, unlike ranks, are replaced each time. For a repeated amount the last offset wins: 5
  // with offset 1 followed by 5 with offset 3 leaves 3.
  KVTx_corex::flat_hash_map<int32_t, int32_t>& boosts = boost_amounts_[id];
  boosts.clear();
  for (const auto& offset : parameters.boost_offset())
    boosts[offset.amount()] = offset.zoom_offset();
}

void StyleTracker::ParseCommonStyleData(const EpochResourcesIdentifier& id,
                                        const EpochResources& entry, ResolvedEpochData& data) {
  // Must live as long as the function, since common may point into it.
  dive_raved_client::CommonStyleData parsed;
  const dive_raved_client::CommonStyleData* common = nullptr;
  // The serialised form takes precedence. If it fails to parse, the function returns without
  // trying the structured field, and what was stored for the epoch earlier is left as it was.
  if (entry.has_common_style_data_bytes()) {
    // Host bytes: a blob that does not parse contributes nothing.
    if (!parsed.ParseFromString(entry.common_style_data_bytes())) return;
    common = &parsed;
  } else if (entry.has_common_style_data()) {
    common = &entry.common_style_data();
  } else {
    return;
  }

  // Cleared before filling, so a second answer for the epoch replaces the transforms instead of
  // appending to them.
  std::vector<StyleTransform>& transforms = style_transforms_[id];
  transforms.clear();
  for (const auto& transform : common->transform()) {
    StyleTransform out;
    out.transform = transform.tag();
    // With lists of unequal length the ids cannot be paired, so the transform is still stored with
    // its tag but with an empty style_map.
    if (transform.input_style_id_size() == transform.output_style_id_size()) {
      // The lists hold deltas; sums wrap rather than overflow on hostile data.
      uint32_t from = 0, to = 0;
      for (int k = 0; k < transform.input_style_id_size(); ++k) {
        from += static_cast<uint32_t>(transform.input_style_id(k));
        to += static_cast<uint32_t>(transform.output_style_id(k));
        // Each step records the running sums. Input deltas 10, 5 with output deltas 100, -20 give
        // 10 to 100 and 15 to 80; the -20 works because unsigned addition wraps. An input delta of
        // 0 hits the previous key again and overwrites its output.
        out.style_map[static_cast<int32_t>(from)] = static_cast<int32_t>(to);
      }
    }
    transforms.push_back(std::move(out));
  }

  // With the mode at 0, or without options, the map stays empty and GetTransitionAnimationMap
  // returns null.
  if (options_ != nullptr && options_->identity_key_mode() != 0) {
    const auto& animations = common->transition_animation_data();
    // The vector must be complete before the loop below takes addresses of its elements, and must
    // not grow afterwards, or the pointers in the map would dangle.
    data.transition_animations.assign(animations.transition_animation().begin(),
                                      animations.transition_animation().end());
    TransitionAnimationMap map;
    const int count = static_cast<int>(data.transition_animations.size());
    for (const auto& entry_map : animations.class_map_data()) {
      const int32_t from = entry_map.first_animation_class(),
                    to = entry_map.second_animation_class();
      const int32_t index = entry_map.transition_animation_index();
      // Class 0 on either side is not accepted, and the index must address the vector: with 3
      // animations, 0 to 2 pass. A bad entry is skipped without affecting the others.
      if (from == 0 || to == 0 || index < 0 || index >= count) continue;
      const dive_raved_client::TransitionAnimation& animation = data.transition_animations[index];
      // Tested before the insertion, so an unsupported animation does not claim its pair. With
      // supported version 5, a pair offered first at version 9 and then at version 4 gets the
      // version 4 animation.
      if (animation.version() > options_->supported_animation_version()) continue;
      // The first animation offered for a pair stays.
      map.try_emplace(AnimationClassPair{from, to}, &animation);
    }
    data.transition_animation_map = std::move(map);
  }

  if (common->has_attribute_data()) {
    const auto& attributes = common->attribute_data();
    // The two lists run in parallel: style_id(i) takes the row attributes_index(i) of the table.
    // Ids 7 and 9 with indices 1 and 1 both receive a copy of row 1. If the lengths differ the
    // pairing is unknown and the whole block is ignored.
    if (attributes.style_id_size() == attributes.attributes_index_size() &&
        attributes.attributes_table_size() != 0) {
      // Not cleared, unlike the transforms: a style that already has attributes for this epoch
      // keeps them, and only styles new to the map are added.
      auto& by_style = annotation_attributes_[id];
      for (int i = 0; i < attributes.style_id_size(); ++i) {
        const int32_t index = attributes.attributes_index(i);
        if (index < 0 || index >= attributes.attributes_table_size()) continue;
        const auto& table = attributes.attributes_table(index).attribute();
        by_style.try_emplace(
            attributes.style_id(i),
            std::vector<dive_raved_client::AnnotationAttribute>(table.begin(), table.end()));
      }
    }
  }
}

EpochResourcesRequest StyleTracker::NextEpochResourcesRequest(const EpochResourcesIdentifier& id) {
  EpochResourcesRequest request;
  *request.add_epoch_resources_identifiers() = id.ToProto();
  // Creates the entry if the epoch is unknown. Only the data held in this entry is dropped; ranks,
  // boosts, transforms and attributes live in their own maps and go on answering until the
  // response arrives.
  ResolvedEpochDataValue& value = resolved_epoch_data_[id];
  // Nothing changes for named-style lookups when there was no data, so asking for an absent epoch
  // leaves the generation alone.
  if (value.data != nullptr) ++style_generation_;
  value.data.reset();
  value.state = kWaiting;
  return request;
}

// Tests the data and not the state. An epoch that is neither present nor waiting is absent, and a
// caller can tell it needs a request.
bool StyleTracker::HasEpochResource(const EpochResourcesIdentifier& id) const {
  auto it = resolved_epoch_data_.find(id);
  return it != resolved_epoch_data_.end() && it->second.data != nullptr;
}

bool StyleTracker::IsWaitingForEpochResource(const EpochResourcesIdentifier& id) const {
  auto it = resolved_epoch_data_.find(id);
  return it != resolved_epoch_data_.end() && it->second.state == kWaiting;
}

const std::vector<int32_t>& StyleTracker::GetRankByZoom(const EpochResourcesIdentifier& id) const {
  auto it = rank_by_zoom_.find(id);
  return it != rank_by_zoom_.end() ? it->second : empty_ranks_;
}

const KVTx_corex::flat_hash_map<int32_t, int32_t>&
StyleTracker::GetBoostAmountMap(const EpochResourcesIdentifier& id) const {
  auto it = boost_amounts_.find(id);
  return it != boost_amounts_.end() ? it->second : empty_boosts_;
}

const std::vector<StyleTransform>&
StyleTracker::GetStyleTransforms(const EpochResourcesIdentifier& id) const {
  auto it = style_transforms_.find(id);
  return it != style_transforms_.end() ? it->second : empty_transforms_;
}

const std::vector<dive_raved_client::AnnotationAttribute>&
StyleTracker::GetStyleAnnotationAttributes(const EpochResourcesIdentifier& id,
                                           StyleId style) const {
  auto it = annotation_attributes_.find(id);
  if (it == annotation_attributes_.end()) return empty_attributes_;
  // The inner map is keyed by the 32-bit ids from the host's data, hence the narrowing.
  auto found = it->second.find(static_cast<int32_t>(style.value()));
  return found != it->second.end() ? found->second : empty_attributes_;
}

StyleTracker::ResolvedNamedStyle
StyleTracker::GetResolvedNamedStyle(const EpochResourcesIdentifier& id, int32_t named_style) const {
  auto it = resolved_epoch_data_.find(id);
  // Also the answer while a repeated request is pending, because NextEpochResourcesRequest resets
  // the data.
  if (it == resolved_epoch_data_.end() || it->second.data == nullptr) return NoEpochData();
  auto found = it->second.data->named_styles.find(named_style);
  if (found == it->second.data->named_styles.end()) return NamedStyleNotMapped();
  return StyleId(found->second);
}

const StyleTracker::TransitionAnimationMap* StyleTracker::GetTransitionAnimationMap() const {
  auto it = resolved_epoch_data_.find(current_epoch_);
  if (it == resolved_epoch_data_.end() || it->second.data == nullptr ||
      it->second.data->transition_animation_map.empty()) {
    return nullptr;
  }
  // Points into the heap-allocated epoch data, so it survives a rehash of resolved_epoch_data_,
  // but not a new request, a new answer or a clean-up for the current epoch.
  return &it->second.data->transition_animation_map;
}

void StyleTracker::UpdateEpoch(const EpochResourcesIdentifier& id) {
  ++style_generation_;
  const EpochResourcesIdentifier old = current_epoch_;
  // Set before the backup is updated, because UpdateBackupEpoch compares against the new current
  // epoch. Setting the same epoch again then leaves the backup untouched instead of pushing it
  // out.
  current_epoch_ = id;
  // With A current and B backup, moving to C makes A the backup and cleans up B unless candidates
  // still use it. Moving to B instead just swaps the two, and neither is dropped.
  if (KeepsBackupEpoch()) UpdateBackupEpoch(old);
  if (!ShouldKeepResources(old)) CleanUpEpoch(old);
}

void StyleTracker::UpdateBackupEpoch(const EpochResourcesIdentifier& id) {
  if (id == backup_epoch_ || id == current_epoch_) return;
  ++style_generation_;
  const EpochResourcesIdentifier old = backup_epoch_;
  // Must precede the test below; otherwise the old epoch would still match backup_epoch_ and be
  // kept.
  backup_epoch_ = id;
  if (!ShouldKeepResources(old)) CleanUpEpoch(old);
}

void StyleTracker::RecordAddedCandidate(
    const BundleOrCalloutId& key, const std::optional<EpochResourcesIdentifier>& id,
    zvk::AnySpan<const dive_raved_client::MultiZoomStyle> styles) {
  if (id) {
    // Counts calls, not distinct keys: adding the same key twice needs two removals, although
    // inline_styles_ holds one entry for it.
    ++epoch_use_counts_[*id];
    // With backups on, a candidate from an epoch other than the current one makes that epoch the
    // backup, which may clean up the previous backup.
    if (KeepsBackupEpoch()) UpdateBackupEpoch(*id);
  }
  // What is stored is the span given, replacing any earlier one for the key, so the styles it
  // views must stay alive until the candidate is removed or added again.
  inline_styles_[key] = styles;
}

void StyleTracker::RecordRemovedCandidate(const BundleOrCalloutId& key,
                                          const std::optional<EpochResourcesIdentifier>& id) {
  if (id) {
    auto it = epoch_use_counts_.find(*id);
    // The zero test keeps an unmatched removal from wrapping the unsigned count.
    if (it != epoch_use_counts_.end() && it->second != 0) {
      --it->second;
      // May erase the count entry, so the iterator must not be used after this.
      if (!ShouldKeepResources(*id)) CleanUpEpoch(*id);
    }
  }
  inline_styles_.erase(key);
  text_cache_.RecordRemoved(key);
  icon_cache_.RecordRemoved(key);
  drape_cache_.RecordRemoved(key);
}

zvk::AnySpan<const dive_raved_client::MultiZoomStyle>
StyleTracker::GetInlineMultiZoomStylesForBundle(const BundleOrCalloutId& key) const {
  auto it = inline_styles_.find(key);
  return it != inline_styles_.end() ? it->second
                                    : zvk::AnySpan<const dive_raved_client::MultiZoomStyle>();
}

// The id is read throughout the erasures, so it must not refer to a key stored in one of these
// maps; the callers pass a local copy or their own argument.
void StyleTracker::CleanUpEpoch(const EpochResourcesIdentifier& id) {
  ++style_generation_;
  rank_by_zoom_.erase(id);
  boost_amounts_.erase(id);
  style_transforms_.erase(id);
  annotation_attributes_.erase(id);
  epoch_use_counts_.erase(id);
  resolved_epoch_data_.erase(id);
  // The next three maps are keyed by epoch and index together, so finding an epoch's entries takes
  // a full sweep. This also frees resolved styles and animations that callers may hold pointers
  // to. Pending request ids are left alone: a late answer finds no table entry and is discarded,
  // unless that table has been requested again meanwhile.
  auto of_epoch = [&id](const auto& entry) { return entry.first.epoch == id; };
  KVTx_corex::erase_if(resolved_animations_, of_epoch);
  KVTx_corex::erase_if(style_tables_, of_epoch);
  KVTx_corex::erase_if(resolved_styles_, of_epoch);
}

StyleTableRequest StyleTracker::NextStyleTableRequest(const EpochResourcesIdentifier& id,
                                                      int32_t index) {
  // Ids start at 0 and are not reused, so an answer is matched by its id alone.
  const uint64_t request_id = next_style_table_request_id_++;
  StyleTableRequest request;
  request.set_map_style(index);
  *request.mutable_epoch_resources_identifier() = id.ToProto();
  request.set_request_id(request_id);
  const StyleTableKey key{id, index};
  pending_style_tables_.try_emplace(request_id, key);
  // A new entry starts out as kReceived with a null table, which is why the test below looks at
  // the pointer as well as the state. This is the one place that creates entries, and it leaves
  // them waiting, so the default state is not seen outside.
  LazyStyleTableValue& value = style_tables_[key];
  // Only a table that lookups could read changes them by going; a table answered empty (or
  // still awaited) is asked for again in every pass without any lookup noticing.
  if (value.state == kReceived && value.table != nullptr) ++style_generation_;
  value.table.reset();
  value.state = kWaiting;
  return request;
}

void StyleTracker::CollectReportedStyleTable(uint64_t request_id, const std::string& bytes) {
  auto pending = pending_style_tables_.find(request_id);
  if (pending == pending_style_tables_.end()) return;
  // The entry may be gone if the epoch was cleaned up while the request was pending; the id is
  // then simply retired below.
  auto it = style_tables_.find(pending->second);
  if (it != style_tables_.end()) {
    if (!bytes.empty()) {
      ++style_generation_;
      // Single styles and animations are not extracted here; that is left to the first lookup of
      // each.
      it->second.table = std::make_unique<style::LazyStyleTable>(
          KVTx_corex::Cord(bytes),
          dive_raved::EpochResources_StyleTableFormat_CompactMultizoomStyleTable);
      it->second.state = kReceived;
    } else {
      // Ends the wait without a table, after which HasStyleTable and IsWaitingForStyleTable both
      // return false.
      it->second.state = kNoData;
    }
  }
  pending_style_tables_.erase(pending);
}

bool StyleTracker::HasStyleTable(const EpochResourcesIdentifier& id, int32_t index) const {
  auto it = style_tables_.find(StyleTableKey{id, index});
  return it != style_tables_.end() && it->second.state == kReceived;
}

bool StyleTracker::IsWaitingForStyleTable(const EpochResourcesIdentifier& id, int32_t index) const {
  auto it = style_tables_.find(StyleTableKey{id, index});
  return it != style_tables_.end() && it->second.state == kWaiting;
}

std::optional<uint64_t>
StyleTracker::GetPendingRequestIdForStyleTable(const EpochResourcesIdentifier& id,
                                               int32_t index) const {
  if (!IsWaitingForStyleTable(id, index)) return std::nullopt;
  const StyleTableKey key{id, index};
  // The pending map is keyed by request id, so finding a table's request takes a linear search.
  for (const auto& [request_id, pending_key] : pending_style_tables_) {
    if (pending_key == key) return request_id;
  }
  return std::nullopt;
}

const ResolvedStyle* StyleTracker::GetResolvedStyle(int32_t index,
                                                    const EpochResourcesIdentifier& id,
                                                    int64_t style_id) const {
  const StyleTableKey key{id, index};
  // The cache is asked before the table, so a style resolved earlier still answers while its table
  // is being requested again.
  auto cached = resolved_styles_.find(key);
  if (cached != resolved_styles_.end()) {
    auto found = cached->second.find(style_id);
    if (found != cached->second.end()) return found->second.get();
  }
  auto table = style_tables_.find(key);
  if (table == style_tables_.end() || table->second.state != kReceived ||
      table->second.table == nullptr) {
    // Not cached, so the same lookup can succeed once the table arrives. Null means "no table"; a
    // table that cannot supply the style gives a non-null result with status 1.
    return nullptr;
  }
  auto resolved = std::make_unique<ResolvedStyle>();
  resolved->style = std::make_unique<dive_raved_client::MultiZoomStyle>();
  const bool ok = style::GetMultiZoomStyleFromLazyStyleTable(
                      *table->second.table, static_cast<int>(style_id), *resolved->style)
                      .ok();
  // The style object exists on failure too, so callers must go by the status and not by the
  // pointer.
  resolved->status = ok ? 0 : 1;
  // Failures are cached too: a table is asked at most once per style.
  auto& slot = resolved_styles_[key][style_id];
  slot = std::move(resolved);
  // Points to the heap object and not to the map slot, so later insertions that move the slots
  // leave it valid.
  return slot.get();
}

const ResolvedAnimation* StyleTracker::GetResolvedAnimation(int32_t index,
                                                            const EpochResourcesIdentifier& id,
                                                            int32_t animation_index) const {
  const StyleTableKey key{id, index};
  auto cached = resolved_animations_.find(key);
  if (cached != resolved_animations_.end()) {
    auto found = cached->second.find(animation_index);
    if (found != cached->second.end()) return found->second.get();
  }
  auto table = style_tables_.find(key);
  if (table == style_tables_.end() || table->second.state != kReceived ||
      table->second.table == nullptr) {
    return nullptr;
  }
  auto resolved = std::make_unique<ResolvedAnimation>();
  auto parsed = table->second.table->ParseAnimationAtIndex(animation_index);
  if (parsed.ok()) {
    resolved->animation = std::make_unique<dive_raved_client::Animation>(*std::move(parsed));
    resolved->status = 0;
  } else {
    // Unlike a failed style, a failed animation leaves its pointer null.
    resolved->status = 1;
  }
  auto& slot = resolved_animations_[key][animation_index];
  slot = std::move(resolved);
  return slot.get();
}

std::optional<MeasureTextRequest> StyleTracker::CollectText(const BundleOrCalloutId& key,
                                                            const TextMeasurementKey& text) {
  if (text_cache_.RecordAdded(key, text)) return std::nullopt;
  return text_cache_.NextRequest(text, std::nullopt);
}

std::optional<MeasureIconLayerRequest> StyleTracker::CollectIcon(const BundleOrCalloutId& key,
                                                                 const IconMeasurementKey& icon) {
  if (icon_cache_.RecordAdded(key, icon)) return std::nullopt;
  return icon_cache_.NextRequest(icon, std::nullopt);
}

std::optional<MeasureIconLayerRequest>
StyleTracker::CollectIconWithBytes(const BundleOrCalloutId& key, const IconMeasurementKey& icon,
                                   KVTx_corex::Cord bytes) {
  if (icon_cache_.RecordAdded(key, icon)) return std::nullopt;
  // The bytes travel only with a new request; for an icon already recorded they are dropped.
  return icon_cache_.NextRequest(icon, std::move(bytes));
}

std::optional<DrapePointRequest> StyleTracker::NextDrapePointRequest(LabelCandidateBundleId bundle,
                                                                     const DrapePointKey& key,
                                                                     bool force) {
  // RecordAdded stands first so that the bundle's use of the key is recorded even when force is
  // set; with the operands swapped, a forced call would skip it.
  if (drape_cache_.RecordAdded(bundle, key) && !force) return std::nullopt;
  return drape_cache_.NextRequest(key, std::nullopt);
}

void StyleTracker::InsertTextMeasurement(MeasureTextResponse response) {
  text_cache_.Insert(std::move(response));
}

void StyleTracker::InsertIconMeasurement(MeasureIconLayerResponse response) {
  icon_cache_.Insert(std::move(response));
}

void StyleTracker::InsertDrapePoint(DrapePointResponse response) {
  drape_cache_.Insert(std::move(response));
}

void StyleTracker::EvictUnusedMeasurements() {
  icon_cache_.EvictUnusedMeasurements();
  text_cache_.EvictUnusedMeasurements();
  // Drape points too: a point nobody drapes any more is not kept either.
  drape_cache_.EvictUnusedMeasurements();
}

void StyleTracker::ClearTextMeasurements() {
  // Results laid out from the measured texts no longer hold once the cache is emptied. Icon and
  // drape-point measurements are kept.
  ++style_generation_;
  text_cache_.Clear();
}

}  // namespace vuvizar::labeler
