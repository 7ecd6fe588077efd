// The canonical JSON form of event payloads: the text the backend's JSON writer produces for the
// parsed value (codec/json_text.hpp) and no other spelling of it. Every device checks each payload
// it seals or opens against this form, so a payload is either byte-identical everywhere or
// refused.
//
// The check first scans the text once, without building a value; only a text the scan cannot
// vouch for is parsed and written again, which decides between "not JSON" and "JSON in another
// spelling". Both ways give the same answer for every text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvale::sync::codec {

enum class PayloadForm { Canonical, NonCanonical, NotJson };

PayloadForm classify_payload(std::string_view text);

// True when the single scan proves the text canonical; false says nothing either way.
bool scan_is_canonical(std::string_view text);

// The canonical text of a JSON value given in any spelling (white space after the value allowed);
// none when the text is not one JSON value.
std::optional<std::string> canonical_payload(std::string_view text);

}  // namespace korvale::sync::codec
