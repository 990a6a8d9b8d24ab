#pragma once

// Whether a device model is one of the old, slow ones the kit draws less for.

#include <string_view>

namespace kvtsdk {

// YES when the device model identifier starts with one of the low-end prefixes.
bool IsLowEndDevice(std::string_view model);

}  // namespace kvtsdk
