#pragma once

// kvtcore::vector::LabelSource: where label candidates come from (a tile overlay, one indoor
// level of it), named and flagged by its owner. Two sources are the same source when both the
// name and the flag match. LabelSourceSet: the sources the labels provider collects from its
// overlays each frame; an equal source is held once.
//
// Thread safety: sources are immutable; a set belongs to the thread that fills it.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::vector {

class LabelSource {
 public:
  LabelSource(std::string name, bool flag) : name_(std::move(name)), flag_(flag) {}

  const std::string& name() const { return name_; }
  bool flag() const { return flag_; }

  friend bool operator==(const LabelSource& a, const LabelSource& b) {
    return a.flag_ == b.flag_ && a.name_ == b.name_;
  }
  size_t Hash() const { return std::hash<std::string>()(name_) * 2 + (flag_ ? 1 : 0); }

 private:
  const std::string name_;
  const bool flag_;
};

class LabelSourceSet {
 public:
  // Nothing when an equal source is already held.
  void Add(std::shared_ptr<LabelSource> source) {
    if (source == nullptr || Contains(*source)) return;
    sources_.push_back(std::move(source));
  }
  bool Contains(const LabelSource& source) const {
    for (const auto& held : sources_) {
      if (*held == source) return true;
    }
    return false;
  }
  size_t size() const { return sources_.size(); }
  const std::vector<std::shared_ptr<LabelSource>>& sources() const { return sources_; }

 private:
  // Few sources per view (one per overlay and indoor level): a list beats a hash set here.
  std::vector<std::shared_ptr<LabelSource>> sources_;
};

}  // namespace kvtcore::vector
