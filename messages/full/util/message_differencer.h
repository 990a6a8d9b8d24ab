#pragma once

// The message differencer: compares two messages of one type through reflection and either
// answers whether they are the same or reports every difference, one path at a time, to a
// reporter.
//
// Settings choose how a field set on one side only counts (EQUAL or EQUIVALENT), whether the
// comparison covers both messages or only what the first one sets (FULL or PARTIAL), how
// floating values compare, how repeated fields are matched (list, set, smart list, smart set,
// or map keyed by chosen field paths), which fields and paths are ignored, and which field
// comparator decides single values. Any payloads of known types are unpacked and compared as
// messages; unknown fields are compared record by record.
//
// Ownership: the differencer owns the ignore criteria handed to it, the key comparators its
// TreatAsMap calls make, and the factory of unpacked Any payloads. It does not own the
// reporter, the output string, an installed field comparator, or a key comparator the caller
// hands to TreatAsMapUsingKeyComparator. A reporter must not keep references to the messages of
// a path after the report call returns: unpacked payloads and map entries live for one call.
//
// Threads: one comparison at a time per differencer (a comparison writes its members). Separate
// differencers may compare the same messages on different threads at once.
//
// Cost: every candidate test of set, smart-set, smart-list and keyed matching is a full element
// comparison, so matching is quadratic in element comparisons and nothing caps it: callers
// bound their inputs. Nesting is bounded by the messages' own depth; Any payloads are unpacked
// to 100 levels and, in one comparison, to twice the two messages' encoded size (plus 1 MiB),
// past which they compare by their raw fields. Map fields are matched through entry messages
// read back from each map's encoded form (reflection reaches a map only as a whole); misuse of
// the settings ends the process with a check failure.

#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "corelib/functional/function_ref.h"
#include "messages/full/descriptor.h"
#include "messages/full/message.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/util/field_comparator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KVTx_proto2 {

class DynamicMessageFactory;

namespace io {
class Printer;
class ZeroCopyOutputStream;
}  // namespace io

namespace util {

// A message and one of its fields, as the text parser records fields it saw unset.
using UnsetFieldId = std::pair<const Message*, const FieldDescriptor*>;
struct UnsetFieldIdHash {
  size_t operator()(const UnsetFieldId& id) const {
    return std::hash<const void*>()(id.first) * 31 + std::hash<const void*>()(id.second);
  }
};

class MessageDifferencer {
 public:
  enum MessageFieldComparison {
    // A field set on one side only is a difference; unknown fields are compared.
    EQUAL = 0,
    // An unset field compares as its default value; unknown fields are not compared.
    EQUIVALENT = 1,
  };
  enum Scope {
    FULL = 0,
    // Only what the first message sets takes part; its sets and maps need only be contained
    // in the second message's.
    PARTIAL = 1,
  };
  enum FloatComparison {
    EXACT = 0,
    APPROXIMATE = 1,
  };
  enum RepeatedFieldComparison {
    AS_LIST = 0,
    AS_SET = 1,
    AS_SMART_LIST = 2,
    AS_SMART_SET = 3,
  };

  // One element of a path (outermost first). `field` is null for an unknown-field element.
  struct SpecificField {
    const Message* message1 = nullptr;
    const Message* message2 = nullptr;
    int unpacked_any = 0;
    const FieldDescriptor* field = nullptr;
    int unknown_field_number = -1;
    UnknownField::Type unknown_field_type = UnknownField::TYPE_VARINT;
    // -1 for a singular field.
    int index = -1;
    int new_index = -1;
    const Message* map_entry1 = nullptr;
    const Message* map_entry2 = nullptr;
    const UnknownFieldSet* unknown_field_set1 = nullptr;
    const UnknownFieldSet* unknown_field_set2 = nullptr;
    int unknown_field_index1 = -1;
    int unknown_field_index2 = -1;
    // Compared only because presence was forced for it.
    bool forced_compare_no_presence = false;
  };
  using Path = std::vector<SpecificField>;

