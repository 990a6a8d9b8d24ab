// The stream reporter: one line of text per difference, paths and values as text format.

#include "corelib/strings/escaping.h"
#include "corelib/strings/str_cat.h"
#include "messages/check_failure.h"
#include "messages/full/io/printer.h"
#include "messages/full/text_format.h"
#include "messages/full/util/message_differencer.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>

namespace KVTx_proto2 {
namespace util {

namespace message_differencer_reporter {
namespace {

// Values go to logs and strings like any debug string, so they are printed the way debug
// strings are: a field marked sensitive shows the replacement text, never its value.
const TextFormat::Printer& ValuePrinter() {
  // Built once, by a lambda that runs on the first call, and left allocated until the process
  // ends, so it can still be used while other statics are being destroyed.
  static const TextFormat::Printer* const printer = [] {
    auto* made = new TextFormat::Printer;
    made->SetRedactDebugString(true);
    return made;
  }();
  return *printer;
}

// Redacts like ValuePrinter, but keeps a message on a single line, so that a sub-message fits into
// its report line, and writes an Any as the message it holds.
const TextFormat::Printer& ShortPrinter() {
  static const TextFormat::Printer* const printer = [] {
    auto* made = new TextFormat::Printer;
    made->SetRedactDebugString(true);
    made->SetSingleLineMode(true);
    made->SetExpandAny(true);
    return made;
  }();
  return *printer;
}

// The outermost element of the path, up to `end`, whose field is marked sensitive: everything
// below it is as sensitive as it is.
const MessageDifferencer::SpecificField* SensitiveElement(const MessageDifferencer::Path& path,
                                                          size_t end) {
  for (size_t i = 0; i < end; ++i) {
    if (path[i].field != nullptr && TextFormat::GetRedactionState(path[i].field).redact) {
      return &path[i];
    }
  }
  return nullptr;
}

// The replacement text, written the way the redacting printer writes it (and counted).
std::string RedactedText(const MessageDifferencer::SpecificField& sensitive, bool left_side) {
  std::string text;
  // The element carries the message that holds the field on each side; the one asked for must be
  // set, as it is dereferenced here.
  ValuePrinter().PrintFieldValueToString(left_side ? *sensitive.message1 : *sensitive.message2,
                                         sensitive.field, -1, &text);
  return text;
}

std::string PrintShortTextFormat(const Message& message) {
  std::string text;
  ShortPrinter().PrintToString(message, &text);
  // Single-line mode leaves a space after the last field, which would double the space before the
  // closing brace that PrintValue adds.
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// An extension's values as its records hold them: reflection reaches extensions only through
// their encoding.
std::string ExtensionValueText(const Message& message, const FieldDescriptor* field) {
  UnknownFieldSet records;
  // The encoded field is read back as unknown records. These carry a wire type but no field type,
  // hence the look at `field` below.
  records.ParseFromString(differencer_internal::EncodeField(message, field));
  std::string text;
  for (int i = 0; i < records.field_count(); ++i) {
    const UnknownField& record = records.field(i);
    if (!text.empty()) text += ", ";
    switch (record.type()) {
    case UnknownField::TYPE_VARINT:
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_INT32 ||
          field->cpp_type() == FieldDescriptor::CPPTYPE_INT64 ||
          field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
        // A negative int32 or enum is encoded as a 64-bit varint: -1 arrives as
        // 18446744073709551615, and the cast turns it back into -1.
        KVTx_corex::StrAppend(&text, static_cast<int64_t>(record.varint()));
      } else {
        KVTx_corex::StrAppend(&text, record.varint());
      }
      break;
    case UnknownField::TYPE_FIXED32:
      KVTx_corex::StrAppend(&text, record.fixed32());
      break;
    case UnknownField::TYPE_FIXED64:
      KVTx_corex::StrAppend(&text, record.fixed64());
      break;
    case UnknownField::TYPE_LENGTH_DELIMITED:
      // Strings and bytes share this cpp_type. Escaping keeps a quote or newline in the value from
      // breaking the one-line report; other length-delimited records, such as messages, get a
      // placeholder.
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
        KVTx_corex::StrAppend(&text, "\"", KVTx_corex::CEscape(record.length_delimited()), "\"");
      } else {
        text += "{ ... }";
      }
      break;
    default:
      text += "{ ... }";
      break;
    }
  }
  return text;
}

}  // namespace
}  // namespace message_differencer_reporter

using message_differencer_reporter::ExtensionValueText;
using message_differencer_reporter::PrintShortTextFormat;
using message_differencer_reporter::RedactedText;
using message_differencer_reporter::SensitiveElement;
using message_differencer_reporter::ValuePrinter;

MessageDifferencer::StreamReporter::StreamReporter(io::ZeroCopyOutputStream* output)
    : printer_(new io::Printer(output, '$')), delete_printer_(true) {}

MessageDifferencer::StreamReporter::StreamReporter(io::Printer* printer)
    : printer_(printer), delete_printer_(false) {}

// The constructor given a stream makes its own printer, which is deleted here; a printer passed in
// stays the caller's and must live as long as reports are made.
MessageDifferencer::StreamReporter::~StreamReporter() {
  if (delete_printer_) delete printer_;
}

// The text is read as a format without variables, so it must hold no '$'. The callers here pass
// fixed text; anything taken from a message goes through WriteRaw or PrintWithName.
void MessageDifferencer::StreamReporter::Print(const std::string& text) {
  printer_->Print({}, text);
}

// The name is put in as the value of $name$ and is not itself scanned for variables, so a '$' in a
// printed value comes out unchanged.
void MessageDifferencer::StreamReporter::PrintWithName(std::string_view format,
                                                       const std::string& name) {
  printer_->Print({{"name", name}}, format);
}

void MessageDifferencer::StreamReporter::WriteRaw(const std::string& text) {
  printer_->WriteRaw(text.data(), text.size());
}

// Writes the path as one side sees it: names joined by dots, with that side's index or map key in
// brackets, as in "items[2].x".
void MessageDifferencer::StreamReporter::PrintPath(const Path& path, bool left_side) {
  for (size_t i = 0; i < path.size(); ++i) {
    const SpecificField& specific_field = path[i];
    // A map's value is reached through its key.
    if (specific_field.field != nullptr && specific_field.field->name() == "value" && i > 0 &&
        path[i - 1].field != nullptr && path[i - 1].field->is_map()) {
      // Skipped before the dot is written, which is why a path reads "mi[k].x" and not
      // "mi[k].value.x".
      continue;
    }
    if (i > 0) Print(".");
    if (specific_field.field != nullptr) {
      if (specific_field.field->is_extension()) {
        PrintWithName("($name$)", std::string(specific_field.field->full_name()));
      } else {
        WriteRaw(std::string(specific_field.field->name()));
        if (specific_field.forced_compare_no_presence) {
          Print(" (added for better PARTIAL comparison)");
        }
      }
      if (specific_field.field->is_map()) {
        // The end i + 1 takes in the map field itself, so a sensitive map hides its keys too. The
        // entry's index is skipped, since the key names the entry.
        PrintMapKey(left_side, specific_field, SensitiveElement(path, i + 1));
        continue;
      }
    } else {
      WriteRaw(KVTx_corex::StrCat(specific_field.unknown_field_number));
    }
    const int index = left_side ? specific_field.index : specific_field.new_index;
    if (index >= 0) PrintWithName("[$name$]", KVTx_corex::StrCat(index));
  }
}

// Writes nothing when either top-level message is unset or this side has no entry, so the path
// then shows the bare map name.
void MessageDifferencer::StreamReporter::PrintMapKey(bool left_side,
                                                     const SpecificField& specific_field,
                                                     const SpecificField* sensitive) {
  if (message1_ == nullptr || message2_ == nullptr) return;
  const Message* entry = left_side ? specific_field.map_entry1 : specific_field.map_entry2;
  if (entry == nullptr) return;
  const FieldDescriptor* key_field = entry->GetDescriptor()->field(0);
  std::string key;
  if (sensitive != nullptr) {
    key = RedactedText(*sensitive, left_side);
  } else if (key_field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
    // String keys are taken directly, without the quotes the printer would add: m[a], not m["a"].
    key = entry->GetReflection()->GetString(*entry, key_field);
  } else {
    ValuePrinter().PrintFieldValueToString(*entry, key_field, -1, &key);
  }
  // Keeps an empty string key visible, as in "m['']".
  if (key.empty()) key = "''";
  WriteRaw(KVTx_corex::StrCat("[", key, "]"));
}

// The last path element selects what is printed, so the path must not be empty. The order of the
// branches matters: unknown field, sensitive field, extension, scalar, then message.
void MessageDifferencer::StreamReporter::PrintValue(const Message& message, const Path& path,
                                                    bool left_side) {
  const SpecificField& specific_field = path.back();
  const FieldDescriptor* field = specific_field.field;
  if (field == nullptr) {
    const UnknownFieldSet* set =
        left_side ? specific_field.unknown_field_set1 : specific_field.unknown_field_set2;
    const int position =
        left_side ? specific_field.unknown_field_index1 : specific_field.unknown_field_index2;
    PrintUnknownFieldValue(set == nullptr || position < 0 ? nullptr : &set->field(position));
    return;
  }
  const int index = left_side ? specific_field.index : specific_field.new_index;
  std::string text;
  // Must come before the branches below: ExtensionValueText, for one, reads the raw records and
  // does no redacting of its own.
  if (const SpecificField* sensitive = SensitiveElement(path, path.size())) {
    WriteRaw(RedactedText(*sensitive, left_side));
    return;
  }
  if (field->is_extension()) {
    WriteRaw(ExtensionValueText(message, field));
    return;
  }
  if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    ValuePrinter().PrintFieldValueToString(message, field, index, &text);
    WriteRaw(text);
    return;
  }
  const Message* sub;
  if (field->is_map()) {
    sub = left_side ? specific_field.map_entry1 : specific_field.map_entry2;
    if (sub == nullptr) return;
  } else if (field->is_repeated()) {
    sub = &message.GetReflection()->GetRepeatedMessage(message, field, index);
  } else {
    sub = &message.GetReflection()->GetMessage(message, field);
  }
  // With both top-level messages set, PrintPath has already written the key, so just the value
  // follows. Otherwise the whole entry is printed further down, key included.
  if (field->is_map() && message1_ != nullptr && message2_ != nullptr) {
    const FieldDescriptor* value_field = sub->GetDescriptor()->field(1);
    const bool message_value = value_field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    if (message_value) {
      text = PrintShortTextFormat(sub->GetReflection()->GetMessage(*sub, value_field));
    } else {
      ValuePrinter().PrintFieldValueToString(*sub, value_field, -1, &text);
    }
    if (text.empty()) {
      Print("{ }");
    } else if (message_value) {
      PrintWithName("{ $name$ }", text);
    } else {
      WriteRaw(text);
    }
    return;
  }
  text = PrintShortTextFormat(*sub);
  if (text.empty()) {
    Print("{ }");
  } else {
    PrintWithName("{ $name$ }", text);
  }
}

