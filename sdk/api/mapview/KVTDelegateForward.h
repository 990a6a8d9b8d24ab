#pragma once

// KVTDelegateForward: how public views call the optional methods of the host's delegate. The
// view keeps the delegate weakly behind a forwarder and sends every optional call through it;
// a call reaches the delegate only while the delegate exists and says it implements that
// method, otherwise it is dropped and yields the return type's zero (false, 0, null).
//
// Optional methods have no run-time lookup here, so each delegate protocol states them: it
// enumerates its optional methods in a nested `Method` enumeration and answers a virtual
// `implements(Method)`, false unless the host's class says otherwise. The optional methods
// themselves are virtual with an empty default body, so a host overrides only what it uses:
//
//   class KVTFooDelegate {
//    public:
//     enum class Method { kDidFoo };
//     virtual ~KVTFooDelegate() = default;
//     virtual bool implements(Method method) const { (void)method; return false; }
//     virtual void didFoo(int value) { (void)value; }
//   };
//   auto forward = KVTDelegateForward<KVTFooDelegate>::initWithProtocol(host);
//   forward->call(&KVTFooDelegate::didFoo, KVTFooDelegate::Method::kDidFoo, 3);
//
// A forwarder serves one primary protocol, which the delegate must adopt, and any number of
// secondary protocols, which the delegate may adopt or not; a call names its method by member
// pointer, so the protocol it belongs to is the one the caller chose. A call to a secondary
// protocol the delegate does not adopt is dropped like an unimplemented one.
//
// The forwarder itself does not say whether the host implements something: code that must
// know asks the delegate (`kvt_internalDelegate`, or `internalDelegateAs` for a secondary
// protocol) with `implements`.
//
// Threads: the main thread, like the views that use it.

#include <memory>
#include <type_traits>
#include <utility>

template <typename Protocol, typename... SecondaryProtocols>
class KVTDelegateForward {
  struct Private {};

 public:
  // Null unless `delegate` adopts the primary protocol (a null delegate adopts nothing).
  // Keeps the delegate weakly.
  template <typename Delegate>
  static std::shared_ptr<KVTDelegateForward>
  initWithProtocol(const std::shared_ptr<Delegate>& delegate) {
    std::shared_ptr<Protocol> primary;
    if constexpr (std::is_convertible_v<Delegate*, Protocol*>) {
      primary = delegate;
    } else if constexpr (std::is_polymorphic_v<Delegate>) {
      primary = std::dynamic_pointer_cast<Protocol>(delegate);
    }
    if (primary == nullptr) return nullptr;
    return std::make_shared<KVTDelegateForward>(Private{}, std::move(primary));
  }

  KVTDelegateForward(Private, std::shared_ptr<Protocol> delegate)
      : delegate_(std::move(delegate)) {}

  // The host's delegate; null once it went away.
  std::shared_ptr<Protocol> kvt_internalDelegate() const { return delegate_.lock(); }

  // The delegate as one of the forwarder's protocols; null when it went away or does not
  // adopt that protocol.
  template <typename P>
  std::shared_ptr<P> internalDelegateAs() const {
    static_assert(IsServed<P>(), "not a protocol of this forwarder");
    std::shared_ptr<Protocol> delegate = delegate_.lock();
    if constexpr (std::is_same_v<P, Protocol>) {
      return delegate;
    } else {
      return std::dynamic_pointer_cast<P>(delegate);
    }
  }

  // Calls `method` of protocol P with `args` when the delegate exists, adopts P and implements
  // `which` (the method's entry in P's enumeration); otherwise returns R's zero.
  template <typename P, typename R, typename... Params, typename... Args>
  R call(R (P::*method)(Params...), typename P::Method which, Args&&... args) const {
    std::shared_ptr<P> delegate = internalDelegateAs<P>();
    if (delegate == nullptr || !delegate->implements(which)) {
      if constexpr (std::is_void_v<R>) {
        return;
      } else {
        return R{};
      }
    }
    return ((*delegate).*method)(std::forward<Args>(args)...);
  }

 private:
  template <typename P>
  static constexpr bool IsServed() {
    return std::is_same_v<P, Protocol> || (std::is_same_v<P, SecondaryProtocols> || ...);
  }

  std::weak_ptr<Protocol> delegate_;
};
