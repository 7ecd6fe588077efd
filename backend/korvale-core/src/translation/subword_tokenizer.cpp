#include "translation/subword_tokenizer.hpp"

#include <algorithm>
#include <limits>

#include "text/unicode.hpp"

namespace korvale::translation {
namespace {

constexpr std::string_view kMetaspace = "\xE2\x96\x81";  // U+2581
constexpr double kUnknownPenalty = 10.0;

std::unexpected<std::string> refuse(std::string reason) {
  return std::unexpected(std::move(reason));
}

std::optional<uint32_t> as_id(const nlohmann::json& value) {
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0))
    return std::nullopt;
  const auto id = value.get<uint64_t>();
  if (id > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(id);
}

bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

size_t char_length(std::string_view text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && is_continuation(text[end])) ++end;
  return end - at;
}

bool is_word_char(char32_t c) {
  return c == '_' || (c < 0x80 ? std::isalnum(static_cast<int>(c)) != 0 : !text::is_white_space(c));
}

std::optional<char32_t> char_before(std::string_view text, size_t at) {
  if (at == 0) return std::nullopt;
  size_t start = at - 1;
  while (start > 0 && is_continuation(text[start])) --start;
  return text::next_code_point(text, start);
}

std::optional<char32_t> char_at(std::string_view text, size_t at) {
  return text::next_code_point(text, at);
}

// WhitespaceSplit: the words between runs of Unicode white space.
template <class Visit>
bool for_each_word(std::string_view text, Visit visit) {
  size_t offset = 0, word_start = 0;
  bool in_word = false;
  while (offset < text.size()) {
    const size_t at = offset;
    const auto c = text::next_code_point(text, offset);
    const bool space = c && text::is_white_space(*c);
    if (space && in_word) {
      if (!visit(text.substr(word_start, at - word_start))) return false;
      in_word = false;
    } else if (!space && !in_word) {
      word_start = at;
      in_word = true;
    }
  }
  return !in_word || visit(text.substr(word_start));
}

}  // namespace

