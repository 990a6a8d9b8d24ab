#pragma once

// The text format: a message as readable text (field names, values, nested messages in braces)
// and back. The Parser reads text through reflection into a full message, reporting every
// problem with its line and column; the Printer writes a message as text through a text
// generator that owns indentation and the output buffer, asking field value printers how to
// spell values, names and message delimiters.
//
// Parser and Printer are settings objects that a call never changes: one of either may serve
// several threads at once when what it points to (error collector, finder, registered printers)
// does too. Each call builds its own short-lived state.
//
// Outside text is untrusted: any bytes give a message or errors, never a crash. Nesting is
// bounded by the parser's recursion limit (100 by default), also while skipping unknown fields.
// Printing expands Any values to 100 levels and, in one print, to twice the printed message's
// encoded size (plus 1 MiB); past either, an Any prints its raw fields.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

class Descriptor;
class DescriptorPool;
class FieldDescriptor;
class Message;
class MessageFactory;
class Reflection;
class UnknownFieldSet;

namespace io {
class ErrorCollector;
class ZeroCopyInputStream;
class ZeroCopyOutputStream;
}  // namespace io

namespace internal {

// Which entry point prints; kept by the printer for reporting, it never changes the text.
using FieldReporterLevel = int;

// Written by a generator that was asked to insert a silent marker: nothing visible.
inline constexpr std::string_view kDebugStringSilentMarker = "";
// Recognised by the parser after a field's separator (one blank, then these two characters).
inline constexpr std::string_view kDebugStringSilentMarkerForDetection = "\t ";

uint64_t GetTextFormatParsingCount();
uint64_t GetDetectedSilentMarkerCount();
uint64_t GetRedactedFieldCount();
void SetSkipSyslogForUnittests(bool skip);

}  // namespace internal

class TextFormat {
 public:
  // The two type-URL prefixes under which an Any's contained type is looked up.
  static constexpr std::string_view kStandardTypeUrlPrefix = "type.kvt/";
  static constexpr std::string_view kAlternativeTypeUrlPrefix = "types.kvt.invalid/";

  // -------------------------------------------------------------------------------------------
  // Parse locations

  // Zero-based, tabs counted to the next multiple of 8.
  struct ParseLocation {
    int line = -1;
    int column = -1;
  };
  struct ParseLocationRange {
    ParseLocation start;
    ParseLocation end;
  };

  // Where each field of a parsed message stood, per occurrence, with a child tree per message
  // value. The null field key holds expanded Any values and skipped fields.
  class ParseInfoTree {
   public:
    ParseInfoTree() = default;
    ParseInfoTree(const ParseInfoTree&) = delete;
    ParseInfoTree& operator=(const ParseInfoTree&) = delete;

    // index -1 means 0; a missing entry gives the default range (all -1).
    ParseLocationRange GetLocationRange(const FieldDescriptor* field, int index) const;
    ParseLocation GetLocation(const FieldDescriptor* field, int index) const {
      return GetLocationRange(field, index).start;
    }
    // Null when there is none.
    ParseInfoTree* GetTreeForNested(const FieldDescriptor* field, int index) const;

    void RecordLocation(const FieldDescriptor* field, ParseLocationRange range);
    // The parent keeps ownership.
    ParseInfoTree* CreateNested(const FieldDescriptor* field);

   private:
    std::unordered_map<const FieldDescriptor*, std::vector<ParseLocationRange>> locations_;
    std::unordered_map<const FieldDescriptor*, std::vector<std::unique_ptr<ParseInfoTree>>> nested_;
  };

  // Turns bracketed names into extensions and Any type URLs into message types. The defaults
  // look in the pool of the message's own descriptor. Stateless.
  class Finder {
   public:
    virtual ~Finder();
    virtual const FieldDescriptor* FindExtension(Message* message, const std::string& name) const;
    virtual const FieldDescriptor* FindExtensionByNumber(const Descriptor* descriptor,
                                                         int number) const;
    virtual const Descriptor* FindAnyType(const Message& message, const std::string& prefix,
                                          const std::string& name) const;
    virtual MessageFactory* FindExtensionFactory(const FieldDescriptor* field) const;
  };

  // -------------------------------------------------------------------------------------------
  // Printing

