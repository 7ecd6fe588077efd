// A reader of the subword tokenizers that translation packs ship as tokenizer.json, for the one
// shape those packs use: a Unigram model (Viterbi over the pieces, unknown characters fused into
// one unknown token), added tokens split out of the text first, and a TemplateProcessing
// post-processor (or none). Normalisation, pre-tokenisation and decoding are fixed, whatever the
// file declares: NFKC, a split on Unicode white space with "▁" put in front of every word, and
// "▁" read back as a space (dropped at the very start).
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/string_map.hpp"

namespace korvale::translation {

class SubwordTokenizer {
 public:
  // Fails (with a reason for logs and tests) on any other model, a malformed vocabulary or
  // post-processor, or token ids that do not fit.
  static std::expected<SubwordTokenizer, std::string> from_json(const nlohmann::json& tokenizer);

  // The ids of `text` with the post-processor's special tokens added; none when the text holds an
  // unknown character and the model names no unknown token.
  std::optional<std::vector<uint32_t>> encode(std::string_view text) const;
  // Added tokens first, then the vocabulary.
  std::optional<uint32_t> token_to_id(std::string_view token) const;
  // Unknown ids are left out, as are special tokens when asked.
  std::string decode(const std::vector<uint32_t>& ids, bool skip_special_tokens) const;

 private:
  struct Piece {
    std::string text;
    double score = 0;
  };
  struct AddedToken {
    std::string content;
    uint32_t id = 0;
    bool single_word = false;
    bool lstrip = false;
    bool rstrip = false;
    bool special = false;
  };
  struct TemplateItem {
    bool sequence = false;          // the text's own tokens
    std::vector<uint32_t> special;  // else: these ids
  };

  bool encode_text(std::string_view text, std::vector<uint32_t>& ids) const;
  bool encode_word(std::string_view word, std::vector<uint32_t>& ids) const;
  // The added token matching at `at` (after its single-word check), if any.
  const AddedToken* added_token_at(std::string_view text, size_t at) const;
  std::optional<std::string_view> id_to_token(uint32_t id, bool& special) const;

  std::vector<Piece> pieces_;  // by id
  text::StringMap<uint32_t> piece_ids_;
  size_t longest_piece_ = 0;  // in bytes
  std::optional<uint32_t> unk_id_;
  double unk_score_ = 0;
  std::vector<AddedToken> added_;  // longest content first
  text::StringMap<size_t> added_by_content_;
  std::vector<std::pair<uint32_t, size_t>> added_by_id_;  // sorted by id
  bool added_first_byte_[256] = {};
  std::vector<TemplateItem> single_template_;
};

}  // namespace korvale::translation
