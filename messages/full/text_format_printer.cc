// The text format printer, its text generators and the value printers of debug strings (the
// default value printers they extend are in text_format_value_printers.cc).

#include "corelib/strings/escaping.h"
#include "messages/any.h"
#include "messages/full/any.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/io/strtod.h"
#include "messages/full/message.h"
#include "messages/full/text_format.h"
#include "messages/full/text_format_internal.h"
#include "messages/full/unknown_field_set.h"
#include "messages/io/zero_copy_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "util/utf8/internal/utf8_range.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace KVTx_proto2 {

namespace text_format_printer {
namespace {

// Nesting budget for unknown fields: groups and length-delimited values that parse as fields.
constexpr int kUnknownFieldRecursionLimit = 10;

// Any values nested deeper than this print their raw fields. A received message can hold an
// Any chain of any depth (the value is bytes), and each expansion re-reads its payload and
// indents every line below it: past the budget the text stays within a fixed multiple of the
// message's size. The budget matches the binary parser's nesting limit.
constexpr int kAnyExpansionDepthBudget = 100;

// Each expanded Any holds its parsed payload while everything below it prints, so the bytes
// expanded in one print are what its memory grows with: a chain of 100 Anys around 10 MB held
// 100 copies (1 GB) at once. One print expands at most this many times the printed message's
// encoded size, plus the slack; past it, an Any prints its raw fields.
constexpr uint64_t kAnyExpansionBytesPerByte = 2;
// The slack lets small messages expand their Anys freely. A message of 1,000 encoded bytes may
// expand 2 * 1,000 + 1,048,576 = 1,050,576 payload bytes in one print.
constexpr uint64_t kAnyExpansionSlack = uint64_t{1} << 20;

// Nesting of the messages being printed on this thread, and what the outermost one's print
// may still expand; a printer is shared between threads.
thread_local int printed_message_depth = 0;
// Set when the outermost PrintedMessageScope opens and lowered by PrintAny. Nothing gives bytes
// back when an expanded Any is done, so sibling Anys draw on the same amount as nested ones.
thread_local uint64_t any_expansion_bytes_left = 0;

// Counts the PrintMessage calls open on this thread and sets the byte budget at the outermost one.
// The state belongs to the thread and not to a Printer, so a value printer that starts another
// Printer's print from inside a print stays within the same depth and byte budget.
class PrintedMessageScope {
 public:
  // The post-increment makes the test true for the outermost message alone. Nested messages,
  // including payloads that PrintAny has parsed, must not refill the budget, or each level of an
  // Any chain would get a fresh one.
  explicit PrintedMessageScope(const Message& message) {
    if (printed_message_depth++ == 0) {
      any_expansion_bytes_left =
          kAnyExpansionBytesPerByte * message.ByteSizeLong() + kAnyExpansionSlack;
    }
  }
  // Runs on every way out of PrintMessage, so the depth is back at 0 after the outermost print and
  // the next one computes its own budget.
  ~PrintedMessageScope() { --printed_message_depth; }
  // A copy would decrement the depth twice for one increment.
  PrintedMessageScope(const PrintedMessageScope&) = delete;
  PrintedMessageScope& operator=(const PrintedMessageScope&) = delete;
};

// Prints through a string-returning printer.
class FieldValuePrinterWrapper : public TextFormat::FastFieldValuePrinter {
 public:
  // Takes ownership of `delegate`, so it must come from new and must not be deleted elsewhere.
  explicit FieldValuePrinterWrapper(const TextFormat::FieldValuePrinter* delegate)
      : delegate_(delegate) {}

  void PrintBool(bool value, TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintBool(value));
  }
  void PrintInt32(int32_t value, TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintInt32(value));
  }
  void PrintUInt32(uint32_t value, TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintUInt32(value));
  }
  void PrintInt64(int64_t value, TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintInt64(value));
  }
  void PrintUInt64(uint64_t value, TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintUInt64(value));
  }
  void PrintFloat(float value, TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintFloat(value));
  }
  void PrintDouble(double value, TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintDouble(value));
  }
  void PrintString(const std::string& value,
                   TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintString(value));
  }
  void PrintBytes(const std::string& value,
                  TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintBytes(value));
  }
  void PrintEnum(int32_t value, const std::string& name,
                 TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintEnum(value, name));
  }
  // The string-returning interface has no place for the index and count, so they are dropped here
  // and both overloads print the same name.
  void PrintFieldName(const Message& message, int, int, const Reflection* reflection,
                      const FieldDescriptor* field,
                      TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintFieldName(message, reflection, field));
  }
  void PrintFieldName(const Message& message, const Reflection* reflection,
                      const FieldDescriptor* field,
                      TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(delegate_->PrintFieldName(message, reflection, field));
  }
  // The text goes out through PrintString and not PrintMaybeWithMarker, so a pending silent marker
  // is not written here. It waits for the next call that can place one.
  void PrintMessageStart(const Message& message, int field_index, int field_count,
                         bool single_line_mode,
                         TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(
        delegate_->PrintMessageStart(message, field_index, field_count, single_line_mode));
  }
  void PrintMessageEnd(const Message& message, int field_index, int field_count,
                       bool single_line_mode,
                       TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintString(
        delegate_->PrintMessageEnd(message, field_index, field_count, single_line_mode));
  }

 private:
  std::unique_ptr<const TextFormat::FieldValuePrinter> delegate_;
};

