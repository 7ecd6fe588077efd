// What one link of a dictionary entry may become in the app: a look-up of another headword
// (with an optional anchor), a jump to an anchor of the shown entry, an outside link the app may
// open, or nothing. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvale::app {

// The headword that an `entry://`, `bword://` or relative link asks to look up, decoded.
std::optional<std::string> dictionaryLookupTargetFromUrl(std::optional<std::string_view> url);
// The anchor of an `entry://` or `bword://` link.
std::optional<std::string> dictionaryLookupAnchorFromUrl(std::optional<std::string_view> url);
// The target, followed by "#" and the anchor when there is one.
std::optional<std::string> dictionaryLookupRequestFromUrl(std::optional<std::string_view> url);
// The identifier of a "#" link to the same entry.
std::optional<std::string> dictionaryLocalAnchorTargetFromUrl(std::optional<std::string_view> url);
// The trimmed link when it is a web link without credentials, or a mail or telephone link.
std::optional<std::string> dictionaryExternalLinkFromUrl(std::optional<std::string_view> url);

// The link in normal form when it is an http, https or data URL.
std::optional<std::string> _externalWebResourceUrl(std::optional<std::string_view> url);
bool _isBrowserImageSource(std::optional<std::string_view> source);
bool _containsUnsafeDictionaryLookupCodeUnits(std::string_view text);

// True when the text begins with a URI scheme: a letter, then letters, digits, "+", "." or "-",
// then ":".
bool startsWithUriScheme(std::string_view text);

}  // namespace korvale::app
