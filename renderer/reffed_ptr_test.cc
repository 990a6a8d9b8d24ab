#include "renderer/reffed_ptr.h"

#include <doctest/doctest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kvtcore {
namespace KVTx_base {
namespace {

// Counts its destructions; `next` makes lists.
class Node : public ReferenceCounted {
 public:
  explicit Node(std::atomic<int>* destroyed = nullptr) : destroyed_(destroyed) {}
  reffed_ptr<Node> next;

 private:
  ~Node() override {
    if (destroyed_ != nullptr) destroyed_->fetch_add(1);
  }
  std::atomic<int>* destroyed_;
};

TEST_CASE("reffed pointers count their references") {
  std::atomic<int> destroyed{0};
  reffed_ptr<Node> a;
  a.reset(new Node(&destroyed), kAdoptReference);
  CHECK(a->RefIsUnique());
  {
    reffed_ptr<Node> b = a;
    CHECK(!a->RefIsUnique());
    b = a;  // the same pointer: nothing changes
    CHECK(!a->RefIsUnique());
    // Adopting a reference to the object already held drops it as surplus: two holders,
    // one reference, until one more is handed over.
    b.reset(a.get(), kAdoptReference);
    CHECK(a->RefIsUnique());
    a->Ref();
  }
  CHECK(a->RefIsUnique());

  reffed_ptr<Node> other(new Node(&destroyed), kAdoptReference);
  reffed_ptr<Node> holder = a;
  holder.reset(other.get(), kAddReference);  // other +1, a -1
  CHECK(a->RefIsUnique());
  CHECK(!other->RefIsUnique());
  holder = nullptr;
  CHECK(other->RefIsUnique());
  CHECK(destroyed == 0);
  a = other;
  CHECK(destroyed == 1);
  CHECK(!other->RefIsUnique());
  CHECK(a == other);
  CHECK((!(a < other) && !(other < a)));
}

TEST_CASE("walking a list by assigning p = p->next frees each node safely") {
  std::atomic<int> destroyed{0};
  reffed_ptr<Node> head(new Node(&destroyed), kAdoptReference);
  Node* tail = head.get();
  for (int i = 0; i < 9; ++i) {
    tail->next.reset(new Node(&destroyed), kAdoptReference);
    tail = tail->next.get();
  }
  // `head` holds the only reference to each node in turn, and the assignment reads the
  // successor out of the node it releases.
  reffed_ptr<Node> p = std::move(head);
  int steps = 0;
  while (p) {
    p = p->next;
    ++steps;
  }
  CHECK(steps == 10);
  CHECK(destroyed == 10);

  reffed_ptr<Node> q(new Node(&destroyed), kAdoptReference);
  q->next.reset(new Node(&destroyed), kAdoptReference);
  q = std::move(q->next);
  CHECK(destroyed == 11);
  CHECK(q->RefIsUnique());
}

TEST_CASE("two threads dropping the last references destroy the object once") {
  for (int round = 0; round < 2000; ++round) {
    std::atomic<int> destroyed{0};
    Node* node = new Node(&destroyed);
    node->Ref();
    std::atomic<int> go{0};
    std::atomic<int> destroyed_by_call{0};
    auto drop = [&] {
      go.fetch_add(1);
      while (go.load() < 2) {
      }
      if (node->Unref()) destroyed_by_call.fetch_add(1);
    };
    std::thread t1(drop), t2(drop);
    t1.join();
    t2.join();
    REQUIRE(destroyed == 1);
    REQUIRE(destroyed_by_call == 1);
  }
}

}  // namespace
}  // namespace KVTx_base
}  // namespace kvtcore
