"""The service's own behaviour: where it listens, when it ends, its control calls, its limits
and the scripted faults as a client sees them on a raw socket."""

import socket
import ssl
import subprocess
import sys
import time
import unittest

import support


def raw_exchange(port, request, timeout=10):
    """Sends `request` on a fresh connection; returns the socket for the test to read."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    sock.sendall(request)
    return sock


def get(path, extra=b""):
    return b"GET " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + b"\r\n"


def read_head(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        part = sock.recv(1)
        if not part:
            break
        data += part
    return data


class LifecycleTest(unittest.TestCase):

    def test_refuses_to_listen_beyond_loopback(self):
        for host in ("0.0.0.0", "192.0.2.1", "::"):
            with self.subTest(host=host):
                result = subprocess.run(
                    [sys.executable, support.SCRIPT, "--host", host, "--port", "0"],
                    stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"only 127.0.0.1", result.stderr)

    def test_gone_within_two_seconds_of_its_input_closing(self):
        server = support.Server(tls=False)
        # A connection stalled by a script must not keep the service alive.
        server.control("POST", "faults", [{"path": "/fetch/echo", "stall_s": 60}])
        stalled = raw_exchange(server.http_port, get("/fetch/echo"))
        time.sleep(0.2)
        server.process.stdin.close()
        started = time.monotonic()
        server.process.wait(timeout=10)
        self.assertLess(time.monotonic() - started, 2.0)
        self.assertEqual(server.process.returncode, 0)
        stalled.close()
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", server.http_port), timeout=2)
        server.stop()

    def test_ends_after_its_lifetime(self):
        server = support.Server(extra=["--max-lifetime", "0.5"], tls=False)
        server.process.wait(timeout=10)
        self.assertEqual(server.process.returncode, 0)
        server.stop()


class ControlAndLimitsTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = support.Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.server.control("POST", "reset")

    def test_control_calls_need_the_token(self):
        for headers in ({}, {"X-Mapserver-Token": "0" * 32}):
            status, _, _ = self.server.request("GET", "/_control/requests", headers=headers)
            self.assertEqual(status, 403)

    def test_requests_are_listed_in_arrival_order_without_control_calls(self):
        self.server.request("GET", "/fetch/echo?a=1")
        self.server.request("POST", "/fetch/echo", body=b"xyz", tls=True)
        listed = self.server.control("GET", "requests")
        self.assertEqual([(r["method"], r["path"], r["scheme"]) for r in listed],
                         [("GET", "/fetch/echo", "http"), ("POST", "/fetch/echo", "https")])
        self.assertEqual(listed[0]["query"], "a=1")
        self.assertEqual(listed[1]["body_size"], 3)

    def test_tls_needs_the_test_ca(self):
        with self.assertRaises(ssl.SSLCertVerificationError):
            context = ssl.create_default_context()
            with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as s:
                context.wrap_socket(s, server_hostname="127.0.0.1")
        status, _, _ = self.server.request("GET", "/fetch/echo", tls=True)
        self.assertEqual(status, 200)

    def test_bad_bodies_get_a_reason(self):
        cases = [
            (b"POST /fetch/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 70000000\r\n\r\n", 413,
             b"limit"),
            (b"POST /fetch/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 12ab\r\n\r\n", 400,
             b"Content-Length"),
            (b"POST /fetch/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
             400, b"chunk size"),
            (b"POST /fetch/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", 400,
             b"early"),
        ]
        for request, status, reason in cases:
            with self.subTest(request=request[:60]):
                sock = raw_exchange(self.server.http_port, request)
                if request.endswith(b"abc"):
                    sock.shutdown(socket.SHUT_WR)
                answer = b""
                while True:
                    part = sock.recv(4096)
                    if not part:
                        break
                    answer += part
                sock.close()
                self.assertTrue(answer.startswith(b"HTTP/1.1 %d" % status), answer[:80])
                self.assertIn(reason, answer)

    def test_bad_fault_scripts_are_refused_with_the_reason(self):
        cases = [
            ([{"path": "/x", "stall_s": 121}], "stall_s"),
            ([{"path": "/x", "frobnicate": 1}], "unknown fault keys"),
            ([{"dash_status": 3}], "dash_request_id"),
            ({"faults": "no"}, "list of rules"),
        ]
        cases = [(str(script).replace("'", '"').encode(), reason) for script, reason in cases]
        # Nesting past the parser's recursion: answered, not a closed connection.
        cases += [(b"[" * 5000 + b"]" * 5000, "nested"),
                  (b'{"faults": ' + b"[" * 100 + b"]" * 100 + b"}", "nested")]
        for path in ("faults", "client_state"):
            for body, reason in cases[-2:] if path == "client_state" else cases:
                with self.subTest(path=path, body=body[:40]):
                    status, _, answer = self.server.request(
                        "POST", "/_control/" + path, body=body,
                        headers={"X-Mapserver-Token": self.server.token})
                    self.assertEqual(status, 400)
                    self.assertIn(reason, answer.decode())


class RawSocketFaultTest(unittest.TestCase):
    """What a client sees of each fault, byte by byte."""

    @classmethod
    def setUpClass(cls):
        cls.server = support.Server(tls=False)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.server.control("POST", "reset")

    def script(self, *rules):
        self.server.control("POST", "faults", list(rules))

    def test_one_byte_chunks_arrive_one_by_one(self):
        self.script({"path": "/fetch/bytes", "chunk_size": 1, "chunk_delay_ms": 60})
        sock = raw_exchange(self.server.http_port, get("/fetch/bytes?size=6"))
        started = time.monotonic()
        self.assertIn(b"Content-Length: 6", read_head(sock))
        pieces = []
        while sum(map(len, pieces)) < 6:
            pieces.append(sock.recv(100))
        sock.close()
        self.assertEqual(b"".join(pieces), b"012345")
        # A reader slowed by a busy machine may find two bytes waiting, never the whole body.
        self.assertGreater(len(pieces), 2)
        self.assertGreaterEqual(time.monotonic() - started, 0.29)

    def test_a_paced_head_arrives_piece_by_piece(self):
        self.script({"path": "/fetch/bytes", "head_chunk_size": 8, "head_chunk_delay_ms": 60})
        sock = raw_exchange(self.server.http_port, get("/fetch/bytes?size=6"))
        pieces = []
        while b"\r\n\r\n" not in b"".join(pieces):
            pieces.append(sock.recv(100))
        head, _, body = b"".join(pieces).partition(b"\r\n\r\n")
        while len(body) < 6:
            body += sock.recv(100)
        sock.close()
        self.assertTrue(head.startswith(b"HTTP/1.1 200 "))
        self.assertIn(b"Content-Length: 6", head)
        self.assertEqual(body, b"012345")
        # A reader slowed by a busy machine may find two pieces waiting, never the whole head.
        self.assertGreater(len(pieces), 2)

    def test_reset_gives_econnreset(self):
        for rule, path in (({"path": "/fetch/bytes", "reset": True}, "/fetch/bytes"),
                           ({"path": "/fetch/bytes", "reset_after": 3}, "/fetch/bytes"),
                           (None, "/fetch/reset")):
            with self.subTest(rule=rule, path=path):
                self.server.control("DELETE", "faults")
                if rule:
                    self.script(rule)
                sock = raw_exchange(self.server.http_port, get(path))
                with self.assertRaises(ConnectionResetError):
                    while sock.recv(4096):
                        pass
                sock.close()

    def test_truncation_ends_the_body_early(self):
        self.script({"path": "/fetch/bytes", "truncate_after": 5})
        sock = raw_exchange(self.server.http_port, get("/fetch/bytes?size=20"))
        head = read_head(sock)
        self.assertIn(b"Content-Length: 20", head)
        body = b""
        while True:
            part = sock.recv(4096)
            if not part:
                break
            body += part
        sock.close()
        self.assertEqual(body, b"01234")

    def test_a_stall_ends_at_its_bound(self):
        for at in ("headers", "body"):
            with self.subTest(at=at):
                self.server.control("POST", "faults", [
                    {"path": "/fetch/echo", "stall_s": 1.5, "stall_at": at}])
                sock = raw_exchange(self.server.http_port, get("/fetch/echo"))
                started = time.monotonic()
                if at == "body":
                    self.assertIn(b"200 OK", read_head(sock))
                sock.settimeout(0.7)
                with self.assertRaises(socket.timeout):
                    sock.recv(1)
                sock.settimeout(10)
                self.assertTrue(sock.recv(1))
                self.assertGreaterEqual(time.monotonic() - started, 1.4)
                sock.close()

    def test_status_with_body_and_retry_after(self):
        self.script({"path": "/glm/mmap", "status": 503, "body": "busy", "retry_after": 7,
                     "times": 1})
        status, headers, body = self.server.request("POST", "/glm/mmap", body=b"")
        self.assertEqual((status, headers["Retry-After"], body), (503, "7", b"busy"))
        status, headers, body = self.server.request("GET", "/fetch/status/429?retry_after=date:30")
        self.assertEqual(status, 429)
        self.assertTrue(headers["Retry-After"].endswith("GMT"))

    def test_nth_request_and_times(self):
        self.script({"nth": 2, "status": 500}, {"path": "/fetch/echo", "status": 418, "times": 1})
        statuses = [self.server.request("GET", "/fetch/echo")[0] for _ in range(4)]
        self.assertEqual(statuses, [418, 500, 200, 200])

    def test_slow_reading_of_the_request_body(self):
        self.script({"path": "/fetch/echo", "slow_read_bytes": 2, "slow_read_ms": 100})
        started = time.monotonic()
        status, _, body = self.server.request("POST", "/fetch/echo", body=b"abcdefgh")
        self.assertEqual(status, 200)
        self.assertIn(b"abcdefgh", body)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)


if __name__ == "__main__":
    unittest.main()