  // Receives the differences, each with the two messages compared at that level and the whole
  // path. Every report does nothing unless overridden.
  class Reporter {
   public:
    Reporter() = default;
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;
    virtual ~Reporter() = default;
    virtual void ReportAdded(const Message&, const Message&, const Path&) {}
    virtual void ReportDeleted(const Message&, const Message&, const Path&) {}
    virtual void ReportModified(const Message&, const Message&, const Path&) {}
    virtual void ReportMoved(const Message&, const Message&, const Path&) {}
    virtual void ReportMatched(const Message&, const Message&, const Path&) {}
    virtual void ReportIgnored(const Message&, const Message&, const Path&) {}
    virtual void ReportUnknownFieldIgnored(const Message&, const Message&, const Path&) {}
  };

  // Decides which elements of a repeated field belong together.
  class MapKeyComparator {
   public:
    MapKeyComparator() = default;
    MapKeyComparator(const MapKeyComparator&) = delete;
    MapKeyComparator& operator=(const MapKeyComparator&) = delete;
    virtual ~MapKeyComparator() = default;
    // Ends the process unless overridden.
    virtual bool IsMatch(const Message& message1, const Message& message2,
                         const Path& parent_fields) const;
    // What the differencer calls; calls the form above unless overridden.
    virtual bool IsMatch(const Message& message1, const Message& message2, int unpacked_any,
                         const Path& parent_fields) const {
      (void)unpacked_any;
      return IsMatch(message1, message2, parent_fields);
    }
  };

  class IgnoreCriteria {
   public:
    IgnoreCriteria() = default;
    IgnoreCriteria(const IgnoreCriteria&) = delete;
    IgnoreCriteria& operator=(const IgnoreCriteria&) = delete;
    virtual ~IgnoreCriteria() = default;
    virtual bool IsIgnored(const Message& message1, const Message& message2,
                           const FieldDescriptor* field, const Path& parent_fields) = 0;
    virtual bool IsUnknownFieldIgnored(const Message&, const Message&, const SpecificField&,
                                       const Path&) {
      return false;
    }
  };

  // One line of text per difference. Values print as debug strings do: a field marked sensitive,
  // and everything inside it (values and map keys), shows the redaction text, never its value.
  class StreamReporter : public Reporter {
   public:
    // Writes through a printer of its own over `output`.
    explicit StreamReporter(io::ZeroCopyOutputStream* output);
    // Writes through the caller's printer, which must use '$' as its variable delimiter.
    explicit StreamReporter(io::Printer* printer);
    ~StreamReporter() override;

    // The two top-level messages; map keys and map values print only when they are set.
    void SetMessages(const Message& message1, const Message& message2) {
      message1_ = &message1;
      message2_ = &message2;
    }
    void Print(const std::string& text);

    void ReportAdded(const Message& message1, const Message& message2, const Path& path) override;
    void ReportDeleted(const Message& message1, const Message& message2, const Path& path) override;
    void ReportModified(const Message& message1, const Message& message2,
                        const Path& path) override;
    void ReportMoved(const Message& message1, const Message& message2, const Path& path) override;
    void ReportMatched(const Message& message1, const Message& message2, const Path& path) override;
    void ReportIgnored(const Message& message1, const Message& message2, const Path& path) override;
    void ReportUnknownFieldIgnored(const Message& message1, const Message& message2,
                                   const Path& path) override;

   protected:
    virtual void PrintPath(const Path& path, bool left_side);
    virtual void PrintValue(const Message& message, const Path& path, bool left_side);
    virtual void PrintUnknownFieldValue(const UnknownField* unknown_field);

   private:
    // `sensitive`: the element marked sensitive at or above this one, if any.
    void PrintMapKey(bool left_side, const SpecificField& specific_field,
                     const SpecificField* sensitive);
    void PrintWithName(std::string_view format, const std::string& name);
    void WriteRaw(const std::string& text);

    io::Printer* printer_;
    bool delete_printer_;
    // Sub-message and group modifications are left out: the inner lines already say it.
    bool report_modified_aggregates_ = false;
    const Message* message1_ = nullptr;
    const Message* message2_ = nullptr;
  };

  static bool Equals(const Message& message1, const Message& message2);
  static bool Equivalent(const Message& message1, const Message& message2);
  static bool ApproximatelyEquals(const Message& message1, const Message& message2);
  static bool ApproximatelyEquivalent(const Message& message1, const Message& message2);

