#pragma once

// Test access to a chain's blocks: their sizes, capacities, owners and identities, and chains
// built from exactly the blocks a test describes.

#include "bytes/plenko/base/chain.h"
#include "bytes/plenko/base/chain_details.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace KVTx_plenko {

class ChainTestPeer {
 public:
  struct BlockInfo {
    const void* block;
    const char* data;
    size_t size;
    // 0 for an external block.
    size_t capacity;
    size_t space_before;
    size_t space_after;
    size_t ref_count;
    bool external;
  };

  static bool IsShortData(const Chain& chain) { return chain.begin_ == chain.end_; }

  static std::vector<BlockInfo> Blocks(const Chain& chain) {
    std::vector<BlockInfo> blocks;
    for (const Chain::BlockPtr* iter = chain.begin_; iter != chain.end_; ++iter) {
      const Chain::RawBlock* const block = iter->block_ptr;
      blocks.push_back(BlockInfo{block, block->data_begin(), block->size(),
                                 block->is_internal() ? block->capacity() : 0,
                                 block->is_internal() ? block->space_before() : 0,
                                 block->is_internal() ? block->space_after() : 0,
                                 block->ref_count(), block->is_external()});
    }
    return blocks;
  }

  // A new handle to block `index` of `chain`.
  static Chain::Block BlockAt(const Chain& chain, size_t index) {
    return Chain::MakeBlock()(chain.begin_[index].block_ptr);
  }

  // A chain of internal blocks holding exactly `contents`, each with `capacity` bytes of room
  // (at least its size), not merged.
  static Chain FromBlocks(std::initializer_list<std::string_view> contents, size_t capacity = 0) {
    Chain chain;
    for (const std::string_view content : contents) {
      Chain::RawBlock* const block =
          Chain::RawBlock::NewInternal(std::max(content.size(), capacity));
      block->Append(content);
      chain.PushBack(block);
      chain.size_ += content.size();
    }
    return chain;
  }
};

}  // namespace KVTx_plenko
