// Choosing the distractors of choice cards: words whose meanings share Chinese characters
// (SEMANTIC) or whose written forms look alike (FORM), first from the learner's own items
// (WORD_LIST), then from two small built-in lists (FALLBACK). Pure computation, no database.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "learning/views.hpp"

namespace korvale::learning::repository {

// An eligible item (not archived, with a surface and a meaning), with what scoring needs of it
// worked out once by make_choice_candidate.
struct ChoiceCandidate {
  std::string id;
  std::string surface;   // trimmed
  std::string form_key;  // of the stored surface
  std::string meaning;   // trimmed user meaning
  // Place in candidate order (most recently updated first, then by id), the last tie-break of
  // every group. Candidates that leave it 0 are ordered by updated_at_ms and id themselves.
  uint32_t order = 0;
  int64_t updated_at_ms = 0;
  // Derived from the above by make_choice_candidate.
  std::vector<char32_t> ideographs;    // distinct U+4E00..U+9FFF of the meaning, ascending
  std::vector<uint16_t> bigrams;       // distinct adjacent pairs of the form key, ascending
  std::array<uint64_t, 2> characters;  // the characters of the form key, one bit each
  std::optional<uint16_t> leading;     // the form key's first pair
  std::string_view part_of_speech;     // a static text, or empty
  uint64_t tie_hash = 0;               // of surface and meaning, orders equal scores
  uint8_t fallback_groups = 0;  // the built-in semantic groups the meaning falls in, a bit each
};

ChoiceCandidate make_choice_candidate(std::string id, std::string_view surface,
                                      std::string_view meaning, int64_t updated_at_ms = 0);

struct GeneratedChoiceNeighbor {
  std::string word;
  std::string label;
  std::optional<std::string> neighbor_item_id;
  int32_t score = 0;
  ChoiceNeighborSource source = ChoiceNeighborSource::WordList;
  ChoiceNeighborRelation relation = ChoiceNeighborRelation::Semantic;
  bool operator==(const GeneratedChoiceNeighbor&) const = default;
};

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
// The same again once the shared ideographs or bigrams have been counted (the index counts them
// over its postings); the form keys must differ and neither be empty.
std::optional<int32_t> semantic_choice_score_counted(const ChoiceCandidate& owner,
                                                     const ChoiceCandidate& candidate,
                                                     int32_t shared_ideographs);
int32_t form_choice_score_counted(const ChoiceCandidate& owner, const ChoiceCandidate& candidate,
                                  int32_t shared_bigrams);

// The form score of two different keys from its terms: the length of their common prefix, the
// adjacent pairs they share, the characters both hold (one bit each) and their lengths.
inline int32_t form_score_sum(size_t prefix, int32_t bigrams,
                              const std::array<uint64_t, 2>& a_characters,
                              const std::array<uint64_t, 2>& b_characters, size_t a_size,
                              size_t b_size) {
  const auto characters = static_cast<int32_t>(std::popcount(a_characters[0] & b_characters[0]) +
                                               std::popcount(a_characters[1] & b_characters[1]));
  const auto gap = static_cast<int32_t>(a_size > b_size ? a_size - b_size : b_size - a_size);
  return 45 * static_cast<int32_t>(prefix) + 24 * bigrams + 8 * characters - 4 * gap;
}

// A WORD_LIST candidate that qualifies for an owner, with its score in one relation.
struct ChoiceMatch {
  const ChoiceCandidate* candidate;
  int32_t score;
};

// The owner's neighbours in selection order: WORD_LIST SEMANTIC, WORD_LIST FORM, FALLBACK SEMANTIC,
// FALLBACK FORM, at most three each, from the WORD_LIST candidates that qualify in each relation
// (any order; the vectors are reordered).
std::vector<GeneratedChoiceNeighbor> select_choice_neighbors(const ChoiceCandidate& owner,
                                                             std::vector<ChoiceMatch>& semantic,
                                                             std::vector<ChoiceMatch>& form);

// The owner's neighbours, scoring it against every candidate given (in any order; the owner itself
// is passed over). Callers with many candidates use ChoiceCandidateIndex instead.
std::vector<GeneratedChoiceNeighbor> generate_choice_neighbors(
    const ChoiceCandidate& owner, std::span<const ChoiceCandidate* const> candidates);
std::vector<GeneratedChoiceNeighbor> generate_choice_neighbors(
    const ChoiceCandidate& owner, std::span<const ChoiceCandidate> candidates);

// Candidates indexed by meaning ideograph, form bigram and form key, so that the candidates that
// qualify for an owner are found by counting shared ideographs and bigrams over the owner's own
// postings instead of scoring it against every candidate. Candidates live in slots; removing one
// frees its slot lazily (its postings are skipped until the index is rebuilt). Not thread-safe: a
// search reuses the index's scratch counters.
class ChoiceCandidateIndex {
 public:
  ChoiceCandidateIndex();
  explicit ChoiceCandidateIndex(std::span<const ChoiceCandidate> candidates);
  ChoiceCandidateIndex(ChoiceCandidateIndex&&) noexcept;
  ChoiceCandidateIndex& operator=(ChoiceCandidateIndex&&) noexcept;
  ~ChoiceCandidateIndex();

