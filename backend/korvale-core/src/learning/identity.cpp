#include "learning/identity.hpp"

#include <array>

#include "digest/digest.hpp"
#include "learning/store_errors.hpp"
#include "text/unicode.hpp"

namespace korvale::learning::repository {

std::string normalize_text(std::string_view text) {
  return text::collapse_white_space(text::to_lower_per_code_point(text::nfkc(text)));
}

Result<std::optional<std::string>> find_active_item_by_semantic_key(db::Connection& connection,
                                                                    std::string_view key) {
  auto statement = connection.prepared(
      "SELECT id FROM learning_items WHERE semantic_key = ?1 AND state != 'ARCHIVED' "
      "ORDER BY created_at_ms, id LIMIT 1");
  statement.bind(1, key);
  auto row = store_result(statement.step(), "查找已有学习项失败");
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(statement.column_text(0));
}

}  // namespace korvale::learning::repository

namespace korvale::learning::identity {
namespace {

// "<byte length>:<text>", the unit every part of a key is written in.
void append_length_prefixed(std::string& out, std::string_view part) {
  out += std::to_string(part.size());
  out += ':';
  out += part;
}

std::array<uint8_t, 8> big_endian(uint64_t value) {
  std::array<uint8_t, 8> bytes{};
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
  return bytes;
}

void hash_optional_text(digest::Blake3& hasher, const std::optional<std::string>& value) {
  static constexpr uint8_t kAbsent = 0x00;
  static constexpr uint8_t kPresent = 0x01;
  if (!value) {
    hasher.update(std::span(&kAbsent, 1));
    return;
  }
  hasher.update(std::span(&kPresent, 1));
  hasher.update(big_endian(value->size()));
  hasher.update(*value);
}

}  // namespace

std::string normalize_language_tag(std::string_view tag) {
  std::string out(text::trim(tag));
  for (char& c : out) {
    if (c == '_') {
      c = '-';
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::string semantic_key(std::string_view kind, std::string_view normalized_surface,
                         std::string_view language_tag) {
  const std::string tag = normalize_language_tag(language_tag);
  std::string key = "v1|";
  key.reserve(kind.size() + tag.size() + normalized_surface.size() + 24);
  append_length_prefixed(key, kind);
  key += '|';
  append_length_prefixed(key, tag);
  key += '|';
  append_length_prefixed(key, normalized_surface);
  return key;
}

std::string format_optional_part(std::string key, std::string_view wordbook_id) {
  if (wordbook_id.empty()) return key;
  std::string scoped = "book-v1|";
  scoped.reserve(scoped.size() + wordbook_id.size() + key.size() + 8);
  append_length_prefixed(scoped, wordbook_id);
  scoped += '|';
  scoped += key;
  return scoped;
}

std::string derive_evidence_id(const std::optional<std::string>& dictionary_id,
                               std::optional<int64_t> dictionary_entry_ordinal,
                               const std::optional<std::string>& meaning) {
  static constexpr std::string_view kContext = "korvale_darurid/learning-evidence/v1";
  static constexpr uint8_t kSeparator = 0x00;
  digest::Blake3 hasher;
  hasher.update(kContext);
  hasher.update(std::span(&kSeparator, 1));
  hash_optional_text(hasher, dictionary_id);
  if (dictionary_entry_ordinal) {
    static constexpr uint8_t kPresent = 0x01;
    hasher.update(std::span(&kPresent, 1));
    // Two's complement, so a negative ordinal keeps its bit pattern.
    hasher.update(big_endian(static_cast<uint64_t>(*dictionary_entry_ordinal)));
  } else {
    hasher.update(std::span(&kSeparator, 1));
  }
  hash_optional_text(hasher, meaning);
  return digest::to_hex(hasher.finish());
}

}  // namespace korvale::learning::identity