std::expected<SubwordTokenizer, std::string> SubwordTokenizer::from_json(
    const nlohmann::json& tokenizer) {
  if (!tokenizer.is_object()) return refuse("not an object");
  SubwordTokenizer t;
  const auto model = tokenizer.find("model");
  if (model == tokenizer.end() || !model->is_object()) return refuse("no model");
  if (model->value("type", std::string()) != "Unigram") return refuse("model is not Unigram");
  if (model->contains("byte_fallback") && model->at("byte_fallback") == true)
    return refuse("byte fallback is not supported");
  const auto vocab = model->find("vocab");
  if (vocab == model->end() || !vocab->is_array()) return refuse("no vocabulary");
  if (vocab->size() > std::numeric_limits<int32_t>::max()) return refuse("vocabulary too large");
  t.pieces_.reserve(vocab->size());
  t.piece_ids_.reserve(vocab->size());
  double min_score = std::numeric_limits<double>::infinity();
  for (const auto& entry : *vocab) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number())
      return refuse("malformed vocabulary entry");
    Piece piece{entry[0].get<std::string>(), entry[1].get<double>()};
    if (piece.text.empty()) return refuse("empty piece");
    min_score = std::min(min_score, piece.score);
    t.longest_piece_ = std::max(t.longest_piece_, piece.text.size());
    t.piece_ids_.try_emplace(piece.text, static_cast<uint32_t>(t.pieces_.size()));
    t.pieces_.push_back(std::move(piece));
  }
  t.unk_score_ = (t.pieces_.empty() ? 0.0 : min_score) - kUnknownPenalty;
  if (const auto unk = model->find("unk_id"); unk != model->end() && !unk->is_null()) {
    t.unk_id_ = as_id(*unk);
    if (!t.unk_id_ || *t.unk_id_ >= t.pieces_.size()) return refuse("unknown id out of range");
  }

  if (const auto added = tokenizer.find("added_tokens"); added != tokenizer.end()) {
    if (!added->is_array()) return refuse("added tokens not a list");
    for (const auto& entry : *added) {
      if (!entry.is_object() || !entry.contains("content") || !entry["content"].is_string())
        return refuse("malformed added token");
      const auto id = as_id(entry.value("id", nlohmann::json()));
      if (!id) return refuse("added token id out of range");
      AddedToken token{entry["content"].get<std::string>(), *id};
      const auto flag = [&](const char* key) {
        const auto it = entry.find(key);
        return it != entry.end() && it->is_boolean() && it->get<bool>();
      };
      token.single_word = flag("single_word");
      token.lstrip = flag("lstrip");
      token.rstrip = flag("rstrip");
      token.special = flag("special");
      if (token.content.empty()) return refuse("empty added token");
      t.added_.push_back(std::move(token));
    }
    // Longest first, the file's order among equal lengths (std::sort on the pair of both).
    std::vector<std::pair<size_t, size_t>> order;
    for (size_t i = 0; i < t.added_.size(); ++i) order.emplace_back(~t.added_[i].content.size(), i);
    std::sort(order.begin(), order.end());
    std::vector<AddedToken> sorted;
    for (const auto& [length, i] : order) sorted.push_back(std::move(t.added_[i]));
    t.added_ = std::move(sorted);
    for (size_t i = 0; i < t.added_.size(); ++i) {
      t.added_by_content_.try_emplace(t.added_[i].content, i);
      t.added_by_id_.emplace_back(t.added_[i].id, i);
      t.added_first_byte_[static_cast<unsigned char>(t.added_[i].content[0])] = true;
    }
    std::sort(t.added_by_id_.begin(), t.added_by_id_.end());
  }

  const auto post = tokenizer.find("post_processor");
  if (post != tokenizer.end() && !post->is_null()) {
    if (!post->is_object() || post->value("type", std::string()) != "TemplateProcessing")
      return refuse("unsupported post-processor");
    const auto single = post->find("single");
    const auto specials = post->find("special_tokens");
    if (single == post->end() || !single->is_array()) return refuse("no single template");
    for (const auto& item : *single) {
      if (!item.is_object() || item.size() != 1) return refuse("malformed template item");
      if (const auto seq = item.find("Sequence"); seq != item.end()) {
        if (!seq->is_object() || seq->value("id", std::string()) != "A")
          return refuse("template sequence is not A");
        t.single_template_.push_back({true, {}});
        continue;
      }
      const auto special = item.find("SpecialToken");
      if (special == item.end() || !special->is_object() || !(*special)["id"].is_string())
        return refuse("malformed template item");
      if (specials == post->end() || !specials->is_object()) return refuse("no special tokens");
      const auto entry = specials->find((*special)["id"].get<std::string>());
      if (entry == specials->end() || !entry->is_object() || !(*entry)["ids"].is_array())
        return refuse("template names an undeclared special token");
      TemplateItem templated;
      for (const auto& id : (*entry)["ids"]) {
        const auto value = as_id(id);
        if (!value) return refuse("special token id out of range");
        templated.special.push_back(*value);
      }
      t.single_template_.push_back(std::move(templated));
    }
  } else {
    t.single_template_.push_back({true, {}});
  }
  return t;
}

const SubwordTokenizer::AddedToken* SubwordTokenizer::added_token_at(std::string_view text,
                                                                     size_t at) const {
  if (!added_first_byte_[static_cast<unsigned char>(text[at])]) return nullptr;
  for (const auto& token : added_) {
    if (text.compare(at, token.content.size(), token.content) != 0) continue;
    if (token.single_word) {
      const auto before = char_before(text, at);
      const auto after = char_at(text, at + token.content.size());
      if ((before && is_word_char(*before)) || (after && is_word_char(*after))) continue;
    }
    return &token;
  }
  return nullptr;
}

bool SubwordTokenizer::encode_word(std::string_view word, std::vector<uint32_t>& ids) const {
  constexpr uint32_t kUnknown = std::numeric_limits<uint32_t>::max();
  struct Best {
    double score = 0;
    size_t start = 0;
    uint32_t id = 0;
    bool set = false;
  };
  const size_t n = word.size();
  std::vector<Best> best(n + 1);
  best[0].set = true;
  const auto offer = [&](size_t start, size_t end, uint32_t id, double score) {
    const double candidate = best[start].score + score;
    if (!best[end].set || candidate > best[end].score) best[end] = {candidate, start, id, true};
  };
  for (size_t start = 0; start < n; start += char_length(word, start)) {
    const size_t first_char = char_length(word, start);
    bool single = false;
    const size_t longest = std::min(longest_piece_, n - start);
    for (size_t length = first_char; length <= longest; ++length) {
      if (start + length < n && is_continuation(word[start + length])) continue;
      const auto it = piece_ids_.find(word.substr(start, length));
      if (it == piece_ids_.end()) continue;
      single = single || length == first_char;
      offer(start, start + length, it->second, pieces_[it->second].score);
    }
    if (!single) offer(start, start + first_char, kUnknown, unk_score_);
  }
  std::vector<uint32_t> reversed;
  for (size_t end = n; end > 0; end = best[end].start) {
    const uint32_t id = best[end].id;
    // Runs of unknown characters become one unknown token.
    if (id == kUnknown && !reversed.empty() && reversed.back() == kUnknown) continue;
    reversed.push_back(id);
  }
  for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) {
    if (*it == kUnknown) {
      if (!unk_id_) return false;
      ids.push_back(*unk_id_);
    } else {
      ids.push_back(*it);
    }
  }
  return true;
}

