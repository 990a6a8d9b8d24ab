// Repeated and map fields: which elements of the two sides belong together, and the reports
// of each matching mode.

#include "corelib/functional/cleanup.h"
#include "corelib/strings/str_cat.h"
#include "messages/check_failure.h"
#include "messages/full/util/message_differencer.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace KVTx_proto2 {
namespace util {

namespace message_differencer_matching {
namespace {

using SpecificField = MessageDifferencer::SpecificField;
using Path = MessageDifferencer::Path;

// A failed equality check also names the two values compared.
void CheckEqual(int expected, int actual, const char* file, int line, std::string_view condition,
                const std::string& message) {
  // Equal values pass without building the message text. The caller hands in its own file and
  // line, so a failure names the caller's check rather than this helper.
  if (expected == actual) return;
  internal::FatalCheckFailure(file, line, condition,
                              KVTx_corex::StrCat("(", expected, " vs. ", actual, ") ", message));
}

// A maximum bipartite matching between the elements of two lists, by augmenting paths. Each
// pair's match test is a full element comparison, so it is asked at most once per pair.
class MaximumMatcher {
 public:
  using Callback = std::function<bool(int, int)>;

  MaximumMatcher(int count1, int count2, Callback callback, std::vector<int>* match_list1,
                 std::vector<int>* match_list2)
      : count1_(count1), count2_(count2), match_callback_(std::move(callback)),
        match_list1_(match_list1), match_list2_(match_list2) {
    // -1 marks an unpaired element. While the search runs, only the second-side list is kept
    // current; the first-side list is filled from it at the end of FindMaximumMatch().
    match_list1_->assign(static_cast<size_t>(count1), -1);
    match_list2_->assign(static_cast<size_t>(count2), -1);
  }

  // The size of the matching; 0 at the first unplaced first-side element when asked to stop.
  int FindMaximumMatch(bool early_return) {
    int count = 0;
    // One augmenting search per first-side element: each success enlarges the matching by one, and
    // elements placed earlier may change partner on the way but do not lose their place.
    for (int i = 0; i < count1_; ++i) {
      // The marks last for one search. An element already moved by an earlier search must be free
      // to move again in this one.
      std::vector<bool> visited(static_cast<size_t>(count1_));
      if (FindArgumentPathDFS(i, &visited)) {
        ++count;
      } else if (early_return) {
        // Leaves the first-side list at -1 throughout and the second-side list partly filled, so
        // after an early stop the lists must not be used as a result.
        return 0;
      }
    }
    // Inverts the second-side list, the one place where the search recorded its pairs. An element
    // that changed partner several times gets its final one here.
    for (int j = 0; j < count2_; ++j) {
      const int i = (*match_list2_)[static_cast<size_t>(j)];
      if (i != -1) (*match_list1_)[static_cast<size_t>(i)] = j;
    }
    return count;
  }

 private:
  // Searches for later elements ask about the same pairs again when they try to move an earlier
  // element. Refusals are cached as well as matches, so neither costs a second comparison.
  bool Match(int left, int right) {
    const auto key = std::make_pair(left, right);
    auto it = cached_match_results_.find(key);
    if (it != cached_match_results_.end()) return it->second;
    const bool result = match_callback_(left, right);
    cached_match_results_.emplace(key, result);
    return result;
  }

  // Recursion depth is bounded by the first side's element count.
  bool FindArgumentPathDFS(int v, std::vector<bool>* visited) {
    (*visited)[static_cast<size_t>(v)] = true;
    // A free partner is taken before anyone is displaced. Say element 0 fits partners 0 and 1, and
    // element 1 fits only partner 0. Element 0 takes partner 0 first; element 1 then finds nothing
    // free, asks for partner 0 in the second loop, and element 0 moves over to partner 1. Both end
    // up placed.
    for (int j = 0; j < count2_; ++j) {
      int& matched = (*match_list2_)[static_cast<size_t>(j)];
      if (matched == -1 && Match(v, j)) {
        matched = v;
        return true;
      }
    }
    for (int j = 0; j < count2_; ++j) {
      int& matched = (*match_list2_)[static_cast<size_t>(j)];
      // The visited test comes before the match test because it is cheap and because it stops the
      // recursion from going round in circles: an element already on this search's trail is not
      // asked to move again.
      if (matched != -1 && !(*visited)[static_cast<size_t>(matched)] && Match(v, j) &&
          FindArgumentPathDFS(matched, visited)) {
        matched = v;
        return true;
      }
    }
    return false;
  }

