#include "dictionary/text/normalize_text.hpp"

#include "learning/identity.hpp"

namespace korvale::dictionary::text {

namespace {

bool is_ascii_white_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Imports normalise every headword, and almost all of them are plain ASCII: NFKC leaves ASCII
// unchanged, so lower-casing and collapsing blanks in place gives the same text without ICU.
void normalize_ascii(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  bool pending_space = false;
  for (const char c : text) {
    if (is_ascii_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
}

}  // namespace

std::string normalize_text(std::string_view text) {
  std::string out;
  normalize_text(text, out);
  return out;
}

void normalize_text(std::string_view text, std::string& out) {
  bool ascii = true;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // The learning store identifies items by the same normal form.
  if (ascii) {
    normalize_ascii(text, out);
  } else {
    out = learning::repository::normalize_text(text);
  }
}

}  // namespace korvale::dictionary::text
