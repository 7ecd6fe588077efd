#include "codec/page_cursor.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "codec/record_codec.hpp"
#include "digest/digest.hpp"

namespace korvale::codec {

template <>
struct RecordShape<FullTextCursor> {
  using R = FullTextCursor;
  static constexpr std::string_view name = "FullTextCursor";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
  static constexpr auto fields = std::tuple{
      required("version", &R::version),     required("scope", &R::scope),
      required("sortOrder", &R::sortOrder), required("dictionaryId", &R::dictionaryId),
      required("ordinal", &R::ordinal),     required("rowid", &R::rowid),
  };
};

template <>
struct RecordShape<DictionaryGroupCursor> {
  using R = DictionaryGroupCursor;
  static constexpr std::string_view name = "DictionaryGroupCursor";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
  static constexpr auto fields =
      std::tuple{required("version", &R::version), required("scope", &R::scope),
                 required("offset", &R::offset)};
};

KORVALE_CODEC_INSTANTIATE(FullTextCursor);
KORVALE_CODEC_INSTANTIATE(DictionaryGroupCursor);

namespace {

constexpr std::string_view kFullTextDomain = "korvale-dictionary-full-text-v1";
constexpr std::string_view kGroupDomain = "korvale-dictionary-group-cursor-v1";

CoreError full_text_cursor_error(std::string message) {
  return CoreError::make(ErrorKind::InvalidArgument, std::move(message))
      .with_details({{"reason", "DICTIONARY_FULL_TEXT_CURSOR_INVALID"}});
}

CoreError group_cursor_invalid() {
  return CoreError::make(ErrorKind::InvalidArgument, "词典分组分页游标无效")
      .with_details({{"reason", "DICTIONARY_GROUP_CURSOR_INVALID"}});
}

}  // namespace

std::string cursor_scope(std::string_view domain, std::span<const std::string_view> parts) {
  digest::Blake3 hash;
  hash.update(domain);
  const uint8_t zero = 0;
  hash.update(std::span<const uint8_t>(&zero, 1));
  for (const auto part : parts) {
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(uint64_t{part.size()} >> (8 * i));
    hash.update(std::span<const uint8_t>(length, 8));
    hash.update(part);
  }
  return digest::to_hex(hash.finish());
}

std::string full_text_scope(std::string_view normalized_query,
                            std::span<const std::string> dictionary_filter) {
  std::vector<std::string_view> ids(dictionary_filter.begin(), dictionary_filter.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<std::string_view> parts;
  parts.reserve(ids.size() + 1);
  parts.push_back(normalized_query);
  parts.insert(parts.end(), ids.begin(), ids.end());
  return cursor_scope(kFullTextDomain, parts);
}

std::string group_scope(GroupCursorMode mode, std::string_view group_id,
                        std::string_view normalized_text) {
  static constexpr std::string_view kModes[] = {"full-text", "lookup", "suggest-prefix",
                                                "suggest-wildcard"};
  const std::string_view parts[] = {kModes[static_cast<size_t>(mode)], group_id, normalized_text};
  return cursor_scope(kGroupDomain, parts);
}

Result<std::string> encode_full_text_cursor(std::string_view scope, int64_t sort_order,
                                            std::string_view dictionary_id, uint64_t ordinal,
                                            int64_t rowid) {
  constexpr auto kSignedMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  const FullTextCursor cursor{1,
                              std::string(scope),
                              sort_order,
                              std::string(dictionary_id),
                              static_cast<int64_t>(std::min(ordinal, kSignedMax)),
                              rowid};
  auto text = to_json_text(cursor);
  if (text.size() > kMaxFullTextCursorBytes) {
    return fail(CoreError::database_operation("词典全文搜索分页游标超过安全长度上限"));
  }
  return text;
}

Result<std::optional<FullTextPosition>> decode_full_text_cursor(
    std::optional<std::string_view> cursor, std::string_view scope) {
  if (!cursor) return std::optional<FullTextPosition>();
  if (cursor->size() > kMaxFullTextCursorBytes) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "全文搜索分页游标超过安全长度上限"));
  }
  auto read = from_json_text<FullTextCursor>(*cursor);
  if (!read) return fail(full_text_cursor_error("全文搜索分页游标无效"));
  if (read->version != 1 || read->scope != scope || read->sortOrder < 0 ||
      read->dictionaryId.empty() || read->dictionaryId.size() > 256 || read->ordinal < 0 ||
      read->rowid < 1) {
    return fail(full_text_cursor_error("全文搜索分页游标与当前查询不匹配"));
  }
  return std::optional<FullTextPosition>(
      FullTextPosition{read->sortOrder, std::move(read->dictionaryId), read->ordinal, read->rowid});
}

Result<std::string> encode_group_cursor(std::string_view scope, uint64_t offset) {
  auto text = to_json_text(DictionaryGroupCursor{1, std::string(scope), offset});
  if (text.size() > kMaxGroupCursorBytes) {
    return fail(CoreError::database_operation("词典分组分页游标超过安全长度上限"));
  }
  return text;
}

Result<uint64_t> next_group_offset(uint64_t offset, uint64_t returned) {
  if (returned > std::numeric_limits<uint64_t>::max() - offset) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "词典分组分页游标超出支持范围"));
  }
  return offset + returned;
}

Result<uint64_t> decode_group_cursor(std::optional<std::string_view> cursor,
                                     std::string_view scope) {
  if (!cursor) return uint64_t{0};
  if (cursor->size() > kMaxGroupCursorBytes) return fail(group_cursor_invalid());
  auto read = from_json_text<DictionaryGroupCursor>(*cursor);
  if (!read || read->version != 1 || read->scope != scope) return fail(group_cursor_invalid());
  return read->offset;
}

}  // namespace korvale::codec
