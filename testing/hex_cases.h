#pragma once

// Byte cases that a fixture script wrote as text, one "name hex" line each, read by name. Lets a
// test keep its expected bytes in a script that encodes them by hand, apart from the code under
// test. Throws on a missing file, a malformed line or an unknown name, so a typo fails loudly.

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvt_testing {

class HexCases {
 public:
  explicit HexCases(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("missing byte cases " + path);
    std::string name, hex;
    while (in >> name >> hex) {
      if (hex.size() % 2 != 0) throw std::runtime_error("odd hex digits for " + name);
      std::string bytes;
      for (size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      cases_[name] = bytes;
    }
  }

  const std::string& operator[](std::string_view name) const {
    const auto it = cases_.find(std::string(name));
    if (it == cases_.end()) throw std::runtime_error("no byte case " + std::string(name));
    return it->second;
  }

 private:
  std::map<std::string, std::string> cases_;
};

}  // namespace kvt_testing