void MessageDifferencer::StreamReporter::PrintUnknownFieldValue(const UnknownField* unknown_field) {
  KVTX_PROTO_CHECK(unknown_field != nullptr, " Cannot print NULL unknown_field.");
  // Long enough for the widest value: "0x", 16 hex digits and the final zero byte make 19.
  char buffer[24];
  switch (unknown_field->type()) {
  case UnknownField::TYPE_VARINT:
    WriteRaw(KVTx_corex::StrCat(unknown_field->varint()));
    break;
  case UnknownField::TYPE_FIXED32:
    // Padded to the full width, so 42 shows as 0x0000002a here and with 16 digits for 64 bits, and
    // cannot be taken for a varint, which is written in decimal.
    std::snprintf(buffer, sizeof(buffer), "0x%08" PRIx32, unknown_field->fixed32());
    WriteRaw(buffer);
    break;
  case UnknownField::TYPE_FIXED64:
    std::snprintf(buffer, sizeof(buffer), "0x%016" PRIx64, unknown_field->fixed64());
    WriteRaw(buffer);
    break;
  case UnknownField::TYPE_LENGTH_DELIMITED:
    WriteRaw(
        KVTx_corex::StrCat("\"", KVTx_corex::CEscape(unknown_field->length_delimited()), "\""));
    break;
  case UnknownField::TYPE_GROUP:
    WriteRaw("{ ... }");
    break;
  }
}

