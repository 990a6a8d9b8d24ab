#pragma once

// ZRCHashedDictionary: the storage of the map holders over a hash table (the keyed dictionaries
// and the object dictionary): the table and the steps typed_dictionary.h asks of it. The keys'
// wire type is the field's unless the class names its own.

#include "corelib/container/flat_hash_map.h"
#include "platform_messages/typed_dictionary.h"

#include <cstdint>
#include <utility>

template <typename Self, typename Key, typename Word>
class ZRCHashedDictionary : public ZRCTypedDictionary<Self, Key, Word> {
  using Base = ZRCTypedDictionary<Self, Key, Word>;
  friend Base;

 public:
  using typename Base::KeyArg;
  using typename Base::Value;
  using Table = KVTx_corex::flat_hash_map<Key, Value>;

  uint64_t count() const override { return table_.size(); }
  void removeAll() { table_.clear(); }

 protected:
  static constexpr int kFixedKeyDataType = -1;

  const Value* findValue(KeyArg key) const {
    const auto it = table_.find(key);
    return it == table_.end() ? nullptr : &it->second;
  }
  void putValue(Value value, KeyArg key) { table_.insert_or_assign(Key(key), std::move(value)); }
  void removeKey(KeyArg key) {
    const auto it = table_.find(key);
    if (it != table_.end()) table_.erase(it);
  }
  template <typename Block>
  void enumerate(Block&& block) const {
    bool stop = false;
    for (const auto& [k, v] : table_) {
      block(KeyArg(k), v, &stop);
      if (stop) return;
    }
  }

  Table table_;
};
