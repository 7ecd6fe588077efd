#include "learning/choice_scoring.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "text/unicode.hpp"

namespace korvale::learning::repository {
namespace {

constexpr int32_t kSemanticThreshold = kSemanticQualifies;
constexpr int32_t kFormThreshold = kFormQualifies;
constexpr int32_t kFallbackSemanticScore = 1000;
constexpr size_t kPerGroup = 3;

struct FallbackEntry {
  std::string_view word;
  std::string_view label;
};

struct FallbackGroup {
  std::array<std::string_view, 3> keywords;  // unused slots are empty
  std::array<FallbackEntry, 3> entries;      // unused slots have an empty word
};

constexpr std::array<FallbackGroup, 7> kFallbackSemanticGroups = {{
    {{"同步", "同时", ""},
     {{{"simultaneous", "adj. 同时的"}, {"synchronize", "v. 同步"}, {"", ""}}}},
    {{"爱拍马屁", "奉承", "谄媚"},
     {{{"sycophant", "n. 马屁精"}, {"flatterer", "n. 奉承者"}, {"toady", "n. 谄媚者"}}}},
    {{"参加", "参与", ""},
     {{{"participate", "v. 参加"}, {"join", "v. 加入；参加"}, {"attend", "v. 出席；参加"}}}},
    {{"尾随", "仿效", "像"},
     {{{"follow", "v. 跟随"}, {"imitate", "v. 模仿"}, {"resemble", "v. 像；类似"}}}},
    {{"可行", "可能", ""},
     {{{"possible", "adj. 可能的"}, {"feasible", "adj. 可行的"}, {"viable", "adj. 可行的"}}}},
    {{"货币", "金融", "财政"},
     {{{"monetary", "adj. 货币的"}, {"financial", "adj. 金融的"}, {"fiscal", "adj. 财政的"}}}},
    {{"几何", "", ""},
     {{{"geometrical", "adj. 几何的"},
       {"mathematical", "adj. 数学的"},
       {"spatial", "adj. 空间的"}}}},
}};

constexpr std::array<std::string_view, 32> kFallbackFormWords = {
    "attend",    "cinnamon",    "financial",    "fiscal",      "flatterer",  "generic",
    "genetic",   "geography",   "geological",   "geometrical", "geometric",  "geometry",
    "imitate",   "manner",      "mannerism",    "manual",      "monetary",   "participate",
    "possible",  "resemble",    "simultaneous", "spangle",     "span",       "spinal",
    "synthesis", "synchronize", "synthetic",    "take after",  "take apart", "take over",
    "toady",     "viable",
};

constexpr std::array<std::string_view, 12> kPartOfSpeechTags = {
    "adj.", "adv.", "v.", "vi.", "vt.", "n.", "prep.", "phr.", "pron.", "conj.", "num.", "int.",
};

bool is_ideograph(char32_t c) {
  return c >= 0x4E00 && c <= 0x9FFF;
}

std::vector<char32_t> distinct_ideographs(std::string_view text) {
  std::vector<char32_t> out;
  size_t offset = 0;
  while (offset < text.size()) {
    auto c = text::next_code_point(text, offset);
    if (c && is_ideograph(*c)) out.push_back(*c);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<uint16_t> distinct_bigrams(std::string_view form_key) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i + 1 < form_key.size(); ++i) {
    out.push_back(static_cast<uint16_t>((static_cast<uint8_t>(form_key[i]) << 7) |
                                        static_cast<uint8_t>(form_key[i + 1])));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::bitset<128> character_set(std::string_view form_key) {
  std::bitset<128> set;
  for (char c : form_key) set.set(static_cast<uint8_t>(c));
  return set;
}

template <class T>
size_t intersection_size(const std::vector<T>& a, const std::vector<T>& b) {
  size_t count = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++count;
      ++i;
      ++j;
    }
  }
  return count;
}

std::optional<int32_t> semantic_score(const ChoiceCandidate& a, const ChoiceCandidate& b) {
  if (a.ideographs.empty() || b.ideographs.empty()) return std::nullopt;
  const auto shared = static_cast<int32_t>(intersection_size(a.ideographs, b.ideographs));
  if (shared == 0) return std::nullopt;
  const auto total = static_cast<int32_t>(a.ideographs.size() + b.ideographs.size()) - shared;
  const int32_t bonus = !a.part_of_speech.empty() && a.part_of_speech == b.part_of_speech ? 180 : 0;
  return bonus + 100 * shared + (100 * shared) / total;
}

// Form score over prepared keys; `a` and `b` carry form_key, bigrams and characters.
int32_t form_score(const ChoiceCandidate& a, const ChoiceCandidate& b) {
  const std::string& x = a.form_key;
  const std::string& y = b.form_key;
  if (x.empty() || y.empty() || x == y) return 0;
  const auto mismatch = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
  const auto prefix = static_cast<int32_t>(mismatch.first - x.begin());
  const auto bigrams = static_cast<int32_t>(intersection_size(a.bigrams, b.bigrams));
  if (prefix < 2 && bigrams < 2) return 0;
  const auto characters = static_cast<int32_t>((a.characters & b.characters).count());
  const auto length_gap =
      static_cast<int32_t>(x.size() > y.size() ? x.size() - y.size() : y.size() - x.size());
  const int32_t s = 45 * prefix + 24 * bigrams + 8 * characters - 4 * length_gap;
  return s >= 2 ? s : 1;
}

uint64_t tie_break_hash(std::string_view word, std::string_view label) {
  uint64_t h = 5381;
  for (char c : word) h = h * 33 + static_cast<uint8_t>(c);
  for (char c : label) h = h * 33 + static_cast<uint8_t>(c);
  return h;
}

// One entry of a group before the walk.
struct Ranked {
  const std::string* word;
  const std::string* label;
  const std::string* form_key;
  const std::string* item_id;  // null for FALLBACK
  int32_t score;
  uint64_t hash;
  uint32_t order;
};

void order_group(std::vector<Ranked>& group) {
  std::sort(group.begin(), group.end(), [](const Ranked& l, const Ranked& r) {
    if (l.score != r.score) return l.score > r.score;
    if (l.hash != r.hash) return l.hash < r.hash;
    return l.order < r.order;
  });
}

class Selection {
 public:
  explicit Selection(const std::string& owner_form_key) { used_.push_back(owner_form_key); }

