#pragma once

// The text form of messages, for descriptions and logs: one field per line under its schema
// name, sub-messages in braces, maps as key/value entries, extensions as "[number]" lines with
// their name as a comment, unknown fields last by number. Strings and byte runs are quoted and
// escaped, so that nothing a server sent can break a log line.
//
// Threads: printing reads the message as serialising does and must not overlap a change.

#include <string>
#include <string_view>

class KVTx_ZRCMessage;

// The text form with every line starting with `indent`; empty for a null message.
std::string ZRCTextFormatForMessage(const KVTx_ZRCMessage* message, std::string_view indent = {});

// `text` in double quotes with tab, line feed, carriage return, quotes and backslash escaped
// and other control characters as three octal digits.
std::string ZRCEscapeString(std::string_view text);
// The same for bytes, every byte outside printable ASCII as three octal digits.
std::string ZRCEscapeBytes(std::string_view bytes);