// Declared fields in declaration order, then extensions by number.
struct FieldIndexSorter {
  // A field with index 5 comes before one with index 6 whatever their numbers are, and both come
  // before an extension numbered 100. Extensions are compared by number because their index says
  // nothing about their place in this message.
  bool operator()(const FieldDescriptor* a, const FieldDescriptor* b) const {
    if (a->is_extension() != b->is_extension()) return !a->is_extension();
    if (!a->is_extension()) return a->index() < b->index();
    return a->number() < b->number();
  }
};

// True for the message type generated for a map field, whose field 0 is the key and field 1 the
// value.
bool IsMapEntryType(const Descriptor* descriptor) {
  return descriptor->options().map_entry();
}

}  // namespace
}  // namespace text_format_printer

// ---------------------------------------------------------------------------------------------
// Generators

TextFormat::BaseTextGenerator::~BaseTextGenerator() = default;

// Writes text into the blocks of a ZeroCopyOutputStream and puts the indentation in front of each
// line. Indentation is written lazily, when the first text of a line arrives, so Indent and
// Outdent may still be called after the newline. Once the stream refuses a block, all later writes
// are dropped and failed() stays true.
class TextFormat::Printer::TextGenerator : public TextFormat::BaseTextGenerator {
 public:
  TextGenerator(io::ZeroCopyOutputStream* output, bool insert_silent_marker,
                int initial_indent_level)
      : output_(output), insert_silent_marker_(insert_silent_marker),
        indent_level_(initial_indent_level), initial_indent_level_(initial_indent_level) {}
  // Hands the unused tail of the last block back to the stream. Without this a
  // StringOutputStream's string would end in bytes that were not written, so the generator must be
  // destroyed before the stream and before the caller reads the output.
  ~TextGenerator() override {
    if (!failed_ && buffer_size_ > 0) output_->BackUp(buffer_size_);
  }
  TextGenerator(const TextGenerator&) = delete;
  TextGenerator& operator=(const TextGenerator&) = delete;

  void Indent() override { ++indent_level_; }
  void Outdent() override {
    if (indent_level_ == 0 || indent_level_ < initial_indent_level_) return;
    --indent_level_;
  }
  // Two blanks per level. A level below zero counts as zero, because casting it to size_t would
  // give a huge size.
  size_t GetCurrentIndentationSize() const override {
    return indent_level_ > 0 ? 2 * static_cast<size_t>(indent_level_) : 0;
  }

  // Splits the text at newlines so that Write can indent each line. At level 1 and at the start of
  // a line, "a\nb" comes out as "  a\n  b". Without indentation there is nothing to insert, so the
  // text is written in one piece.
  void Print(const char* text, size_t size) override {
    if (indent_level_ <= 0) {
      Write(text, size);
      // The start of a line is tracked even without indentation, because the level may rise before
      // the next write: after "{\n" at level 0 and then Indent, the next text needs its two
      // blanks.
      if (size > 0 && text[size - 1] == '\n') at_start_of_line_ = true;
      return;
    }
    size_t pos = 0;
    for (size_t i = 0; i < size; ++i) {
      if (text[i] == '\n') {
        Write(text + pos, i - pos + 1);
        pos = i + 1;
        at_start_of_line_ = true;
      }
    }
    // The rest after the last newline. When the text ends in a newline this is empty, Write
    // returns at once, and the line stays marked as not started, so no blanks are written too
    // early.
    Write(text + pos, size - pos);
  }

  void PrintMaybeWithMarker(MarkerToken, std::string_view text) override {
    Print(text.data(), text.size());
    if (ConsumeInsertSilentMarker()) PrintSilentMarker();
  }
  // The pending marker, if there is one, falls between head and tail; the overload with one text
  // puts it after that text.
  void PrintMaybeWithMarker(MarkerToken, std::string_view head, std::string_view tail) override {
    Print(head.data(), head.size());
    if (ConsumeInsertSilentMarker()) PrintSilentMarker();
    Print(tail.data(), tail.size());
  }

  bool failed() const { return failed_; }

 private:
  // True at most once per generator, so one print carries at most one silent marker, at the first
  // place that can take it.
  bool ConsumeInsertSilentMarker() {
    if (!insert_silent_marker_) return false;
    insert_silent_marker_ = false;
    return true;
  }
  void PrintSilentMarker() {
    Print(internal::kDebugStringSilentMarker.data(), internal::kDebugStringSilentMarker.size());
  }

  // Both the text of Print and the silent marker pass through here. Empty text returns before the
  // indentation, so an empty write cannot leave blanks on a line.
  void Write(const char* data, size_t size) {
    if (size == 0 || failed_) return;
    if (at_start_of_line_) {
      // Cleared before the indentation is written. WriteIndent uses Copy and not Write, so the
      // blanks themselves do not ask for indentation.
      at_start_of_line_ = false;
      WriteIndent();
      if (failed_) return;
    }
    Copy(data, size);
  }

  // Writes the blanks in pieces of at most kBlanks' length, without its terminating null, so any
  // depth works with one constant. A failure inside Copy ends the loop early.
  void WriteIndent() {
    static constexpr char kBlanks[] = "                                                ";
    size_t remaining = GetCurrentIndentationSize();
    while (remaining > 0 && !failed_) {
      const size_t chunk = std::min(remaining, sizeof(kBlanks) - 1);
      Copy(kBlanks, chunk);
      remaining -= chunk;
    }
  }

