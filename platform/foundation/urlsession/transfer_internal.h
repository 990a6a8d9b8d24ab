#pragma once

// What a transfer's attempts and body (transfer.cc) and its response handling
// (transfer_response.cc) share: handlers called once, work posted to the transfer thread, and
// the token rule of header names and methods.

#include "platform/foundation/urlsession/transfer.h"
#include "platform/foundation/urlsession/transfer_engine.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

namespace platform::foundation::urlsession_internal {

// Wraps a completion handler so that only its first call counts.
template <typename... Args>
inline std::function<void(Args...)>
CallOnce(std::function<void(std::type_identity_t<Args>...)> handler) {
  auto called = std::make_shared<std::atomic<bool>>(false);
  return [called, handler = std::move(handler)](Args... args) {
    if (!called->exchange(true)) handler(std::move(args)...);
  };
}

// Runs `body` on the transfer thread with the task's transfer, when it still exists.
inline void PostToTransfer(uint64_t identifier, std::function<void(Transfer&)> body) {
  TransferEngine::shared().post([identifier, body = std::move(body)] {
    if (Transfer* transfer = TransferEngine::shared().transferFor(identifier)) body(*transfer);
  });
}

inline bool IsTokenCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

inline bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenCharacter(c)) return false;
  }
  return true;
}

}  // namespace platform::foundation::urlsession_internal