  // Receives every piece of printed text. A MarkerToken is made only by the printer and its
  // value printers, so only they reach the marker-aware prints.
  class BaseTextGenerator {
   public:
    struct MarkerToken {};
    virtual ~BaseTextGenerator();
    virtual void Indent() {}
    virtual void Outdent() {}
    virtual size_t GetCurrentIndentationSize() const { return 0; }
    virtual void Print(const char* text, size_t size) = 0;
    void PrintString(std::string_view text) { Print(text.data(), text.size()); }
    template <size_t n>
    void PrintLiteral(const char (&text)[n]) {
      Print(text, n - 1);
    }
    virtual void PrintMaybeWithMarker(MarkerToken, std::string_view text) {
      Print(text.data(), text.size());
    }
    virtual void PrintMaybeWithMarker(MarkerToken, std::string_view head, std::string_view tail) {
      Print(head.data(), head.size());
      Print(tail.data(), tail.size());
    }
  };

  // Spells values, field names and message delimiters into a generator.
  class FastFieldValuePrinter {
   public:
    FastFieldValuePrinter() = default;
    FastFieldValuePrinter(const FastFieldValuePrinter&) = delete;
    FastFieldValuePrinter& operator=(const FastFieldValuePrinter&) = delete;
    virtual ~FastFieldValuePrinter();
    virtual void PrintBool(bool value, BaseTextGenerator* generator) const;
    virtual void PrintInt32(int32_t value, BaseTextGenerator* generator) const;
    virtual void PrintUInt32(uint32_t value, BaseTextGenerator* generator) const;
    virtual void PrintInt64(int64_t value, BaseTextGenerator* generator) const;
    virtual void PrintUInt64(uint64_t value, BaseTextGenerator* generator) const;
    virtual void PrintFloat(float value, BaseTextGenerator* generator) const;
    virtual void PrintDouble(double value, BaseTextGenerator* generator) const;
    virtual void PrintString(const std::string& value, BaseTextGenerator* generator) const;
    virtual void PrintBytes(const std::string& value, BaseTextGenerator* generator) const;
    virtual void PrintEnum(int32_t value, const std::string& name,
                           BaseTextGenerator* generator) const;
    virtual void PrintFieldName(const Message& message, int field_index, int field_count,
                                const Reflection* reflection, const FieldDescriptor* field,
                                BaseTextGenerator* generator) const;
    virtual void PrintFieldName(const Message& message, const Reflection* reflection,
                                const FieldDescriptor* field, BaseTextGenerator* generator) const;
    virtual void PrintMessageStart(const Message& message, int field_index, int field_count,
                                   bool single_line_mode, BaseTextGenerator* generator) const;
    // True when the printer printed the message's content itself.
    virtual bool PrintMessageContent(const Message& message, int field_index, int field_count,
                                     bool single_line_mode, BaseTextGenerator* generator) const;
    virtual void PrintMessageEnd(const Message& message, int field_index, int field_count,
                                 bool single_line_mode, BaseTextGenerator* generator) const;
  };

  // The string-returning kind of value printer.
  class FieldValuePrinter {
   public:
    FieldValuePrinter();
    FieldValuePrinter(const FieldValuePrinter&) = delete;
    FieldValuePrinter& operator=(const FieldValuePrinter&) = delete;
    virtual ~FieldValuePrinter();
    virtual std::string PrintBool(bool value) const;
    virtual std::string PrintInt32(int32_t value) const;
    virtual std::string PrintUInt32(uint32_t value) const;
    virtual std::string PrintInt64(int64_t value) const;
    virtual std::string PrintUInt64(uint64_t value) const;
    virtual std::string PrintFloat(float value) const;
    virtual std::string PrintDouble(double value) const;
    virtual std::string PrintString(const std::string& value) const;
    virtual std::string PrintBytes(const std::string& value) const;
    virtual std::string PrintEnum(int32_t value, const std::string& name) const;
    virtual std::string PrintFieldName(const Message& message, const Reflection* reflection,
                                       const FieldDescriptor* field) const;
    virtual std::string PrintMessageStart(const Message& message, int field_index, int field_count,
                                          bool single_line_mode) const;
    virtual std::string PrintMessageEnd(const Message& message, int field_index, int field_count,
                                        bool single_line_mode) const;