  // Fills what is left of the current block before it asks for the next. With 4 bytes free and 10
  // to write, 4 are copied; if the next block has 8 bytes, the other 6 go there and 2 stay free.
  // It is a loop because a stream may hand out blocks smaller than the text, even empty ones.
  void Copy(const char* data, size_t size) {
    while (size > static_cast<size_t>(buffer_size_)) {
      if (buffer_size_ > 0) {
        std::memcpy(buffer_, data, buffer_size_);
        data += buffer_size_;
        size -= buffer_size_;
      }
      void* block = nullptr;
      // The size is zeroed because a failed Next leaves no usable block. failed_ also keeps the
      // destructor from calling BackUp.
      if (!output_->Next(&block, &buffer_size_)) {
        failed_ = true;
        buffer_size_ = 0;
        return;
      }
      buffer_ = static_cast<char*>(block);
    }
    // The rest now fits in the block, so `size` is at most buffer_size_ and the cast to int below
    // loses nothing.
    std::memcpy(buffer_, data, size);
    buffer_ += size;
    buffer_size_ -= static_cast<int>(size);
  }

  // Not owned; the stream must outlive the generator because the destructor still uses it.
  io::ZeroCopyOutputStream* output_;
  // The next free byte of the current block; buffer_size_ counts the free bytes from there to its
  // end.
  char* buffer_ = nullptr;
  int buffer_size_ = 0;
  // Starts true so that the very first line also gets the initial indentation.
  bool at_start_of_line_ = true;
  bool failed_ = false;
  bool insert_silent_marker_;
  int indent_level_;
  int initial_indent_level_;
};

// ---------------------------------------------------------------------------------------------
// Debug-string value printers

class TextFormat::Printer::DebugStringFieldValuePrinter : public TextFormat::FastFieldValuePrinter {
 public:
  void PrintMessageStart(const Message&, int, int, bool single_line_mode,
                         BaseTextGenerator* generator) const override {
    // A pending silent marker falls between the blank and the brace.
    generator->PrintMaybeWithMarker(BaseTextGenerator::MarkerToken(), " ",
                                    single_line_mode ? "{ " : "{\n");
  }
};

// The default printer that SetUseUtf8StringEscaping(true) installs. It inherits PrintMessageStart,
// so a silent marker is still placed before the brace; only strings and bytes differ.
class TextFormat::Printer::FastFieldValuePrinterUtf8Escaping
    : public TextFormat::Printer::DebugStringFieldValuePrinter {
 public:
  void PrintString(const std::string& value, BaseTextGenerator* generator) const override {
    Printer::HardenedPrintString(value, generator);
  }
  void PrintBytes(const std::string& value, BaseTextGenerator* generator) const override {
    // Bytes are never passed through as UTF-8.
    FastFieldValuePrinter::PrintString(value, generator);
  }
};

TextFormat::MessagePrinter::~MessagePrinter() = default;

// ---------------------------------------------------------------------------------------------
// The printer

TextFormat::Printer::Printer()
    : default_field_value_printer_(std::make_unique<DebugStringFieldValuePrinter>()) {}

TextFormat::Printer::~Printer() = default;

// Replaces and destroys the current default printer, so of this call and
// SetDefaultFieldValuePrinter the last one wins. Printers registered for single fields are kept.
void TextFormat::Printer::SetUseUtf8StringEscaping(bool as_utf8) {
  if (as_utf8) {
    default_field_value_printer_ = std::make_unique<FastFieldValuePrinterUtf8Escaping>();
  } else {
    default_field_value_printer_ = std::make_unique<DebugStringFieldValuePrinter>();
  }
}

// Takes ownership and deletes the printer it replaces. `printer` must not be null, since
// GetFieldPrinter returns it and the printing code dereferences it without a check.
void TextFormat::Printer::SetDefaultFieldValuePrinter(const FastFieldValuePrinter* printer) {
  default_field_value_printer_.reset(printer);
}

// The wrapper owns `printer`, so it is deleted when the default is replaced or this Printer is
// destroyed.
void TextFormat::Printer::SetDefaultFieldValuePrinter(const FieldValuePrinter* printer) {
  default_field_value_printer_ =
      std::make_unique<text_format_printer::FieldValuePrinterWrapper>(printer);
}

// Takes ownership of `printer` only when it returns true. On false, for a null argument or a field
// that already has a printer, the first registration stands and the caller still owns `printer`.
bool TextFormat::Printer::RegisterFieldValuePrinter(const FieldDescriptor* field,
                                                    const FastFieldValuePrinter* printer) {
  if (field == nullptr || printer == nullptr) return false;
  if (custom_printers_.count(field) != 0) return false;
  custom_printers_[field].reset(printer);
  return true;
}

bool TextFormat::Printer::RegisterFieldValuePrinter(const FieldDescriptor* field,
                                                    const FieldValuePrinter* printer) {
  if (field == nullptr || printer == nullptr) return false;
  if (custom_printers_.count(field) != 0) return false;
  // The wrapper is made after the checks because it owns `printer`: made earlier, it would delete
  // the caller's printer on the way to returning false.
  custom_printers_[field] =
      std::make_unique<text_format_printer::FieldValuePrinterWrapper>(printer);
  return true;
}

// The registered printer takes over the whole body of such messages, at any nesting that reaches
// Print. Ownership passes only on true, as with RegisterFieldValuePrinter.
bool TextFormat::Printer::RegisterMessagePrinter(const Descriptor* descriptor,
                                                 const MessagePrinter* printer) {
  if (descriptor == nullptr || printer == nullptr) return false;
  if (custom_message_printers_.count(descriptor) != 0) return false;
  custom_message_printers_[descriptor].reset(printer);
  return true;
}

