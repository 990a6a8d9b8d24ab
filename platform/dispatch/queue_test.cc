#include "platform/dispatch/queue.h"
#include "platform/dispatch/semaphore.h"
#include "platform/dispatch/worker_pool.h"
#include "platform/foundation/process_exit.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/timer.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace platform::dispatch {
namespace kvt_dispatch_queue_test {

using foundation::DeadlineAfter;
using foundation::RunLoop;
using std::chrono::milliseconds;

// A generous bound for things that should happen soon: only a hang reaches it.
constexpr auto kPatience = std::chrono::seconds(10);

// Tracks how many blocks run at once.
struct Overlap {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void enter() {
    const int n = ++now;
    int seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
  }
  void leave() { --now; }
};

TEST_CASE("a serial queue runs its blocks one at a time in submission order") {
  auto queue = Queue::createSerial("test.serial");
  std::vector<int> order;  // unsynchronised on purpose: the queue must serialise access
  Overlap overlap;
  for (int i = 0; i < 2000; ++i) {
    queue->async([&, i] {
      overlap.enter();
      order.push_back(i);
      overlap.leave();
    });
  }
  queue->sync([] {});
  REQUIRE(order.size() == 2000);
  for (int i = 0; i < 2000; ++i) CHECK(order[i] == i);
  CHECK(overlap.most == 1);
}

TEST_CASE("a concurrent queue runs its blocks side by side") {
  auto queue = Queue::createConcurrent("test.concurrent", QualityOfService::kUtility);
  constexpr int kBlocks = 6;
  auto arrived = Semaphore::create(0);
  auto release = Semaphore::create(0);
  std::atomic<int> finished{0};
  for (int i = 0; i < kBlocks; ++i) {
    queue->async([&] {
      arrived->signal();
      release->wait();
      finished++;
    });
  }
  // Every block must be running at the same time for all of them to arrive.
  for (int i = 0; i < kBlocks; ++i) REQUIRE(arrived->wait(DeadlineAfter(kPatience)));
  CHECK(finished == 0);
  for (int i = 0; i < kBlocks; ++i) release->signal();
  queue->barrierSync([] {});
  CHECK(finished == kBlocks);
}

TEST_CASE("a barrier waits for the blocks before it and holds back the blocks after it") {
  auto queue = Queue::createConcurrent("test.barrier");
  std::atomic<int> before_done{0};
  std::atomic<bool> barrier_done{false};
  std::atomic<int> after_wrong{0};
  Overlap overlap;
  for (int i = 0; i < 8; ++i) {
    queue->async([&] {
      std::this_thread::sleep_for(milliseconds(2));
      before_done++;
    });
  }
  queue->barrierAsync([&] {
    overlap.enter();
    CHECK(before_done == 8);
    std::this_thread::sleep_for(milliseconds(5));
    barrier_done = true;
    overlap.leave();
  });
  for (int i = 0; i < 8; ++i) {
    queue->async([&] {
      overlap.enter();
      if (!barrier_done) after_wrong++;
      overlap.leave();
    });
  }
  queue->barrierSync([] {});
  CHECK(barrier_done);
  CHECK(after_wrong == 0);
}

TEST_CASE("suspension holds back blocks that have not started until every suspend is resumed") {
  auto queue = Queue::createSerial("test.suspend");
  std::atomic<bool> ran{false};
  queue->suspend();
  queue->suspend();
  queue->async([&] { ran = true; });
  std::this_thread::sleep_for(milliseconds(20));
  CHECK_FALSE(ran);
  queue->resume();
  std::this_thread::sleep_for(milliseconds(20));
  CHECK_FALSE(ran);
  queue->resume();
  queue->sync([] {});
  CHECK(ran);
}

TEST_CASE("sync returns after its block ran, behind the blocks queued before it") {
  auto queue = Queue::createSerial("test.sync");
  std::vector<int> order;
  queue->async([&] {
    std::this_thread::sleep_for(milliseconds(10));
    order.push_back(1);
  });
  queue->sync([&] { order.push_back(2); });
  CHECK(order == std::vector<int>{1, 2});

  // Nested syncs across queues from a worker thread.
  auto other = Queue::createConcurrent("test.sync.other");
  int value = 0;
  other->sync([&] { queue->sync([&] { value = 7; }); });
  CHECK(value == 7);
}

TEST_CASE("queues that target a serial queue run one block at a time between them") {
  auto target = Queue::createSerial("test.target", QualityOfService::kUtility);
  auto a = Queue::createConcurrent("test.target.a", QualityOfService::kUnspecified, target);
  auto b = Queue::createSerial("test.target.b", QualityOfService::kUnspecified, target);
  CHECK(a->qualityOfService() == QualityOfService::kUtility);
  Overlap overlap;
  std::vector<int> a_order;
  std::vector<int> b_order;
  std::atomic<int> wrong_label{0};
  for (int i = 0; i < 300; ++i) {
    a->async([&, i] {
      overlap.enter();
      if (Queue::currentLabel() != "test.target.a") wrong_label++;
      a_order.push_back(i);
      overlap.leave();
    });
    b->async([&, i] {
      overlap.enter();
      b_order.push_back(i);
      overlap.leave();
    });
  }
  a->barrierSync([] {});
  b->sync([] {});
  target->sync([] {});
  CHECK(overlap.most == 1);
  CHECK(wrong_label == 0);
  REQUIRE(a_order.size() == 300);
  REQUIRE(b_order.size() == 300);
  for (int i = 0; i < 300; ++i) {
    CHECK(a_order[i] == i);
    CHECK(b_order[i] == i);
  }
}

TEST_CASE("main queue blocks run on the main thread as the host pumps the main run loop") {
  std::vector<int> order;
  std::atomic<int> off_main{0};
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) {
      Queue::main()->async([&, i] {
        if (!foundation::Thread::isMainThread() || Queue::currentLabel() != "main") off_main++;
        order.push_back(i);
      });
    }
  });
  producer.join();
  CHECK(order.empty());  // nothing runs until the loop is pumped
  CHECK(RunLoop::main()->runUntil([&] { return order.size() == 100; }, DeadlineAfter(kPatience)));
  CHECK(off_main == 0);
  for (int i = 0; i < 100; ++i) CHECK(order[i] == i);

  // A sync from another thread completes while the main thread pumps.
  bool synced = false;
  std::thread waiter([&] { Queue::main()->sync([&] { synced = true; }); });
  RunLoop::main()->runUntil([&] { return synced; }, DeadlineAfter(kPatience));
  waiter.join();
  CHECK(synced);
}

