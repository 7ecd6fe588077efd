#include "dictionary/content/full_text_query.hpp"

#include <unicode/uchar.h>

#include "text/unicode.hpp"

namespace korvale::dictionary::full_text {

namespace {

CoreError refusal(const char* message) {
  return CoreError::make(ErrorKind::InvalidArgument, message);
}

bool is_word_character(char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(code_point);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

struct WordBuffer {
  std::string current;
  size_t current_characters = 0;
  std::vector<std::string> words;

  // Moves a finished word into the buffer; a phrase may hold at most 16 words.
  Status finish_word() {
    if (current.empty()) return {};
    if (words.size() >= kMaximumTerms) return fail(refusal("全文查询词数量超过安全上限"));
    words.push_back(std::move(current));
    current.clear();
    current_characters = 0;
    return {};
  }
};

}  // namespace

Status push_quoted_term(std::vector<std::string>& terms, std::string_view text) {
  if (terms.size() >= kMaximumTerms) return fail(refusal("全文查询词数量超过安全上限"));
  std::string term;
  term.reserve(text.size() + 2);
  term.push_back('"');
  for (const char c : text) {
    if (c == '"') term.push_back('"');  // FTS5 strings double an inner quote
    term.push_back(c);
  }
  term.push_back('"');
  terms.push_back(std::move(term));
  return {};
}

Status flush_words(std::vector<std::string>& terms, std::vector<std::string>& words) {
  for (const auto& word : words) {
    if (auto pushed = push_quoted_term(terms, word); !pushed) return pushed;
  }
  words.clear();
  return {};
}

Result<std::string> parse_query(std::string_view query) {
  if (query.size() > kMaximumQueryBytes) {
    return fail(refusal("全文查询内容超过安全长度上限"));
  }
  WordBuffer buffer;
  std::vector<std::string> terms;
  bool in_phrase = false;
  size_t offset = 0;
  while (offset < query.size()) {
    const size_t start = offset;
    const auto code_point = korvale::text::next_code_point(query, offset);
    if (code_point && *code_point == U'"') {
      if (auto finished = buffer.finish_word(); !finished) return fail(finished.error());
      if (in_phrase) {
        if (buffer.words.empty()) return fail(refusal("全文查询短语不能为空"));
        std::string phrase;
        for (const auto& word : buffer.words) {
          if (!phrase.empty()) phrase.push_back(' ');
          phrase += word;
        }
        if (auto pushed = push_quoted_term(terms, phrase); !pushed) return fail(pushed.error());
        buffer.words.clear();
      } else if (auto flushed = flush_words(terms, buffer.words); !flushed) {
        return fail(flushed.error());
      }
      in_phrase = !in_phrase;
      continue;
    }
    if (code_point && is_word_character(*code_point)) {
      if (buffer.current_characters >= kMaximumWordCharacters) {
        return fail(refusal("全文查询词超过安全长度上限"));
      }
      buffer.current.append(query.substr(start, offset - start));
      ++buffer.current_characters;
      continue;
    }
    // A separator (a malformed byte counts as one).
    if (auto finished = buffer.finish_word(); !finished) return fail(finished.error());
    if (!in_phrase) {
      if (auto flushed = flush_words(terms, buffer.words); !flushed) return fail(flushed.error());
    }
  }
  if (auto finished = buffer.finish_word(); !finished) return fail(finished.error());
  if (in_phrase) return fail(refusal("全文查询短语缺少结束引号"));
  if (auto flushed = flush_words(terms, buffer.words); !flushed) return fail(flushed.error());
  if (terms.empty()) return fail(refusal("全文查询内容不能为空"));
  if (terms.size() > kMaximumTerms) return fail(refusal("全文查询词数量超过安全上限"));
  std::string expression;
  for (const auto& term : terms) {
    if (!expression.empty()) expression += " AND ";
    expression += term;
  }
  return expression;
}

}  // namespace korvale::dictionary::full_text