// The printer registered for exactly this field, else the default one. The result belongs to this
// Printer and must not outlive a change of the default printer.
const TextFormat::FastFieldValuePrinter*
TextFormat::Printer::GetFieldPrinter(const FieldDescriptor* field) const {
  if (!custom_printers_.empty()) {
    const auto it = custom_printers_.find(field);
    if (it != custom_printers_.end()) return it->second.get();
  }
  return default_field_value_printer_.get();
}

// Returns false when the stream refused a block; the text written until then stays in the output.
// The generator gives its unused bytes back as this returns, so the stream's position is right for
// the caller.
bool TextFormat::Printer::Print(const Message& message, io::ZeroCopyOutputStream* output) const {
  TextGenerator generator(output, insert_silent_marker_, initial_indent_level_);
  Print(message, &generator);
  return !generator.failed();
}

// The reporter level has no effect on the text.
bool TextFormat::Printer::Print(const Message& message, io::ZeroCopyOutputStream* output,
                                internal::FieldReporterLevel) const {
  return Print(message, output);
}

// Replaces what `output` held. Print's generator is gone when the inner call returns, so the
// string has its exact length by then.
bool TextFormat::Printer::PrintToString(const Message& message, std::string* output) const {
  output->clear();
  io::StringOutputStream stream(output);
  return Print(message, &stream);
}

// Passes false for the silent marker, so this text carries none even when the Printer is set to
// insert one.
bool TextFormat::Printer::PrintUnknownFields(const UnknownFieldSet& unknown_fields,
                                             io::ZeroCopyOutputStream* output) const {
  TextGenerator generator(output, false, initial_indent_level_);
  PrintUnknownFields(unknown_fields, &generator, text_format_printer::kUnknownFieldRecursionLimit);
  return !generator.failed();
}

bool TextFormat::Printer::PrintUnknownFieldsToString(const UnknownFieldSet& unknown_fields,
                                                     std::string* output) const {
  output->clear();
  io::StringOutputStream stream(output);
  return PrintUnknownFields(unknown_fields, &stream);
}

// Prints the value alone, with no field name. `index` is used for repeated fields and ignored for
// the others. The generator is declared after the stream so that it is destroyed first and can
// still return its unused bytes.
void TextFormat::Printer::PrintFieldValueToString(const Message& message,
                                                  const FieldDescriptor* field, int index,
                                                  std::string* output) const {
  output->clear();
  io::StringOutputStream stream(output);
  TextGenerator generator(&stream, false, initial_indent_level_);
  PrintFieldValue(message, message.GetReflection(), field, index, &generator);
}

// The entry for the printed message and for nested ones: PrintField, PrintFieldValue and PrintAny
// come back here for submessages, so a registered message printer is found at every depth. Without
// one, PrintMessage does the work.
void TextFormat::Printer::Print(const Message& message, BaseTextGenerator* generator) const {
  const Reflection* reflection = message.GetReflection();
  if (reflection == nullptr) {
    // No reflection: show what the bytes say.
    UnknownFieldSet fields;
    std::string bytes;
    // Partial serialization, so a message that lacks required fields can still be shown.
    message.SerializePartialToString(&bytes);
    io::ArrayInputStream stream(bytes.data(), static_cast<int>(bytes.size()));
    fields.ParseFromZeroCopyStream(&stream);
    PrintUnknownFields(fields, generator, text_format_printer::kUnknownFieldRecursionLimit);
    return;
  }
  // A registered printer comes before PrintMessage, so Any expansion, field order and unknown
  // fields are then up to that printer. The braces around a submessage still come from the caller.
  if (!custom_message_printers_.empty()) {
    const auto it = custom_message_printers_.find(message.GetDescriptor());
    if (it != custom_message_printers_.end()) {
      it->second->Print(message, single_line_mode_, generator);
      return;
    }
  }
  PrintMessage(message, generator);
}

// Prints known fields first, then unknown ones, unless the message is an Any that PrintAny can
// expand.
void TextFormat::Printer::PrintMessage(const Message& message, BaseTextGenerator* generator) const {
  // Must come before PrintAny, which relies on this message being counted in the depth and on the
  // byte budget being set.
  const text_format_printer::PrintedMessageScope scope(message);
  const Descriptor* descriptor = message.GetDescriptor();
  // PrintAny writes nothing before its last check, so when it returns false the raw fields can
  // follow without leftovers in the text.
  if (expand_any_ && descriptor->full_name() == internal::kAnyFullTypeName &&
      PrintAny(message, generator)) {
    return;
  }
  const Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // Key and value are both listed by hand because ListFields would skip one that is not set. An
  // entry should show both, and PrintField counts them as present for the same reason.
  if (text_format_printer::IsMapEntryType(descriptor)) {
    fields.push_back(descriptor->field(0));
    fields.push_back(descriptor->field(1));
  } else {
    reflection->ListFields(message, &fields);
  }
  // ListFields gives the fields by number. With `b = 2` declared before `a = 1`, the sort puts b
  // first.
  if (print_message_fields_in_index_order_) {
    std::sort(fields.begin(), fields.end(), text_format_printer::FieldIndexSorter());
  }
  for (const FieldDescriptor* field : fields) PrintField(message, reflection, field, generator);
  if (!hide_unknown_fields_) {
    PrintUnknownFields(reflection->GetUnknownFields(message), generator,
                       text_format_printer::kUnknownFieldRecursionLimit);
  }
}