  MessageDifferencer();
  MessageDifferencer(const MessageDifferencer&) = delete;
  MessageDifferencer& operator=(const MessageDifferencer&) = delete;
  ~MessageDifferencer();

  void set_message_field_comparison(MessageFieldComparison comparison) {
    message_field_comparison_ = comparison;
  }
  MessageFieldComparison message_field_comparison() const { return message_field_comparison_; }
  void set_scope(Scope scope) { scope_ = scope; }
  Scope scope() const { return scope_; }
  void set_repeated_field_comparison(RepeatedFieldComparison comparison) {
    repeated_field_comparison_ = comparison;
  }
  RepeatedFieldComparison repeated_field_comparison() const { return repeated_field_comparison_; }
  // Acts on the differencer's own default comparator, never on an installed one.
  void set_float_comparison(FloatComparison comparison);
  void SetFractionAndMargin(const FieldDescriptor* field, double fraction, double margin);
  void set_force_compare_no_presence(bool value) { force_compare_no_presence_ = value; }
  void set_report_matches(bool value) { report_matches_ = value; }
  void set_report_moves(bool value) { report_moves_ = value; }
  void set_report_ignores(bool value) { report_ignores_ = value; }
  // Not owned; null ends the process.
  void set_field_comparator(FieldComparator* comparator);
  void set_field_comparator(DefaultFieldComparator* comparator);

  void IgnoreField(const FieldDescriptor* field);
  void AddIgnoreCriteria(std::unique_ptr<IgnoreCriteria> criteria);
  // Not owned; null only answers. Cancels the string output.
  void ReportDifferencesTo(Reporter* reporter);
  // Empties `output` now; each top-level comparison appends its lines to it.
  void ReportDifferencesToString(std::string* output);

  // Unset-field identifiers (message address and field) whose presence the text parser saw.
  void
  set_require_no_presence_fields(KVTx_corex::flat_hash_set<UnsetFieldId, UnsetFieldIdHash> ids) {
    required_no_presence_ids_ = std::move(ids);
  }
  // Full names of forced fields the last comparison compared or found added.
  const KVTx_corex::flat_hash_set<std::string>& forced_field_names() const {
    return forced_field_names_;
  }

  using MatchIndicesCallback = std::function<void(std::vector<int>*, std::vector<int>*)>;
  void SetMatchIndicesForSmartListCallback(MatchIndicesCallback callback) {
    match_indices_for_smart_list_callback_ = std::move(callback);
  }
  void TreatAsList(const FieldDescriptor* field);
  void TreatAsSet(const FieldDescriptor* field);
  void TreatAsSmartList(const FieldDescriptor* field);
  void TreatAsSmartSet(const FieldDescriptor* field);
  void TreatAsMap(const FieldDescriptor* field, const FieldDescriptor* key);
  void TreatAsMapWithMultipleFieldsAsKey(const FieldDescriptor* field,
                                         const std::vector<const FieldDescriptor*>& key_fields);
  void TreatAsMapWithMultipleFieldPathsAsKey(
      const FieldDescriptor* field,
      const std::vector<std::vector<const FieldDescriptor*>>& key_field_paths);
  // Not owned.
  void TreatAsMapUsingKeyComparator(const FieldDescriptor* field,
                                    const MapKeyComparator* key_comparator);
  // The caller owns the result.
  MapKeyComparator* CreateMultipleFieldsMapKeyComparator(
      const std::vector<std::vector<const FieldDescriptor*>>& key_field_paths);

  bool Compare(const Message& message1, const Message& message2);
  bool CompareWithFields(const Message& message1, const Message& message2,
                         const std::vector<const FieldDescriptor*>& message1_fields,
                         const std::vector<const FieldDescriptor*>& message2_fields);
  // The recursive comparison at a path, with this differencer's settings.
  bool Compare(const Message& message1, const Message& message2, int unpacked_any,
               Path* parent_fields);
  bool CompareFieldValue(const Message& message1, const Message& message2, int unpacked_any,
                         const FieldDescriptor* field, int index1, int index2);
  bool CompareFieldValueUsingParentFields(const Message& message1, const Message& message2,
                                          int unpacked_any, const FieldDescriptor* field,
                                          int index1, int index2, Path* parent_fields);
  FieldComparator::ComparisonResult GetFieldComparisonResult(const Message& message1,
                                                             const Message& message2,
                                                             const FieldDescriptor* field,
                                                             int index1, int index2,
                                                             const FieldContext* field_context);