TEST_CASE("a backlog on the main queue runs within a pass while a slow frame fires at every pass") {
  // A repeating timer whose handler takes longer than its interval is due at every pass, like a
  // display link whose frames are slow. The blocks waiting on the main queue must not wait a
  // frame each.
  auto frame = foundation::Timer::create(milliseconds(1), true, [](foundation::Timer&) {
    std::this_thread::sleep_for(milliseconds(2));
  });
  RunLoop::main()->addTimer(frame);
  constexpr int kBlocks = 40;
  int ran = 0;
  std::thread producer([&] {
    for (int i = 0; i < kBlocks; ++i) Queue::main()->async([&] { ++ran; });
  });
  producer.join();
  int passes = 0;
  while (ran < kBlocks && passes < kBlocks) {
    RunLoop::main()->runOnce(DeadlineAfter(kPatience));
    ++passes;
  }
  frame->invalidate();
  CHECK(ran == kBlocks);
  CHECK(passes <= 2);
}

TEST_CASE("a main queue block that queues the next one without end leaves the timers their turn") {
  // Each block queues its successor, as a chain of callbacks does; a timer already due must
  // fire long before the chain ends.
  constexpr int kChain = 10'000;
  int links = 0;
  int links_when_fired = -1;
  auto timer = foundation::Timer::create(foundation::Clock::now(), milliseconds(0), false,
                                         [&](foundation::Timer&) { links_when_fired = links; });
  RunLoop::main()->addTimer(timer);
  std::function<void()> link = [&] {
    if (++links < kChain) Queue::main()->async(link);
  };
  Queue::main()->async(link);
  CHECK(RunLoop::main()->runUntil([&] { return links == kChain; }, DeadlineAfter(kPatience)));
  CHECK(links_when_fired >= 0);
  CHECK(links_when_fired < kChain / 2);
}

TEST_CASE("a main queue block that suspends the queue holds back the blocks behind it") {
  std::vector<int> order;
  Queue::main()->async([&] {
    order.push_back(1);
    Queue::main()->suspend();
  });
  Queue::main()->async([&] { order.push_back(2); });
  for (int pass = 0; pass < 3; ++pass) {
    RunLoop::main()->runOnce(DeadlineAfter(milliseconds(20)));
  }
  CHECK(order == std::vector<int>{1});
  Queue::main()->resume();
  CHECK(RunLoop::main()->runUntil([&] { return order.size() == 2; }, DeadlineAfter(kPatience)));
  CHECK(order == std::vector<int>{1, 2});
}

