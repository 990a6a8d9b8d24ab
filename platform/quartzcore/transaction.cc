#include "platform/quartzcore/transaction.h"

#include "corelib/scheduling/per_thread.h"
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/layer_tree.h"
#include "platform/quartzcore/media_time.h"

#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace platform::quartzcore {

void CompletionGroup::release(bool finished) {
  if (!finished) all_finished = false;
  if (pending > 0) --pending;
  runIfDone();
}

void CompletionGroup::runIfDone() {
  if (!sealed || pending > 0 || done) return;
  done = true;
  if (block) {
    auto run = std::move(block);
    block = nullptr;
    run();
  }
}

namespace {

struct TransactionState {
  bool implicit = false;
  std::optional<bool> disable_actions;
  std::optional<double> duration;
  std::optional<std::shared_ptr<const MediaTimingFunction>> timing;
  std::function<void()> completion;
  // Only the outermost transaction's list is used.
  std::vector<std::function<void()>> commit_handlers;
  std::map<std::string, foundation::Value, std::less<>> values;
  std::shared_ptr<CompletionGroup> group = std::make_shared<CompletionGroup>();
};

struct ThreadTransactions {
  std::vector<TransactionState> stack;
  // While a commit lays out and displays, changes join that pass instead of opening a new
  // implicit transaction.
  bool in_display_pass = false;
  // Groups of committed transactions, sealed when the outermost one commits.
  std::vector<std::shared_ptr<CompletionGroup>> to_seal;
};

// A slot, not a thread_local: exit handlers and static destructors still change layers.
constinit PerThreadValue<ThreadTransactions> transactions;

ThreadTransactions& Current() {
  return transactions.get();
}

// The innermost value a transaction set, or none.
template <typename T, typename Get>
std::optional<T> Find(Get get) {
  auto& stack = Current().stack;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (auto value = get(*it)) return value;
  }
  return std::nullopt;
}

void OpenImplicit() {
  Current().stack.emplace_back().implicit = true;
  foundation::RunLoop::current()->perform([] { Transaction::flush(); });
}

// The innermost transaction, opening an implicit one when none is open (also during a display
// pass: a setting made there belongs to the next commit).
TransactionState& Top() {
  if (Current().stack.empty()) OpenImplicit();
  return Current().stack.back();
}

void FinishOutermost() {
  auto& current = Current();
  // A transaction committed from inside a display pass (by a delegate or a display method)
  // leaves the displaying to the pass that is running.
  if (!current.in_display_pass) {
    current.in_display_pass = true;
    LayerTree::advanceAnimations(CurrentMediaTime());
    LayerTree::layoutAndDisplay();
    current.in_display_pass = false;
  }
  auto groups = std::exchange(Current().to_seal, {});
  for (auto& group : groups) {
    group->sealed = true;
    group->runIfDone();
  }
}

}  // namespace

void EnsureTransaction() {
  auto& current = Current();
  if (!current.stack.empty() || current.in_display_pass) return;
  OpenImplicit();
}

std::vector<std::shared_ptr<CompletionGroup>> OpenCompletionGroups() {
  std::vector<std::shared_ptr<CompletionGroup>> groups;
  for (auto& state : Current().stack) groups.push_back(state.group);
  return groups;
}

bool RunDisplayPass() {
  auto& stack = Current().stack;
  if (stack.empty()) {
    FinishOutermost();
    return true;
  }
  if (stack.size() == 1 && stack[0].implicit) {
    Transaction::commit();
    return true;
  }
  return false;
}

void Transaction::begin() { Current().stack.emplace_back(); }

void Transaction::commit() {
  auto& current = Current();
  if (current.stack.empty()) return;
  TransactionState state = std::move(current.stack.back());
  current.stack.pop_back();
  state.group->block = std::move(state.completion);
  current.to_seal.push_back(state.group);
  if (!current.stack.empty()) return;
  FinishOutermost();
  for (auto& handler : state.commit_handlers) handler();
}

void Transaction::flush() { RunDisplayPass(); }

bool Transaction::disableActions() {
  return Find<bool>([](const TransactionState& s) { return s.disable_actions; }).value_or(false);
}

void Transaction::setDisableActions(bool disable) { Top().disable_actions = disable; }

double Transaction::animationDuration() {
  return Find<double>([](const TransactionState& s) { return s.duration; }).value_or(0.25);
}

void Transaction::setAnimationDuration(double seconds) {
  if (!(seconds >= 0) || !std::isfinite(seconds)) return;
  Top().duration = seconds;
}

std::shared_ptr<const MediaTimingFunction> Transaction::animationTimingFunction() {
  return Find<std::shared_ptr<const MediaTimingFunction>>(
             [](const TransactionState& s) { return s.timing; })
      .value_or(nullptr);
}

void Transaction::setAnimationTimingFunction(std::shared_ptr<const MediaTimingFunction> function) {
  Top().timing = std::move(function);
}

std::function<void()> Transaction::completionBlock() {
  auto& stack = Current().stack;
  return stack.empty() ? nullptr : stack.back().completion;
}

void Transaction::setCompletionBlock(std::function<void()> block) {
  Top().completion = std::move(block);
}

void Transaction::addCommitHandler(std::function<void()> handler) {
  Top();
  Current().stack.front().commit_handlers.push_back(std::move(handler));
}

foundation::Value Transaction::valueForKey(std::string_view key) {
  auto& stack = Current().stack;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    auto found = it->values.find(key);
    if (found != it->values.end()) return found->second;
  }
  return {};
}

void Transaction::setValueForKey(std::string key, foundation::Value value) {
  Top().values[std::move(key)] = std::move(value);
}

int Transaction::depth() { return static_cast<int>(Current().stack.size()); }

}  // namespace platform::quartzcore
