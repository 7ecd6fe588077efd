#include "learning/choice_scoring.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "learning/identity.hpp"
#include "text/unicode.hpp"

namespace korvale::learning::repository {
namespace {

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

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

std::vector<char32_t> distinct_ideographs(std::string_view text) {
  std::vector<char32_t> out;
  size_t offset = 0;
  while (offset < text.size()) {
    if (static_cast<uint8_t>(text[offset]) < 0x80) {  // no ideograph is one byte long
      ++offset;
      continue;
    }
    auto c = text::next_code_point(text, offset);
    if (c && is_ideograph(*c)) out.push_back(*c);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

uint16_t bigram_at(std::string_view key, size_t i) {
  return static_cast<uint16_t>((static_cast<uint8_t>(key[i]) << 7) |
                               static_cast<uint8_t>(key[i + 1]));
}

std::vector<uint16_t> distinct_bigrams(std::string_view form_key) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i + 1 < form_key.size(); ++i) out.push_back(bigram_at(form_key, i));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::array<uint64_t, 2> character_set(std::string_view form_key) {
  std::array<uint64_t, 2> set{};
  for (char c : form_key) {
    const auto byte = static_cast<uint8_t>(c);
    set[byte >> 6] |= uint64_t{1} << (byte & 63);
  }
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

uint64_t tie_break_hash(std::string_view word, std::string_view label) {
  uint64_t h = 5381;
  for (char c : word) h = h * 33 + static_cast<uint8_t>(c);
  for (char c : label) h = h * 33 + static_cast<uint8_t>(c);
  return h;
}

// The built-in entries as prepared candidates, made once.
struct FallbackTables {
  std::vector<std::vector<std::string>> keywords;      // per group, normalised
  std::vector<std::vector<ChoiceCandidate>> semantic;  // per group; surface = word, meaning = label
  std::vector<ChoiceCandidate> form;                   // meaning empty
};

const FallbackTables& fallback_tables();

// The built-in semantic groups whose keywords occur in the normalised meaning. Every keyword is
// made of ideographs, which text of ASCII alone never normalises to.
uint8_t fallback_groups_of(std::string_view meaning) {
  if (is_ascii(meaning)) return 0;
  const auto& tables = fallback_tables();
  const std::string normalized = normalize_text(meaning);
  uint8_t groups = 0;
  for (size_t g = 0; g < tables.keywords.size(); ++g) {
    for (const auto& keyword : tables.keywords[g]) {
      if (normalized.find(keyword) != std::string::npos) {
        groups |= static_cast<uint8_t>(1u << g);
        break;
      }
    }
  }
  return groups;
}

const FallbackTables& fallback_tables() {
  static const FallbackTables tables = [] {
    FallbackTables t;
    for (const auto& group : kFallbackSemanticGroups) {
      auto& keywords = t.keywords.emplace_back();
      for (auto keyword : group.keywords) {
        if (!keyword.empty()) keywords.push_back(normalize_text(keyword));
      }
    }
    // Entries are made after the keywords: making a candidate looks its groups up in them.
    uint32_t order = 0;
    for (const auto& group : kFallbackSemanticGroups) {
      auto& entries = t.semantic.emplace_back();
      for (const auto& entry : group.entries) {
        if (entry.word.empty()) continue;
        ChoiceCandidate candidate;
        candidate.surface = std::string(entry.word);
        candidate.form_key = choice_form_key(entry.word);
        candidate.meaning = std::string(entry.label);
        candidate.tie_hash = tie_break_hash(entry.word, entry.label);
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

std::optional<int32_t> semantic_score(const ChoiceCandidate& a, const ChoiceCandidate& b,
                                      int32_t shared) {
  if (shared == 0) return std::nullopt;
  const auto total = static_cast<int32_t>(a.ideographs.size() + b.ideographs.size()) - shared;
  const int32_t bonus = !a.part_of_speech.empty() && a.part_of_speech == b.part_of_speech ? 180 : 0;
  return bonus + 100 * shared + (100 * shared) / total;
}

std::optional<int32_t> semantic_score(const ChoiceCandidate& a, const ChoiceCandidate& b) {
  if (a.ideographs.empty() || b.ideographs.empty()) return std::nullopt;
  return semantic_score(a, b, static_cast<int32_t>(intersection_size(a.ideographs, b.ideographs)));
}

// The form score once the shared bigrams are known; the keys differ and one of the prefix or
// bigram conditions may hold.
int32_t form_score(const ChoiceCandidate& a, const ChoiceCandidate& b, int32_t bigrams) {
  const std::string& x = a.form_key;
  const std::string& y = b.form_key;
  const size_t shorter = std::min(x.size(), y.size());
  size_t prefix = 0;
  while (prefix < shorter && x[prefix] == y[prefix]) ++prefix;
  if (prefix < 2 && bigrams < 2) return 0;
  const int32_t s = form_score_sum(prefix, bigrams, a.characters, b.characters, x.size(), y.size());
  return s >= 2 ? s : 1;
}

int32_t form_score(const ChoiceCandidate& a, const ChoiceCandidate& b) {
  if (a.form_key.empty() || b.form_key.empty() || a.form_key == b.form_key) return 0;
  return form_score(a, b, static_cast<int32_t>(intersection_size(a.bigrams, b.bigrams)));
}

// Candidate order: the given places when set, else most recently updated first, then by id.
bool earlier_candidate(const ChoiceCandidate& l, const ChoiceCandidate& r) {
  if (l.order != r.order) return l.order < r.order;
  if (l.updated_at_ms != r.updated_at_ms) return l.updated_at_ms > r.updated_at_ms;
  return l.id < r.id;
}

bool ranks_before(const ChoiceMatch& l, const ChoiceMatch& r) {
  if (l.score != r.score) return l.score > r.score;
  if (l.candidate->tie_hash != r.candidate->tie_hash) {
    return l.candidate->tie_hash < r.candidate->tie_hash;
  }
  return earlier_candidate(*l.candidate, *r.candidate);
}

class Selection {
 public:
  explicit Selection(const ChoiceCandidate& owner) { used_.push_back(&owner.form_key); }

  // Appends the best three of the group whose form keys are not taken yet. Only the head of the
  // group is put in order unless taken keys make the walk go deeper.
  void walk(std::vector<ChoiceMatch>& group, ChoiceNeighborSource source,
            ChoiceNeighborRelation relation, bool with_id) {
    size_t appended = 0;
    size_t sorted = 0;
    for (size_t i = 0; i < group.size() && appended < kPerGroup; ++i) {
      if (i == sorted) {
        sorted = i + std::min<size_t>(group.size() - i, i == 0 ? 4 : group.size());
        std::partial_sort(group.begin() + static_cast<std::ptrdiff_t>(i),
                          group.begin() + static_cast<std::ptrdiff_t>(sorted), group.end(),
                          ranks_before);
      }
      const ChoiceCandidate& c = *group[i].candidate;
      if (taken(c.form_key)) continue;
      used_.push_back(&c.form_key);
      result_.push_back({c.surface, c.meaning,
                         with_id ? std::optional<std::string>(c.id) : std::nullopt, group[i].score,
                         source, relation});
      ++appended;
    }
  }

  std::vector<GeneratedChoiceNeighbor> take() { return std::move(result_); }

 private:
  bool taken(const std::string& key) const {
    return std::any_of(used_.begin(), used_.end(), [&](const std::string* k) { return *k == key; });
  }

  std::vector<const std::string*> used_;
  std::vector<GeneratedChoiceNeighbor> result_;
};

}  // namespace

std::string choice_form_key(std::string_view text) {
  std::string decomposed;
  if (!is_ascii(text)) {
    decomposed = text::nfd(text);
    text = decomposed;
  }
  std::string key;
  key.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x80) continue;  // every byte of a code point above 127 is >= 0x80
    key.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : c);
  }
  return key;
}

ChoiceCandidate make_choice_candidate(std::string id, std::string_view surface,
                                      std::string_view meaning, int64_t updated_at_ms) {
  ChoiceCandidate c;
  c.id = std::move(id);
  c.form_key = choice_form_key(surface);
  c.surface = std::string(text::trim(surface));
  c.meaning = std::string(text::trim(meaning));
  c.updated_at_ms = updated_at_ms;
  c.ideographs = distinct_ideographs(c.meaning);
  c.bigrams = distinct_bigrams(c.form_key);
  c.characters = character_set(c.form_key);
  if (c.form_key.size() >= 2) c.leading = bigram_at(c.form_key, 0);
  c.part_of_speech = part_of_speech_tag(c.meaning);
  c.tie_hash = tie_break_hash(c.surface, c.meaning);
  c.fallback_groups = fallback_groups_of(c.meaning);
  return c;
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

std::optional<int32_t> semantic_choice_score_counted(const ChoiceCandidate& owner,
                                                     const ChoiceCandidate& candidate,
                                                     int32_t shared_ideographs) {
  return semantic_score(owner, candidate, shared_ideographs);
}

int32_t form_choice_score_counted(const ChoiceCandidate& owner, const ChoiceCandidate& candidate,
                                  int32_t shared_bigrams) {
  return form_score(owner, candidate, shared_bigrams);
}

std::vector<GeneratedChoiceNeighbor> select_choice_neighbors(const ChoiceCandidate& owner,
                                                             std::vector<ChoiceMatch>& semantic,
                                                             std::vector<ChoiceMatch>& form) {
  Selection selection(owner);
  selection.walk(semantic, ChoiceNeighborSource::WordList, ChoiceNeighborRelation::Semantic, true);
  selection.walk(form, ChoiceNeighborSource::WordList, ChoiceNeighborRelation::Form, true);

  const auto& tables = fallback_tables();
  std::vector<ChoiceMatch> group;
  for (size_t g = 0; g < tables.semantic.size(); ++g) {
    if ((owner.fallback_groups & (1u << g)) == 0) continue;
    for (const auto& entry : tables.semantic[g]) {
      if (entry.form_key != owner.form_key) group.push_back({&entry, kFallbackSemanticScore});
    }
  }
  selection.walk(group, ChoiceNeighborSource::Fallback, ChoiceNeighborRelation::Semantic, false);

  group.clear();
  for (const auto& entry : tables.form) {
    if (entry.form_key == owner.form_key) continue;
    const int32_t score = form_score(owner, entry);
    if (score >= kFormQualifies) group.push_back({&entry, score});
  }
  selection.walk(group, ChoiceNeighborSource::Fallback, ChoiceNeighborRelation::Form, false);
  return selection.take();
}

std::vector<GeneratedChoiceNeighbor> generate_choice_neighbors(
    const ChoiceCandidate& owner, std::span<const ChoiceCandidate* const> candidates) {
  std::vector<ChoiceMatch> semantic;
  std::vector<ChoiceMatch> form;
  for (const ChoiceCandidate* c : candidates) {
    if (c->id == owner.id) continue;
    if (auto score = semantic_score(owner, *c); score && *score >= kSemanticQualifies) {
      semantic.push_back({c, *score});
    }
    if (const int32_t score = form_score(owner, *c); score >= kFormQualifies) {
      form.push_back({c, score});
    }
  }
  return select_choice_neighbors(owner, semantic, form);
}

std::vector<GeneratedChoiceNeighbor> generate_choice_neighbors(
    const ChoiceCandidate& owner, std::span<const ChoiceCandidate> candidates) {
  std::vector<const ChoiceCandidate*> pointers;
  pointers.reserve(candidates.size());
  for (const auto& c : candidates) pointers.push_back(&c);
  return generate_choice_neighbors(owner, pointers);
}

}  // namespace korvale::learning::repository
