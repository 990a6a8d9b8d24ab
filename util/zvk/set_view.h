#pragma once

// zvk::SetView<K>: a read-only, iterable view of the members of a set or the keys of a map,
// whatever the container (ordered or hashed), in the container's own order. It refers to the
// container, which must outlive the view and not change while it is walked.

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

namespace zvk {

template <typename K>
class SetView {
 public:
  template <typename C>
  explicit SetView(const C& container)
      : container_(&container), size_(static_cast<size_t>(container.size())),
        contains_(&Contains<C>), for_each_(&ForEach<C>) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool contains(const K& key) const { return contains_(container_, key); }
  // Calls f(key) for each key in the container's order.
  template <typename F>
  void ForEach(F&& f) const {
    for_each_(container_, &CallKey<std::remove_reference_t<F>>, &f);
  }

 private:
  template <typename F>
  static void CallKey(void* f, const K& key) {
    (*static_cast<F*>(f))(key);
  }
  template <typename C>
  static bool Contains(const void* c, const K& key) {
    return static_cast<const C*>(c)->find(key) != static_cast<const C*>(c)->end();
  }
  template <typename C>
  static void ForEach(const void* c, void (*call)(void*, const K&), void* f) {
    for (const auto& entry : *static_cast<const C*>(c)) {
      if constexpr (requires { entry.first; }) {
        call(f, entry.first);
      } else {
        call(f, entry);
      }
    }
  }

  const void* container_;
  size_t size_;
  bool (*contains_)(const void*, const K&);
  void (*for_each_)(const void*, void (*)(void*, const K&), void*);
};

}  // namespace zvk
