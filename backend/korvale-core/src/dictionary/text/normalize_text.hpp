// The one normalisation of headwords, look-up texts, wildcard patterns and pronunciation keys in
// the dictionary store: NFKC, then the full lower-case mapping one code point at a time, then
// white space runs collapsed to one blank with nothing at either end. Equal normal forms are what
// makes an entry, a query and a recording meet, so every caller must use this function. It is the
// learning store's normal form too, so a note on a learning item finds its headword.
#pragma once

#include <string>
#include <string_view>

namespace korvale::dictionary::text {

std::string normalize_text(std::string_view text);
// The same into `out`, whose capacity is reused (an import normalises every headword).
void normalize_text(std::string_view text, std::string& out);

}  // namespace korvale::dictionary::text