  void walk(std::vector<Ranked>& group, ChoiceNeighborSource source,
            ChoiceNeighborRelation relation) {
    order_group(group);
    size_t appended = 0;
    for (const auto& entry : group) {
      if (appended == kPerGroup) break;
      if (std::find(used_.begin(), used_.end(), *entry.form_key) != used_.end()) continue;
      used_.push_back(*entry.form_key);
      result_.push_back({*entry.word, *entry.label,
                         entry.item_id ? std::optional<std::string>(*entry.item_id) : std::nullopt,
                         entry.score, source, relation});
      ++appended;
    }
  }

  std::vector<GeneratedChoiceNeighbor> take() { return std::move(result_); }

 private:
  std::vector<std::string> used_;
  std::vector<GeneratedChoiceNeighbor> result_;
};

// The built-in entries as prepared candidates, made once.
struct FallbackTables {
  std::vector<std::vector<std::string>> keywords;      // per group, normalised
  std::vector<std::vector<ChoiceCandidate>> semantic;  // per group; surface = word, meaning = label
  std::vector<ChoiceCandidate> form;                   // meaning empty
};

std::string normalized_meaning(std::string_view meaning) {
  return text::collapse_white_space(text::to_lower_per_code_point(text::nfkc(meaning)));
}

const FallbackTables& fallback_tables() {
  static const FallbackTables tables = [] {
    FallbackTables t;
    uint32_t order = 0;
    for (const auto& group : kFallbackSemanticGroups) {
      auto& keywords = t.keywords.emplace_back();
      for (auto keyword : group.keywords) {
        if (!keyword.empty()) keywords.push_back(normalized_meaning(keyword));
      }
      auto& entries = t.semantic.emplace_back();
      for (const auto& entry : group.entries) {
        if (entry.word.empty()) continue;
        auto candidate = make_choice_candidate("", entry.word, entry.label);
        candidate.order = order++;
        entries.push_back(std::move(candidate));
      }
    }
    order = 0;
    for (auto word : kFallbackFormWords) {
      auto candidate = make_choice_candidate("", word, "");
      candidate.order = order++;
      t.form.push_back(std::move(candidate));
    }
    return t;
  }();
  return tables;
}

Ranked ranked(const ChoiceCandidate& c, int32_t score, bool with_id) {
  return {&c.surface,  &c.meaning,
          &c.form_key, with_id ? &c.id : nullptr,
          score,       tie_break_hash(c.surface, c.meaning),
          c.order};
}

}  // namespace

std::optional<uint16_t> leading_bigram(std::string_view form_key) {
  if (form_key.size() < 2) return std::nullopt;
  return static_cast<uint16_t>((static_cast<uint8_t>(form_key[0]) << 7) |
                               static_cast<uint8_t>(form_key[1]));
}

ChoiceCandidate make_choice_candidate(std::string id, std::string_view surface,
                                      std::string_view meaning) {
  ChoiceCandidate c;
  c.id = std::move(id);
  c.form_key = choice_form_key(surface);
  c.surface = std::string(text::trim(surface));
  c.meaning = std::string(text::trim(meaning));
  c.ideographs = distinct_ideographs(c.meaning);
  c.bigrams = distinct_bigrams(c.form_key);
  c.characters = character_set(c.form_key);
  c.part_of_speech = part_of_speech_tag(c.meaning);
  return c;
}

std::string choice_form_key(std::string_view text) {
  const std::string decomposed = text::nfd(text);
  std::string key;
  key.reserve(decomposed.size());
  for (char c : decomposed) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x80) continue;  // every byte of a code point above 127 is >= 0x80
    key.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : c);
  }
  return key;
}