TEST_CASE("after submits the block once its delay has passed") {
  // The time the block ran, not whether it has run after some wait of the test's own: a
  // loaded machine may hold this thread back for longer than any delay.
  const auto start = foundation::Clock::now();
  std::optional<foundation::TimePoint> ran_at;
  Queue::main()->after(milliseconds(30), [&] { ran_at = foundation::Clock::now(); });
  CHECK(RunLoop::main()->runUntil([&] { return ran_at.has_value(); }, DeadlineAfter(kPatience)));
  REQUIRE(ran_at);
  CHECK(*ran_at - start >= milliseconds(30));

  // A block submitted later with a shorter delay runs first. Due times come from the clock at
  // each call, so the longer delay must exceed the shorter by more than any pause between the
  // two calls: it never comes within the test. Its state is shared, as it outlives the test.
  auto done = Semaphore::create(0);
  auto order = std::make_shared<std::vector<int>>();
  auto queue = Queue::createSerial("test.after");
  queue->after(kPatience * 6, [order] { order->push_back(2); });
  queue->after(milliseconds(5), [order, done] {
    order->push_back(1);
    done->signal();
  });
  REQUIRE(done->wait(DeadlineAfter(kPatience)));
  CHECK(*order == std::vector<int>{1});
}

TEST_CASE("a queue stays alive until the blocks submitted to it have run") {
  auto done = Semaphore::create(0);
  {
    auto queue = Queue::createSerial("test.lifetime");
    queue->async([] { std::this_thread::sleep_for(milliseconds(10)); });
    queue->async([done] { done->signal(); });
  }
  CHECK(done->wait(DeadlineAfter(kPatience)));
}

TEST_CASE("labels and the current queue") {
  CHECK(Queue::currentLabel() == "main");
  std::thread([] { CHECK(Queue::currentLabel() == ""); }).join();
  auto queue = Queue::createSerial("org.example.work");
  std::string seen;
  queue->sync([&] { seen = Queue::currentLabel(); });
  CHECK(seen == "org.example.work");
  CHECK(Queue::global(QualityOfService::kUtility) == Queue::global(QualityOfService::kUtility));
  CHECK(Queue::global(QualityOfService::kUtility)->isConcurrent());
  CHECK_FALSE(Queue::main()->isConcurrent());
}