  // Packs both indexes into one 64-bit number, the first in the upper half: (1, 2) becomes
  // 4294967298. The casts through uint32_t keep a negative second index from spreading its sign
  // bits over the first.
  struct PairHash {
    size_t operator()(const std::pair<int, int>& key) const {
      return std::hash<uint64_t>()((static_cast<uint64_t>(static_cast<uint32_t>(key.first)) << 32) |
                                   static_cast<uint32_t>(key.second));
    }
  };

  int count1_;
  int count2_;
  Callback match_callback_;
  KVTx_corex::flat_hash_map<std::pair<int, int>, bool, PairHash> cached_match_results_;
  // Both lists belong to the caller and are written in place; they must outlive the matcher.
  std::vector<int>* match_list1_;
  std::vector<int>* match_list2_;
};

}  // namespace
}  // namespace message_differencer_matching

using message_differencer_matching::CheckEqual;

// Keys given as paths of fields from the element type down to each key field.
class MessageDifferencer::MultipleFieldsMapKeyComparator : public MapKeyComparator {
 public:
  MultipleFieldsMapKeyComparator(MessageDifferencer* differencer,
                                 std::vector<std::vector<const FieldDescriptor*>> key_field_paths)
      : differencer_(differencer), key_field_paths_(std::move(key_field_paths)) {
    // An empty list of paths would make any two elements match, and an empty path would make the
    // size() - 1 in IsMatchInternal() wrap around, so both end the process here.
    KVTX_PROTO_CHECK(!key_field_paths_.empty(), "");
    for (const std::vector<const FieldDescriptor*>& path : key_field_paths_) {
      KVTX_PROTO_CHECK(!path.empty(), "");
    }
  }

  bool IsMatch(const Message& message1, const Message& message2, int unpacked_any,
               const Path& parent_fields) const override {
    // The paths form one compound key: elements belong together when every path agrees, and the
    // first disagreement settles it.
    for (const std::vector<const FieldDescriptor*>& path : key_field_paths_) {
      if (!IsMatchInternal(message1, message2, unpacked_any, parent_fields, path, 0)) {
        return false;
      }
    }
    return true;
  }

 private:
  // Walks one step of a key path per call. Inner steps go down into the sub-message on both sides;
  // the last step compares the key field itself with the differencer's own settings.
  bool IsMatchInternal(const Message& message1, const Message& message2, int unpacked_any,
                       const Path& parent_fields,
                       const std::vector<const FieldDescriptor*>& key_field_path,
                       size_t path_index) const {
    const FieldDescriptor* field = key_field_path[path_index];
    // A copy, because the steps below extend the path while the caller goes on using its own for
    // the next key path.
    Path current_parent_fields(parent_fields);
    if (path_index == key_field_path.size() - 1) {
      // Map fields are repeated fields too, so this test must come before the one for repeated
      // fields. A map or repeated key compares as a whole field, in that field's own matching
      // mode.
      if (field->is_map()) {
        return differencer_->CompareMapField(message1, message2, unpacked_any, field,
                                             &current_parent_fields);
      }
      if (field->is_repeated()) {
        return differencer_->CompareRepeatedRep(message1, message2, unpacked_any, field,
                                                &current_parent_fields);
      }
      return differencer_->CompareFieldValueUsingParentFields(
          message1, message2, unpacked_any, field, -1, -1, &current_parent_fields);
    }
    const Reflection* reflection1 = message1.GetReflection();
    const Reflection* reflection2 = message2.GetReflection();
    const bool has1 = reflection1->HasField(message1, field);
    const bool has2 = reflection2->HasField(message2, field);
    // A key absent on both sides matches.
    if (!has1 && !has2) return true;
    // On an inner step, a sub-message set on one side only is a mismatch here, whatever the
    // message field comparison setting says.
    if (has1 != has2) return false;
    SpecificField& element = current_parent_fields.emplace_back();
    element.message1 = &message1;
    element.message2 = &message2;
    element.unpacked_any = unpacked_any;
    element.field = field;
    // The count of unpacked Any levels is already recorded in the element just added, so the step
    // below starts again at 0.
    return IsMatchInternal(reflection1->GetMessage(message1, field),
                           reflection2->GetMessage(message2, field), 0, current_parent_fields,
                           key_field_path, path_index + 1);
  }