std::string_view part_of_speech_tag(std::string_view meaning) {
  size_t offset = 0;
  while (offset < meaning.size()) {
    size_t next = offset;
    auto c = text::next_code_point(meaning, next);
    if (!c || !text::is_white_space(*c)) break;
    offset = next;
  }
  const auto rest = meaning.substr(offset);
  for (auto tag : kPartOfSpeechTags) {
    if (rest.starts_with(tag)) return tag;
  }
  return {};
}

std::optional<int32_t> semantic_choice_score_of(const ChoiceCandidate& owner,
                                                const ChoiceCandidate& candidate) {
  return semantic_score(owner, candidate);
}

int32_t form_choice_score_of(const ChoiceCandidate& owner, const ChoiceCandidate& candidate) {
  return form_score(owner, candidate);
}

std::optional<int32_t> semantic_choice_score(std::string_view owner_meaning,
                                             std::string_view candidate_meaning) {
  return semantic_score(make_choice_candidate("", "", owner_meaning),
                        make_choice_candidate("", "", candidate_meaning));
}

int32_t form_choice_score(std::string_view owner_surface, std::string_view candidate_surface) {
  return form_score(make_choice_candidate("", owner_surface, ""),
                    make_choice_candidate("", candidate_surface, ""));
}

std::vector<GeneratedChoiceNeighbor> generate_choice_neighbors(
    const ChoiceCandidate& owner, std::span<const ChoiceCandidate* const> candidates) {
  Selection selection(owner.form_key);
  std::vector<Ranked> group;

  for (const ChoiceCandidate* c : candidates) {
    if (c->id == owner.id) continue;
    auto score = semantic_score(owner, *c);
    if (score && *score >= kSemanticThreshold) group.push_back(ranked(*c, *score, true));
  }
  selection.walk(group, ChoiceNeighborSource::WordList, ChoiceNeighborRelation::Semantic);

  group.clear();
  for (const ChoiceCandidate* c : candidates) {
    if (c->id == owner.id) continue;
    const int32_t score = form_score(owner, *c);
    if (score >= kFormThreshold) group.push_back(ranked(*c, score, true));
  }
  selection.walk(group, ChoiceNeighborSource::WordList, ChoiceNeighborRelation::Form);

  const auto& tables = fallback_tables();
  group.clear();
  const std::string meaning = normalized_meaning(owner.meaning);
  for (size_t g = 0; g < tables.semantic.size(); ++g) {
    const bool applies = std::any_of(
        tables.keywords[g].begin(), tables.keywords[g].end(),
        [&](const std::string& keyword) { return meaning.find(keyword) != std::string::npos; });
    if (!applies) continue;
    for (const auto& entry : tables.semantic[g]) {
      if (entry.form_key != owner.form_key) {
        group.push_back(ranked(entry, kFallbackSemanticScore, false));
      }
    }
  }
  selection.walk(group, ChoiceNeighborSource::Fallback, ChoiceNeighborRelation::Semantic);

  group.clear();
  for (const auto& entry : tables.form) {
    if (entry.form_key == owner.form_key) continue;
    const int32_t score = form_score(owner, entry);
    if (score >= kFormThreshold) group.push_back(ranked(entry, score, false));
  }
  selection.walk(group, ChoiceNeighborSource::Fallback, ChoiceNeighborRelation::Form);

  return selection.take();
}