// Prints an Any as its type URL in brackets and the parsed payload in braces. Returns false, with
// nothing printed, when a budget is used up, the type cannot be found or the payload does not
// parse; the caller then prints the raw fields.
bool TextFormat::Printer::PrintAny(const Message& message, BaseTextGenerator* generator) const {
  const FieldDescriptor* type_url_field;
  const FieldDescriptor* value_field;
  // The Any itself is already counted. In a chain of Anys directly inside each other, the first is
  // at depth 1 and the 100th at depth 100 is still expanded; the 101st prints its raw fields.
  // Ordinary messages in between use up depth too.
  if (text_format_printer::printed_message_depth > text_format_printer::kAnyExpansionDepthBudget) {
    return false;
  }
  if (!internal::GetAnyFieldDescriptors(message, &type_url_field, &value_field)) {
    return false;
  }
  const Reflection* reflection = message.GetReflection();
  const std::string type_url = reflection->GetString(message, type_url_field);
  std::string lookup_url = type_url;
  const std::string payload_url = std::string(kStandardTypeUrlPrefix) + "util.MessageSetPayload";
  // Only the name used for the lookup changes. The brackets below still show the type URL as the
  // message holds it.
  if (type_url == payload_url) {
    lookup_url = std::string(kStandardTypeUrlPrefix) + "proto2.bridge.MessageSet";
  }
  std::string prefix;
  std::string full_type_name;
  if (!internal::ParseAnyTypeUrl(lookup_url, &prefix, &full_type_name)) return false;
  // Without a finder set on the Printer, a default Finder does the lookup.
  const Descriptor* value_type = finder_ != nullptr
                                     ? finder_->FindAnyType(message, prefix, full_type_name)
                                     : Finder().FindAnyType(message, prefix, full_type_name);
  if (value_type == nullptr) return false;
  // The value type may have no compiled class: the value is a dynamic message, which must go
  // before its factory.
  DynamicMessageFactory factory;
  std::unique_ptr<Message> value(
      static_cast<Message*>(factory.GetPrototype(value_type)->New(nullptr)));
  // Must live as long as `bytes`, which may refer to it when the reflection cannot return its own
  // string.
  std::string scratch;
  const std::string& bytes = reflection->GetStringReference(message, value_field, &scratch);
  // Checked before parsing, so a payload over the budget costs no memory. Take a chain of Anys
  // around 10 MB: the budget is about 21 MB, the first two expansions take about 10 MB each, and
  // the third finds about 1 MB left and prints raw.
  if (bytes.size() > text_format_printer::any_expansion_bytes_left) return false;
  // Charged before the parse and kept even if the parse fails, so broken payloads count against
  // the budget as well.
  text_format_printer::any_expansion_bytes_left -= bytes.size();
  // The last check before any output. A partial parse accepts a payload that lacks required
  // fields.
  if (!value->ParsePartialFromString(bytes)) return false;
  generator->PrintLiteral("[");
  generator->PrintString(type_url);
  generator->PrintLiteral("]");
  const FastFieldValuePrinter* printer = GetFieldPrinter(value_field);
  // Index -1 and count 0 say that this is not an element of a repeated field. The printer
  // registered for the Any's value field shapes the braces, and it receives the Any and not the
  // payload.
  printer->PrintMessageStart(message, -1, 0, single_line_mode_, generator);
  generator->Indent();
  // Print and not PrintMessage, so a message printer registered for the payload's type is used. A
  // nested Any gets its own try at expansion.
  Print(*value, generator);
  // Before PrintMessageEnd, so the closing brace lines up with the line that opened the message.
  generator->Outdent();
  printer->PrintMessageEnd(message, -1, 0, single_line_mode_, generator);
  return true;
}

// With field numbers on, the bare number is printed and a registered printer's PrintFieldName is
// not asked.
void TextFormat::Printer::PrintFieldName(const Message& message, int field_index, int field_count,
                                         const Reflection* reflection, const FieldDescriptor* field,
                                         BaseTextGenerator* generator) const {
  if (use_field_number_) {
    generator->PrintString(std::to_string(field->number()));
    return;
  }
  GetFieldPrinter(field)->PrintFieldName(message, field_index, field_count, reflection, field,
                                         generator);
}

// Prints all elements on one line, as in `ids: [1, 2, 3]`. The name is printed once, with index -1
// because it stands for the whole field. Each element goes through PrintFieldValue and so through
// its redaction check.
void TextFormat::Printer::PrintShortRepeatedField(const Message& message,
                                                  const Reflection* reflection,
                                                  const FieldDescriptor* field,
                                                  BaseTextGenerator* generator) const {
  const int size = reflection->FieldSize(message, field);
  PrintFieldName(message, -1, size, reflection, field, generator);
  generator->PrintMaybeWithMarker(BaseTextGenerator::MarkerToken(), ": ", "[");
  for (int i = 0; i < size; ++i) {
    if (i > 0) generator->PrintLiteral(", ");
    PrintFieldValue(message, reflection, field, i, generator);
  }
  if (single_line_mode_) {
    generator->PrintLiteral("] ");
  } else {
    generator->PrintLiteral("]\n");
  }
}

