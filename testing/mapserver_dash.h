#pragma once

// The DASH framing of the local map-data service's "/glm/mmap" for tests that talk to it
// directly: a request body as the kit frames it, and the parts of a reply with compressed
// blocks inflated. Failures are doctest assertions of the calling test.

#include <string>
#include <utility>
#include <vector>

namespace kvt_testing {

// A body with the client strings "en", "ios:test", "1.0", "iOS-AppStore" and the requests
// (request id, message bytes) in order.
std::string DashBody(const std::vector<std::pair<int, std::string>>& requests);
// The reply's parts for the expected request ids, in order.
std::vector<std::string> DashParts(const std::string& reply, const std::vector<int>& ids);
// zlib's inflate with the given window bits (-15 raw, 47 zlib or gzip).
std::string Inflate(const std::string& data, int window_bits);

}  // namespace kvt_testing
