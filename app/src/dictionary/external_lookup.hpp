// Look-ups that reach the dictionary from outside its search field (the global hot key, app
// links, text selected in other applications, other screens) all speak one small language: the
// look-up app link korvale://lookup?query=…, a normalised query text, and numbered requests.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace korvale::app {

enum class ExternalLookupPresentation { results, suggestions };

// A look-up handed to the dictionary screens; a new id means a new request.
struct ExternalLookupRequest {
  int64_t id = 0;
  QString query;
  ExternalLookupPresentation presentation = ExternalLookupPresentation::results;

  bool operator==(const ExternalLookupRequest&) const = default;
};

// Each source numbers its requests in its own range so ids never collide.
inline constexpr int64_t kShellQuickLookupIdBase = int64_t(1) << 20;
inline constexpr int64_t kShellDictionaryLookupIdBase = int64_t(1) << 30;
inline constexpr int64_t kProcessTextLookupIdBase = int64_t(1) << 40;

// The trimmed text, or none for a missing or empty text, one of more than 160 code points, or one
// holding a control character (U+0000-U+001F, U+007F-U+009F).
std::optional<QString> normalizeExternalLookupValue(const std::optional<QString>& value);

// The look-up text of a link, or none unless the link is exactly a look-up link: scheme korvale,
// an authority with no user, port or fragment, host "lookup" with an empty path (or no host and
// the path "/lookup"), and exactly one query parameter, "query", with a valid value.
std::optional<QString> parseExternalLookupValue(const QString& link);

// The look-up link of a text: korvale://lookup?query= and the form-encoded text.
QString buildExternalLookupLink(const QString& text);

// Selected text for a quick look-up: white space collapsed, trimmed, punctuation trimmed at both
// ends; none unless the result is 1-160 characters in fewer than 18 words, does not look like a
// web or mail address, holds no four digits in a row, and has a Latin letter or an ideograph.
std::optional<QString> normalizeDictionaryQuickLookupText(const std::optional<QString>& text);

// Numbers accepted look-up links from 1; a refused link uses no number.
class ExternalLookupRequestRouter {
 public:
  std::optional<ExternalLookupRequest> route(const QString& link);
  int64_t lastId() const { return _lastId; }

 private:
  int64_t _lastId = 0;
};

}  // namespace korvale::app