  // True when an element of the path (map fields aside) stands at another index on each side.
  static bool CheckPathChanged(const Path& path);
  // Field-list order: by number, null last.
  static bool FieldBefore(const FieldDescriptor* a, const FieldDescriptor* b);

 private:
  class MapEntryKeyComparator : public MapKeyComparator {
   public:
    explicit MapEntryKeyComparator(MessageDifferencer* differencer) : differencer_(differencer) {}
    bool IsMatch(const Message& entry1, const Message& entry2, int unpacked_any,
                 const Path& parent_fields) const override;

   private:
    MessageDifferencer* differencer_;
  };
  class MultipleFieldsMapKeyComparator;
  class MapEntries;
  using FieldList = std::vector<const FieldDescriptor*>;

  bool CompareTopLevel(const Message& message1, const Message& message2,
                       KVTx_corex::FunctionRef<bool(Path*)> compare);
  bool UnpackAny(const Message& any, std::unique_ptr<Message>* payload);
  FieldList RetrieveFields(const Message& message, bool base_message);
  FieldList CombineFields(const Message& message1, const FieldList& fields1, Scope scope1,
                          const FieldList& fields2, Scope scope2);
  bool CompareRequestedFieldsUsingSettings(const Message& message1, const Message& message2,
                                           int unpacked_any, const FieldList& fields1,
                                           const FieldList& fields2, Path* parent_fields);
  bool CompareWithFieldsInternal(const Message& message1, const Message& message2, int unpacked_any,
                                 const FieldList& fields1, const FieldList& fields2,
                                 Path* parent_fields);
  bool ShouldCompareNoPresence(const Message& message, const FieldDescriptor* field) const;
  void ForceCompareField(const FieldDescriptor* field);
  bool IsIgnored(const Message& message1, const Message& message2, const FieldDescriptor* field,
                 const Path& parent_fields);
  bool IsUnknownFieldIgnored(const Message& message1, const Message& message2,
                             const SpecificField& field, const Path& parent_fields);
  bool CompareExtension(const Message& message1, const Message& message2,
                        const FieldDescriptor* field);

  // Repeated and map fields.
  const MapKeyComparator* GetMapKeyComparator(const FieldDescriptor* field) const;
  bool IsTreatedAsSet(const FieldDescriptor* field) const;
  bool IsTreatedAsSmartSet(const FieldDescriptor* field) const;
  bool IsTreatedAsSmartList(const FieldDescriptor* field) const;
  bool IsTreatedAsSubset(const FieldDescriptor* field) const;
  bool IsTreatedAs(const FieldDescriptor* field, RepeatedFieldComparison mode) const;
  void CheckRepeatedFieldComparisons(const FieldDescriptor* field, RepeatedFieldComparison mode);
  void SetRepeatedFieldComparison(const FieldDescriptor* field, RepeatedFieldComparison mode);
  bool CompareMapField(const Message& message1, const Message& message2, int unpacked_any,
                       const FieldDescriptor* field, Path* parent_fields);
  bool CompareRepeatedRep(const Message& message1, const Message& message2, int unpacked_any,
                          const FieldDescriptor* field, Path* parent_fields);
  bool MatchRepeatedFieldIndices(const Message& message1, const Message& message2, int unpacked_any,
                                 const FieldDescriptor* field,
                                 const MapKeyComparator* key_comparator, const Path& parent_fields,
                                 std::vector<int>* match_list1, std::vector<int>* match_list2);
  bool IsMatch(const FieldDescriptor* field, const MapKeyComparator* key_comparator,
               const Message& message1, const Message& message2, int unpacked_any,
               const Path& parent_fields, Reporter* reporter, int index1, int index2);
  // Without a reporter, with the default matching and comparator: entries looked up by key.
  bool CompareMapFieldByKey(const Message& message1, const Message& message2, int unpacked_any,
                            const FieldDescriptor* field, Path* path);
  // Element `index` of a repeated message field; for a map field, the entry message.
  const Message& RepeatedMessage(const Message& message, const FieldDescriptor* field, int index);
  // The entry messages of a map field, read back once per field comparison.
  const MapEntries& EntriesOf(const Message& message, const FieldDescriptor* field);
  void AddSpecificIndex(SpecificField* specific_field, const Message& message,
                        const FieldDescriptor* field, int index);
  void AddSpecificNewIndex(SpecificField* specific_field, const Message& message,
                           const FieldDescriptor* field, int index);

