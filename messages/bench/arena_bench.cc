// Arena allocation against the heap in one run: many small objects allocated and released as
// a whole (arena Reset against one delete each), and strings built on an arena against heap
// strings.

#include "messages/arena.h"
#include "messages/arenastring.h"

#include <catch2/catch.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 1000;

struct Node {
  Node* next;
  long value[3];
};

TEST_CASE("1000 small objects, allocated and released") {
  KVTx_proto2::Arena arena;
  std::vector<Node*> nodes(kObjects);
  BENCHMARK("arena: bump and Reset") {
    Node* head = nullptr;
    for (int i = 0; i < kObjects; ++i) {
      Node* n = new (arena.Allocate(sizeof(Node))) Node{head, {i, i, i}};
      head = n;
    }
    const long first = head->value[0];
    arena.Reset();
    return first;
  };
  BENCHMARK("heap: new and delete each") {
    Node* head = nullptr;
    for (int i = 0; i < kObjects; ++i) {
      nodes[i] = new Node{head, {i, i, i}};
      head = nodes[i];
    }
    const long first = head->value[0];
    for (Node* n : nodes) delete n;
    return first;
  };
}

TEST_CASE("1000 string fields set to 16 bytes, then released") {
  const std::string value(16, 'v');  // short enough to live inside the string object
  KVTx_proto2::Arena arena;
  std::vector<KVTx_proto2::internal::ArenaStringPtr> fields(kObjects);
  BENCHMARK("arena string fields") {
    for (auto& field : fields) field = KVTx_proto2::internal::ArenaStringPtr();
    for (auto& field : fields) field.Set(value, &arena);
    const size_t size = fields.back().Get().size();
    arena.Reset();
    return size;
  };
  BENCHMARK("heap string fields") {
    for (auto& field : fields) field = KVTx_proto2::internal::ArenaStringPtr();
    for (auto& field : fields) field.Set(value, nullptr);
    const size_t size = fields.back().Get().size();
    for (auto& field : fields) field.Destroy();
    return size;
  };
}

}  // namespace