bool SubwordTokenizer::encode_text(std::string_view text, std::vector<uint32_t>& ids) const {
  const std::string normalized = text::nfkc(text);
  return for_each_word(normalized, [&](std::string_view word) {
    // Metaspace with split: "▁" in front of the word, then a new piece at every "▁".
    std::string marked;
    if (!word.starts_with(kMetaspace)) marked = kMetaspace;
    marked += word;
    std::string_view rest = marked;
    while (!rest.empty()) {
      const size_t next = rest.find(kMetaspace, kMetaspace.size());
      const auto part = rest.substr(0, next);
      if (!encode_word(part, ids)) return false;
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next);
    }
    return true;
  });
}

std::optional<std::vector<uint32_t>> SubwordTokenizer::encode(std::string_view text) const {
  std::vector<uint32_t> sequence;
  size_t segment = 0;
  for (size_t at = 0; at < text.size();) {
    const AddedToken* token = added_.empty() ? nullptr : added_token_at(text, at);
    if (!token) {
      ++at;
      continue;
    }
    size_t before_end = at, after = at + token->content.size();
    if (token->lstrip) {
      while (before_end > segment) {
        const auto c = char_before(text, before_end);
        if (!c || !text::is_white_space(*c)) break;
        --before_end;
        while (before_end > segment && is_continuation(text[before_end])) --before_end;
      }
    }
    if (token->rstrip) {
      while (after < text.size()) {
        size_t next = after;
        const auto c = text::next_code_point(text, next);
        if (!c || !text::is_white_space(*c)) break;
        after = next;
      }
    }
    if (!encode_text(text.substr(segment, before_end - segment), sequence)) return std::nullopt;
    sequence.push_back(token->id);
    segment = at = after;
  }
  if (!encode_text(text.substr(segment), sequence)) return std::nullopt;

  std::vector<uint32_t> ids;
  ids.reserve(sequence.size() + 2);
  for (const auto& item : single_template_) {
    if (item.sequence) {
      ids.insert(ids.end(), sequence.begin(), sequence.end());
    } else {
      ids.insert(ids.end(), item.special.begin(), item.special.end());
    }
  }
  return ids;
}

std::optional<uint32_t> SubwordTokenizer::token_to_id(std::string_view token) const {
  if (const auto it = added_by_content_.find(token); it != added_by_content_.end())
    return added_[it->second].id;
  if (const auto it = piece_ids_.find(token); it != piece_ids_.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string_view> SubwordTokenizer::id_to_token(uint32_t id, bool& special) const {
  const auto it = std::lower_bound(added_by_id_.begin(), added_by_id_.end(), id,
                                   [](const auto& entry, uint32_t v) { return entry.first < v; });
  if (it != added_by_id_.end() && it->first == id) {
    special = added_[it->second].special;
    return std::string_view(added_[it->second].content);
  }
  special = false;
  if (id < pieces_.size()) return std::string_view(pieces_[id].text);
  return std::nullopt;
}

std::string SubwordTokenizer::decode(const std::vector<uint32_t>& ids,
                                     bool skip_special_tokens) const {
  std::string text;
  bool first = true;
  for (const uint32_t id : ids) {
    bool special = false;
    const auto token = id_to_token(id, special);
    if (!token || (special && skip_special_tokens)) continue;
    // Metaspace decoding: "▁" becomes a space, and is dropped altogether in the first token.
    std::string_view rest = *token;
    for (size_t at; (at = rest.find(kMetaspace)) != std::string_view::npos;) {
      text.append(rest.substr(0, at));
      if (!first) text += ' ';
      rest.remove_prefix(at + kMetaspace.size());
    }
    text.append(rest);
    first = false;
  }
  return text;
}

}  // namespace korvale::translation
