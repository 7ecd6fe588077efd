#include "dictionary/store/page_cursors.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "digest/digest.hpp"
#include "dictionary/store/store_errors.hpp"

namespace korvale::dictionary::repository {

namespace {

constexpr size_t kGroupCursorBytes = 512;
constexpr size_t kFullTextCursorBytes = 2048;
constexpr size_t kOffsetCursorBytes = 20;

// Parses one JSON value whose object members are all distinct; any other text is nullopt.
std::optional<nlohmann::json> parse_strict(std::string_view text) {
  bool duplicate = false;
  std::vector<std::set<std::string>> keys;
  const nlohmann::json::parser_callback_t check_keys =
      [&](int, nlohmann::json::parse_event_t event, nlohmann::json& value) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) keys.emplace_back();
        if (event == Event::object_end && !keys.empty()) keys.pop_back();
        if (event == Event::key && !keys.empty() && !keys.back().insert(value.get<std::string>()).second) {
          duplicate = true;
        }
        return true;
      };
  auto value = nlohmann::json::parse(text, check_keys, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

// Reads the members of an object (exactly `names`) or an array of as many values, in order.
std::optional<std::vector<nlohmann::json>> members(const nlohmann::json& value,
                                                   std::span<const char* const> names) {
  std::vector<nlohmann::json> out;
  if (value.is_array()) {
    if (value.size() != names.size()) return std::nullopt;
    for (const auto& element : value) out.push_back(element);
    return out;
  }
  if (!value.is_object() || value.size() != names.size()) return std::nullopt;
  for (const char* name : names) {
    const auto found = value.find(name);
    if (found == value.end()) return std::nullopt;
    out.push_back(*found);
  }
  return out;
}

std::optional<int64_t> as_int64(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned() &&
      value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(value.get<uint64_t>());
  }
  return std::nullopt;
}

std::optional<uint64_t> as_uint64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) {
    return static_cast<uint64_t>(value.get<int64_t>());
  }
  return std::nullopt;
}

CoreError group_cursor_invalid() {
  return CoreError::make(ErrorKind::InvalidArgument, "词典分组分页游标无效")
      .with_details({{"reason", "DICTIONARY_GROUP_CURSOR_INVALID"}});
}

CoreError full_text_cursor_error(const char* message) {
  return CoreError::make(ErrorKind::InvalidArgument, message)
      .with_details({{"reason", "DICTIONARY_FULL_TEXT_CURSOR_INVALID"}});
}

}  // namespace

std::string cursor_scope(std::string_view domain, std::span<const std::string_view> parts) {
  digest::Blake3 hasher;
  hasher.update(domain);
  const uint8_t zero = 0;
  hasher.update(std::span<const uint8_t>(&zero, 1));
  for (const auto part : parts) {
    std::array<uint8_t, 8> length{};
    uint64_t size = part.size();
    for (auto& byte : length) {
      byte = static_cast<uint8_t>(size & 0xFF);
      size >>= 8;
    }
    hasher.update(length);
    hasher.update(part);
  }
  return digest::to_hex(hasher.finish());
}

std::string group_cursor_scope(std::string_view kind, std::string_view group_id,
                               std::string_view normalized_query) {
  const std::array<std::string_view, 3> parts = {kind, group_id, normalized_query};
  return cursor_scope("korvale-dictionary-group-cursor-v1", parts);
}

Result<std::string> encode_group_cursor(std::string_view scope, uint64_t offset) {
  nlohmann::ordered_json cursor;
  cursor["version"] = 1;
  cursor["scope"] = std::string(scope);
  cursor["offset"] = offset;
  std::string text = cursor.dump();
  if (text.size() > kGroupCursorBytes) return fail(store_error("词典分组分页游标超过安全长度上限"));
  return text;
}