namespace internal {

// Orders map entries by their key, read through the first entry's reflection: numbers by value,
// bools false first, strings by unsigned bytes.
class MapEntryMessageComparator {
 public:
  // In a map entry type field 0 is the key, which PrintMessage relies on too.
  explicit MapEntryMessageComparator(const Descriptor* entry_type)
      : key_field_(entry_type->field(0)) {}
  // Both entries must be of the entry type given to the constructor, since one reflection reads
  // both.
  bool operator()(const Message* a, const Message* b) const {
    const Reflection* reflection = a->GetReflection();
    switch (key_field_->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return reflection->GetInt32(*a, key_field_) < reflection->GetInt32(*b, key_field_);
    case FieldDescriptor::CPPTYPE_INT64:
      return reflection->GetInt64(*a, key_field_) < reflection->GetInt64(*b, key_field_);
    case FieldDescriptor::CPPTYPE_UINT32:
      return reflection->GetUInt32(*a, key_field_) < reflection->GetUInt32(*b, key_field_);
    case FieldDescriptor::CPPTYPE_UINT64:
      return reflection->GetUInt64(*a, key_field_) < reflection->GetUInt64(*b, key_field_);
    case FieldDescriptor::CPPTYPE_BOOL:
      return reflection->GetBool(*a, key_field_) < reflection->GetBool(*b, key_field_);
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch_a, scratch_b;
      // Unsigned byte order, which std::string's comparison gives.
      return reflection->GetStringReference(*a, key_field_, &scratch_a) <
             reflection->GetStringReference(*b, key_field_, &scratch_b);
    }
    // No other type can be a map key. Returning false makes all entries equal, which still is a
    // valid order for the sort.
    default:
      return false;
    }
  }

 private:
  const FieldDescriptor* key_field_;
};

// A map field's entries in key order. Reading the field's repeated view brings it up to date,
// so the entries are the view's own messages and nothing is made here.
class MapFieldPrinterHelper {
 public:
  // For int32 keys 10, -1, 3 the result is the entries of -1, 3, 10. The pointers belong to
  // `message` and hold only while its map is not changed.
  static std::vector<const Message*> SortMap(const Message& message, const Reflection* reflection,
                                             const FieldDescriptor* field) {
    const int count = reflection->FieldSize(message, field);
    std::vector<const Message*> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
      entries.push_back(&reflection->GetRepeatedMessage(message, field, i));
    }
    // Stable, so entries with equal keys would keep the order of the repeated view.
    std::stable_sort(entries.begin(), entries.end(),
                     MapEntryMessageComparator(field->message_type()));
    return entries;
  }
};

}  // namespace internal

// Prints every value of one field, each with its name. Submessages get braces and indentation
// here, while scalars get ": " and a line end, or a blank in single-line mode.
void TextFormat::Printer::PrintField(const Message& message, const Reflection* reflection,
                                     const FieldDescriptor* field,
                                     BaseTextGenerator* generator) const {
  // The short form covers numbers, bools and enums. Strings, bytes and messages, and with them
  // maps, print one element at a time.
  if (use_short_repeated_primitives_ && field->is_repeated() &&
      field->cpp_type() != FieldDescriptor::CPPTYPE_STRING &&
      field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    PrintShortRepeatedField(message, reflection, field, generator);
    return;
  }
  // A map prints as its entries in key order.
  const std::vector<const Message*> map_entries =
      field->is_map() ? internal::MapFieldPrinterHelper::SortMap(message, reflection, field)
                      : std::vector<const Message*>();
  int count;
  // A key or value of a map entry counts as present even when it is not set, to match
  // PrintMessage, which lists both.
  if (field->is_repeated()) {
    count = reflection->FieldSize(message, field);
  } else if (reflection->HasField(message, field) ||
             text_format_printer::IsMapEntryType(field->containing_type())) {
    count = 1;
  } else {
    count = 0;
  }
  for (int j = 0; j < count; ++j) {
    // Singular fields pass -1, which tells the value printers that there is no element number.
    const int index = field->is_repeated() ? j : -1;
    PrintFieldName(message, index, count, reflection, field, generator);
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // A redacted repeated message shows its name and the replacement once.
      if (TryRedactFieldValue(message, field, generator, true)) break;
      const FastFieldValuePrinter* printer = GetFieldPrinter(field);
      // For a map, `j` is the position in key order and not in the reflection's view, so the entry
      // must come from map_entries.
      const Message& sub = field->is_map() ? *map_entries[j]
                           : field->is_repeated()
                               ? reflection->GetRepeatedMessage(message, field, j)
                               : reflection->GetMessage(message, field);
      printer->PrintMessageStart(sub, index, count, single_line_mode_, generator);
      generator->Indent();
      // A printer that returns true has printed the content itself, so the normal print is
      // skipped. The braces are printed in both cases.
      if (!printer->PrintMessageContent(sub, index, count, single_line_mode_, generator)) {
        Print(sub, generator);
      }
      generator->Outdent();
      printer->PrintMessageEnd(sub, index, count, single_line_mode_, generator);
    } else {
      generator->PrintMaybeWithMarker(BaseTextGenerator::MarkerToken(), ": ");
      PrintFieldValue(message, reflection, field, index, generator);
      if (single_line_mode_) {
        generator->PrintLiteral(" ");
      } else {
        generator->PrintLiteral("\n");
      }
    }
  }
}