   private:
    FastFieldValuePrinter delegate_;
  };

  // Prints a whole message body in place of the printer's own walk.
  class MessagePrinter {
   public:
    virtual ~MessagePrinter();
    virtual void Print(const Message& message, bool single_line_mode,
                       BaseTextGenerator* generator) const = 0;
  };

  struct RedactionState {
    bool redact = false;
    bool report = false;
  };
  // Whether debug text hides the field's value: its debug_redact option, or a sensitive value
  // of any option set on it (found at any depth of a message-typed option).
  static RedactionState GetRedactionState(const FieldDescriptor* field);
  // What one set option contributes to its field's state.
  static RedactionState IsOptionSensitive(const Message& options, const Reflection* reflection,
                                          const FieldDescriptor* option);

  class Printer {
   public:
    Printer();
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    class TextGenerator;
    class DebugStringFieldValuePrinter;
    class FastFieldValuePrinterUtf8Escaping;

    // True unless the output stream failed.
    bool Print(const Message& message, io::ZeroCopyOutputStream* output) const;
    bool Print(const Message& message, io::ZeroCopyOutputStream* output,
               internal::FieldReporterLevel reporter) const;
    bool PrintUnknownFields(const UnknownFieldSet& unknown_fields,
                            io::ZeroCopyOutputStream* output) const;
    bool PrintToString(const Message& message, std::string* output) const;
    bool PrintUnknownFieldsToString(const UnknownFieldSet& unknown_fields,
                                    std::string* output) const;
    // One value (index -1 for a non-repeated field): no name, no separator, no newline.
    void PrintFieldValueToString(const Message& message, const FieldDescriptor* field, int index,
                                 std::string* output) const;
    void Print(const Message& message, BaseTextGenerator* generator) const;

    void SetInitialIndentLevel(int indent_level) { initial_indent_level_ = indent_level; }
    void SetSingleLineMode(bool single_line_mode) { single_line_mode_ = single_line_mode; }
    bool IsInSingleLineMode() const { return single_line_mode_; }
    void SetUseFieldNumber(bool use_field_number) { use_field_number_ = use_field_number; }
    void SetUseShortRepeatedPrimitives(bool use) { use_short_repeated_primitives_ = use; }
    void SetInsertSilentMarker(bool insert) { insert_silent_marker_ = insert; }
    void SetRedactDebugString(bool redact) { redact_debug_string_ = redact; }
    void SetRandomizeDebugString(bool randomize) { randomize_debug_string_ = randomize; }
    // Keeps the highest level given.
    void SetReportSensitiveFields(internal::FieldReporterLevel level) {
      if (level > report_sensitive_fields_) report_sensitive_fields_ = level;
    }
    void SetHideUnknownFields(bool hide) { hide_unknown_fields_ = hide; }
    void SetPrintMessageFieldsInIndexOrder(bool in_index_order) {
      print_message_fields_in_index_order_ = in_index_order;
    }
    void SetExpandAny(bool expand) { expand_any_ = expand; }
    void SetFinder(const Finder* finder) { finder_ = finder; }
    void SetTruncateStringFieldLongerThan(int64_t length) {
      truncate_string_field_longer_than_ = length;
    }
    void SetUseUtf8StringEscaping(bool as_utf8);
    // Takes ownership.
    void SetDefaultFieldValuePrinter(const FastFieldValuePrinter* printer);
    void SetDefaultFieldValuePrinter(const FieldValuePrinter* printer);
    // False, leaving ownership with the caller, when either is null or the key has a printer.
    bool RegisterFieldValuePrinter(const FieldDescriptor* field,
                                   const FastFieldValuePrinter* printer);
    bool RegisterFieldValuePrinter(const FieldDescriptor* field, const FieldValuePrinter* printer);
    bool RegisterMessagePrinter(const Descriptor* descriptor, const MessagePrinter* printer);

    // Writes text as a quoted string: printable ASCII and valid UTF-8 pass, every other byte
    // is escaped on its own.
    static void HardenedPrintString(std::string_view text, BaseTextGenerator* generator);

    // Writes the replacement text for a redacted field and counts it; false when the field is
    // not redacted or this printer does not redact.
    bool TryRedactFieldValue(const Message& message, const FieldDescriptor* field,
                             BaseTextGenerator* generator, bool insert_value_separator) const;