  uint32_t add(ChoiceCandidate candidate);
  void remove(uint32_t slot);
  // Puts a removed slot back (undoing its removal).
  void restore(uint32_t slot);
  const ChoiceCandidate& at(uint32_t slot) const { return slots_[slot]; }
  ChoiceCandidate& at(uint32_t slot) { return slots_[slot]; }
  bool live(uint32_t slot) const { return live_[slot]; }
  size_t slot_count() const { return slots_.size(); }
  size_t live_count() const { return live_count_; }

  // A live candidate with another id than the owner's and the same form key.
  bool shares_form_key(const ChoiceCandidate& owner) const;

  // Every live candidate (the owner, by id, excepted) that qualifies for the owner in at least one
  // relation, with the score of each relation it qualifies in. Scores are symmetric, so these are
  // also the owners the candidate qualifies for.
  struct Match {
    const ChoiceCandidate* candidate;
    std::optional<int32_t> semantic;  // set when it qualifies
    std::optional<int32_t> form;      // set when it qualifies
  };
  void matches(const ChoiceCandidate& owner, std::vector<Match>& out) const;
  // The owner's neighbours from its matches (select_choice_neighbors over them).
  static std::vector<GeneratedChoiceNeighbor> neighbors_from(const ChoiceCandidate& owner,
                                                             std::span<const Match> found);
  std::vector<GeneratedChoiceNeighbor> generate(const ChoiceCandidate& owner) const;
  // The lists of every live candidate, by slot (empty for removed slots), as `generate` gives
  // them. Scores are symmetric, so each pair is scored once and counts for both of its owners.
  std::vector<std::vector<GeneratedChoiceNeighbor>> generate_all() const;
  // The qualifying candidates of `matches`, and the owner itself when it is a live candidate.
  std::vector<const ChoiceCandidate*> related(const ChoiceCandidate& owner) const;

 private:
  struct Scratch;
  void post(uint32_t slot);
  // `matches` over the candidates in slots from `first_slot` on.
  void matches_from(const ChoiceCandidate& owner, uint32_t first_slot,
                    std::vector<Match>& out) const;

  std::vector<ChoiceCandidate> slots_;
  std::vector<bool> live_;
  std::vector<uint16_t> leading_;  // per slot: the form key's first pair, or none
  // Per slot, what bounds the form score without reading the candidate itself.
  struct FormSketch {
    std::array<uint64_t, 2> characters{};
    uint32_t key_size = 0;
    std::array<char, 2> head{};  // the form key's first two characters, '\0' when missing
    size_t key_hash = 0;         // of the form key: most unequal keys differ here
  };
  std::vector<FormSketch> sketches_;
  static FormSketch sketch_of(const ChoiceCandidate& c);
  static int32_t form_score_bound(const FormSketch& a, const FormSketch& b, int32_t bigrams);
  size_t live_count_ = 0;
  std::unordered_map<char32_t, std::vector<uint32_t>> by_ideograph_;
  std::vector<std::vector<uint32_t>> by_bigram_;  // by bigram code
  std::unordered_map<std::string, std::vector<uint32_t>> by_form_key_;
  std::unique_ptr<Scratch> scratch_;
};

}  // namespace korvale::learning::repository
