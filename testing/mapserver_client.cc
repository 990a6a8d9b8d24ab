/*
 * Reads the service's argument file and start line, and performs one blocking HTTP exchange per
 * call on a fresh IPv4 socket. No state is kept between calls, so several threads may run
 * exchanges at once. Failures come back as values, not exceptions: an empty list or string, port 0
 * or status 0.
 */
#include "testing/mapserver_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace kvt_mapserver_client {
namespace {

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send may accept only part of the data, so each round continues at `sent`. MSG_NOSIGNAL turns
    // a connection closed by the peer into an error return; otherwise SIGPIPE could end the whole
    // process.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<std::string> ReadArgumentsFile(const char* path) {
  std::vector<std::string> arguments;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty()) arguments.push_back(line);
  }
  return arguments;
}

std::string StartLineField(const std::string& line, const std::string& key) {
  // The leading space ties the match to the start of a field, so "url" is not found inside a
  // longer key such as "myurl=".
  const std::string marker = " " + key + "=";
  const size_t start = line.find(marker);
  if (start == std::string::npos) return "";
  const size_t from = start + marker.size();
  const size_t end = line.find_first_of(" \n", from);
  return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

int PortOfURL(const std::string& url) {
  const size_t colon = url.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

HttpReply LoopbackExchange(int port, const std::string& request, int timeoutSeconds) {
  HttpReply reply;
  if (port <= 0) return reply;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return reply;
  // The limit applies to each blocking socket call, not to the exchange as a whole: a service that
  // keeps sending small pieces can take longer in total.
  timeval timeout{timeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string raw;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      SendAll(fd, request)) {
    char buffer[16384];
    while (true) {
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      // Zero means the service closed, a negative value an error or timeout. What has arrived by
      // then is still parsed below.
      if (n <= 0) break;
      raw.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  const size_t head_end = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos) return reply;
  reply.status = std::atoi(raw.c_str() + 9);
  reply.body = raw.substr(head_end + 4);
  // The service announces the length; anything short of it is a broken answer, kept as is.
  const std::string head = raw.substr(0, head_end);
  // The name is matched in exactly this spelling, at the start of a header line; the marker's 18
  // characters are skipped to reach the digits. Without a match the body stays whole.
  const size_t length_at = head.find("\r\nContent-Length: ");
  if (length_at != std::string::npos) {
    const size_t length = std::strtoull(head.c_str() + length_at + 18, nullptr, 10);
    if (reply.body.size() > length) reply.body.resize(length);
  }
  return reply;
}

}  // namespace kvt_mapserver_client