   private:
    void PrintMessage(const Message& message, BaseTextGenerator* generator) const;
    bool PrintAny(const Message& message, BaseTextGenerator* generator) const;
    void PrintField(const Message& message, const Reflection* reflection,
                    const FieldDescriptor* field, BaseTextGenerator* generator) const;
    void PrintShortRepeatedField(const Message& message, const Reflection* reflection,
                                 const FieldDescriptor* field, BaseTextGenerator* generator) const;
    void PrintFieldName(const Message& message, int field_index, int field_count,
                        const Reflection* reflection, const FieldDescriptor* field,
                        BaseTextGenerator* generator) const;
    void PrintFieldValue(const Message& message, const Reflection* reflection,
                         const FieldDescriptor* field, int index,
                         BaseTextGenerator* generator) const;
    void PrintUnknownFields(const UnknownFieldSet& unknown_fields, BaseTextGenerator* generator,
                            int recursion_budget) const;
    const FastFieldValuePrinter* GetFieldPrinter(const FieldDescriptor* field) const;

    int initial_indent_level_ = 0;
    bool single_line_mode_ = false;
    bool use_field_number_ = false;
    bool use_short_repeated_primitives_ = false;
    bool insert_silent_marker_ = false;
    bool redact_debug_string_ = false;
    bool randomize_debug_string_ = false;
    internal::FieldReporterLevel report_sensitive_fields_ = 0;
    bool hide_unknown_fields_ = false;
    bool print_message_fields_in_index_order_ = false;
    bool expand_any_ = false;
    int64_t truncate_string_field_longer_than_ = 0;
    std::unique_ptr<const FastFieldValuePrinter> default_field_value_printer_;
    std::unordered_map<const FieldDescriptor*, std::unique_ptr<const FastFieldValuePrinter>>
        custom_printers_;
    std::unordered_map<const Descriptor*, std::unique_ptr<const MessagePrinter>>
        custom_message_printers_;
    const Finder* finder_ = nullptr;
  };

  // -------------------------------------------------------------------------------------------
  // Parsing

  class Parser {
   public:
    // Fields written with the default value of a field without presence, which therefore had
    // no effect; filled when set with set_no_op_fields.
    class UnsetFieldsMetadata {
     public:
      using Id = std::pair<const void*, const void*>;
      static Id GetUnsetFieldId(const Message& message, const FieldDescriptor* field);
      bool Contains(const Message& message, const FieldDescriptor* field) const {
        return ids_.count(GetUnsetFieldId(message, field)) != 0;
      }

     private:
      friend class Parser;
      struct IdHash {
        size_t operator()(const Id& id) const {
          return std::hash<const void*>()(id.first) * 31 + std::hash<const void*>()(id.second);
        }
      };
      std::unordered_set<Id, IdHash> ids_;
    };

    Parser() = default;

    // Clears output, then parses the whole input and checks required fields.
    bool Parse(io::ZeroCopyInputStream* input, Message* output) const;
    bool ParseFromString(std::string_view input, Message* output) const;
    bool ParseFromCord(const KVTx_corex::Cord& input, Message* output) const;
    // Like Parse without clearing; a non-repeated field given twice keeps the last value.
    bool Merge(io::ZeroCopyInputStream* input, Message* output) const;
    bool MergeFromString(std::string_view input, Message* output) const;
    // One value of field (appended to a repeated field); the input must hold nothing else.
    bool ParseFieldValueFromString(std::string_view input, const FieldDescriptor* field,
                                   Message* output) const;

