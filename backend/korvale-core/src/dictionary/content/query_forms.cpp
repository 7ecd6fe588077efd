#include "dictionary/content/query_forms.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace korvale::dictionary::search {

namespace {

struct IrregularForm {
  std::string_view form;
  std::string_view base;
};

constexpr std::array<IrregularForm, 50> kIrregularForms = {{
    {"am", "be"},          {"is", "be"},          {"are", "be"},        {"was", "be"},
    {"been", "be"},        {"were", "be"},        {"being", "be"},      {"did", "do"},
    {"does", "do"},        {"done", "do"},        {"doing", "do"},      {"had", "have"},
    {"has", "have"},       {"having", "have"},    {"got", "get"},       {"gotten", "get"},
    {"gone", "go"},        {"went", "go"},        {"saw", "see"},       {"seen", "see"},
    {"said", "say"},       {"saying", "say"},     {"took", "take"},     {"taken", "take"},
    {"taking", "take"},    {"made", "make"},      {"making", "make"},   {"gave", "give"},
    {"given", "give"},     {"knew", "know"},      {"known", "know"},    {"ran", "run"},
    {"running", "run"},    {"wrote", "write"},    {"written", "write"}, {"writing", "write"},
    {"studied", "study"},  {"studying", "study"}, {"came", "come"},     {"brought", "bring"},
    {"bought", "buy"},     {"thought", "think"},  {"men", "man"},       {"women", "woman"},
    {"children", "child"}, {"people", "person"},  {"feet", "foot"},     {"teeth", "tooth"},
    {"geese", "goose"},    {"mice", "mouse"},
}};

bool is_vowel(char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

bool has_doubled_final_consonant(std::string_view s) {
  if (s.size() < 2) return false;
  const char last = s.back();
  const bool letter = (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z');
  return letter && last == s[s.size() - 2] && !is_vowel(last);
}

bool ends_with(std::string_view word, std::string_view suffix) {
  return word.ends_with(suffix);
}

class Candidates {
 public:
  explicit Candidates(std::string_view word) : word_(word) {}
  void add(std::string candidate) { push_candidate(list_, seen_, word_, std::move(candidate)); }
  void add_stem_forms(std::string_view stem) {
    add(std::string(stem));
    add(std::string(stem) + "e");
    if (has_doubled_final_consonant(stem)) add(std::string(stem.substr(0, stem.size() - 1)));
  }
  std::vector<std::string> take() && { return std::move(list_); }

 private:
  std::string_view word_;
  std::vector<std::string> list_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

void push_candidate(std::vector<std::string>& list, std::unordered_set<std::string>& seen,
                    std::string_view word, std::string candidate) {
  if (list.size() >= kMaximumVariants) return;
  if (candidate.size() < 2 || candidate.size() > 32 || candidate == word) return;
  if (!std::all_of(candidate.begin(), candidate.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    return;
  if (!seen.insert(candidate).second) return;
  list.push_back(std::move(candidate));
}

std::vector<std::string> inflection_stems(std::string_view w) {
  Candidates out(w);
  const size_t n = w.size();
  for (const auto& irregular : kIrregularForms) {
    if (irregular.form == w) {
      out.add(std::string(irregular.base));
      break;
    }
  }
  if (n >= 3) {
    if (n >= 4 && ends_with(w, "ies")) out.add(std::string(w.substr(0, n - 3)) + "y");
    if (n >= 4 && ends_with(w, "ied")) out.add(std::string(w.substr(0, n - 3)) + "y");
    if (n >= 5 && ends_with(w, "ying")) out.add(std::string(w.substr(0, n - 4)) + "ie");
    if (n >= 5 && ends_with(w, "ing")) out.add_stem_forms(w.substr(0, n - 3));
  }
  if (n >= 4 && ends_with(w, "ed")) out.add_stem_forms(w.substr(0, n - 2));
  if (n >= 4 && ends_with(w, "es")) {
    out.add(std::string(w.substr(0, n - 2)));
    out.add(std::string(w.substr(0, n - 1)));
  } else if (n >= 3 && ends_with(w, "s")) {
    out.add(std::string(w.substr(0, n - 1)));
  }
  for (const std::string_view suffix : {std::string_view("er"), std::string_view("est")}) {
    if (ends_with(w, suffix) && n - suffix.size() >= 2)
      out.add_stem_forms(w.substr(0, n - suffix.size()));
  }
  auto stems = std::move(out).take();
  if (stems.size() > kMaximumStems) stems.resize(kMaximumStems);
  return stems;
}

std::vector<std::string> query_variants(std::string_view w) {
  Candidates out(w);
  const size_t n = w.size();
  const std::string word(w);
  for (size_t i = 0; i + 1 < n; ++i) {
    if (word[i] == word[i + 1]) continue;
    std::string candidate = word;
    std::swap(candidate[i], candidate[i + 1]);
    out.add(std::move(candidate));
  }
  for (size_t j = 0; j < n; ++j) {
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      if (word[j] == letter) continue;
      std::string candidate = word;
      candidate[j] = letter;
      out.add(std::move(candidate));
    }
  }
  for (size_t j = 0; j < n; ++j) {
    std::string candidate = word;
    candidate.erase(j, 1);
    out.add(std::move(candidate));
  }
  if (n <= 31) {
    for (size_t position = 0; position <= n; ++position) {
      for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::string candidate = word;
        candidate.insert(candidate.begin() + static_cast<std::ptrdiff_t>(position), letter);
        out.add(std::move(candidate));
      }
    }
  }
  return std::move(out).take();
}

}  // namespace korvale::dictionary::search
