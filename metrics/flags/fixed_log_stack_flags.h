#pragma once

// For tests: log-stack flags of fixed values, the names absent from the map unset.

#include "metrics/flags/log_stack_flags.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

inline std::shared_ptr<const LogStackFlags>
FixedLogStackFlags(std::map<std::string, std::string, std::less<>> values) {
  return std::make_shared<const LogStackFlags>(
      [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
      });
}