  MessageDifferencer* differencer_;
  std::vector<std::vector<const FieldDescriptor*>> key_field_paths_;
};

bool MessageDifferencer::MapKeyComparator::IsMatch(const Message&, const Message&,
                                                   const Path&) const {
  // A derived comparator must override this form or the one taking unpacked_any, whose default
  // calls this one. With neither overridden, the first match test lands here.
  KVTX_PROTO_CHECK(false, "IsMatch() is not implemented.");
  return false;
}

bool MessageDifferencer::MapEntryKeyComparator::IsMatch(const Message& entry1,
                                                        const Message& entry2, int unpacked_any,
                                                        const Path& parent_fields) const {
  // A map entry message keeps its key in field 1 and its value in field 2.
  const FieldDescriptor* key = entry1.GetDescriptor()->FindFieldByNumber(1);
  Path current_parent_fields(parent_fields);
  // Without a key of its own, an entry of a partial comparison must be found whole.
  if ((differencer_->scope() == PARTIAL && !entry1.GetReflection()->HasField(entry1, key)) ||
      differencer_->IsIgnored(entry1, entry2, key, parent_fields)) {
    // An ignored key cannot tell entries apart either, so both cases test the entry as a whole
    // under the current settings.
    return differencer_->Compare(entry1, entry2, unpacked_any, &current_parent_fields);
  }
  // The key alone decides the pairing. Entries with equal keys and different values still pair up,
  // and the later comparison of the pair finds the changed value.
  return differencer_->CompareFieldValueUsingParentFields(entry1, entry2, unpacked_any, key, -1, -1,
                                                          &current_parent_fields);
}

// ---------------------------------------------------------------------------------------------
// Settings

void MessageDifferencer::CheckRepeatedFieldComparisons(const FieldDescriptor* field,
                                                       RepeatedFieldComparison mode) {
  KVTX_PROTO_CHECK(field->is_repeated(),
                   KVTx_corex::StrCat("Field must be repeated: ", field->full_name()));
  // For a map field this returns at least the built-in entry comparator, so asking for a list or
  // set mode on a map field fails the next check even if no key was ever configured for it.
  const MapKeyComparator* key_comparator = GetMapKeyComparator(field);
  KVTX_PROTO_CHECK(key_comparator == nullptr,
                   KVTx_corex::StrCat("Cannot treat this repeated field as both MAP and ",
                                      static_cast<int>(mode),
                                      " for comparison.  Field name is: ", field->full_name()));
}

void MessageDifferencer::SetRepeatedFieldComparison(const FieldDescriptor* field,
                                                    RepeatedFieldComparison mode) {
  CheckRepeatedFieldComparisons(field, mode);
  // A later call for the same field replaces its mode; only a mode and a key comparator exclude
  // each other.
  repeated_field_comparisons_[field] = mode;
}

void MessageDifferencer::TreatAsList(const FieldDescriptor* field) {
  SetRepeatedFieldComparison(field, AS_LIST);
}
void MessageDifferencer::TreatAsSet(const FieldDescriptor* field) {
  SetRepeatedFieldComparison(field, AS_SET);
}
void MessageDifferencer::TreatAsSmartList(const FieldDescriptor* field) {
  SetRepeatedFieldComparison(field, AS_SMART_LIST);
}
void MessageDifferencer::TreatAsSmartSet(const FieldDescriptor* field) {
  SetRepeatedFieldComparison(field, AS_SMART_SET);
}

namespace {

std::string BothModesMessage(const FieldDescriptor* field, int mode) {
  return KVTx_corex::StrCat("Cannot treat the same field as both ", mode,
                            " and MAP. Field name is: ", field->full_name());
}

int ModeOf(const KVTx_corex::flat_hash_map<const FieldDescriptor*,
                                           MessageDifferencer::RepeatedFieldComparison>& modes,
           const FieldDescriptor* field) {
  auto it = modes.find(field);
  // -1 stands for a field without a mode of its own; the real modes start at 0.
  return it == modes.end() ? -1 : static_cast<int>(it->second);
}

}  // namespace

void MessageDifferencer::TreatAsMap(const FieldDescriptor* field, const FieldDescriptor* key) {
  // Must come before the next check, which relies on the field having a message type.
  CheckEqual(
      FieldDescriptor::CPPTYPE_MESSAGE, field->cpp_type(), __FILE_NAME__, __LINE__,
      "FieldDescriptor::CPPTYPE_MESSAGE == field->cpp_type()",
      KVTx_corex::StrCat("Field has to be message type.  Field name is: ", field->full_name()));
  KVTX_PROTO_CHECK(
      key->containing_type() == field->message_type(),
      KVTx_corex::StrCat(key->full_name(), " must be a direct subfield within the repeated field ",
                         field->full_name(), ", not ", key->containing_type()->full_name()));
  // The counterpart of the check in CheckRepeatedFieldComparisons(): whichever of mode and key was
  // set first, the other is refused. An explicit TreatAsList() counts as a mode too, although list
  // is the initial default.
  KVTX_PROTO_CHECK(!repeated_field_comparisons_.contains(field),
                   BothModesMessage(field, ModeOf(repeated_field_comparisons_, field)));
  owned_key_comparators_.push_back(std::make_unique<MultipleFieldsMapKeyComparator>(
      this, std::vector<std::vector<const FieldDescriptor*>>{{key}}));
  // Calling this again for the same field is allowed and the newest key wins. The replaced
  // comparator stays in the owning list until the differencer goes away. The raw pointer survives
  // growth of that list, since only the owning pointers move.
  map_field_key_comparator_[field] = owned_key_comparators_.back().get();
}

void MessageDifferencer::TreatAsMapWithMultipleFieldsAsKey(
    const FieldDescriptor* field, const std::vector<const FieldDescriptor*>& key_fields) {
  std::vector<std::vector<const FieldDescriptor*>> key_field_paths;
  key_field_paths.reserve(key_fields.size());
  // Each field becomes a path of one step, so {a, b} turns into {{a}, {b}}: two keys side by side.
  // The single path {{a, b}} would instead mean field b inside sub-message a.
  for (const FieldDescriptor* key_field : key_fields) key_field_paths.push_back({key_field});
  TreatAsMapWithMultipleFieldPathsAsKey(field, key_field_paths);
}

void MessageDifferencer::TreatAsMapWithMultipleFieldPathsAsKey(
    const FieldDescriptor* field,
    const std::vector<std::vector<const FieldDescriptor*>>& key_field_paths) {
  KVTX_PROTO_CHECK(field->is_repeated(),
                   KVTx_corex::StrCat("Field must be repeated: ", field->full_name()));
  CheckEqual(
      FieldDescriptor::CPPTYPE_MESSAGE, field->cpp_type(), __FILE_NAME__, __LINE__,
      "FieldDescriptor::CPPTYPE_MESSAGE == field->cpp_type()",
      KVTx_corex::StrCat("Field has to be message type.  Field name is: ", field->full_name()));
  for (const std::vector<const FieldDescriptor*>& key_field_path : key_field_paths) {
    for (size_t k = 0; k < key_field_path.size(); ++k) {
      // The first step must be a field of the element type; every later step must be a field of
      // the message the step before it leads to.
      const FieldDescriptor* parent_field = k == 0 ? field : key_field_path[k - 1];
      const FieldDescriptor* child_field = key_field_path[k];
      KVTX_PROTO_CHECK(child_field->containing_type() == parent_field->message_type(),
                       KVTx_corex::StrCat(child_field->full_name(),
                                          " must be a direct subfield within the field: ",
                                          parent_field->full_name()));
      // The repeated field itself was checked above and has to be repeated, so the
      // singular-message rules below apply from the second step on.
      if (k == 0) continue;
      CheckEqual(FieldDescriptor::CPPTYPE_MESSAGE, parent_field->cpp_type(), __FILE_NAME__,
                 __LINE__, "FieldDescriptor::CPPTYPE_MESSAGE == parent_field->cpp_type()",
                 KVTx_corex::StrCat(parent_field->full_name(), " has to be of type message."));
      // IsMatchInternal() reads inner steps with the singular GetMessage(), which a repeated field
      // does not support. The last field of a path is not a parent of anything, so it may be
      // repeated or a map.
      KVTX_PROTO_CHECK(
          !parent_field->is_repeated(),
          KVTx_corex::StrCat(parent_field->full_name(), " cannot be a repeated field."));
    }
  }
  KVTX_PROTO_CHECK(!repeated_field_comparisons_.contains(field),
                   BothModesMessage(field, ModeOf(repeated_field_comparisons_, field)));
  // The comparator keeps its own copy of the paths. An empty list or an empty path gets through
  // the loop above and ends the process in the comparator's constructor.
  owned_key_comparators_.push_back(
      std::make_unique<MultipleFieldsMapKeyComparator>(this, key_field_paths));
  map_field_key_comparator_[field] = owned_key_comparators_.back().get();
}

void MessageDifferencer::TreatAsMapUsingKeyComparator(const FieldDescriptor* field,
                                                      const MapKeyComparator* key_comparator) {
  KVTX_PROTO_CHECK(field->is_repeated(),
                   KVTx_corex::StrCat("Field must be repeated: ", field->full_name()));
  KVTX_PROTO_CHECK(!repeated_field_comparisons_.contains(field),
                   BothModesMessage(field, ModeOf(repeated_field_comparisons_, field)));
  // Just the pointer is kept, so the comparator must outlive the comparisons that use it. Fields
  // that are not messages are also accepted here, but IsMatch() compares their values directly and
  // does not ask the comparator.
  map_field_key_comparator_[field] = key_comparator;
}

MessageDifferencer::MapKeyComparator* MessageDifferencer::CreateMultipleFieldsMapKeyComparator(
    const std::vector<std::vector<const FieldDescriptor*>>& key_field_paths) {
  // No repeated field is named here, so the paths are checked for emptiness and not against an
  // element type. The result keeps a pointer to this differencer and must not be used after it is
  // destroyed.
  return new MultipleFieldsMapKeyComparator(this, key_field_paths);
}

const MessageDifferencer::MapKeyComparator*
MessageDifferencer::GetMapKeyComparator(const FieldDescriptor* field) const {
  if (!field->is_repeated()) return nullptr;
  // A comparator set for the field wins over the built-in one, also for maps. A null result means
  // the field is matched by its list or set mode.
  auto it = map_field_key_comparator_.find(field);
  if (it != map_field_key_comparator_.end()) return it->second;
  if (field->is_map()) return &map_entry_key_comparator_;
  return nullptr;
}

bool MessageDifferencer::IsTreatedAs(const FieldDescriptor* field,
                                     RepeatedFieldComparison mode) const {
  if (!field->is_repeated()) return false;
  auto it = repeated_field_comparisons_.find(field);
  // A mode set for the field itself wins over the differencer-wide one.
  if (it != repeated_field_comparisons_.end()) return it->second == mode;
  // The differencer-wide mode leaves keyed fields alone: choosing AS_SET for everything does not
  // turn maps into sets, since their built-in key comparator is found first.
  return GetMapKeyComparator(field) == nullptr && repeated_field_comparison_ == mode;
}

bool MessageDifferencer::IsTreatedAsSet(const FieldDescriptor* field) const {
  return IsTreatedAs(field, AS_SET);
}
bool MessageDifferencer::IsTreatedAsSmartSet(const FieldDescriptor* field) const {
  return IsTreatedAs(field, AS_SMART_SET);
}
bool MessageDifferencer::IsTreatedAsSmartList(const FieldDescriptor* field) const {
  return IsTreatedAs(field, AS_SMART_LIST);
}
bool MessageDifferencer::IsTreatedAsSubset(const FieldDescriptor* field) const {
  // Lists, smart lists and smart sets are left out: under PARTIAL scope, extra second-side
  // elements still count as a difference for them.
  return scope_ == PARTIAL && (IsTreatedAsSet(field) || GetMapKeyComparator(field) != nullptr);
}

// ---------------------------------------------------------------------------------------------
// Comparison

// Maps are compared as their entry messages. When nothing is reported and the default matching
// and comparator are in force, entries are looked up by key in linear time; otherwise they are
// matched by key as a repeated field, which reports each entry.
bool MessageDifferencer::CompareMapField(const Message& message1, const Message& message2,
                                         int unpacked_any, const FieldDescriptor* field,
                                         Path* parent_fields) {
  if (reporter_ == nullptr && !map_field_key_comparator_.contains(field) &&
      repeated_field_comparison_ == AS_LIST && field_comparator_is_default_) {
    // The ignore criteria are asked about the entry's key and value, which lie below the map
    // field, so the path they see has to include that field. The copy keeps this extra element out
    // of the caller's path.
    Path path(*parent_fields);
    SpecificField& specific_field = path.emplace_back();
    specific_field.message1 = &message1;
    specific_field.message2 = &message2;
    specific_field.unpacked_any = unpacked_any;
    specific_field.field = field;
    const Descriptor* entry_type = field->message_type();
    if (!IsIgnored(message1, message2, entry_type->map_key(), path) &&
        !IsIgnored(message1, message2, entry_type->map_value(), path)) {
      return CompareMapFieldByKey(message1, message2, unpacked_any, field, &path);
    }
  }
  // Gets the caller's path without the element added above, because CompareRepeatedRep() adds its
  // own.
  return CompareRepeatedRep(message1, message2, unpacked_any, field, parent_fields);
}

bool MessageDifferencer::CompareRepeatedRep(const Message& message1, const Message& message2,
                                            int unpacked_any, const FieldDescriptor* field,
                                            Path* parent_fields) {
  const int count1 = message1.GetReflection()->FieldSize(message1, field);
  const int count2 = message2.GetReflection()->FieldSize(message2, field);
  const bool subset = IsTreatedAsSubset(field);
  if (reporter_ == nullptr) {
    // The counts alone can settle an unreported comparison. With 2 elements against 5, a subset
    // comparison goes on and any other fails; with 5 against 2, both fail, since some first-side
    // element has no partner. With a reporter the work continues so that each element can be
    // reported.
    if (count1 != count2 && !subset) return false;
    if (count1 > count2) return false;
  }

  const MapKeyComparator* key_comparator = GetMapKeyComparator(field);
  const bool smart_list = IsTreatedAsSmartList(field);
  // A simple list pairs elements by position and leaves both match lists empty, so every read of
  // them below is guarded by this flag.
  const bool simple_list = key_comparator == nullptr && !IsTreatedAsSet(field) &&
                           !IsTreatedAsSmartSet(field) && !smart_list;
  std::vector<int> match_list1, match_list2;
  // An incomplete matching is a final answer only when nothing is reported. Otherwise the lists
  // hold the pairs that were found, and the -1 entries become the added and deleted elements.
  if (!simple_list &&
      !MatchRepeatedFieldIndices(message1, message2, unpacked_any, field, key_comparator,
                                 *parent_fields, &match_list1, &match_list2) &&
      reporter_ == nullptr) {
    return false;
  }

  // One working element serves every report of this field; each report writes what it needs.
  SpecificField specific_field;
  specific_field.message1 = &message1;
  specific_field.message2 = &message2;
  specific_field.unpacked_any = unpacked_any;
  specific_field.field = field;
  auto report = [&](void (Reporter::*method)(const Message&, const Message&, const Path&)) {
    // The element is on the path only during the report. The value comparison below receives the
    // path without it. Callers must have made sure that a reporter is set.
    parent_fields->push_back(specific_field);
    (reporter_->*method)(message1, message2, *parent_fields);
    parent_fields->pop_back();
  };

  bool different = false;
  // Used by smart lists: the first second-side index not yet paired or reported as added.
  int next_unmatched_index = 0;
  for (int i = 0; i < count1; ++i) {
    // Positions past the shorter list are left to the two closing loops.
    if (simple_list && i >= count2) break;
    const size_t ui = static_cast<size_t>(i);
    if (!simple_list && match_list1[ui] == -1) {
      if (smart_list) {
        if (reporter_ == nullptr) return false;
        AddSpecificIndex(&specific_field, message1, field, i);
        report(&Reporter::ReportDeleted);
        // -2 means already reported. Smart lists report deletions in place to keep list order, and
        // the closing loop looks for -1, so it does not report this element twice. The other modes
        // leave -1 for that loop.
        match_list1[ui] = -2;
        different = true;
      }
      continue;
    }
    if (smart_list) {
      // Reports the second-side elements skipped since the last pair before the next pair. With
      // partners {0, 3}, indexes 1 and 2 are reported as added between the two pairs. This relies
      // on partners rising along the list.
      for (int j = next_unmatched_index; j < match_list1[ui]; ++j) {
        KVTX_PROTO_CHECK(0 <= j, "");
        if (reporter_ == nullptr) return false;
        // An added element has no first-side position, so both indexes carry its second-side one.
        specific_field.index = j;
        AddSpecificNewIndex(&specific_field, message2, field, j);
        report(&Reporter::ReportAdded);
        match_list2[static_cast<size_t>(j)] = -2;
        different = true;
      }
    }
    AddSpecificIndex(&specific_field, message1, field, i);
    if (simple_list) {
      AddSpecificNewIndex(&specific_field, message2, field, i);
    } else {
      AddSpecificNewIndex(&specific_field, message2, field, match_list1[ui]);
      next_unmatched_index = match_list1[ui] + 1;
    }
    // Paired elements are compared again, now with the caller's reporter in force: keyed pairs
    // agree only on their keys, and smart-set pairs may just be the closest found. Differences
    // inside the pair are reported by this call.
    const bool same = CompareFieldValueUsingParentFields(message1, message2, unpacked_any, field, i,
                                                         specific_field.new_index, parent_fields);
    if (!same) {
      if (reporter_ == nullptr) return false;
      report(&Reporter::ReportModified);
      different = true;
    } else if (reporter_ != nullptr) {
      // An equal element at another index is reported as moved and not also as matched; with move
      // reports off it can still be reported as matched. Map entries have no order and so do not
      // move. A move does not make the fields different.
      if (specific_field.index != specific_field.new_index && !field->is_map() && report_moves_) {
        report(&Reporter::ReportMoved);
      } else if (report_matches_) {
        report(&Reporter::ReportMatched);
      }
    }
  }

  for (int j = 0; j < count2; ++j) {
    if (simple_list ? j < count1 : match_list2[static_cast<size_t>(j)] != -1) continue;
    // In a subset comparison, extra second-side elements are still reported as added but do not
    // make the result false.
    if (!subset) different = true;
    if (reporter_ == nullptr) continue;
    specific_field.index = j;
    AddSpecificNewIndex(&specific_field, message2, field, j);
    report(&Reporter::ReportAdded);
  }
  // A first-side element without a partner is a difference in every mode, subset or not.
  for (int i = 0; i < count1; ++i) {
    if (simple_list ? i < count2 : match_list1[static_cast<size_t>(i)] != -1) continue;
    if (reporter_ == nullptr) return false;
    AddSpecificIndex(&specific_field, message1, field, i);
    report(&Reporter::ReportDeleted);
    different = true;
  }
  return !different;
}

bool MessageDifferencer::MatchRepeatedFieldIndices(const Message& message1, const Message& message2,
                                                   int unpacked_any, const FieldDescriptor* field,
                                                   const MapKeyComparator* key_comparator,
                                                   const Path& parent_fields,
                                                   std::vector<int>* match_list1,
                                                   std::vector<int>* match_list2) {
  const int count1 = message1.GetReflection()->FieldSize(message1, field);
  const int count2 = message2.GetReflection()->FieldSize(message2, field);
  const bool smart_set = IsTreatedAsSmartSet(field);
  match_list1->assign(static_cast<size_t>(count1), -1);
  match_list2->assign(static_cast<size_t>(count2), -1);
  // The pair's own comparison decides: no matching needed.
  if (count1 == 1 && count2 == 1 && reporter_ == nullptr && key_comparator == nullptr) {
    (*match_list1)[0] = 0;
    (*match_list2)[0] = 0;
    // Valid only while nothing is reported. With a reporter, two unequal single elements of a set
    // go through the matching and come out as one deleted and one added element, not as a modified
    // one.
    return true;
  }

  // The matching never reaches the caller's reporter.
  Reporter* const saved_reporter = reporter_;
  // Without a reporter the trial comparisons can stop at their first difference. The saved pointer
  // still tells the code below whether the caller wants every pair or just an answer, and the
  // cleanup puts it back on every return.
  reporter_ = nullptr;
  auto restore = KVTx_corex::MakeCleanup([&] { reporter_ = saved_reporter; });
  NumDiffsReporter num_diffs_reporter;
  std::vector<int32_t> num_diffs_list;
  // For each first-side element, the difference count of the best partner so far; INT32_MAX means
  // none yet.
  if (smart_set) num_diffs_list.assign(static_cast<size_t>(count1), INT32_MAX);

  bool success = true;
  // Under PARTIAL scope a match is containment, so taking the first fit can fail needlessly. With
  // {x:1} and {x:1, y:2} against {x:1, y:2} and {x:1}, the first element would take the first
  // partner and strand the second element; the matcher crosses the pairs and places both. Smart
  // sets also go this way here, without counting differences.
  if (scope_ == PARTIAL) {
    message_differencer_matching::MaximumMatcher matcher(
        count1, count2,
        [&](int i, int j) {
          return IsMatch(field, key_comparator, message1, message2, unpacked_any, parent_fields,
                         nullptr, i, j);
        },
        match_list1, match_list2);
    const int match_count = matcher.FindMaximumMatch(saved_reporter == nullptr);
    // An empty first side gives 0 for both numbers and so succeeds.
    if (match_count != count1 && saved_reporter == nullptr) return false;
    success = success && match_count == count1;
  } else {
    int start_offset = 0;
    if (key_comparator == nullptr) {
      // The common leading run of equal elements pairs in one test per element.
      for (int i = 0; i < count1 && i < count2; ++i) {
        if (!IsMatch(field, key_comparator, message1, message2, unpacked_any, parent_fields,
                     nullptr, i, i)) {
          break;
        }
        (*match_list1)[static_cast<size_t>(i)] = i;
        (*match_list2)[static_cast<size_t>(i)] = i;
        // Paired leading elements stay out of the search below on both sides. For a b c d against
        // a b d c the offset ends at 2, and only the last two positions are searched.
        start_offset = i + 1;
      }
    }
    const bool message_elements = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    for (int i = start_offset; i < count1; ++i) {
      const size_t ui = static_cast<size_t>(i);
      bool match = false;
      int matched_j = -1;
      if (start_offset < count2) {
        for (int j = start_offset; j < count2; ++j) {
          const size_t uj = static_cast<size_t>(j);
          if (!smart_set) {
            // Each second-side element serves once, so duplicates count: {7, 7} against {8, 7}
            // pairs the first 7 with index 1 and leaves the second 7 unpaired.
            if ((*match_list2)[uj] != -1) continue;
            if (IsMatch(field, key_comparator, message1, message2, unpacked_any, parent_fields,
                        nullptr, i, j)) {
              matched_j = j;
              break;
            }
            continue;
          }
          // A smart set may take a partner from another element, but not one whose present pair
          // has no differences.
          const int k = (*match_list2)[uj];
          if (k != -1 && (num_diffs_list[ui] == 0 || num_diffs_list[static_cast<size_t>(k)] == 0)) {
            continue;
          }
          // The counter is shared by all candidates, so it must start from zero for each of them.
          num_diffs_reporter.Reset();
          if (IsMatch(field, key_comparator, message1, message2, unpacked_any, parent_fields,
                      &num_diffs_reporter, i, j)) {
            num_diffs_list[ui] = 0;
            matched_j = j;
            break;
          }
          // Only messages can be nearly equal; other values either match or do not.
          if (message_elements) {
            const int32_t num_diffs = num_diffs_reporter.GetNumDiffs();
            // The new count must be strictly below both this element's best so far and the count
            // of the partner's present pair, so ties keep the earlier choice. If element 0 holds
            // partner 0 with 3 differences and element 1 differs from it in 1, element 1 takes it
            // over.
            if (num_diffs < num_diffs_list[ui] &&
                (k == -1 || num_diffs < num_diffs_list[static_cast<size_t>(k)])) {
              num_diffs_list[ui] = num_diffs;
              matched_j = j;
              if (num_diffs == 0) break;
            }
          }
        }
        if (matched_j != -1) {
          const size_t uj = static_cast<size_t>(matched_j);
          const int previous = (*match_list2)[uj];
          // A partner taken from a worse pair leaves that element unpaired for good.
          if (smart_set && previous != -1) {
            (*match_list1)[static_cast<size_t>(previous)] = -1;
          } else {
            // A free partner counts as success even if the pair still differs; comparing the pair
            // in CompareRepeatedRep() brings the difference out.
            match = true;
          }
          (*match_list1)[ui] = matched_j;
          (*match_list2)[uj] = i;
        }
      }
      // Also reached when a partner was taken over: this element is paired, but the displaced one
      // is not, so the matching is incomplete.
      if (!match) {
        if (saved_reporter == nullptr) return false;
        success = false;
      }
    }
  }
  // The callback edits both lists in place. The result returned below was settled before it ran,
  // so the caller learns of dropped pairs from their -1 entries. Unreported comparisons with an
  // unplaced element returned earlier and do not get here.
  if (IsTreatedAsSmartList(field)) match_indices_for_smart_list_callback_(match_list1, match_list2);
  return success;
}

bool MessageDifferencer::IsMatch(const FieldDescriptor* field,
                                 const MapKeyComparator* key_comparator, const Message& message1,
                                 const Message& message2, int unpacked_any,
                                 const Path& parent_fields, Reporter* reporter, int index1,
                                 int index2) {
  Path current_parent_fields(parent_fields);
  // Values other than messages have nothing inside to count or report, so neither the key
  // comparator nor the given reporter is used.
  if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    return CompareFieldValueUsingParentFields(message1, message2, unpacked_any, field, index1,
                                              index2, &current_parent_fields);
  }
  Reporter* const saved_reporter = reporter_;
  std::string* const saved_output_string = output_string_;
  reporter_ = reporter;
  // Keeps a top-level comparison started from inside this test, for example by a caller's
  // comparator, from adding lines to the caller's string.
  output_string_ = nullptr;
  auto restore = KVTx_corex::MakeCleanup([&] {
    reporter_ = saved_reporter;
    output_string_ = saved_output_string;
  });
  if (key_comparator == nullptr) {
    return CompareFieldValueUsingParentFields(message1, message2, unpacked_any, field, index1,
                                              index2, &current_parent_fields);
  }
  // Key comparators judge the two elements themselves, so the path gains an element for this
  // repeated field with both indexes; for maps it also carries the entry messages.
  const Message& element1 = RepeatedMessage(message1, field, index1);
  const Message& element2 = RepeatedMessage(message2, field, index2);
  SpecificField& specific_field = current_parent_fields.emplace_back();
  specific_field.message1 = &message1;
  specific_field.message2 = &message2;
  specific_field.unpacked_any = unpacked_any;
  specific_field.field = field;
  specific_field.index = index1;
  specific_field.new_index = index2;
  if (field->is_map()) {
    specific_field.map_entry1 = &element1;
    specific_field.map_entry2 = &element2;
  }
  // The 0 says that the elements were not unpacked from an Any; the parent's own count is in the
  // path element.
  return key_comparator->IsMatch(element1, element2, 0, current_parent_fields);
}

void MatchIndicesPostProcessorForSmartList(std::vector<int>* match_list1,
                                           std::vector<int>* match_list2) {
  // Keeps a pair when its partner lies beyond the last one kept. Partners {1, 0, 2} become {1, -1,
  // 2}, and the second-side list changes from {1, 0, 2} to {-1, 0, 2}. It is a single greedy pass,
  // not a search for the longest rising run: {2, 0, 1} keeps just the 2.
  int last_matched_index = -1;
  for (size_t i = 0; i < match_list1->size(); ++i) {
    const int matched = (*match_list1)[i];
    // Unpaired elements do not affect the order.
    if (matched < 0) continue;
    if (last_matched_index < 0 || matched > last_matched_index) {
      last_matched_index = matched;
    } else {
      (*match_list2)[static_cast<size_t>(matched)] = -1;
      (*match_list1)[i] = -1;
    }
  }
}

}  // namespace util
}  // namespace KVTx_proto2
