#pragma once

// Node handles: an element taken out of a hash container (extract) that can be inserted into
// another container of the same type without copying or moving its key.

#include <memory>
#include <optional>
#include <utility>

namespace KVTx_corex {
namespace container_internal {

// Access to node handle internals for the containers.
struct CommonAccess;

template <typename Policy, typename Alloc>
class node_handle_base {
 protected:
  using slot_type = typename Policy::slot_type;

 public:
  using allocator_type = Alloc;

  constexpr node_handle_base() = default;
  node_handle_base(node_handle_base&& other) noexcept { *this = std::move(other); }
  ~node_handle_base() { destroy(); }

  // Destroys the element held, then takes the other's, leaving the other empty.
  node_handle_base& operator=(node_handle_base&& other) noexcept {
    destroy();
    if (!other.empty()) {
      alloc_.emplace(*other.alloc_);
      Policy::transfer(alloc(), slot(), other.slot());
      other.reset();
    }
    return *this;
  }

  bool empty() const noexcept { return !alloc_.has_value(); }
  explicit operator bool() const noexcept { return !empty(); }
  allocator_type get_allocator() const { return *alloc_; }

 protected:
  friend struct CommonAccess;

  struct transfer_tag_t {};
  node_handle_base(transfer_tag_t, const allocator_type& a, slot_type* s) : alloc_(a) {
    Policy::transfer(alloc(), slot(), s);
  }

  void destroy() {
    if (!empty()) {
      Policy::destroy(alloc(), slot());
      reset();
    }
  }
  // Forgets the element without destroying it (it was moved out by a slot transfer).
  void reset() { alloc_.reset(); }

  slot_type* slot() const { return reinterpret_cast<slot_type*>(&slot_space_); }
  allocator_type* alloc() { return std::addressof(*alloc_); }

 private:
  std::optional<allocator_type> alloc_;
  alignas(slot_type) mutable unsigned char slot_space_[sizeof(slot_type)];
};

// The node of a set: value().
template <typename Policy, typename Alloc, bool kIsMap = false>
class node_handle : public node_handle_base<Policy, Alloc> {
  using Base = node_handle_base<Policy, Alloc>;

 public:
  using value_type = typename Policy::value_type;

  constexpr node_handle() = default;

  value_type& value() const { return Policy::element(this->slot()); }

 private:
  friend struct CommonAccess;
  using Base::Base;
};

// The node of a map: key() (mutable, so that a node can be reinserted under another key)
// and mapped().
template <typename Policy, typename Alloc>
class node_handle<Policy, Alloc, true> : public node_handle_base<Policy, Alloc> {
  using Base = node_handle_base<Policy, Alloc>;

 public:
  using key_type = typename Policy::key_type;
  using mapped_type = typename Policy::mapped_type;

  constexpr node_handle() = default;

  key_type& key() const { return Policy::mutable_element(this->slot()).first; }
  mapped_type& mapped() const { return Policy::element(this->slot()).second; }

 private:
  friend struct CommonAccess;
  using Base::Base;
};

struct CommonAccess {
  template <typename Node>
  static auto GetSlot(const Node& node) -> decltype(node.slot()) {
    return node.slot();
  }

  template <typename Node>
  static void Reset(Node* node) {
    node->reset();
  }

  template <typename Node, typename Alloc, typename Slot>
  static Node Transfer(const Alloc& alloc, Slot* slot) {
    return Node(typename Node::transfer_tag_t{}, alloc, slot);
  }
};

}  // namespace container_internal
}  // namespace KVTx_corex