void MessageDifferencer::StreamReporter::ReportAdded(const Message&, const Message& message2,
                                                     const Path& path) {
  // The element exists in the second message, so both the path and the value are taken from the
  // right side. ReportDeleted is the mirror image.
  Print("added: ");
  PrintPath(path, false);
  Print(": ");
  PrintValue(message2, path, false);
  Print("\n");
}

void MessageDifferencer::StreamReporter::ReportDeleted(const Message& message1, const Message&,
                                                       const Path& path) {
  Print("deleted: ");
  PrintPath(path, true);
  Print(": ");
  PrintValue(message1, path, true);
  Print("\n");
}

void MessageDifferencer::StreamReporter::ReportModified(const Message& message1,
                                                        const Message& message2, const Path& path) {
  const SpecificField& last = path.back();
  // Unless asked for, a changed sub-message or group gets no line here, as the change inside it
  // has its own. Unknown fields have no descriptor, so their record type decides.
  if (!report_modified_aggregates_ &&
      (last.field == nullptr ? last.unknown_field_type == UnknownField::TYPE_GROUP
                             : last.field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)) {
    return;
  }
  Print("modified: ");
  PrintPath(path, true);
  // The second path is added when it differs, as in "items[0].x -> items[2].x: 1 -> 2".
  if (CheckPathChanged(path)) {
    Print(" -> ");
    PrintPath(path, false);
  }
  Print(": ");
  PrintValue(message1, path, true);
  Print(" -> ");
  PrintValue(message2, path, false);
  Print("\n");
}

