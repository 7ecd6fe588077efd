#include "uri.hpp"

#include "html_text.hpp"

namespace korvale::app::html {

namespace {

bool isUnreserved(char c) {
  return isAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(char c) {
  return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' ||
         c == '+' || c == ',' || c == ';' || c == '=';
}

bool isHex(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char upperHex(char c) {
  return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
}

int hexValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool hasValidEscapes(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

// Writes a component: escapes normalised, characters outside `allowed` encoded.
template <typename Allowed>
void appendNormalized(std::string& out, std::string_view text, Allowed allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const char decoded = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      if (isUnreserved(decoded)) {
        out.push_back(decoded);
      } else {
        out.push_back('%');
        out.push_back(upperHex(text[i + 1]));
        out.push_back(upperHex(text[i + 2]));
      }
      i += 2;
    } else if (allowed(c)) {
      out.push_back(c);
    } else {
      const auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
}

bool isPathChar(char c) {
  return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/';
}

bool isQueryChar(char c) {
  return isPathChar(c) || c == '?';
}

// RFC 3986 section 5.2.4.
std::string withoutDotSegments(std::string_view path) {
  std::string input(path);
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.erase(0, 3);
    } else if (input.starts_with("./")) {
      input.erase(0, 2);
    } else if (input.starts_with("/./")) {
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      input = input == "/.." ? "/" : input.substr(3);
      const size_t slash = output.rfind('/');
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      const size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      output += input.substr(0, next);
      input.erase(0, next == std::string::npos ? input.size() : next);
    }
  }
  return output;
}

bool validHost(std::string_view host) {
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return false;
    for (const char c : host.substr(1, host.size() - 2)) {
      if (!isHex(c) && c != ':' && c != '.') return false;
    }
    return true;
  }
  for (const char c : host) {
    if (!isUnreserved(c) && !isSubDelim(c) && c != '%' && static_cast<unsigned char>(c) < 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string_view> Uri::pathSegments() const {
  std::vector<std::string_view> segments;
  std::string_view rest(path);
  if (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return segments;
  size_t pos = 0;
  while (true) {
    const size_t slash = rest.find('/', pos);
    segments.push_back(rest.substr(pos, slash == std::string_view::npos ? rest.npos : slash - pos));
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return segments;
}

std::string Uri::toString() const {
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out.push_back(':');
  }
  if (hasAuthority) {
    out += "//";
    if (hasUserInfo) {
      appendNormalized(out, userInfo,
                       [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; });
      out.push_back('@');
    }
    appendNormalized(out, host, [](char c) {
      return isUnreserved(c) || isSubDelim(c) || c == '[' || c == ']' || c == ':';
    });
    const bool defaultPort =
        (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
    if (!port.empty() && !defaultPort) {
      out.push_back(':');
      out += port;
    }
  }
  const bool removeDots = !scheme.empty() && path.starts_with('/');
  appendNormalized(out, removeDots ? withoutDotSegments(path) : path, isPathChar);
  if (query) {
    out.push_back('?');
    appendNormalized(out, *query, isQueryChar);
  }
  if (fragment) {
    out.push_back('#');
    appendNormalized(out, *fragment, isQueryChar);
  }
  return out;
}

std::optional<Uri> parseUri(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return std::nullopt;
  }
  if (!hasValidEscapes(text) || !isValidUtf8(text)) return std::nullopt;
  Uri uri;
  std::string_view rest = text;
  // Scheme: a letter, then letters, digits, "+", "." or "-", then ":".
  if (!rest.empty() && isAsciiLetter(rest[0])) {
    size_t i = 1;
    while (i < rest.size() &&
           (isAsciiAlphanumeric(rest[i]) || rest[i] == '+' || rest[i] == '.' || rest[i] == '-')) {
      ++i;
    }
    if (i < rest.size() && rest[i] == ':') {
      uri.scheme = asciiLowerCased(rest.substr(0, i));
      rest.remove_prefix(i + 1);
    }
  }
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    uri.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    uri.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    uri.hasAuthority = true;
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      uri.hasUserInfo = true;
      uri.userInfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos && authority.starts_with('[') &&
        authority.find(']') > portColon) {
      portColon = std::string_view::npos;
    }
    std::string_view host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) {
      const std::string_view port = authority.substr(portColon + 1);
      for (const char c : port) {
        if (!isAsciiDigit(c)) return std::nullopt;
      }
      uri.port = std::string(port);
    }
    if (!validHost(host)) return std::nullopt;
    uri.host = lowerCased(host);
  }
  uri.path = std::string(rest);
  return uri;
}

}  // namespace korvale::app::html