Result<uint64_t> decode_group_cursor(const std::optional<std::string>& cursor,
                                     std::string_view scope) {
  if (!cursor) return uint64_t{0};
  if (cursor->size() > kGroupCursorBytes) return fail(group_cursor_invalid());
  const auto value = parse_strict(*cursor);
  static constexpr std::array<const char*, 3> kNames = {"version", "scope", "offset"};
  const auto fields = value ? members(*value, kNames) : std::nullopt;
  if (!fields) return fail(group_cursor_invalid());
  const auto version = as_uint64((*fields)[0]);
  const auto offset = as_uint64((*fields)[2]);
  if (!version || *version != 1 || !(*fields)[1].is_string() ||
      (*fields)[1].get<std::string>() != scope || !offset) {
    return fail(group_cursor_invalid());
  }
  return *offset;
}

Result<std::string> encode_full_text_cursor(const FullTextCursor& cursor) {
  nlohmann::ordered_json json;
  json["version"] = cursor.version;
  json["scope"] = cursor.scope;
  json["sortOrder"] = cursor.sort_order;
  json["dictionaryId"] = cursor.dictionary_id;
  json["ordinal"] = cursor.ordinal;
  json["rowid"] = cursor.rowid;
  std::string text;
  try {
    text = json.dump();
  } catch (const nlohmann::json::exception&) {
    return fail(store_error("编码词典全文搜索分页游标失败"));  // a text that is not UTF-8
  }
  if (text.size() > kFullTextCursorBytes) {
    return fail(store_error("词典全文搜索分页游标超过安全长度上限"));
  }
  return text;
}

Result<std::optional<FullTextCursor>> decode_full_text_cursor(
    const std::optional<std::string>& cursor, std::string_view scope) {
  if (!cursor) return std::optional<FullTextCursor>();
  if (cursor->size() > kFullTextCursorBytes) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "全文搜索分页游标超过安全长度上限"));
  }
  const auto value = parse_strict(*cursor);
  static constexpr std::array<const char*, 6> kNames = {"version", "scope",   "sortOrder",
                                                        "dictionaryId", "ordinal", "rowid"};
  const auto fields = value ? members(*value, kNames) : std::nullopt;
  if (!fields) return fail(full_text_cursor_error("全文搜索分页游标无效"));
  const auto version = as_uint64((*fields)[0]);
  const auto sort_order = as_int64((*fields)[2]);
  const auto ordinal = as_int64((*fields)[4]);
  const auto rowid = as_int64((*fields)[5]);
  if (!version || *version > 255 || !(*fields)[1].is_string() || !sort_order ||
      !(*fields)[3].is_string() || !ordinal || !rowid) {
    return fail(full_text_cursor_error("全文搜索分页游标无效"));
  }
  FullTextCursor decoded;
  decoded.version = static_cast<uint8_t>(*version);
  decoded.scope = (*fields)[1].get<std::string>();
  decoded.sort_order = *sort_order;
  decoded.dictionary_id = (*fields)[3].get<std::string>();
  decoded.ordinal = *ordinal;
  decoded.rowid = *rowid;
  if (decoded.version != 1 || decoded.scope != scope || decoded.sort_order < 0 ||
      decoded.dictionary_id.empty() || decoded.dictionary_id.size() > 256 || decoded.ordinal < 0 ||
      decoded.rowid < 1) {
    return fail(full_text_cursor_error("全文搜索分页游标与当前查询不匹配"));
  }
  return std::optional<FullTextCursor>(std::move(decoded));
}

std::string encode_offset_cursor(uint64_t offset) { return std::to_string(offset); }

Result<uint64_t> decode_offset_cursor(const std::optional<std::string>& cursor) {
  if (!cursor) return uint64_t{0};
  if (cursor->size() > kOffsetCursorBytes) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "分页游标超过安全长度上限"));
  }
  const auto invalid = [] { return fail(CoreError::make(ErrorKind::InvalidArgument, "分页游标无效")); };
  const std::string& text = *cursor;
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return invalid();
  uint64_t offset = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offset);
  if (error != std::errc() || end != text.data() + text.size()) return invalid();
  return offset;
}

}  // namespace korvale::dictionary::repository
