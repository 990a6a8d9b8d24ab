#include "platform/uikit/gesture_arena.h"

#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

#include <algorithm>
#include <cmath>

namespace platform::uikit {

using S = GestureRecognizerState;

namespace gesture_arena_detail {

bool IsRunning(S s) { return s == S::kBegan || s == S::kChanged; }
bool IsTerminal(S s) { return s == S::kEnded || s == S::kCancelled || s == S::kFailed; }
bool IsFinite(GestureArena::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

using ArenaTable = std::map<std::weak_ptr<Window>, std::shared_ptr<GestureArena>,
                            std::owner_less<std::weak_ptr<Window>>>;
ArenaTable& Arenas() {
  static ArenaTable* table = new ArenaTable;
  return *table;
}

}  // namespace gesture_arena_detail

using namespace gesture_arena_detail;

std::shared_ptr<GestureArena> GestureArena::arenaForWindow(const std::shared_ptr<Window>& window) {
  auto& table = Arenas();
  std::erase_if(table, [](const auto& entry) { return entry.first.expired(); });
  auto& arena = table[window];
  if (!arena) arena.reset(new GestureArena(window));
  return arena;
}

bool GestureArena::acceptTime(double time) {
  if (!std::isfinite(time)) return false;
  now_ = std::max(now_, time);
  return true;
}

std::shared_ptr<Event> GestureArena::touchEvent(double time) const {
  auto event = std::make_shared<Event>();
  event->type = EventType::kTouches;
  event->timestamp = time;
  if (auto window = window_.lock()) event->windowSize = window->bounds().size;
  for (const auto& [id, touch] : fingers_) event->allTouches.push_back(touch);
  return event;
}

std::vector<std::shared_ptr<GestureRecognizer>>
GestureArena::recognizersFor(const std::shared_ptr<View>& hit, const Touch* touch) {
  std::vector<std::shared_ptr<GestureRecognizer>> result;
  for (auto view = hit; view; view = view->superview()) {
    for (auto& recognizer : std::vector(view->gestureRecognizers())) {
      if (!recognizer->isEnabled() || IsTerminal(recognizer->state_)) continue;
      auto delegate = recognizer->delegate();
      if (touch && delegate && !delegate->gestureRecognizerShouldReceiveTouch(*recognizer, *touch))
        continue;
      result.push_back(recognizer);
    }
  }
  return result;
}

void GestureArena::enroll(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (std::find(active_.begin(), active_.end(), recognizer) == active_.end())
    active_.push_back(recognizer);
  recognizer->arena_ = weak_from_this();
  recognizer->media_time_ = now_;
}

void GestureArena::tick() {
  auto active = active_;
  for (auto& recognizer : active) {
    recognizer->media_time_ = now_;
    if (isLive(*recognizer)) recognizer->mediaTimeDidAdvance(now_);
  }
}

bool GestureArena::isLive(const GestureRecognizer& recognizer) const {
  return recognizer.enabled_ && !IsTerminal(recognizer.state_) &&
         !recognizer.arena_.expired();
}

void GestureArena::fingerDown(int finger, Point location, double time) {
  if (!IsFinite(location) || !acceptTime(time)) return;
  if (fingers_.count(finger) || fingers_.size() >= GestureRecognizer::kMaximumTouches) return;
  ++settling_;
  tick();
  auto touch = std::make_shared<Touch>();
  touch->phase_ = TouchPhase::kBegan;
  touch->timestamp_ = now_;
  touch->location_ = touch->previous_ = location;
  std::shared_ptr<View> hit;
  if (auto window = window_.lock()) hit = window->hitTest(location);
  touch->view_ = hit;
  fingers_[finger] = touch;
  auto event = touchEvent(now_);
  for (auto& recognizer : recognizersFor(hit, touch.get())) {
    if (!recognizer->shouldReceiveEvent(*event)) continue;
    enroll(recognizer);
    touch->recognizers_.push_back(recognizer);
  }
  --settling_;
  deliver(TouchPhase::kBegan, {touch});
}

void GestureArena::fingerMove(int finger, Point location, double time) {
  fingersMove({{finger, location}}, time);
}

bool GestureArena::placeFingers(const std::vector<std::pair<int, Point>>& places, double time,
                               TouchPhase phase, TouchList* changed) {
  for (const auto& [finger, location] : places)
    if (!IsFinite(location)) return false;
  if (!acceptTime(time)) return false;
  for (const auto& [finger, location] : places) {
    auto it = fingers_.find(finger);
    if (it == fingers_.end()) continue;
    Touch& touch = *it->second;
    touch.previous_ = touch.location_;
    touch.location_ = location;
    touch.timestamp_ = now_;
    touch.phase_ = phase;
    if (std::find(changed->begin(), changed->end(), it->second) == changed->end())
      changed->push_back(it->second);
  }
  // Timers due by now fire before the touches are delivered.
  ++settling_;
  tick();
  --settling_;
  return true;
}

void GestureArena::fingersMove(const std::vector<std::pair<int, Point>>& moves, double time) {
  TouchList changed;
  if (!placeFingers(moves, time, TouchPhase::kMoved, &changed)) return;
  if (!changed.empty()) deliver(TouchPhase::kMoved, changed);
  else settleIdle();
}

void GestureArena::fingerUp(int finger, Point location, double time) {
  fingersUp({{finger, location}}, time);
}

void GestureArena::fingersUp(const std::vector<std::pair<int, Point>>& lifts, double time) {
  TouchList changed;
  if (!placeFingers(lifts, time, TouchPhase::kEnded, &changed)) return;
  deliver(TouchPhase::kEnded, changed);
}

void GestureArena::cancelAllFingers(double time) {
  if (!acceptTime(time)) return;
  TouchList changed;
  for (auto& [finger, touch] : fingers_) {
    touch->phase_ = TouchPhase::kCancelled;
    touch->timestamp_ = now_;
    changed.push_back(touch);
  }
  deliver(TouchPhase::kCancelled, changed);
}

void GestureArena::deliver(TouchPhase phase, const TouchList& changed) {
  ++settling_;
  auto event = touchEvent(now_);
  // Recognisers in the order they first watch one of the changed touches.
  std::vector<std::shared_ptr<GestureRecognizer>> order;
  for (const auto& touch : changed) {
    for (auto& weak : touch->recognizers_) {
      auto recognizer = weak.lock();
      if (recognizer && std::find(order.begin(), order.end(), recognizer) == order.end())
        order.push_back(recognizer);
    }
  }
  for (auto& recognizer : order) {
    if (!isLive(*recognizer)) continue;
    TouchList mine;
    for (const auto& touch : changed) {
      const bool watched = std::any_of(
          touch->recognizers_.begin(), touch->recognizers_.end(),
          [&](const auto& weak) { return weak.lock() == recognizer; });
      if (watched) mine.push_back(touch);
    }
    switch (phase) {
      case TouchPhase::kBegan: {
        auto& tracked = recognizer->touches_;
        std::erase_if(mine, [&](const auto&) {
          return tracked.size() >= GestureRecognizer::kMaximumTouches;
        });
        tracked.insert(tracked.end(), mine.begin(), mine.end());
        recognizer->last_location_ = recognizer->centroidInWindow();
        recognizer->touchesBegan(mine, *event);
        break;
      }
      case TouchPhase::kMoved:
      case TouchPhase::kStationary:
        recognizer->last_location_ = recognizer->centroidInWindow();
        recognizer->touchesMoved(mine, *event);
        break;
      case TouchPhase::kEnded:
      case TouchPhase::kCancelled:
        recognizer->last_location_ = recognizer->centroidInWindow();
        if (phase == TouchPhase::kEnded) recognizer->touchesEnded(mine, *event);
        else recognizer->touchesCancelled(mine, *event);
        for (const auto& touch : mine) std::erase(recognizer->touches_, touch);
        break;
    }
  }
  if (phase == TouchPhase::kEnded || phase == TouchPhase::kCancelled) {
    std::erase_if(fingers_, [&](const auto& entry) {
      return std::find(changed.begin(), changed.end(), entry.second) != changed.end();
    });
  }
  --settling_;
  settleIdle();
}

void GestureArena::trackpadPinchBegan(Point location, double time) {
  if (!IsFinite(location) || !acceptTime(time) || trackpad_down_) return;
  ++settling_;
  tick();
  trackpad_down_ = true;
  trackpad_location_ = location;
  Event event;
  event.type = EventType::kTransform;
  event.timestamp = now_;
  event.transformPhase = TouchPhase::kBegan;
  event.transformLocation = location;
  std::shared_ptr<View> hit;
  if (auto window = window_.lock()) hit = window->hitTest(location);
  trackpad_.clear();
  for (auto& recognizer : recognizersFor(hit, nullptr)) {
    if (!recognizer->shouldReceiveEvent(event)) continue;
    enroll(recognizer);
    recognizer->last_location_ = location;
    trackpad_.push_back(recognizer);
  }
  for (auto& recognizer : trackpad_)
    if (isLive(*recognizer)) recognizer->transformEvent(event);
  --settling_;
  settleIdle();
}

void GestureArena::trackpadPinchChanged(double scale, double time) {
  if (!trackpad_down_ || !std::isfinite(scale) || !acceptTime(time)) return;
  ++settling_;
  tick();
  Event event;
  event.type = EventType::kTransform;
  event.timestamp = now_;
  event.transformPhase = TouchPhase::kMoved;
  event.transformScale = scale;
  event.transformLocation = trackpad_location_;
  for (auto& recognizer : std::vector(trackpad_))
    if (isLive(*recognizer)) recognizer->transformEvent(event);
  --settling_;
  settleIdle();
}

void GestureArena::trackpadPinchEnded(double time) {
  if (!trackpad_down_ || !acceptTime(time)) return;
  ++settling_;
  tick();
  trackpad_down_ = false;
  Event event;
  event.type = EventType::kTransform;
  event.timestamp = now_;
  event.transformPhase = TouchPhase::kEnded;
  event.transformLocation = trackpad_location_;
  for (auto& recognizer : std::vector(trackpad_))
    if (isLive(*recognizer)) recognizer->transformEvent(event);
  trackpad_.clear();
  --settling_;
  settleIdle();
}

void GestureArena::advanceTo(double time) {
  if (!acceptTime(time)) return;
  ++settling_;
  tick();
  --settling_;
  settleIdle();
}

bool GestureArena::mayWorkTogether(GestureRecognizer& a, GestureRecognizer& b) {
  if (auto d = a.delegate(); d && d->shouldRecognizeSimultaneouslyWithGestureRecognizer(a, b))
    return true;
  if (auto d = b.delegate(); d && d->shouldRecognizeSimultaneouslyWithGestureRecognizer(b, a))
    return true;
  return false;
}

bool GestureArena::requiresFailureOf(GestureRecognizer& waiter, GestureRecognizer& other) {
  for (auto& weak : waiter.required_to_fail_)
    if (weak.lock().get() == &other) return true;
  if (waiter.shouldRequireFailureOfGestureRecognizer(other)) return true;
  if (other.shouldBeRequiredToFailByGestureRecognizer(waiter)) return true;
  if (auto d = waiter.delegate(); d && d->shouldRequireFailureOfGestureRecognizer(waiter, other))
    return true;
  if (auto d = other.delegate(); d && d->shouldBeRequiredToFailByGestureRecognizer(other, waiter))
    return true;
  return false;
}

void GestureArena::makeState(GestureRecognizer& recognizer, S state) {
  recognizer.state_ = state;
  if (state != S::kFailed && state != S::kPossible) recognizer.fireActions();
}

void GestureArena::requestState(GestureRecognizer& recognizer, S state) {
  auto keep = recognizer.shared_from_this();
  ++settling_;
  const S from = recognizer.state_;
  if (recognizer.pending_ != S::kPossible) {
    // Still waiting for a required failure: remember the latest wish.
    if (state == S::kEnded) {
      recognizer.pending_ = S::kEnded;
    } else if (state == S::kCancelled || state == S::kFailed) {
      recognizer.pending_ = S::kPossible;
      makeState(recognizer, S::kFailed);
      releaseWaiters();
    }
  } else {
    switch (state) {
      case S::kPossible: break;
      case S::kBegan:
        if (from == S::kPossible) tryToBegin(recognizer, S::kBegan);
        break;
      case S::kEnded:
        if (from == S::kPossible) tryToBegin(recognizer, S::kEnded);
        else if (IsRunning(from)) makeState(recognizer, S::kEnded);
        break;
      case S::kChanged:
        if (IsRunning(from)) makeState(recognizer, S::kChanged);
        break;
      case S::kCancelled:
        if (IsRunning(from)) makeState(recognizer, S::kCancelled);
        break;
      case S::kFailed:
        if (from == S::kPossible) {
          makeState(recognizer, S::kFailed);
          releaseWaiters();
        }
        break;
    }
  }
  --settling_;
  settleIdle();
}

void GestureArena::tryToBegin(GestureRecognizer& recognizer, S wanted) {
  auto refuse = [&] {
    recognizer.pending_ = S::kPossible;
    makeState(recognizer, S::kFailed);
    releaseWaiters();
  };
  for (auto& other : std::vector(active_)) {
    if (other.get() == &recognizer) continue;
    if (IsRunning(other->state_) && !mayWorkTogether(recognizer, *other)) return refuse();
  }
  bool wait = false;
  for (auto& other : std::vector(active_)) {
    if (other.get() == &recognizer || !requiresFailureOf(recognizer, *other)) continue;
    if (other->state_ == S::kPossible) wait = true;
    else if (other->state_ != S::kFailed && other->state_ != S::kCancelled) return refuse();
  }
  if (wait) {
    recognizer.pending_ = wanted;
    return;
  }
  if (auto d = recognizer.delegate(); d && !d->gestureRecognizerShouldBegin(recognizer))
    return refuse();
  recognizer.pending_ = S::kPossible;
  recognizer.state_ = wanted;
  bool failedAny = false;
  for (auto& other : std::vector(active_)) {
    if (other.get() == &recognizer || other->state_ != S::kPossible) continue;
    if (mayWorkTogether(recognizer, *other)) continue;
    other->pending_ = S::kPossible;
    other->state_ = S::kFailed;
    failedAny = true;
  }
  recognizer.fireActions();
  if (failedAny) releaseWaiters();
}

void GestureArena::releaseWaiters() {
  for (bool changed = true; changed;) {
    changed = false;
    for (auto& waiter : std::vector(active_)) {
      if (waiter->pending_ == S::kPossible || waiter->state_ != S::kPossible) continue;
      bool blocked = false, beaten = false;
      for (auto& other : active_) {
        if (other == waiter || !requiresFailureOf(*waiter, *other)) continue;
        if (other->state_ == S::kPossible) blocked = true;
        else if (other->state_ != S::kFailed && other->state_ != S::kCancelled) beaten = true;
      }
      if (beaten) {
        waiter->pending_ = S::kPossible;
        waiter->state_ = S::kFailed;
        changed = true;
      } else if (!blocked) {
        const S wanted = waiter->pending_;
        waiter->pending_ = S::kPossible;
        tryToBegin(*waiter, wanted);
        changed = true;
      }
    }
  }
}

void GestureArena::settleIdle() {
  if (settling_ > 0 || !fingers_.empty() || trackpad_down_) return;
  ++settling_;
  // A possible recogniser that expects nothing more has lost.
  for (auto& recognizer : std::vector(active_)) {
    if (recognizer->state_ == S::kPossible && recognizer->pending_ == S::kPossible &&
        !recognizer->awaitsFurtherTouches()) {
      recognizer->state_ = S::kFailed;
    }
  }
  releaseWaiters();
  // Waiters that can only be released by one another never will be.
  const bool anyAwaiting = std::any_of(active_.begin(), active_.end(), [](const auto& r) {
    return r->state_ == S::kPossible && r->pending_ == S::kPossible;
  });
  if (!anyAwaiting) {
    for (auto& recognizer : active_) {
      if (recognizer->state_ == S::kPossible && recognizer->pending_ != S::kPossible) {
        recognizer->pending_ = S::kPossible;
        recognizer->state_ = S::kFailed;
      }
    }
  }
  for (auto& recognizer : std::vector(active_)) {
    if (!IsTerminal(recognizer->state_)) continue;
    recognizer->state_ = S::kPossible;
    recognizer->pending_ = S::kPossible;
    recognizer->touches_.clear();
    recognizer->arena_.reset();
    std::erase(active_, recognizer);
    recognizer->reset();
  }
  --settling_;
}

void GestureArena::forget(GestureRecognizer& recognizer) {
  std::erase_if(active_, [&](const auto& r) { return r.get() == &recognizer; });
  std::erase_if(trackpad_, [&](const auto& r) { return r.get() == &recognizer; });
  recognizer.arena_.reset();
  releaseWaiters();
}

}  // namespace platform::uikit