// Prints one value without name or line end. `index` must be a valid element of a repeated field
// and is ignored for a singular one.
void TextFormat::Printer::PrintFieldValue(const Message& message, const Reflection* reflection,
                                          const FieldDescriptor* field, int index,
                                          BaseTextGenerator* generator) const {
  // Comes first, so a redacted value is not even read.
  if (TryRedactFieldValue(message, field, generator, false)) return;
  // A map has no elements reflection can hand out one by one; PrintField prints it whole.
  if (field->is_map()) return;
  const FastFieldValuePrinter* printer = GetFieldPrinter(field);
  const bool repeated = field->is_repeated();
  switch (field->cpp_type()) {
// Writes one case per plain type. For INT32 it calls printer->PrintInt32 with GetRepeatedInt32 at
// `index`, or with GetInt32 for a singular field.
#define KVTX_PRINT_VALUE(CPPTYPE, Method, Getter)                                                  \
  case FieldDescriptor::CPPTYPE_##CPPTYPE:                                                         \
    printer->Method(repeated ? reflection->GetRepeated##Getter(message, field, index)              \
                             : reflection->Get##Getter(message, field),                            \
                    generator);                                                                    \
    break;
    KVTX_PRINT_VALUE(INT32, PrintInt32, Int32)
    KVTX_PRINT_VALUE(INT64, PrintInt64, Int64)
    KVTX_PRINT_VALUE(UINT32, PrintUInt32, UInt32)
    KVTX_PRINT_VALUE(UINT64, PrintUInt64, UInt64)
    KVTX_PRINT_VALUE(FLOAT, PrintFloat, Float)
    KVTX_PRINT_VALUE(DOUBLE, PrintDouble, Double)
    KVTX_PRINT_VALUE(BOOL, PrintBool, Bool)
#undef KVTX_PRINT_VALUE
  case FieldDescriptor::CPPTYPE_STRING: {
    std::string value = repeated ? reflection->GetRepeatedString(message, field, index)
                                 : reflection->GetString(message, field);
    // The limit counts bytes, and 0 or less turns it off. With a limit of 3, "abcdef" becomes
    // "abc...<truncated>...". The cut is made before the value printer runs, so a registered
    // printer gets the shortened value as well.
    if (truncate_string_field_longer_than_ > 0 &&
        static_cast<int64_t>(value.size()) > truncate_string_field_longer_than_) {
      value.resize(static_cast<size_t>(truncate_string_field_longer_than_));
      value += "...<truncated>...";
    }
    // Strings and bytes share one C++ type, so the declared type decides which method prints the
    // value.
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      printer->PrintString(value, generator);
    } else {
      printer->PrintBytes(value, generator);
    }
    break;
  }
  case FieldDescriptor::CPPTYPE_ENUM: {
    const int number = repeated ? reflection->GetRepeatedEnumValue(message, field, index)
                                : reflection->GetEnumValue(message, field);
    // An enum field may hold a number that its type does not name. The number then stands in for
    // the name, so 7 prints as 7.
    const EnumValueDescriptor* value = field->enum_type()->FindValueByNumber(number);
    printer->PrintEnum(number, value != nullptr ? value->name() : std::to_string(number),
                       generator);
    break;
  }
  // Prints the content only; PrintField adds the braces for its own submessages and does not come
  // through here for them.
  case FieldDescriptor::CPPTYPE_MESSAGE:
    Print(repeated ? reflection->GetRepeatedMessage(message, field, index)
                   : reflection->GetMessage(message, field),
          generator);
    break;
  }
}

