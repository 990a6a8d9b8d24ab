#pragma once

// URLs and their components, as the kit builds them from server templates and reads them from
// host input.
//
// `URL` holds a URI reference (an absolute URL or a relative one) whose text is valid: only
// unreserved and reserved characters and well-formed percent escapes, a scheme that starts with
// a letter, a numeric port, brackets only around a host. The empty string is a valid (empty)
// reference. Anything else is refused: `URL::create` answers nullopt.
//
// `URLComponents` splits such a reference into scheme, authority (user, password, host, port),
// path, query and fragment, lets the query be read as items or replaced, and joins the parts
// back into a URL. The query and fragment are kept as written (percent-encoded); query items are
// the query split at "&", each item at its first "=", with escapes decoded.
//
// Input is untrusted: parsing never reads outside the string and takes time linear in its
// length.
//
// Thread safety: plain values; a const value may be read from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class URL {
 public:
  // The URL of `string`, or nullopt when the text is not a valid URI reference.
  static std::optional<URL> create(std::string_view string);

  const std::string& absoluteString() const { return string_; }
  friend bool operator==(const URL& a, const URL& b) { return a.string_ == b.string_; }

 private:
  explicit URL(std::string string) : string_(std::move(string)) {}
  friend class URLComponents;
  std::string string_;
};

struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;  // nullopt for an item without "="
  friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

class URLComponents {
 public:
  // Empty components: no scheme, authority, query or fragment, an empty path.
  URLComponents() = default;
  // The components of a URL; nullopt when `string` is not a valid URI reference.
  static std::optional<URLComponents> create(std::string_view string);
  static URLComponents create(const URL& url);

  const std::optional<std::string>& scheme() const { return scheme_; }
  // Present when the reference has an authority ("//" after the scheme), possibly empty.
  const std::optional<std::string>& percentEncodedHost() const { return host_; }
  const std::optional<std::string>& percentEncodedUser() const { return user_; }
  const std::optional<std::string>& percentEncodedPassword() const { return password_; }
  const std::optional<std::string>& port() const { return port_; }
  const std::string& percentEncodedPath() const { return path_; }
  const std::optional<std::string>& percentEncodedQuery() const { return query_; }
  const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }

  // Replaces the query (nullopt removes it). Refused (false, nothing changed) when the text has
  // a character a query may not hold or a broken percent escape.
  bool setPercentEncodedQuery(std::optional<std::string_view> query);

  // The query split into items, escapes decoded (an invalid escape stays as written); nullopt
  // without a query, no items for an empty one.
  std::optional<std::vector<URLQueryItem>> queryItems() const;

  // The joined text, and the URL of it: components come from a valid reference and change only
  // through checked setters, so they always form one.
  std::string string() const;
  URL url() const { return URL(string()); }

 private:
  std::optional<std::string> scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::optional<std::string> host_;
  std::optional<std::string> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Decodes "%XX" escapes; an escape that is not two hexadecimal digits stays as written.
std::string RemovePercentEncoding(std::string_view text);

}  // namespace platform::foundation