    void RecordErrorsTo(io::ErrorCollector* error_collector) { error_collector_ = error_collector; }
    void SetFinder(const Finder* finder) { finder_ = finder; }
    void WriteLocationsTo(ParseInfoTree* tree) { parse_info_tree_ = tree; }
    void AllowPartialMessage(bool allow) { allow_partial_ = allow; }
    void AllowCaseInsensitiveField(bool allow) { allow_case_insensitive_field_ = allow; }
    void AllowUnknownField(bool allow) { allow_unknown_field_ = allow; }
    void AllowUnknownExtension(bool allow) { allow_unknown_extension_ = allow; }
    void AllowUnknownEnum(bool allow) { allow_unknown_enum_ = allow; }
    void AllowFieldNumber(bool allow) { allow_field_number_ = allow; }
    void AllowRelaxedWhitespace(bool allow) { allow_relaxed_whitespace_ = allow; }
    void AllowSingularOverwrites(bool allow) { allow_singular_overwrites_ = allow; }
    // Deepest nesting of message values below the top level; deeper text is refused.
    void SetRecursionLimit(int limit) { recursion_limit_ = limit; }
    void OutputNoOpFields(UnsetFieldsMetadata* no_op_fields) { no_op_fields_ = no_op_fields; }

   private:
    class ParserImpl;
    enum SingularOverwritePolicy { ALLOW_SINGULAR_OVERWRITES = 0, FORBID_SINGULAR_OVERWRITES = 1 };
    bool MergeUsingImpl(io::ZeroCopyInputStream* input, Message* output,
                        ParserImpl* parser_impl) const;

    io::ErrorCollector* error_collector_ = nullptr;
    const Finder* finder_ = nullptr;
    ParseInfoTree* parse_info_tree_ = nullptr;
    bool allow_partial_ = false;
    bool allow_case_insensitive_field_ = false;
    bool allow_unknown_field_ = false;
    bool allow_unknown_extension_ = false;
    bool allow_unknown_enum_ = false;
    bool allow_field_number_ = false;
    bool allow_relaxed_whitespace_ = false;
    bool allow_singular_overwrites_ = false;
    // Deep enough for any real text, shallow enough that the recursive descent (skipped values
    // included) cannot exhaust the stack; the same bound as binary parsing.
    int recursion_limit_ = 100;
    UnsetFieldsMetadata* no_op_fields_ = nullptr;
  };

  // Shortcuts with default settings.
  static bool Print(const Message& message, io::ZeroCopyOutputStream* output);
  static bool PrintUnknownFields(const UnknownFieldSet& unknown_fields,
                                 io::ZeroCopyOutputStream* output);
  static bool PrintToString(const Message& message, std::string* output);
  static bool PrintUnknownFieldsToString(const UnknownFieldSet& unknown_fields,
                                         std::string* output);
  static void PrintFieldValueToString(const Message& message, const FieldDescriptor* field,
                                      int index, std::string* output);
  static bool Parse(io::ZeroCopyInputStream* input, Message* output);
  static bool ParseFromString(std::string_view input, Message* output);
  static bool ParseFromCord(const KVTx_corex::Cord& input, Message* output);
  static bool Merge(io::ZeroCopyInputStream* input, Message* output);
  static bool MergeFromString(std::string_view input, Message* output);
  static bool ParseFieldValueFromString(std::string_view input, const FieldDescriptor* field,
                                        Message* output);
};

// The message's extension of `descriptor` named `name`, or for a MessageSet extendee the
// message-typed extension named by its type; null otherwise.
const FieldDescriptor* DefaultFinderFindExtension(Message* message, const std::string& name);

// Debug text of a message: redacted, Any values expanded, one line.
std::string ShortFormat(const Message& message);
// Debug text of a message: redacted, Any values expanded, UTF-8 kept.
std::string Utf8Format(const Message& message);

namespace internal {

// 0: multi-line; 1: one line; 2: multi-line keeping UTF-8.
enum Option { kMultiLine = 0, kOneLine = 1, kUtf8 = 2 };
// Debug text: redaction on, Any values expanded.
std::string StringifyMessage(const Message& message, Option option, FieldReporterLevel level);
std::string StringifyMessage(const Message& message);

}  // namespace internal

namespace util {

// 1 turns the printer's silent-marker insertion on.
enum LegacyDebugStringOption : int { kNoMarker = 0, kSilentMarker = 1 };
// Full values, no redaction.
std::string LegacyUnredactedDebugString(const Message& message,
                                        LegacyDebugStringOption option = kNoMarker);
std::string LegacyUnredactedShortDebugString(const Message& message,
                                             LegacyDebugStringOption option = kNoMarker);
std::string LegacyUnredactedUtf8DebugString(const Message& message,
                                            LegacyDebugStringOption option = kNoMarker);

}  // namespace util
}  // namespace KVTx_proto2
