#include "dictionary_links.hpp"

#include "html_text.hpp"
#include "uri.hpp"

namespace korvale::app {

using namespace html;

namespace {

bool isAnchor(std::string_view text) {
  if (text.empty() || text.size() > 80) return false;
  for (const char c : text) {
    if (!isAsciiAlphanumeric(c) && c != '_' && c != '-') return false;
  }
  return true;
}

bool hasLookupScheme(std::string_view link) {
  return startsWithIgnoringAsciiCase(link, "entry://") ||
         startsWithIgnoringAsciiCase(link, "bword://");
}

}  // namespace

bool startsWithUriScheme(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text[0])) return false;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!isAsciiAlphanumeric(c) && c != '+' && c != '.' && c != '-') return false;
  }
  return false;
}

bool _containsUnsafeDictionaryLookupCodeUnits(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = nextCodePoint(text, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
  }
  return false;
}

std::optional<std::string> dictionaryLookupTargetFromUrl(std::optional<std::string_view> url) {
  if (!url) return std::nullopt;
  const std::string_view link = trimmed(*url);
  if (link.empty() || utf16Length(link) > 1536 || _containsUnsafeDictionaryLookupCodeUnits(link)) {
    return std::nullopt;
  }
  std::string_view path;
  if (hasLookupScheme(link)) {
    path = link.substr(8);
    const size_t hash = path.find('#');
    if (hash != std::string_view::npos) {
      if (!isAnchor(path.substr(hash + 1))) return std::nullopt;
      path = path.substr(0, hash);
    }
  } else {
    if (startsWithUriScheme(link) || link[0] == '/' || link[0] == '\\' || link[0] == '#' ||
        link[0] == '?') {
      return std::nullopt;
    }
    path = link;
    while (path.starts_with("./")) path.remove_prefix(2);
  }
  if (path.empty() || path.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto decoded = percentDecoded(path);
  if (!decoded) return std::nullopt;
  const std::string_view target = trimmed(*decoded);
  const size_t length = utf16Length(target);
  if (length < 1 || length > 512 || target == "." || target == ".." ||
      target.find_first_of("/\\?#:") != std::string_view::npos ||
      _containsUnsafeDictionaryLookupCodeUnits(target)) {
    return std::nullopt;
  }
  return std::string(target);
}

std::optional<std::string> dictionaryLookupAnchorFromUrl(std::optional<std::string_view> url) {
  if (!url) return std::nullopt;
  const std::string_view link = trimmed(*url);
  if (!hasLookupScheme(link)) return std::nullopt;
  const size_t hash = link.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const std::string_view anchor = link.substr(hash + 1);
  if (!isAnchor(anchor)) return std::nullopt;
  return std::string(anchor);
}

std::optional<std::string> dictionaryLookupRequestFromUrl(std::optional<std::string_view> url) {
  auto target = dictionaryLookupTargetFromUrl(url);
  if (!target) return std::nullopt;
  if (auto anchor = dictionaryLookupAnchorFromUrl(url)) return *target + "#" + *anchor;
  return target;
}

std::optional<std::string> dictionaryLocalAnchorTargetFromUrl(std::optional<std::string_view> url) {
  if (!url) return std::nullopt;
  const std::string_view link = trimmed(*url);
  const size_t length = utf16Length(link);
  if (length < 2 || length > 256 || link[0] != '#' || link[1] == '#') return std::nullopt;
  const std::string_view id = link.substr(1);
  if (!isAsciiAlphanumeric(id[0])) return std::nullopt;
  for (const char c : id) {
    if (!isAsciiAlphanumeric(c) && c != '_' && c != '.' && c != ':' && c != '-') {
      return std::nullopt;
    }
  }
  return std::string(id);
}

std::optional<std::string> dictionaryExternalLinkFromUrl(std::optional<std::string_view> url) {
  if (!url) return std::nullopt;
  const std::string_view link = trimmed(*url);
  const size_t length = utf16Length(link);
  if (length < 1 || length > 2048 || _containsUnsafeDictionaryLookupCodeUnits(link)) {
    return std::nullopt;
  }
  const auto uri = parseUri(link);
  if (!uri) return std::nullopt;
  if (uri->scheme == "http" || uri->scheme == "https") {
    if (uri->host.empty() || uri->hasUserInfo) return std::nullopt;
    return std::string(link);
  }
  if (uri->scheme == "mailto" || uri->scheme == "tel") {
    if (uri->path.empty()) return std::nullopt;
    return std::string(link);
  }
  return std::nullopt;
}

std::optional<std::string> _externalWebResourceUrl(std::optional<std::string_view> url) {
  if (!url) return std::nullopt;
  const std::string_view link = trimmed(*url);
  if (link.empty()) return std::nullopt;
  const auto uri = parseUri(link);
  if (!uri) return std::nullopt;
  if (uri->scheme != "http" && uri->scheme != "https" && uri->scheme != "data") {
    return std::nullopt;
  }
  return uri->toString();
}

bool _isBrowserImageSource(std::optional<std::string_view> source) {
  if (!source) return false;
  const std::string lower = lowerCased(trimmed(*source));
  if (lower.empty()) return false;
  if (lower.starts_with("data:image/") || lower.starts_with("blob:")) return true;
  return _externalWebResourceUrl(*source).has_value();
}

}  // namespace korvale::app
