// URI references after RFC 3986: parsing into components and a normal form (lower-case scheme
// and host, default ports dropped, percent escapes in upper case with unreserved characters
// decoded, characters outside the allowed sets percent-encoded as UTF-8, dot segments removed).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::app::html {

struct Uri {
  std::string scheme;  // lower case; empty for a relative reference
  bool hasAuthority = false;
  std::string userInfo;
  bool hasUserInfo = false;
  std::string host;  // lower case
  std::string port;  // digits, empty when absent
  std::string path;  // as written (percent escapes kept)
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The path's segments as written (not decoded).
  std::vector<std::string_view> pathSegments() const;
  // The reference written out in its normal form.
  std::string toString() const;
};

// None when the text is not a URI reference: a control character, a malformed percent escape,
// a bad host or port.
std::optional<Uri> parseUri(std::string_view text);

}  // namespace korvale::app::html
