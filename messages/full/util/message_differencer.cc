/*
 * Compares two messages of one type field by field, either stopping at the first difference or
 * passing the differences to a reporter. A public call goes through CompareTopLevel, which resets
 * the per-comparison state and then runs Compare on the roots. Compare unpacks Any values, checks
 * unknown fields, lists the fields and hands them to a merge over two sorted lists, which calls
 * Compare again for sub-messages. The path of parent fields grows and shrinks with that recursion.
 * Map fields are read back as entry messages, cached in map_entries_ and dropped once the field
 * that needed them is done.
 */
#include "messages/full/util/message_differencer.h"

#include "corelib/functional/cleanup.h"
#include "corelib/functional/function_ref.h"
#include "messages/any.h"
#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/wire_format.h"
#include "messages/io/zero_copy_stream_impl_lite.h"

#include <string>
#include <utility>

namespace KVTx_proto2 {
namespace util {

namespace message_differencer {
namespace {

constexpr std::string_view kAnyFullName = "orbano.protobuf.Any";

// Nesting past which Any values are no longer unpacked; matches the binary parser's limit.
constexpr size_t kAnyUnpackDepthBudget = 100;

// Each unpacked payload lives while everything below it is compared, so the bytes unpacked in
// one comparison are what its memory grows with: two chains of 100 Anys around 10 MB held 200
// copies (2 GB) at once. One comparison unpacks at most this many times the two messages'
// encoded sizes, plus the slack; past it, Anys compare by their raw fields.
constexpr uint64_t kAnyUnpackBytesPerByte = 2;
constexpr uint64_t kAnyUnpackSlack = uint64_t{1} << 20;

bool IsMapEntryType(const Descriptor* type) {
  return type->options().map_entry();
}

}  // namespace
}  // namespace message_differencer

using message_differencer::IsMapEntryType;
using message_differencer::kAnyFullName;
using message_differencer::kAnyUnpackBytesPerByte;
using message_differencer::kAnyUnpackDepthBudget;
using message_differencer::kAnyUnpackSlack;

// Returns the field in wire format, tags included. A map field therefore comes out as one
// length-delimited record per entry, which is the form MapEntries takes apart again.
std::string differencer_internal::EncodeField(const Message& message,
                                              const FieldDescriptor* field) {
  std::string bytes;
  // Measuring first fills the cached sizes that writing sub-messages relies on.
  if (field->is_extension()) {
    message.GetReflection()->GetExtensionSet(message)->ByteSize();
  } else {
    internal::WireFormat::FieldByteSize(field, message);
  }
  io::StringOutputStream output(&bytes);
  uint8_t* target;
  io::EpsCopyOutputStream stream(&output, /*deterministic=*/false, &target);
  target = internal::WireFormat::InternalSerializeField(field, message, target, &stream);
  // The stream writes through its own buffer, so `bytes` has its final content and length only
  // after Trim has handed over the tail that ends at `target`.
  stream.Trim(target);
  return bytes;
}

// Entry messages of one map field of one message, in the map's iteration order.
class MessageDifferencer::MapEntries {
 public:
  // Encodes the map field and parses the bytes as unknown fields, so that each entry becomes one
  // record that can be parsed into a message of the entry type. A map with 3 entries gives 3
  // records and size() 3. The entries are built from the factory's prototype, so the factory must
  // outlive this object.
  MapEntries(const Message& owner, const FieldDescriptor* field, MessageFactory* factory)
      : owner_(&owner), field_(field) {
    UnknownFieldSet records;
    records.ParseFromString(differencer_internal::EncodeField(owner, field));
    const Message* prototype = factory->GetPrototype(field->message_type());
    entries_.reserve(static_cast<size_t>(records.field_count()));
    for (int i = 0; i < records.field_count(); ++i) {
      const UnknownField& record = records.field(i);
      if (record.number() != field->number() ||
          record.type() != UnknownField::TYPE_LENGTH_DELIMITED) {
        continue;
      }
      std::unique_ptr<Message> entry(static_cast<Message*>(prototype->New(nullptr)));
      entry->ParsePartialFromString(record.length_delimited());
      entries_.push_back(std::move(entry));
    }
  }
  bool Is(const Message& owner, const FieldDescriptor* field) const {
    // Matches by the owner's address, not by its content. A cached object is thus valid only while
    // that owner lives unchanged; a later message at the same address would match it by mistake,
    // which is one reason to drop entries promptly.
    return owner_ == &owner && field_ == field;
  }
  int size() const { return static_cast<int>(entries_.size()); }
  const Message& Get(int index) const {
    KVTX_PROTO_CHECK(index >= 0 && static_cast<size_t>(index) < entries_.size(),
                     "Map entry index out of range.");
    return *entries_[static_cast<size_t>(index)];
  }

