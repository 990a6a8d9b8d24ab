#pragma once

// The "User-Agent" of the session fetchers: the providers a fetcher asks, and the functions
// that build the standard string "<application identifier> <system version string>", for
// example "com.example.maps/1.2_3 Phone/16.0 hw/x86_64".
//
// Threads: every function and member may be called from any thread. The application
// identifier is cached per bundle identifier; the system version string is built once.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

// Where a fetcher gets its "User-Agent". `cachedUserAgent` is cheap and may be none;
// `userAgent` may be slow and is asked off the caller's thread.
class KVTx_HBXUserAgentProvider {
 public:
  virtual ~KVTx_HBXUserAgentProvider() = default;
  virtual std::optional<std::string> cachedUserAgent() const = 0;
  virtual std::optional<std::string> userAgent() = 0;
};

// The standard user agent of a bundle (the main bundle when none), computed on the first
// userAgent() and kept; a cached value set explicitly is answered instead.
class KVTx_HBXStandardUserAgentProvider final : public KVTx_HBXUserAgentProvider {
 public:
  static std::shared_ptr<KVTx_HBXStandardUserAgentProvider>
  initWithBundle(std::shared_ptr<platform::foundation::Bundle> bundle);
  explicit KVTx_HBXStandardUserAgentProvider(std::shared_ptr<platform::foundation::Bundle> bundle)
      : bundle_(std::move(bundle)) {}

  std::optional<std::string> cachedUserAgent() const override;
  std::optional<std::string> userAgent() override;
  void setCachedUserAgent(std::optional<std::string> userAgent);

 private:
  const std::shared_ptr<platform::foundation::Bundle> bundle_;
  mutable platform::foundation::Mutex mutex_;
  std::optional<std::string> cachedUserAgent_ GUARDED_BY(mutex_);
};

// A fixed string for both questions.
class KVTx_HBXUserAgentStringProvider final : public KVTx_HBXUserAgentProvider {
 public:
  static std::shared_ptr<KVTx_HBXUserAgentStringProvider>
  initWithUserAgentString(std::string userAgent);
  explicit KVTx_HBXUserAgentStringProvider(std::string userAgent)
      : userAgent_(std::move(userAgent)) {}

  std::optional<std::string> cachedUserAgent() const override { return userAgent_; }
  std::optional<std::string> userAgent() override { return userAgent_; }

 private:
  const std::string userAgent_;
};

// A part of a user agent without the characters that would break it: blanks and commas
// become "_", white space and ( ) < > @ ; : " / [ ] ? = { } are deleted; none gives "?".
std::string HBXFetcherCleanedUserAgentString(std::optional<std::string_view> text);
// "<device model>/<system version> hw/<machine>" ("unk" when the machine is unknown).
const std::string& HBXFetcherSystemVersionString();
// "<identifier>[/<version>]" from the bundle's "HBXUserAgentID" (else its identifier, else
// "proc_<process name>") and the first of "HBXUserAgentVersion", "CFBundleShortVersionString"
// and "CFBundleVersion", each cleaned.
std::string HBXFetcherApplicationIdentifier(std::shared_ptr<platform::foundation::Bundle> bundle);
std::string HBXFetcherStandardUserAgentString(std::shared_ptr<platform::foundation::Bundle> bundle);