std::vector<GeneratedChoiceNeighbor> generate_choice_neighbors(
    const ChoiceCandidate& owner, std::span<const ChoiceCandidate> candidates) {
  std::vector<const ChoiceCandidate*> pointers;
  pointers.reserve(candidates.size());
  for (const auto& c : candidates) pointers.push_back(&c);
  return generate_choice_neighbors(owner, pointers);
}

ChoiceCandidateIndex::ChoiceCandidateIndex(std::span<const ChoiceCandidate> candidates)
    : candidates_(candidates), seen_(candidates.size(), 0), shared_(candidates.size(), 0) {
  std::vector<std::pair<char32_t, uint32_t>> ideograph_pairs;
  std::vector<std::pair<uint16_t, uint32_t>> bigram_pairs;
  std::vector<std::pair<uint16_t, uint32_t>> leading_pairs;
  for (uint32_t i = 0; i < candidates.size(); ++i) {
    for (char32_t c : candidates[i].ideographs) ideograph_pairs.emplace_back(c, i);
    for (uint16_t b : candidates[i].bigrams) bigram_pairs.emplace_back(b, i);
    if (auto leading = leading_bigram(candidates[i].form_key))
      leading_pairs.emplace_back(*leading, i);
  }
  auto group = [](auto& pairs, auto& out) {
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [key, position] : pairs) {
      if (out.empty() || out.back().first != key) out.emplace_back(key, std::vector<uint32_t>{});
      out.back().second.push_back(position);
    }
  };
  group(ideograph_pairs, by_ideograph_);
  group(bigram_pairs, by_bigram_);
  group(leading_pairs, by_leading_pair_);
}

std::vector<const ChoiceCandidate*> ChoiceCandidateIndex::related(
    const ChoiceCandidate& owner) const {
  if (++stamp_ == 0) {  // wrapped: forget every earlier mark
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  std::vector<const ChoiceCandidate*> out;
  auto postings = [](const auto& index, auto key) -> const std::vector<uint32_t>* {
    auto it = std::lower_bound(index.begin(), index.end(), key,
                               [](const auto& entry, auto k) { return entry.first < k; });
    return it == index.end() || it->first != key ? nullptr : &it->second;
  };
  auto take = [&](uint32_t position) {
    if (seen_[position] != stamp_) {
      seen_[position] = stamp_;
      shared_[position] = 0;
    }
    if (shared_[position] != UINT8_MAX) {
      shared_[position] = UINT8_MAX;  // taken
      out.push_back(&candidates_[position]);
    }
  };
  for (char32_t c : owner.ideographs) {
    if (const auto* list = postings(by_ideograph_, c)) {
      for (uint32_t position : *list) take(position);
    }
  }
  if (auto leading = leading_bigram(owner.form_key)) {
    if (const auto* list = postings(by_leading_pair_, *leading)) {
      for (uint32_t position : *list) take(position);
    }
  }
  for (uint16_t b : owner.bigrams) {
    const auto* list = postings(by_bigram_, b);
    if (!list) continue;
    for (uint32_t position : *list) {
      if (seen_[position] != stamp_) {
        seen_[position] = stamp_;
        shared_[position] = 0;
      }
      if (shared_[position] == UINT8_MAX) continue;
      if (++shared_[position] == 2) take(position);
    }
  }
  return out;
}

}  // namespace korvale::learning::repository