  // Unknown fields.
  bool CompareUnknownFields(const Message& message1, const Message& message2,
                            const UnknownFieldSet& set1, const UnknownFieldSet& set2,
                            Path* parent_fields);

  Reporter* reporter_ = nullptr;
  DefaultFieldComparator default_field_comparator_;
  MessageFieldComparison message_field_comparison_ = EQUAL;
  Scope scope_ = FULL;
  KVTx_corex::flat_hash_set<const FieldDescriptor*> forced_no_presence_fields_;
  KVTx_corex::flat_hash_set<UnsetFieldId, UnsetFieldIdHash> required_no_presence_ids_;
  KVTx_corex::flat_hash_set<std::string> forced_field_names_;
  RepeatedFieldComparison repeated_field_comparison_ = AS_LIST;
  KVTx_corex::flat_hash_map<const FieldDescriptor*, RepeatedFieldComparison>
      repeated_field_comparisons_;
  std::vector<std::unique_ptr<MapKeyComparator>> owned_key_comparators_;
  KVTx_corex::flat_hash_map<const FieldDescriptor*, const MapKeyComparator*>
      map_field_key_comparator_;
  MapEntryKeyComparator map_entry_key_comparator_{this};
  std::vector<std::unique_ptr<IgnoreCriteria>> ignore_criteria_;
  FieldList scratch_fields_;
  KVTx_corex::flat_hash_set<const FieldDescriptor*> ignored_fields_;
  FieldComparator* field_comparator_ = &default_field_comparator_;
  // Whether field_comparator_ is a DefaultFieldComparator.
  bool field_comparator_is_default_ = true;
  bool report_matches_ = false;
  bool report_moves_ = true;
  bool report_ignores_ = true;
  bool force_compare_no_presence_ = false;
  std::string* output_string_ = nullptr;
  MatchIndicesCallback match_indices_for_smart_list_callback_;
  // Made on the first Any payload or map entry; its types are reused for every later one.
  std::unique_ptr<DynamicMessageFactory> dynamic_factory_;
  // What the comparison under way may still unpack of Any payloads, in bytes.
  uint64_t any_unpack_bytes_left_ = 0;
  // The entry messages of the map fields being compared, innermost last.
  std::vector<std::unique_ptr<MapEntries>> map_entries_;
};

namespace differencer_internal {
// The encoded form of one field of `message`: how the differencer reaches extensions and map
// entries, which reflection does not hand out one by one.
std::string EncodeField(const Message& message, const FieldDescriptor* field);
}  // namespace differencer_internal

// Drops pairs whose second-side index does not increase, in first-side order.
void MatchIndicesPostProcessorForSmartList(std::vector<int>* match_list1,
                                           std::vector<int>* match_list2);

// The path to the compared field, handed to a comparator so it can call back into the
// differencer.
class FieldContext {
 public:
  explicit FieldContext(MessageDifferencer::Path* parent_fields) : parent_fields_(parent_fields) {}
  MessageDifferencer::Path* parent_fields() const { return parent_fields_; }

 private:
  MessageDifferencer::Path* parent_fields_;
};

// Counts added, deleted and modified reports.
class NumDiffsReporter : public MessageDifferencer::Reporter {
 public:
  int32_t GetNumDiffs() const { return num_diffs_; }
  void Reset() { num_diffs_ = 0; }
  void ReportAdded(const Message&, const Message&, const MessageDifferencer::Path&) override {
    ++num_diffs_;
  }
  void ReportDeleted(const Message&, const Message&, const MessageDifferencer::Path&) override {
    ++num_diffs_;
  }
  void ReportModified(const Message&, const Message&, const MessageDifferencer::Path&) override {
    ++num_diffs_;
  }

 private:
  int32_t num_diffs_ = 0;
};

}  // namespace util
}  // namespace KVTx_proto2