 private:
  const Message* owner_;
  const FieldDescriptor* field_;
  std::vector<std::unique_ptr<Message>> entries_;
};

// ---------------------------------------------------------------------------------------------
// Settings

MessageDifferencer::MessageDifferencer()
    : match_indices_for_smart_list_callback_(MatchIndicesPostProcessorForSmartList) {}

// The order matters: cached map entries are dynamic messages whose type data belongs to
// dynamic_factory_, so they have to be destroyed before the factory is.
MessageDifferencer::~MessageDifferencer() {
  owned_key_comparators_.clear();
  map_entries_.clear();
  dynamic_factory_.reset();
}

bool MessageDifferencer::Equals(const Message& message1, const Message& message2) {
  MessageDifferencer differencer;
  return differencer.Compare(message1, message2);
}

// EQUIVALENT skips unknown fields and compares an unset singular field as its default. An optional
// int32 set to 0 on one side and unset on the other is equivalent here, but different under
// Equals.
bool MessageDifferencer::Equivalent(const Message& message1, const Message& message2) {
  MessageDifferencer differencer;
  differencer.set_message_field_comparison(EQUIVALENT);
  return differencer.Compare(message1, message2);
}

bool MessageDifferencer::ApproximatelyEquals(const Message& message1, const Message& message2) {
  MessageDifferencer differencer;
  differencer.set_float_comparison(APPROXIMATE);
  return differencer.Compare(message1, message2);
}

bool MessageDifferencer::ApproximatelyEquivalent(const Message& message1, const Message& message2) {
  MessageDifferencer differencer;
  differencer.set_message_field_comparison(EQUIVALENT);
  differencer.set_float_comparison(APPROXIMATE);
  return differencer.Compare(message1, message2);
}

// Changes the built-in comparator only. A comparator installed through set_field_comparator keeps
// its own float settings.
void MessageDifferencer::set_float_comparison(FloatComparison comparison) {
  default_field_comparator_.set_float_comparison(
      comparison == EXACT ? SimpleFieldComparator::EXACT : SimpleFieldComparator::APPROXIMATE);
}

void MessageDifferencer::SetFractionAndMargin(const FieldDescriptor* field, double fraction,
                                              double margin) {
  default_field_comparator_.SetFractionAndMargin(field, fraction, margin);
}

// Only the pointer is kept here, so the comparator must stay alive for as long as this object
// compares with it. The overload below differs in the flag it sets.
void MessageDifferencer::set_field_comparator(FieldComparator* comparator) {
  KVTX_PROTO_CHECK(comparator, "Field comparator can't be nullptr.");
  field_comparator_ = comparator;
  field_comparator_is_default_ = false;
}

void MessageDifferencer::set_field_comparator(DefaultFieldComparator* comparator) {
  KVTX_PROTO_CHECK(comparator, "Field comparator can't be nullptr.");
  field_comparator_ = comparator;
  field_comparator_is_default_ = true;
}

void MessageDifferencer::IgnoreField(const FieldDescriptor* field) {
  ignored_fields_.insert(field);
}

// Takes ownership. The criteria are asked in the order they were added, and the first one that
// ignores a field settles it.
void MessageDifferencer::AddIgnoreCriteria(std::unique_ptr<IgnoreCriteria> criteria) {
  ignore_criteria_.push_back(std::move(criteria));
}

// Clears the string output because CompareTopLevel prefers it when both are set. A null reporter
// turns reporting off, and comparisons then stop at the first difference.
void MessageDifferencer::ReportDifferencesTo(Reporter* reporter) {
  output_string_ = nullptr;
  reporter_ = reporter;
}

void MessageDifferencer::ReportDifferencesToString(std::string* output) {
  KVTX_PROTO_CHECK(output != nullptr, "The output string can't be nullptr.");
  // The string is emptied here, when it is registered, and not at the start of each comparison.
  output->clear();
  output_string_ = output;
}

// ---------------------------------------------------------------------------------------------
// Comparison

// A top-level comparison: the forced sets start empty, and the string output, when set, gets a
// reporter of its own for this comparison only.
bool MessageDifferencer::CompareTopLevel(const Message& message1, const Message& message2,
                                         KVTx_corex::FunctionRef<bool(Path*)> compare) {
  // Descriptors are compared by address, so two types with the same name from different pools
  // count as different. This returns before the reporter exists, so such a mismatch yields false
  // without any report.
  if (message1.GetDescriptor() != message2.GetDescriptor()) return false;
  forced_no_presence_fields_.clear();
  forced_field_names_.clear();
  // The allowance is shared by all unpackings of this comparison. For messages of 10 and 20
  // encoded bytes it is 2 * 30 + 1048576 = 1048636 bytes.
  any_unpack_bytes_left_ =
      kAnyUnpackBytesPerByte * (message1.ByteSizeLong() + message2.ByteSizeLong()) +
      kAnyUnpackSlack;
  Path parent_fields;
  if (output_string_ == nullptr) return compare(&parent_fields);
  io::StringOutputStream output(output_string_);
  // Declared after `output`, so it is destroyed first, while the stream it writes to still exists.
  StreamReporter reporter(&output);
  reporter.SetMessages(message1, message2);
  reporter_ = &reporter;
  const bool result = compare(&parent_fields);
  // The reporter is a local object, so the member must not keep its address after this call
  // returns.
  reporter_ = nullptr;
  return result;
}

bool MessageDifferencer::Compare(const Message& message1, const Message& message2) {
  return CompareTopLevel(message1, message2, [&](Path* parent_fields) {
    return Compare(message1, message2, 0, parent_fields);
  });
}

// Compares the given fields at the top level; sub-messages below them go through Compare and use
// their own set fields. The lists are copied, sorted by number and closed with a null, as the
// merge expects. Because this path skips Compare for the roots, their unknown fields take no part
// and a root Any is not unpacked.
bool MessageDifferencer::CompareWithFields(const Message& message1, const Message& message2,
                                           const std::vector<const FieldDescriptor*>& fields1,
                                           const std::vector<const FieldDescriptor*>& fields2) {
  FieldList list1(fields1), list2(fields2);
  std::sort(list1.begin(), list1.end(), FieldBefore);
  std::sort(list2.begin(), list2.end(), FieldBefore);
  list1.push_back(nullptr);
  list2.push_back(nullptr);
  return CompareTopLevel(message1, message2, [&](Path* parent_fields) {
    return CompareRequestedFieldsUsingSettings(message1, message2, 0, list1, list2, parent_fields);
  });
}

bool MessageDifferencer::Compare(const Message& message1, const Message& message2, int unpacked_any,
                                 Path* parent_fields) {
  if (parent_fields == nullptr) {
    Path path;
    // A caller without a path gets an empty one for this call. Unlike the two-argument Compare,
    // this leaves the forced sets and the unpack allowance of the running comparison as they are.
    return Compare(message1, message2, unpacked_any, &path);
  }
  const Descriptor* type = message1.GetDescriptor();
  // Past the budget an Any compares by its raw fields: a received chain may be arbitrarily deep,
  // and each unpacking re-reads the rest of the chain. A payload that is itself an Any adds no
  // path element, so the unpackings count besides the path.
  if (type->full_name() == kAnyFullName &&
      parent_fields->size() + unpacked_any < kAnyUnpackDepthBudget) {
    std::unique_ptr<Message> payload1, payload2;
    // If either side fails to unpack or the payload types differ, control falls through to the raw
    // fields. Bytes already charged to the allowance by UnpackAny are not given back.
    if (UnpackAny(message1, &payload1) && UnpackAny(message2, &payload2) &&
        payload1->GetDescriptor() == payload2->GetDescriptor()) {
      // Both payloads are owned by this frame, so they outlive the nested comparison and the path
      // elements that point to them.
      return Compare(*payload1, *payload2, unpacked_any + 1, parent_fields);
    }
  }
  bool unknown_ok = true;
  if (message_field_comparison_ != EQUIVALENT) {
    unknown_ok = CompareUnknownFields(
        message1, message2, message1.GetReflection()->GetUnknownFields(message1),
        message2.GetReflection()->GetUnknownFields(message2), parent_fields);
    // Without a reporter the first difference decides the result. With one, the fields are still
    // compared so that their differences are reported too.
    if (!unknown_ok && reporter_ == nullptr) return false;
  }
  const FieldList fields1 = RetrieveFields(message1, true);
  const FieldList fields2 = RetrieveFields(message2, false);
  // The field comparison stands on the left of && on purpose: with `unknown_ok` first, a
  // difference in unknown fields would skip it and its reports would be lost.
  return CompareRequestedFieldsUsingSettings(message1, message2, unpacked_any, fields1, fields2,
                                             parent_fields) &&
         unknown_ok;
}

// Returns true with a parsed payload, or false when the message doesn't have the shape of an Any,
// the type is not found, the allowance is too small or parsing fails. On a parse failure `payload`
// is already set, so callers must go by the return value.
bool MessageDifferencer::UnpackAny(const Message& any, std::unique_ptr<Message>* payload) {
  const Descriptor* type = any.GetDescriptor();
  const FieldDescriptor* type_url_field = type->FindFieldByNumber(1);
  const FieldDescriptor* value_field = type->FindFieldByNumber(2);
  if (type->full_name() != kAnyFullName || type_url_field == nullptr || value_field == nullptr ||
      type_url_field->type() != FieldDescriptor::TYPE_STRING ||
      value_field->type() != FieldDescriptor::TYPE_BYTES) {
    return false;
  }
  const Reflection* reflection = any.GetReflection();
  std::string scratch;
  std::string full_type_name;
  if (!internal::ParseAnyTypeUrl(reflection->GetStringReference(any, type_url_field, &scratch),
                                 &full_type_name)) {
    return false;
  }
  // The payload type is looked up in the pool that holds the Any type itself. A type unknown to
  // that pool is no error; the Any is then compared by its raw fields.
  const Descriptor* payload_type = type->file()->pool()->FindMessageTypeByName(full_type_name);
  if (payload_type == nullptr) return false;
  // `bytes` may refer to `scratch`, so `scratch` must stay untouched until the parse below.
  // Reusing it here is fine because the type name has already been extracted into its own string.
  const std::string& bytes = reflection->GetStringReference(any, value_field, &scratch);
  // Checked before subtracting, since the unsigned counter would otherwise wrap round to a huge
  // allowance.
  if (bytes.size() > any_unpack_bytes_left_) return false;
  any_unpack_bytes_left_ -= bytes.size();
  if (dynamic_factory_ == nullptr) dynamic_factory_ = std::make_unique<DynamicMessageFactory>();
  payload->reset(static_cast<Message*>(dynamic_factory_->GetPrototype(payload_type)->New(nullptr)));
  return (*payload)->ParsePartialFromString(bytes);
}

MessageDifferencer::FieldList MessageDifferencer::RetrieveFields(const Message& message,
                                                                 bool base_message) {
  const Descriptor* type = message.GetDescriptor();
  scratch_fields_.clear();
  scratch_fields_.reserve(static_cast<size_t>(type->field_count()) + 1);
  // The exception is message1 in PARTIAL scope, where only the set fields of message1 are asked
  // for: an entry there that lacks its value must not demand one from message2.
  if (IsMapEntryType(type) && !(scope_ == PARTIAL && base_message)) {
    // Key and value take part whether set or not: an entry always has both.
    for (int i = 0; i < type->field_count(); ++i) scratch_fields_.push_back(type->field(i));
  } else {
    message.GetReflection()->ListFields(message, &scratch_fields_);
  }
  scratch_fields_.push_back(nullptr);
  // Returned as a copy, so the next call can reuse the scratch list while the caller still holds
  // this one.
  return scratch_fields_;
}

// Merges two sorted, null-terminated lists. A field found in both is kept; one found in a single
// list is kept if that list's scope is FULL. For {1, 3} and {2, 3}, FULL with FULL gives {1, 2, 3}
// and PARTIAL with PARTIAL gives {3}. The inputs must not be scratch_fields_ itself, which is
// cleared first.
MessageDifferencer::FieldList
MessageDifferencer::CombineFields(const Message& message1, const FieldList& fields1, Scope scope1,
                                  const FieldList& fields2, Scope scope2) {
  size_t i = 0, j = 0;
  scratch_fields_.clear();
  while (i < fields1.size() && j < fields2.size()) {
    const FieldDescriptor* field1 = fields1[i];
    const FieldDescriptor* field2 = fields2[j];
    // Null sorts after every field, so when one list reaches its terminator the rest of the other
    // is still walked before the loop ends.
    if (FieldBefore(field1, field2)) {
      if (scope1 == FULL) scratch_fields_.push_back(field1);
      ++i;
    } else if (FieldBefore(field2, field1)) {
      if (scope2 == FULL) {
        // In PARTIAL scope a field set only in message2 is normally dropped. A field without
        // presence can be kept on request, because unset in message1 may there mean that it holds
        // the default value.
        scratch_fields_.push_back(field2);
      } else if (ShouldCompareNoPresence(message1, field2)) {
        scratch_fields_.push_back(field2);
        forced_no_presence_fields_.insert(field2);
      }
      ++j;
    } else {
      scratch_fields_.push_back(field1);
      ++i;
      ++j;
    }
  }
  scratch_fields_.push_back(nullptr);
  return scratch_fields_;
}

// Turns scope and comparison mode into the two lists that the merge walks. A field in just one
// list becomes a deletion or an addition; a field in both has its values compared, with unset ones
// read as defaults.
bool MessageDifferencer::CompareRequestedFieldsUsingSettings(
    const Message& message1, const Message& message2, int unpacked_any, const FieldList& fields1,
    const FieldList& fields2, Path* parent_fields) {
  if (scope_ == FULL) {
    if (message_field_comparison_ == EQUIVALENT) {
      // Passing the union on both sides means no singular field can count as missing; it is
      // compared with the default instead.
      const FieldList all = CombineFields(message1, fields1, FULL, fields2, FULL);
      return CompareWithFieldsInternal(message1, message2, unpacked_any, all, all, parent_fields);
    }
    return CompareWithFieldsInternal(message1, message2, unpacked_any, fields1, fields2,
                                     parent_fields);
  }
  if (message_field_comparison_ == EQUIVALENT) {
    // Using the list of message1 twice leaves out whatever only message2 has set, and compares
    // what message2 lacks with its default.
    return CompareWithFieldsInternal(message1, message2, unpacked_any, fields1, fields1,
                                     parent_fields);
  }
  // `both` holds the shared fields plus the forced ones. A field set only in message1 is then
  // missing from the second list and counts as deleted, while a forced field is missing from the
  // first and counts as added.
  const FieldList both = CombineFields(message1, fields1, PARTIAL, fields2, PARTIAL);
  return CompareWithFieldsInternal(message1, message2, unpacked_any, fields1, both, parent_fields);
}

// Walks the two lists in step by field number. For {1, 3} and {2, 3}, field 1 is reported as
// deleted, field 2 as added, and the values of field 3 are compared. Both lists must be sorted and
// end with null, because the loop has no other bound. Without a reporter it returns false at the
// first difference that is not ignored.
bool MessageDifferencer::CompareWithFieldsInternal(const Message& message1, const Message& message2,
                                                   int unpacked_any, const FieldList& fields1,
                                                   const FieldList& fields2, Path* parent_fields) {
  bool different = false;
  size_t i = 0, j = 0;
  const Reflection* reflection1 = message1.GetReflection();
  const Reflection* reflection2 = message2.GetReflection();
  // Map entries read back for one field live until the next field.
  const size_t entries_mark = map_entries_.size();
  auto drop_entries = KVTx_corex::MakeCleanup([&] { map_entries_.resize(entries_mark); });

  // Pushes an element for `field`, calls `report` and pops it again.
  auto report_with = [&](const FieldDescriptor* field, auto&& fill, auto report) {
    SpecificField& element = parent_fields->emplace_back();
    element.message1 = &message1;
    element.message2 = &message2;
    element.unpacked_any = unpacked_any;
    element.field = field;
    // The callback completes the element before the reporter sees the path. Any map entry it
    // points to stays cached until the next field begins.
    fill(parent_fields->back());
    (reporter_->*report)(message1, message2, *parent_fields);
    parent_fields->pop_back();
  };
  auto no_fill = [](SpecificField&) {};
  auto report_ignored = [&](const FieldDescriptor* field) {
    if (reporter_ != nullptr && report_ignores_) {
      report_with(field, no_fill, &Reporter::ReportIgnored);
    }
  };
  auto forced = [&](const FieldDescriptor* field) {
    return force_compare_no_presence_ && forced_no_presence_fields_.contains(field);
  };
  // Extensions and singular fields have one value; reflection counts repeated ones.
  auto count_of = [](const Reflection* reflection, const Message& message,
                     const FieldDescriptor* field) {
    // An extension counts as one value even if it is repeated, so it gets one report without an
    // index.
    return field->is_repeated() && !field->is_extension() ? reflection->FieldSize(message, field)
                                                          : 1;
  };

  while (true) {
    // Runs on each turn, including after `continue`, so entries of the previous field don't pile
    // up over a message with many maps. Entries below the mark belong to callers and must survive.
    map_entries_.resize(entries_mark);
    const FieldDescriptor* field1 = fields1[i];
    const FieldDescriptor* field2 = fields2[j];
    if (field1 == nullptr && field2 == nullptr) return !different;

    if (FieldBefore(field1, field2)) {
      if (IsIgnored(message1, message2, field1, *parent_fields)) {
        report_ignored(field1);
        ++i;
        continue;
      }
      // The ignore check has to come before this exit, or an ignored field would still make the
      // messages differ.
      if (reporter_ == nullptr) return false;
      const int count = count_of(reflection1, message1, field1);
      for (int k = 0; k < count; ++k) {
        report_with(
            field1,
            [&](SpecificField& element) {
              if (field1->is_repeated() && !field1->is_extension()) {
                AddSpecificIndex(&element, message1, field1, k);
              }
            },
            &Reporter::ReportDeleted);
      }
      different = true;
      ++i;
      continue;
    }

    if (FieldBefore(field2, field1)) {
      if (IsIgnored(message1, message2, field2, *parent_fields)) {
        report_ignored(field2);
        ++j;
        continue;
      }
      // Recorded before the early return, so the name of the deciding forced field is kept even
      // when no reporter is set.
      ForceCompareField(field2);
      if (reporter_ == nullptr) return false;
      const int count = count_of(reflection2, message2, field2);
      for (int k = 0; k < count; ++k) {
        report_with(
            field2,
            [&](SpecificField& element) {
              if (field2->is_repeated() && !field2->is_extension()) {
                element.index = k;
                AddSpecificNewIndex(&element, message2, field2, k);
              }
              element.forced_compare_no_presence = forced(field2);
            },
            &Reporter::ReportAdded);
      }
      different = true;
      ++j;
      continue;
    }

    // The same field on both sides.
    ++i;
    ++j;
    if (IsIgnored(message1, message2, field1, *parent_fields)) {
      report_ignored(field1);
      continue;
    }
    // The list and map comparisons get the path and are trusted with the details of their
    // elements; here their result only feeds the overall verdict.
    if (field1->is_repeated() && !field1->is_extension()) {
      const bool same =
          field1->is_map()
              ? CompareMapField(message1, message2, unpacked_any, field1, parent_fields)
              : CompareRepeatedRep(message1, message2, unpacked_any, field1, parent_fields);
      if (!same) {
        if (reporter_ == nullptr) return false;
        different = true;
      }
      continue;
    }
    // An extension bypasses the field comparator, so float tolerance has no effect on it. A
    // singular field passes -1 for both indices.
    const bool same = field1->is_extension()
                          ? CompareExtension(message1, message2, field1)
                          : CompareFieldValueUsingParentFields(message1, message2, unpacked_any,
                                                               field1, -1, -1, parent_fields);
    ForceCompareField(field1);
    if (reporter_ == nullptr) {
      if (!same) return false;
      continue;
    }
    auto fill_forced = [&](SpecificField& element) {
      element.forced_compare_no_presence = forced(field1);
    };
    if (same) {
      if (report_matches_) report_with(field1, fill_forced, &Reporter::ReportMatched);
    } else {
      report_with(field1, fill_forced, &Reporter::ReportModified);
      different = true;
    }
  }
}

// Reflection reaches an extension's value only through its encoding: two extensions are the
// same when they encode to the same bytes.
bool MessageDifferencer::CompareExtension(const Message& message1, const Message& message2,
                                          const FieldDescriptor* field) {
  return differencer_internal::EncodeField(message1, field) ==
         differencer_internal::EncodeField(message2, field);
}

// Compares one value without a path. A nested message is then compared through the two-argument
// Compare, as a top-level comparison of its own.
bool MessageDifferencer::CompareFieldValue(const Message& message1, const Message& message2,
                                           int unpacked_any, const FieldDescriptor* field,
                                           int index1, int index2) {
  return CompareFieldValueUsingParentFields(message1, message2, unpacked_any, field, index1, index2,
                                            nullptr);
}

// Asks the field comparator first. SAME or DIFFERENT is final; RECURSE on a message field makes
// this method fetch both sub-messages and compare them with the path extended by this field.
bool MessageDifferencer::CompareFieldValueUsingParentFields(
    const Message& message1, const Message& message2, int unpacked_any,
    const FieldDescriptor* field, int index1, int index2, Path* parent_fields) {
  FieldContext context(parent_fields);
  const FieldComparator::ComparisonResult result =
      field_comparator_->Compare(message1, message2, field, index1, index2, &context);
  // RECURSE has a meaning only for messages; for another kind of field it is not SAME and so
  // counts as different.
  if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || result != FieldComparator::RECURSE) {
    return result == FieldComparator::SAME;
  }
  // The mark must be taken before the sub-messages are fetched, as RepeatedMessage may append map
  // entries. Those are dropped on return, while entries the caller had cached earlier stay.
  const size_t entries_mark = map_entries_.size();
  auto drop_entries = KVTx_corex::MakeCleanup([&] { map_entries_.resize(entries_mark); });
  const Message& sub1 = field->is_repeated()
                            ? RepeatedMessage(message1, field, index1)
                            : message1.GetReflection()->GetMessage(message1, field);
  const Message& sub2 = field->is_repeated()
                            ? RepeatedMessage(message2, field, index2)
                            : message2.GetReflection()->GetMessage(message2, field);
  if (parent_fields == nullptr) return Compare(sub1, sub2);
  SpecificField& element = parent_fields->emplace_back();
  element.message1 = &message1;
  element.message2 = &message2;
  element.unpacked_any = unpacked_any;
  element.field = field;
  AddSpecificIndex(&element, message1, field, index1);
  AddSpecificNewIndex(&element, message2, field, index2);
  const bool same = Compare(sub1, sub2, 0, parent_fields);
  // Restores the path the caller passed in, whatever the result, so that sibling fields are
  // reported under the right parent.
  parent_fields->pop_back();
  return same;
}

FieldComparator::ComparisonResult
MessageDifferencer::GetFieldComparisonResult(const Message& message1, const Message& message2,
                                             const FieldDescriptor* field, int index1, int index2,
                                             const FieldContext* field_context) {
  return field_comparator_->Compare(message1, message2, field, index1, index2, field_context);
}

// Decides whether a field that only message2 has set must still be compared in PARTIAL scope. The
// global switch covers singular fields without presence; otherwise the pair of message1 and field
// must have been listed as required.
bool MessageDifferencer::ShouldCompareNoPresence(const Message& message,
                                                 const FieldDescriptor* field) const {
  if (force_compare_no_presence_ && !field->has_presence() && !field->is_repeated()) return true;
  // The type range runs over the scalar types, enums and strings and leaves out sub-messages.
  if (field->is_repeated() || field->has_presence() ||
      field->cpp_type() < FieldDescriptor::CPPTYPE_INT32 ||
      field->cpp_type() > FieldDescriptor::CPPTYPE_STRING) {
    return false;
  }
  return required_no_presence_ids_.contains(UnsetFieldId(&message, field));
}

// Does nothing for ordinary fields; only those that CombineFields put in the forced set have their
// full names collected.
void MessageDifferencer::ForceCompareField(const FieldDescriptor* field) {
  if (forced_no_presence_fields_.contains(field)) {
    forced_field_names_.insert(std::string(field->full_name()));
  }
}

bool MessageDifferencer::IsIgnored(const Message& message1, const Message& message2,
                                   const FieldDescriptor* field, const Path& parent_fields) {
  if (ignored_fields_.contains(field)) return true;
  for (const std::unique_ptr<IgnoreCriteria>& criteria : ignore_criteria_) {
    if (criteria->IsIgnored(message1, message2, field, parent_fields)) return true;
  }
  return false;
}

// ignored_fields_ is not consulted, because it is keyed by descriptor and an unknown field has
// none. Just the criteria can ignore it.
bool MessageDifferencer::IsUnknownFieldIgnored(const Message& message1, const Message& message2,
                                               const SpecificField& field,
                                               const Path& parent_fields) {
  for (const std::unique_ptr<IgnoreCriteria>& criteria : ignore_criteria_) {
    if (criteria->IsUnknownFieldIgnored(message1, message2, field, parent_fields)) return true;
  }
  return false;
}

bool MessageDifferencer::CheckPathChanged(const Path& path) {
  for (const SpecificField& element : path) {
    // A map entry has no position of its own: its key places it.
    if (element.field != nullptr && element.field->is_map()) continue;
    // A list element that was at 2 and is now at 0 has moved, and one such parent is enough to
    // mark the whole path as changed.
    if (element.index != element.new_index) return true;
  }
  return false;
}

// Null counts as larger than every field, so a terminator never comes before a real field. Two
// nulls, or two fields with the same number, come out as neither before the other, which the
// merges read as a match.
bool MessageDifferencer::FieldBefore(const FieldDescriptor* a, const FieldDescriptor* b) {
  if (a == nullptr) return false;
  if (b == nullptr) return true;
  return a->number() < b->number();
}

// Map entries have no message of their own to refer to, so for a map this returns a cached copy.
// That reference is good only until map_entries_ is cut back past it.
const Message& MessageDifferencer::RepeatedMessage(const Message& message,
                                                   const FieldDescriptor* field, int index) {
  if (!field->is_map()) return message.GetReflection()->GetRepeatedMessage(message, field, index);
  return EntriesOf(message, field).Get(index);
}

const MessageDifferencer::MapEntries& MessageDifferencer::EntriesOf(const Message& message,
                                                                    const FieldDescriptor* field) {
  // Searches from the newest, since the field being compared was added last. A hit avoids encoding
  // and parsing the whole map again for each index.
  for (auto it = map_entries_.rbegin(); it != map_entries_.rend(); ++it) {
    if ((*it)->Is(message, field)) return **it;
  }
  if (dynamic_factory_ == nullptr) dynamic_factory_ = std::make_unique<DynamicMessageFactory>();
  // Each object is held through a pointer, so references handed out earlier stay valid when the
  // vector grows.
  map_entries_.push_back(std::make_unique<MapEntries>(message, field, dynamic_factory_.get()));
  return *map_entries_.back();
}

void MessageDifferencer::AddSpecificIndex(SpecificField* specific_field, const Message& message,
                                          const FieldDescriptor* field, int index) {
  specific_field->index = index;
  // A negative index stands for a singular field or a missing side and has no entry to look up;
  // Get would reject it.
  if (field->is_map() && index >= 0) {
    specific_field->map_entry1 = &RepeatedMessage(message, field, index);
  }
}

void MessageDifferencer::AddSpecificNewIndex(SpecificField* specific_field, const Message& message,
                                             const FieldDescriptor* field, int index) {
  specific_field->new_index = index;
  if (field->is_map() && index >= 0) {
    specific_field->map_entry2 = &RepeatedMessage(message, field, index);
  }
}

namespace message_differencer {
namespace {

// A map key as bytes: all keys of one map have one type, so equal bytes mean equal keys.
std::string KeyBytes(const Message& entry, const FieldDescriptor* key) {
  const Reflection* reflection = entry.GetReflection();
  uint64_t bits = 0;
  switch (key->cpp_type()) {
  case FieldDescriptor::CPPTYPE_STRING:
    return reflection->GetString(entry, key);
  case FieldDescriptor::CPPTYPE_INT32:
    // The cast extends the sign, so -1 becomes eight bytes of 0xFF. That is consistent within one
    // map, which is all the lookup needs.
    bits = static_cast<uint64_t>(reflection->GetInt32(entry, key));
    break;
  case FieldDescriptor::CPPTYPE_INT64:
    bits = static_cast<uint64_t>(reflection->GetInt64(entry, key));
    break;
  case FieldDescriptor::CPPTYPE_UINT32:
    bits = reflection->GetUInt32(entry, key);
    break;
  case FieldDescriptor::CPPTYPE_UINT64:
    bits = reflection->GetUInt64(entry, key);
    break;
  case FieldDescriptor::CPPTYPE_BOOL:
    bits = reflection->GetBool(entry, key) ? 1 : 0;
    break;
  default:
    // Not a valid map key type; the builder refuses such maps.
    break;
  }
  return std::string(reinterpret_cast<const char*>(&bits), sizeof(bits));
}

}  // namespace
}  // namespace message_differencer

// Matches the entries of message1 with those of message2 through a hash table on the key, instead
// of trying each pair. It only says whether they match; missing or extra entries are not reported
// here.
bool MessageDifferencer::CompareMapFieldByKey(const Message& message1, const Message& message2,
                                              int unpacked_any, const FieldDescriptor* field,
                                              Path* path) {
  const int count1 = message1.GetReflection()->FieldSize(message1, field);
  const int count2 = message2.GetReflection()->FieldSize(message2, field);
  if (count1 > count2) return false;
  // Extra entries in message2 are accepted only when the field is treated as a subset. With 2
  // against 3 entries the result is false unless that holds.
  if (count1 != count2 && !IsTreatedAsSubset(field)) return false;
  if (count1 == 0) return true;
  // Both references stay valid through the loop below, because nested comparisons cut map_entries_
  // back only to marks they took later.
  const MapEntries& entries1 = EntriesOf(message1, field);
  const MapEntries& entries2 = EntriesOf(message2, field);
  const FieldDescriptor* key = field->message_type()->map_key();
  const FieldDescriptor* value = field->message_type()->map_value();
  KVTx_corex::flat_hash_map<std::string, int> by_key;
  by_key.reserve(static_cast<size_t>(entries2.size()));
  for (int j = 0; j < entries2.size(); ++j) {
    by_key.emplace(message_differencer::KeyBytes(entries2.Get(j), key), j);
  }
  for (int i = 0; i < entries1.size(); ++i) {
    const Message& entry1 = entries1.Get(i);
    auto it = by_key.find(message_differencer::KeyBytes(entry1, key));
    // No check in the other direction is needed: keys within a map are distinct, so with equal
    // counts, finding each key of message1 also accounts for each key of message2.
    if (it == by_key.end()) return false;
    // The value is a singular field of the entry message, hence -1 for both indices. The entries
    // take the place of the parent messages here.
    if (!CompareFieldValueUsingParentFields(entry1, entries2.Get(it->second), unpacked_any, value,
                                            -1, -1, path)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Field comparators calling back

bool SimpleFieldComparator::CompareWithDifferencer(MessageDifferencer* differencer,
                                                   const Message& message1, const Message& message2,
                                                   const FieldContext* field_context) {
  // The merge pairs fields by number, which makes sense only if both messages share one
  // descriptor.
  if (message1.GetDescriptor() != message2.GetDescriptor()) return false;
  // Continues the running comparison on the caller's path, so nested differences are reported
  // under the right parents. A null context leads to a fresh, empty path.
  return differencer->Compare(message1, message2, 0,
                              field_context == nullptr ? nullptr : field_context->parent_fields());
}

}  // namespace util
}  // namespace KVTx_proto2
