#pragma once

// A loopback port that takes connections and never says a word: the kernel completes each
// connection into the listener's queue, and nothing ever accepts, reads or answers it. What a
// client meets there is a service that accepted the connection and then stayed silent, in a
// TLS handshake as much as in plain HTTP. Connections end with the listener.
//
// Any process may connect to it (a test's fresh runs included) while the listener lives.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvt_testing {

class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The queue holds every connection a test's retries make.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // 0 when no port could be had.
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace kvt_testing
