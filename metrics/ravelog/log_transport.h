#pragma once

// How the uploader reaches the log-collection service: one POST of a body to a path, answered
// with an HTTP status and a body. A transport failure (no connection, no reply) is status 0.
// Implementations are called on the uploader's queue, one request at a time, and may block.

#include <map>
#include <string>
#include <string_view>

class LogTransport {
 public:
  struct Reply {
    int status = 0;
    std::string body;
  };

  virtual ~LogTransport() = default;
  virtual Reply post(std::string_view path, const std::map<std::string, std::string>& headers,
                     std::string_view body) = 0;
};