// Both paths are written without a check, since a move is a change of path. The value is the same
// on both sides, so the first message's will do.
void MessageDifferencer::StreamReporter::ReportMoved(const Message& message1, const Message&,
                                                     const Path& path) {
  Print("moved: ");
  PrintPath(path, true);
  Print(" -> ");
  PrintPath(path, false);
  Print(" : ");
  PrintValue(message1, path, true);
  Print("\n");
}

void MessageDifferencer::StreamReporter::ReportMatched(const Message& message1, const Message&,
                                                       const Path& path) {
  Print("matched: ");
  PrintPath(path, true);
  if (CheckPathChanged(path)) {
    Print(" -> ");
    PrintPath(path, false);
  }
  Print(" : ");
  PrintValue(message1, path, true);
  Print("\n");
}

void MessageDifferencer::StreamReporter::ReportIgnored(const Message&, const Message&,
                                                       const Path& path) {
  Print("ignored: ");
  PrintPath(path, true);
  if (CheckPathChanged(path)) {
    Print(" -> ");
    PrintPath(path, false);
  }
  Print("\n");
}

void MessageDifferencer::StreamReporter::ReportUnknownFieldIgnored(const Message& message1,
                                                                   const Message& message2,
                                                                   const Path& path) {
  // Unknown records share the line format of known fields, for example "ignored: 7[0]".
  ReportIgnored(message1, message2, path);
}

}  // namespace util
}  // namespace KVTx_proto2
