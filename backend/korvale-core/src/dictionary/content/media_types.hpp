// The media type of a dictionary resource, chosen from the extension of its key.
#pragma once

#include <string_view>

namespace korvale::dictionary::resource {

// "image/png", "audio/mpeg", ...; "application/octet-stream" for an unknown or missing extension.
std::string_view mime_type_for_key(std::string_view key);

}  // namespace korvale::dictionary::resource