TEST_CASE("mixed submissions from many threads keep barrier exclusivity") {
  auto queue = Queue::createConcurrent("test.stress");
  long shared = 0;  // written only by barriers, read by plain blocks
  std::atomic<long> reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::minstd_rand random(t + 1);
      for (int i = 0; i < 1500; ++i) {
        switch (random() % 4) {
        case 0:
          queue->barrierAsync([&] { ++shared; });
          break;
        case 1:
          queue->async([&] { reads += shared >= 0; });
          break;
        case 2:
          queue->sync([&] { reads += shared >= 0; });
          break;
        default:
          queue->barrierSync([&] { ++shared; });
          break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  queue->barrierSync([] {});
  CHECK(shared + reads == 6000);
}

TEST_CASE("short blocks queued by a serial queue's blocks run, also when a block waits for them") {
  // Blocks this short let a draining worker keep what it queues instead of waking a thread.
  const auto train = [](const std::shared_ptr<Queue>& queue) {
    auto ran = Semaphore::create(0);
    for (int i = 0; i < 100; ++i) queue->async([ran] { ran->signal(); });
    for (int i = 0; i < 100; ++i) ran->wait();
  };
  auto answers = Queue::createConcurrent("test.answers", QualityOfService::kUtility);
  // The average is a timing: on a loaded machine (or under a sanitizer) a round may come out
  // long, so train a few rounds. Should the queue still count as long, the answers below take
  // the ordinary path, and every check below must hold all the same.
  for (int round = 0; round < 20 && !answers->runsShortBlocks(); ++round) train(answers);
  if (!answers->runsShortBlocks()) MESSAGE("the answers' blocks never averaged short here");
  auto work = Queue::createSerial("test.work", QualityOfService::kUtility);

  SUBCASE("each block queues an answer: every answer runs") {
    constexpr int kBlocks = 500;
    std::atomic<int> answered{0};
    auto all = Semaphore::create(0);
    for (int i = 0; i < kBlocks; ++i) {
      work->async([&, i] {
        answers->async([&] {
          if (++answered == kBlocks) all->signal();
        });
        // Some blocks run on well after queuing their answer.
        if (i % 50 == 0) std::this_thread::sleep_for(milliseconds(2));
      });
    }
    CHECK(all->wait(DeadlineAfter(kPatience)));
    CHECK(answered == kBlocks);
  }
  SUBCASE("a block that waits through dispatch for its answer gets it") {
    // Without a wake-up for the held answer it would wait for an idle worker's timeout.
    auto done = Semaphore::create(0);
    const auto start = std::chrono::steady_clock::now();
    work->async([&] {
      auto answer = Semaphore::create(0);
      answers->async([answer] { answer->signal(); });
      answer->wait();
      done->signal();
    });
    REQUIRE(done->wait(DeadlineAfter(kPatience)));
    CHECK(std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
  }
  SUBCASE("a less urgent answer is not held behind the queue") {
    auto background = Queue::createConcurrent("test.background", QualityOfService::kBackground);
    train(background);
    auto done = Semaphore::create(0);
    auto stopped = Semaphore::create(0);
    std::atomic<bool> stop{false};
    // The serial queue stays busy; the background answer must not wait for it to empty. The
    // spinning block requeues itself until it sees the stop, and says so: a block it queued
    // after a plain sync would still run once this frame is gone.
    std::function<void()> spin = [&, stopped] {
      if (!stop.load()) {
        work->async(spin);
      } else {
        stopped->signal();
      }
    };
    work->async(spin);
    work->async([&, done] { background->async([done] { done->signal(); }); });
    CHECK(done->wait(DeadlineAfter(std::chrono::seconds(2))));
    stop = true;
    REQUIRE(stopped->wait(DeadlineAfter(kPatience)));
  }
}

TEST_CASE("waits that would deadlock are fatal errors") {
  KVT_CHECK_DEATH(
      {
        auto queue = Queue::createSerial("test.self");
        queue->sync([&] { queue->sync([] {}); });
      },
      "sync onto queue \"test.self\" from a block that holds it would deadlock");
  KVT_CHECK_DEATH(
      {
        auto target = Queue::createSerial("test.outer");
        auto inner = Queue::createSerial("test.inner", QualityOfService::kUnspecified, target);
        target->sync([&] { inner->sync([] {}); });
      },
      "sync onto queue \"test.inner\" from a block that holds it would deadlock");
  KVT_CHECK_DEATH(Queue::main()->sync([] {}),
                  "sync onto the main queue from the main thread would deadlock");
  KVT_CHECK_DEATH(Queue::createSerial("test.resume")->resume(),
                  "queue \"test.resume\" was resumed more often than it was suspended");
}

constexpr char kExitTest[] =
    "at exit the running blocks finish before the exit handlers and no later block starts";
TEST_CASE(kExitTest) {
  // Each exit is its own process: a serial queue's running block and the block behind it, a
  // global queue's block, a timer due after the exit began; then an exit handler registered
  // last, as the system libraries register theirs on first use.
  const auto child = kvt_testing::RunInNewProcess(kExitTest, [] {
    auto say = [](const char* what) { (void)!::write(1, what, std::strlen(what)); };
    auto serial = Queue::createSerial("test.exit");
    auto started = Semaphore::create(0);
    serial->async([&] {
      started->signal();
      std::this_thread::sleep_for(milliseconds(300));
      say("serial ");
    });
    serial->async([&] { say("after-serial "); });
    Queue::global()->async([&] {
      started->signal();
      std::this_thread::sleep_for(milliseconds(200));
      say("global ");
    });
    Queue::global()->after(milliseconds(400), [&] { say("timer "); });
    started->wait();
    started->wait();
    std::atexit([] { (void)!::write(1, "handler", 7); });
    std::exit(0);
  });
  REQUIRE(child.exited);
  CHECK(child.exit_code == 0);
  CHECK(child.err.empty());
  // Without the test framework's banner, which the exit flushes last.
  const std::string said = child.out.substr(0, child.out.find("[doctest]"));
  CHECK((said == "global serial handler" || said == "serial global handler"));
}

constexpr char kMainExitTest[] =
    "once another thread ends the process, the main queue starts none of its waiting blocks";
TEST_CASE(kMainExitTest) {
  const auto child = kvt_testing::RunInNewProcess(kMainExitTest, [] {
    auto say = [](const char* what) { (void)!::write(1, what, std::strlen(what)); };
    Queue::main()->async([&] {
      std::thread([] { std::exit(0); }).detach();
      while (!foundation::ProcessIsExiting()) std::this_thread::sleep_for(milliseconds(1));
      say("first ");
    });
    // Ready behind the first block, in the same pass; none may start once the exit began.
    for (int i = 0; i < 20; ++i) Queue::main()->async([&] { say("late "); });
    // The host's main thread goes on pumping until the process ends under it.
    for (;;) RunLoop::main()->runOnce(DeadlineAfter(milliseconds(10)));
  });
  REQUIRE(child.exited);
  CHECK(child.exit_code == 0);
  CHECK(child.err.empty());
  CHECK(child.out.substr(0, child.out.find("[doctest]")) == "first ");
}

constexpr char kNoSpawnAtExitTest[] = "a block that waits once the exit began starts no thread";
TEST_CASE(kNoSpawnAtExitTest) {
  const auto child = kvt_testing::RunInNewProcess(kNoSpawnAtExitTest, [] {
    static std::atomic<long> before{-1};
    static auto threads = [] {
      const std::filesystem::directory_iterator tasks("/proc/self/task");
      return std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks));
    };
    // Registered before the kit first runs, so it runs after the exit hook, once the hook has
    // seen the block below at rest in its wait.
    std::atexit([] {
      const char* said = before < 0 ? "no wait" : threads() == before ? "none" : "started";
      (void)!::write(1, said, std::strlen(said));
    });
    auto queue = Queue::global();
    auto started = Semaphore::create(0);
    queue->async([&queue, &started] {
      started->signal();
      while (!internal::WorkerPool::shared().exiting()) std::this_thread::yield();
      // Waiting work and a wait through dispatch: before the exit, a thread would start for it.
      queue->async([] {});
      before = threads();
      // Counts as at rest: the exit goes on while this block waits for good.
      Semaphore::create(0)->wait();
    });
    started->wait();
    std::exit(0);
  });
  REQUIRE(child.exited);
  CHECK(child.exit_code == 0);
  CHECK(child.err.empty());
  CHECK(child.out.substr(0, child.out.find("[doctest]")) == "none");
}

constexpr char kReusedThreadIdTest[] =
    "a worker parked at exit holds no memory of its own whatever thread id it was given";
TEST_CASE(kReusedThreadIdTest) {
  // The system recycles thread ids, and on a busy machine a long-lived process's new worker may
  // get the id of one of the process's threads that has ended. The leak checker then takes the
  // live worker for the ended thread and does not look at its stack or its thread-local storage:
  // whatever only the worker holds is reported at exit. The child runs in a process-id space of
  // its own, where it hands its first worker the id of a thread it has just joined, and exits.
  static constexpr char kVariable[] = "KVT_REUSED_THREAD_ID_CHILD";
  if (std::getenv(kVariable) != nullptr) {
    pid_t ended = 0;
    std::thread([&] { ended = ::gettid(); }).join();
    // The id is free once the kernel has let go of the thread, which the join does not wait for.
    const std::string task = "/proc/self/task/" + std::to_string(ended);
    while (::access(task.c_str(), F_OK) == 0) std::this_thread::yield();
    {
      std::ofstream last("/proc/sys/kernel/ns_last_pid");
      last << ended - 1;
    }
    std::atomic<pid_t> worker{0};
    auto ran = Semaphore::create(0);
    Queue::global()->async([&] {
      worker = ::gettid();
      ran->signal();
    });
    ran->wait();
    if (worker != ended) {
      std::fprintf(stderr, "the worker has thread id %d, not the ended thread's %d\n",
                   worker.load(), ended);
    }
    // Through the exit hook, which parks the worker, and the leak check after it.
    std::exit(worker == ended ? 0 : 1);
  }
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  REQUIRE(n > 0);
  self[n] = '\0';
  const std::vector<std::string> unshare = {"unshare", "--user",  "--map-root-user",
                                            "--pid",   "--fork",  "--mount-proc"};
  // A container may refuse new namespaces: then the ids cannot be steered, and the case is said
  // to be left out rather than failed for the machine's setup.
  std::vector<std::string> probe = unshare;
  probe.push_back("true");
  const auto probed = kvt_testing::RunProgram(probe, {});
  if (!probed.exited || probed.exit_code != 0) {
    MESSAGE("not run: this machine gives no user and process-id namespaces (unshare: ",
            probed.err, ")");
    return;
  }
  std::vector<std::string> command = unshare;
  command.push_back(self);
  command.push_back(std::string("--test-case=") + kReusedThreadIdTest);
  const auto child = kvt_testing::RunProgram(command, {std::string(kVariable) + "=1"});
  INFO("the child wrote: ", child.err);
  REQUIRE(child.exited);
  CHECK(child.exit_code == 0);
  CHECK(child.err.empty());
}

}  // namespace kvt_dispatch_queue_test
}  // namespace platform::dispatch
