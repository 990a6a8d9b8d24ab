#pragma once

// kvtcore::vector::LabelSource: where label candidates come from (the base map, a tile overlay,
// one indoor level of it, the callout manager), named by its owner. Two sources are the same
// source when both the name and `requires_allowlist` match; a source that requires
// allowlisting shows its features only while the tile label provider has it allowlisted.
// LabelSourceSet: an insertion-ordered set of sources, probed by hash so that a set with many
// indoor levels stays cheap to query; an equal source is held once.
//
// Thread safety: a source is immutable apart from its hash cache, which it fills on the first
// HashCode() (a benign race: every thread computes the same value, and the cache is atomic). A
// set belongs to the thread that fills it.

#include "corelib/container/flat_hash_map.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::vector {

class LabelSource {
 public:
  LabelSource(std::string name, bool requires_allowlist)
      : name_(std::move(name)), requires_allowlist_(requires_allowlist) {}

  const std::string& name() const { return name_; }
  bool requires_allowlist() const { return requires_allowlist_; }

  // The name's hash times 31, XOR 1 when allowlisting is required. Cached; a hash of 0 reads as
  // "not cached yet" and is computed again, which costs time but never changes the answer.
  uint64_t HashCode() const {
    uint64_t hash = hash_cache_.load(std::memory_order_relaxed);
    if (hash != 0) return hash;
    hash = static_cast<uint64_t>(std::hash<std::string>()(name_)) * 31u;
    if (requires_allowlist_) hash ^= 1u;
    hash_cache_.store(hash, std::memory_order_relaxed);
    return hash;
  }
  // Tests only: a source whose hash is already `hash`, to make collisions on purpose.
  static std::shared_ptr<LabelSource>
  MakeWithHashForTesting(std::string name, bool requires_allowlist, uint64_t hash) {
    auto source = std::make_shared<LabelSource>(std::move(name), requires_allowlist);
    source->hash_cache_.store(hash, std::memory_order_relaxed);
    return source;
  }
  bool IsEqual(const LabelSource& other) const {
    return requires_allowlist_ == other.requires_allowlist_ && name_ == other.name_;
  }

 private:
  mutable std::atomic<uint64_t> hash_cache_{0};
  const std::string name_;
  const bool requires_allowlist_;
};

class LabelSourceSet {
 public:
  LabelSourceSet() = default;
  LabelSourceSet(const LabelSourceSet&) = default;
  LabelSourceSet(LabelSourceSet&&) = default;
  LabelSourceSet& operator=(const LabelSourceSet&) = default;
  LabelSourceSet& operator=(LabelSourceSet&&) = default;
  virtual ~LabelSourceSet() = default;

  // Linear probing from the source's hash: true when an equal source is held. `out_key`, when
  // given, receives the key of the match or the first free key of the probe chain.
  bool Find(const std::shared_ptr<LabelSource>& source, uint64_t* out_key) const {
    uint64_t key = source->HashCode();
    bool found = false;
    for (auto it = index_by_key_.find(key); it != index_by_key_.end();
         it = index_by_key_.find(++key)) {
      if (sources_[it->second]->IsEqual(*source)) {
        found = true;
        break;
      }
    }
    if (out_key != nullptr) *out_key = key;
    return found;
  }
  // Nothing when an equal source is already held (or `source` is null).
  void Add(const std::shared_ptr<LabelSource>& source) {
    if (source == nullptr) return;
    uint64_t key = 0;
    if (Find(source, &key)) return;
    index_by_key_.emplace(key, sources_.size());
    sources_.push_back(source);
  }
  bool Contains(const std::shared_ptr<LabelSource>& source) const {
    return source != nullptr && Find(source, nullptr);
  }
  void Clear() {
    sources_.clear();
    index_by_key_.clear();
  }

  size_t size() const { return sources_.size(); }
  // In insertion order.
  const std::vector<std::shared_ptr<LabelSource>>& sources() const { return sources_; }

 private:
  std::vector<std::shared_ptr<LabelSource>> sources_;
  // Probe key -> index into sources_. Sources are never removed one by one, so a probe chain
  // never has a gap.
  KVTx_corex::flat_hash_map<uint64_t, size_t> index_by_key_;
};

}  // namespace kvtcore::vector