// Prints each field by number, since no names are known. `recursion_budget` limits how deep
// length-delimited values are tried as messages: each nested level gets one less, and at 0 or
// below such values print as strings.
void TextFormat::Printer::PrintUnknownFields(const UnknownFieldSet& unknown_fields,
                                             BaseTextGenerator* generator,
                                             int recursion_budget) const {
  const BaseTextGenerator::MarkerToken marker;
  const char* end_text = single_line_mode_ ? " " : "\n";
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    generator->PrintString(std::to_string(field.number()));
    switch (field.type()) {
    case UnknownField::TYPE_VARINT:
      // Redaction keeps the field number and the wire kind and hides the value.
      if (redact_debug_string_) {
        generator->PrintMaybeWithMarker(marker, ": ", "UNKNOWN_VARINT ");
        generator->PrintString(internal::kFieldValueReplacement);
      } else {
        generator->PrintMaybeWithMarker(marker, ": ");
        generator->PrintString(std::to_string(field.varint()));
      }
      generator->PrintString(end_text);
      break;
    case UnknownField::TYPE_FIXED32:
    case UnknownField::TYPE_FIXED64: {
      const bool is32 = field.type() == UnknownField::TYPE_FIXED32;
      if (redact_debug_string_) {
        generator->PrintMaybeWithMarker(marker, ": ",
                                        is32 ? "UNKNOWN_FIXED32 " : "UNKNOWN_FIXED64 ");
        generator->PrintString(internal::kFieldValueReplacement);
      } else {
        generator->PrintMaybeWithMarker(marker, ": ", "0x");
        char hex[24];
        if (is32) {
          // The zero padding shows the width on the wire: 255 prints as 0x000000ff from a fixed32
          // and with 16 digits from a fixed64. The buffer holds 16 digits and the final null.
          std::snprintf(hex, sizeof(hex), "%08x", field.fixed32());
        } else {
          std::snprintf(hex, sizeof(hex), "%016llx",
                        static_cast<unsigned long long>(field.fixed64()));
        }
        generator->PrintString(hex);
      }
      generator->PrintString(end_text);
      break;
    }
    case UnknownField::TYPE_LENGTH_DELIMITED: {
      const std::string& value = field.length_delimited();
      if (redact_debug_string_) {
        // Whether it would have printed nested or as a string, its content stays hidden.
        UnknownFieldSet probe;
        const bool nested = recursion_budget > 0 && !value.empty() && probe.ParseFromString(value);
        generator->PrintMaybeWithMarker(marker, ": ",
                                        nested ? "UNKNOWN_MESSAGE " : "UNKNOWN_STRING ");
        generator->PrintString(internal::kFieldValueReplacement);
        generator->PrintString(end_text);
        break;
      }
      UnknownFieldSet embedded;
      // The wire does not say whether these bytes are a string or a message, so anything that
      // parses is shown as fields: the two bytes 08 01 print as field 1 with value 1. An empty
      // value would parse as a message without fields, so it is kept out and prints as "".
      if (recursion_budget > 0 && !value.empty() &&
          internal::ParseUnknownFieldsWithLimit(value, recursion_budget, &embedded)) {
        if (single_line_mode_) {
          generator->PrintMaybeWithMarker(marker, " ", "{ ");
        } else {
          generator->PrintMaybeWithMarker(marker, " ", "{\n");
          generator->Indent();
        }
        PrintUnknownFields(embedded, generator, recursion_budget - 1);
        if (single_line_mode_) {
          generator->PrintLiteral("} ");
        } else {
          generator->Outdent();
          generator->PrintLiteral("}\n");
        }
      } else {
        generator->PrintMaybeWithMarker(marker, ": ", "\"");
        // Escaped so that quotes and line breaks inside the bytes cannot end the string or the
        // line early.
        generator->PrintString(KVTx_corex::CEscape(value));
        generator->PrintLiteral("\"");
        generator->PrintString(end_text);
      }
      break;
    }
    case UnknownField::TYPE_GROUP:
      if (redact_debug_string_) {
        generator->PrintMaybeWithMarker(marker, ": ", "UNKNOWN_GROUP ");
        generator->PrintString(internal::kFieldValueReplacement);
        generator->PrintString(end_text);
        break;
      }
      if (single_line_mode_) {
        generator->PrintMaybeWithMarker(marker, " ", "{ ");
      } else {
        generator->PrintMaybeWithMarker(marker, " ", "{\n");
        generator->Indent();
      }
      // A group was parsed together with its parent, so it prints whatever the budget is. It still
      // uses up a level, which limits the length-delimited values inside it.
      PrintUnknownFields(field.group(), generator, recursion_budget - 1);
      if (single_line_mode_) {
        generator->PrintLiteral("} ");
      } else {
        generator->Outdent();
        generator->PrintLiteral("}\n");
      }
      break;
    }
  }
}

// Picks the member of `value` by the field's C++ type; the caller must have filled that same
// member. An enum's number is read from int32.
void internal::PrintScalarValue(const FieldDescriptor* field, const MapScalarValue& value,
                                const TextFormat::FastFieldValuePrinter& printer,
                                TextFormat::BaseTextGenerator* generator) {
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT32:
    printer.PrintInt32(value.int32, generator);
    break;
  case FieldDescriptor::CPPTYPE_INT64:
    printer.PrintInt64(value.int64, generator);
    break;
  case FieldDescriptor::CPPTYPE_UINT32:
    printer.PrintUInt32(value.uint32, generator);
    break;
  case FieldDescriptor::CPPTYPE_UINT64:
    printer.PrintUInt64(value.uint64, generator);
    break;
  case FieldDescriptor::CPPTYPE_FLOAT:
    printer.PrintFloat(value.float_value, generator);
    break;
  case FieldDescriptor::CPPTYPE_DOUBLE:
    printer.PrintDouble(value.double_value, generator);
    break;
  case FieldDescriptor::CPPTYPE_BOOL:
    printer.PrintBool(value.bool_value, generator);
    break;
  case FieldDescriptor::CPPTYPE_ENUM: {
    const EnumValueDescriptor* named = field->enum_type()->FindValueByNumber(value.int32);
    printer.PrintEnum(value.int32, named != nullptr ? named->name() : std::to_string(value.int32),
                      generator);
    break;
  }
  case FieldDescriptor::CPPTYPE_STRING:
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      printer.PrintString(value.string, generator);
    } else {
      printer.PrintBytes(value.string, generator);
    }
    break;
  // MapScalarValue has no member for a message, so nothing is printed.
  case FieldDescriptor::CPPTYPE_MESSAGE:
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// Shortcuts

bool TextFormat::Print(const Message& message, io::ZeroCopyOutputStream* output) {
  // Each shortcut makes a Printer with default settings for this one call, so options and printers
  // registered on another Printer have no effect here.
  return Printer().Print(message, output);
}
bool TextFormat::PrintUnknownFields(const UnknownFieldSet& unknown_fields,
                                    io::ZeroCopyOutputStream* output) {
  return Printer().PrintUnknownFields(unknown_fields, output);
}
bool TextFormat::PrintToString(const Message& message, std::string* output) {
  return Printer().PrintToString(message, output);
}
bool TextFormat::PrintUnknownFieldsToString(const UnknownFieldSet& unknown_fields,
                                            std::string* output) {
  return Printer().PrintUnknownFieldsToString(unknown_fields, output);
}
void TextFormat::PrintFieldValueToString(const Message& message, const FieldDescriptor* field,
                                         int index, std::string* output) {
  // Follows the same index rules as the Printer's method: used for repeated fields, ignored for
  // singular ones.
  Printer().PrintFieldValueToString(message, field, index, output);
}

}  // namespace KVTx_proto2
