#pragma once

// What every client of the local map-data service (tools/mapserver) needs to find and talk to
// it: the arguments the build wrote for it, the fields of its start line, and one plain HTTP
// exchange with its loopback listener. Shared by the tests' harness (testing/mapserver.h) and
// the demo host, which links no test framework.

#include <string>
#include <vector>

namespace kvt_mapserver_client {

struct HttpReply {
  int status = 0;  // 0: no answer (nothing listens, or the answer was malformed)
  std::string body;
};

// The service's arguments, one per line of `path`; empty when the file is missing.
std::vector<std::string> ReadArgumentsFile(const char* path);

// The value after " <key>=" in the service's start line ("mapserver url=… http=… token=…"), up
// to the next space; empty when the key is missing.
std::string StartLineField(const std::string& line, const std::string& key);

// The port of "scheme://host:port"; 0 when there is none.
int PortOfURL(const std::string& url);

// Sends `request` (a whole HTTP/1.1 request asking the service to close the connection) to
// 127.0.0.1:`port` and reads the answer until the service closes, giving up after
// `timeoutSeconds` without data. A body longer than its Content-Length is cut to it.
HttpReply LoopbackExchange(int port, const std::string& request, int timeoutSeconds);

}  // namespace kvt_mapserver_client
