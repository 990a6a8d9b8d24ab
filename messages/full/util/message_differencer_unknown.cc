// Unknown fields have no descriptors: records pair by field number and record type, in their
// set order within each (number, type).

#include "messages/full/util/message_differencer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace KVTx_proto2 {
namespace util {

namespace message_differencer_unknown {
namespace {

using SpecificField = MessageDifferencer::SpecificField;

// Keeps a record's place in its own set next to a pointer into that set, because sorting loses the
// place and reports need it. The set must stay alive and unchanged while the vector is in use.
struct IndexedRecord {
  int position;
  const UnknownField* record;
};

// The type breaks ties between equal numbers, so a varint and a length-delimited record with the
// same number never pair. They come out as one deletion and one addition, not as a modification.
bool KeyLess(const UnknownField* a, const UnknownField* b) {
  if (a->number() != b->number()) return a->number() < b->number();
  return a->type() < b->type();
}

std::vector<IndexedRecord> SortedRecords(const UnknownFieldSet& set) {
  std::vector<IndexedRecord> records;
  records.reserve(static_cast<size_t>(set.field_count()));
  for (int i = 0; i < set.field_count(); ++i) records.push_back({i, &set.field(i)});
  // Stability matters here: records with equal keys are paired by their order of appearance, so an
  // unstable sort could make two identical sets compare as different.
  std::stable_sort(
      records.begin(), records.end(),
      [](const IndexedRecord& a, const IndexedRecord& b) { return KeyLess(a.record, b.record); });
  return records;
}

enum Change { kAddition, kDeletion, kModification, kCompareGroups, kNoChange };

// Both records must have the same type, which holds because the caller pairs records only when
// neither key is less. Groups would land in the default branch, so the caller sends them to the
// recursive comparison first.
bool SameValue(const UnknownField& a, const UnknownField& b) {
  switch (a.type()) {
  case UnknownField::TYPE_VARINT:
    return a.varint() == b.varint();
  case UnknownField::TYPE_FIXED32:
    return a.fixed32() == b.fixed32();
  case UnknownField::TYPE_FIXED64:
    return a.fixed64() == b.fixed64();
  case UnknownField::TYPE_LENGTH_DELIMITED:
    return a.length_delimited() == b.length_delimited();
  default:
    return false;
  }
}

}  // namespace
}  // namespace message_differencer_unknown

// Walks both sorted lists in step, consuming the smaller key or a pair of equal keys. With records
// 5:1 and 5:2 on the left and 5:1 on the right, the first two pair up and 5:2 becomes a deletion
// with index 1. With no reporter it stops at the first difference that is not ignored; with one it
// goes on to report them all.
bool MessageDifferencer::CompareUnknownFields(const Message& message1, const Message& message2,
                                              const UnknownFieldSet& set1,
                                              const UnknownFieldSet& set2, Path* parent_fields) {
  using message_differencer_unknown::Change;
  using message_differencer_unknown::IndexedRecord;
  using message_differencer_unknown::KeyLess;
  using message_differencer_unknown::SameValue;
  using message_differencer_unknown::SortedRecords;
  using enum message_differencer_unknown::Change;
  if (message_field_comparison_ == EQUIVALENT) return true;
  if (set1.empty() && set2.empty()) return true;

  const std::vector<IndexedRecord> fields1 = SortedRecords(set1);
  const std::vector<IndexedRecord> fields2 = SortedRecords(set2);
  const size_t count1 = fields1.size();
  const size_t count2 = fields2.size();
  size_t i = 0, j = 0;
  // The run of records of one (number, type) the current record belongs to, and where it
  // began on each side: reported indexes are offsets within the run.
  const UnknownField* run_first = nullptr;
  size_t run_start1 = 0, run_start2 = 0;
  bool differences = false;

  while (i < count1 || j < count2) {
    Change change;
    const UnknownField* current;
    if (i < count1 && (j >= count2 || KeyLess(fields1[i].record, fields2[j].record))) {
      change = kDeletion;
      current = fields1[i].record;
    } else if (j < count2 && (i >= count1 || KeyLess(fields2[j].record, fields1[i].record))) {
      // A partial comparison drops right-only records before the ignore test and the reporter, so
      // they neither count as differences nor show up in a report.
      if (scope_ == PARTIAL) {
        ++j;
        continue;
      }
      change = kAddition;
      current = fields2[j].record;
    } else {
      current = fields1[i].record;
      if (current->type() == UnknownField::TYPE_GROUP) {
        change = kCompareGroups;
      } else {
        change = SameValue(*current, *fields2[j].record) ? kNoChange : kModification;
      }
    }

    // A new key restarts both offsets, so index and new_index count from zero for each (number,
    // type) even though i and j run over the whole lists.
    if (run_first == nullptr || run_first->number() != current->number() ||
        run_first->type() != current->type()) {
      run_first = current;
      run_start1 = i;
      run_start2 = j;
    }

    // An equal pair matters only to a reporter, so without one the path entry and the ignore test
    // are skipped.
    if (change == kNoChange && reporter_ == nullptr) {
      ++i;
      ++j;
      continue;
    }

    SpecificField unknown;
    unknown.message1 = &message1;
    unknown.message2 = &message2;
    unknown.unknown_field_number = current->number();
    unknown.unknown_field_type = current->type();
    unknown.unknown_field_set1 = &set1;
    unknown.unknown_field_set2 = &set2;
    if (change == kAddition) {
      unknown.unknown_field_index2 = fields2[j].position;
      unknown.index = unknown.new_index = static_cast<int>(j - run_start2);
    } else {
      unknown.unknown_field_index1 = fields1[i].position;
      if (change != kDeletion) unknown.unknown_field_index2 = fields2[j].position;
      unknown.index = static_cast<int>(i - run_start1);
      unknown.new_index = static_cast<int>(j - run_start2);
    }

    // Ignoring is decided before anything counts as a difference, and for a group it also skips
    // the recursion. The cursors move only on the sides that hold the record: j alone for an
    // addition, i alone for a deletion.
    if (IsUnknownFieldIgnored(message1, message2, unknown, *parent_fields)) {
      if (reporter_ != nullptr && report_ignores_) {
        parent_fields->push_back(unknown);
        reporter_->ReportUnknownFieldIgnored(message1, message2, *parent_fields);
        parent_fields->pop_back();
      }
      if (change != kAddition) ++i;
      if (change != kDeletion) ++j;
      continue;
    }

    if (change == kAddition || change == kDeletion || change == kModification) {
      // Nothing has been pushed onto parent_fields yet, so this return leaves the path as the
      // caller passed it. Past this point reporter_ is null only for a group pair.
      if (reporter_ == nullptr) return false;
      differences = true;
    }

    parent_fields->push_back(unknown);
    switch (change) {
    case kAddition:
      reporter_->ReportAdded(message1, message2, *parent_fields);
      ++j;
      break;
    case kDeletion:
      reporter_->ReportDeleted(message1, message2, *parent_fields);
      ++i;
      break;
    case kModification:
      reporter_->ReportModified(message1, message2, *parent_fields);
      ++i;
      ++j;
      break;
    case kCompareGroups:
      // The group's own entry is already on the path, so nested reports show where they sit. Inner
      // differences are reported by the recursion, and the group is then reported as modified as
      // well.
      if (!CompareUnknownFields(message1, message2, fields1[i].record->group(),
                                fields2[j].record->group(), parent_fields)) {
        if (reporter_ == nullptr) {
          parent_fields->pop_back();
          return false;
        }
        reporter_->ReportModified(message1, message2, *parent_fields);
        differences = true;
      }
      ++i;
      ++j;
      break;
    case kNoChange:
      ++i;
      ++j;
      if (report_matches_) reporter_->ReportMatched(message1, message2, *parent_fields);
      break;
    }
    parent_fields->pop_back();
  }
  return !differences;
}

}  // namespace util
}  // namespace KVTx_proto2
