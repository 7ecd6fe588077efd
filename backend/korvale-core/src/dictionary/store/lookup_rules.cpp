#include "dictionary/store/lookup_rules.hpp"

#include <algorithm>
#include <array>

#include "dictionary/store/store_errors.hpp"
#include "dictionary/text/normalize_text.hpp"
#include "text/unicode.hpp"

namespace korvale::dictionary::repository {

namespace {

constexpr std::array<std::string_view, 22> kHyphenPrefixes = {
    "anti", "co",   "counter", "cross", "e",  "ex",   "macro", "micro", "mid",   "mini",  "multi",
    "non",  "over", "post",    "pre",   "re", "self", "semi",  "sub",   "super", "under", "well"};

CoreError invalid(std::string message) {
  return CoreError::make(ErrorKind::InvalidArgument, std::move(message));
}

}  // namespace

Status validate_group_id(std::string_view group_id) {
  const auto refused = [] {
    return fail(
        invalid("词典分组 ID 无效")
            .with_details({{"maximumBytes", 128}, {"reason", "DICTIONARY_GROUP_ID_INVALID"}}));
  };
  if (group_id.empty() || group_id.size() > 128 || !korvale::text::is_valid_utf8(group_id)) {
    return refused();
  }
  if (korvale::text::trim(group_id) != group_id) return refused();
  size_t offset = 0;
  while (offset < group_id.size()) {
    const auto c = *korvale::text::next_code_point(group_id, offset);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return refused();
  }
  return {};
}

Result<std::string> validate_group_query(std::string_view group_id, std::string_view query,
                                         std::string_view label) {
  if (auto valid = validate_group_id(group_id); !valid) return fail(valid.error());
  const std::string name(label);
  if (query.size() > kMaximumQueryBytes)
    return fail(invalid("词典分组" + name + "内容超过安全长度上限"));
  std::string normalized = text::normalize_text(query);
  if (normalized.empty()) return fail(invalid("词典分组" + name + "内容不能为空"));
  if (normalized.size() > kMaximumQueryBytes) {
    return fail(invalid("规范化词典分组" + name + "内容超过安全长度上限"));
  }
  return normalized;
}

Result<std::string> validate_lookup_query(std::string_view query) {
  if (query.size() > kMaximumQueryBytes) return fail(invalid("查询内容超过安全长度上限"));
  std::string normalized = text::normalize_text(query);
  if (normalized.empty()) return fail(invalid("查询内容不能为空"));
  if (normalized.size() > kMaximumQueryBytes)
    return fail(invalid("规范化查询内容超过安全长度上限"));
  return normalized;
}

std::vector<std::string> group_lookup_forms(std::string_view normalized_query) {
  std::vector<std::string> forms = {std::string(normalized_query)};
  const bool letters_only =
      !normalized_query.empty() && std::all_of(normalized_query.begin(), normalized_query.end(),
                                               [](char c) { return c >= 'a' && c <= 'z'; });
  if (letters_only) {
    for (const auto prefix : kHyphenPrefixes) {
      if (normalized_query.starts_with(prefix) && normalized_query.size() >= prefix.size() + 2) {
        forms.push_back(std::string(prefix) + "-" +
                        std::string(normalized_query.substr(prefix.size())));
      }
    }
  }
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  const auto query = std::find(forms.begin(), forms.end(), normalized_query);
  std::rotate(forms.begin(), query, query + 1);
  return forms;
}

uint32_t clamp_page_size(uint32_t page_size) {
  return std::clamp<uint32_t>(page_size, 1, 100);
}

}  // namespace korvale::dictionary::repository
