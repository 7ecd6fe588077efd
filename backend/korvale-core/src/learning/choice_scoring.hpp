// Choosing the distractors of choice cards: words whose meanings share Chinese characters
// (SEMANTIC) or whose written forms look alike (FORM), first from the learner's own items
// (WORD_LIST), then from two small built-in lists (FALLBACK). Pure computation, no database.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "learning/views.hpp"

namespace korvale::learning::repository {

// An eligible item (not archived, with a surface and a meaning), with what scoring needs of it
// worked out once.
struct ChoiceCandidate {
  std::string id;
  std::string surface;   // trimmed
  std::string form_key;  // of the stored surface
  std::string meaning;   // trimmed user meaning
  // Position in candidate order (most recently updated first); the last tie-break of every group.
  uint32_t order = 0;
  // Derived from the above by make_choice_candidate.
  std::vector<char32_t> ideographs;  // distinct U+4E00..U+9FFF of the meaning, ascending
  std::vector<uint16_t> bigrams;     // distinct adjacent pairs of the form key, ascending
  std::bitset<128> characters;       // characters of the form key
  std::string_view part_of_speech;   // a static text, or empty
};

ChoiceCandidate make_choice_candidate(std::string id, std::string_view surface,
                                      std::string_view meaning);

struct GeneratedChoiceNeighbor {
  std::string word;
  std::string label;
  std::optional<std::string> neighbor_item_id;
  int32_t score = 0;
  ChoiceNeighborSource source = ChoiceNeighborSource::WordList;
  ChoiceNeighborRelation relation = ChoiceNeighborRelation::Semantic;
  bool operator==(const GeneratedChoiceNeighbor&) const = default;
};

// The first two characters of a form key as a bigram code, when it has two.
std::optional<uint16_t> leading_bigram(std::string_view form_key);

// NFD, code points above 127 dropped, ASCII lower case: "Café" gives "cafe".
std::string choice_form_key(std::string_view text);
// "adj.", "adv.", "v.", ... at the start of the meaning (after white space), or empty.
std::string_view part_of_speech_tag(std::string_view meaning);
// nullopt when the meanings share no ideograph.
std::optional<int32_t> semantic_choice_score(std::string_view owner_meaning,
                                             std::string_view candidate_meaning);
int32_t form_choice_score(std::string_view owner_surface, std::string_view candidate_surface);

// A candidate qualifies from these scores on.
inline constexpr int32_t kSemanticQualifies = 180;
inline constexpr int32_t kFormQualifies = 150;
// The same scores over prepared candidates (meaning and surface of each).
std::optional<int32_t> semantic_choice_score_of(const ChoiceCandidate& owner,
                                                const ChoiceCandidate& candidate);
int32_t form_choice_score_of(const ChoiceCandidate& owner, const ChoiceCandidate& candidate);

// The owner's neighbours in selection order: WORD_LIST SEMANTIC, WORD_LIST FORM, FALLBACK SEMANTIC,
// FALLBACK FORM, at most three each. `candidates` may come in any order (their `order` decides
// ties) and may leave out candidates that share no ideograph and no form bigram with the owner,
// since those can never qualify.
std::vector<GeneratedChoiceNeighbor> generate_choice_neighbors(
    const ChoiceCandidate& owner, std::span<const ChoiceCandidate* const> candidates);
std::vector<GeneratedChoiceNeighbor> generate_choice_neighbors(
    const ChoiceCandidate& owner, std::span<const ChoiceCandidate> candidates);

// An inverted index of candidates by meaning ideograph and form bigram, so that an owner is
// scored only against the candidates that could qualify for it.
class ChoiceCandidateIndex {
 public:
  explicit ChoiceCandidateIndex(std::span<const ChoiceCandidate> candidates);
  // Candidates that could qualify for `owner`: sharing a meaning ideograph, the leading pair of
  // the form key, or at least two form bigrams (fewer never reach the form threshold). In no
  // particular order; the owner itself is included when it is one of the candidates.
  std::vector<const ChoiceCandidate*> related(const ChoiceCandidate& owner) const;

 private:
  std::span<const ChoiceCandidate> candidates_;
  std::vector<std::pair<char32_t, std::vector<uint32_t>>> by_ideograph_;  // sorted by key
  std::vector<std::pair<uint16_t, std::vector<uint32_t>>> by_bigram_;
  std::vector<std::pair<uint16_t, std::vector<uint32_t>>> by_leading_pair_;
  mutable std::vector<uint32_t> seen_;   // stamp of the call that last touched a candidate
  mutable std::vector<uint8_t> shared_;  // bigrams shared in that call, saturating
  mutable uint32_t stamp_ = 0;
};

}  // namespace korvale::learning::repository
