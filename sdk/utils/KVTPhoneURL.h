#pragma once

// Phone-number URLs. Any thread.

#include <optional>
#include <string>
#include <string_view>

// "tel://" and the number's "+", "-" and digits in order; none for an empty number.
std::optional<std::string> KVTPhoneNumberURL(std::string_view number);
// The URL's scheme is "tel".
bool KVTIsPhoneURL(std::string_view url);
