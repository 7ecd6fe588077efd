// The inverted index of ChoiceCandidateIndex (declared with the scores in choice_scoring.hpp).
//
// A search for an owner walks the posting lists of the owner's own ideographs and bigrams and
// counts, per candidate met, how many it shares: those counts are exactly the |SA ∩ SB| of the
// semantic score and the g of the form score, so only candidates met there are scored, and none
// of them needs a set intersection. A candidate sharing no ideograph has no semantic score; one
// sharing fewer than two bigrams and not the leading pair has no form score.
#include <algorithm>
#include <functional>
#include <span>

#include "learning/choice_scoring.hpp"

namespace korvale::learning::repository {

namespace {

constexpr size_t kBigramCodes = size_t{1} << 14;  // two 7-bit characters
constexpr uint16_t kNoLeading = UINT16_MAX;

}  // namespace

ChoiceCandidateIndex::FormSketch ChoiceCandidateIndex::sketch_of(const ChoiceCandidate& c) {
  FormSketch sketch;
  sketch.characters = c.characters;
  sketch.key_size = static_cast<uint32_t>(c.form_key.size());
  sketch.key_hash = std::hash<std::string_view>{}(c.form_key);
  for (size_t i = 0; i < std::min<size_t>(2, c.form_key.size()); ++i)
    sketch.head[i] = c.form_key[i];
  return sketch;
}

// The highest form score two keys sharing `bigrams` pairs can reach: the real score with the
// common prefix taken as long as the first two characters allow.
int32_t ChoiceCandidateIndex::form_score_bound(const FormSketch& a, const FormSketch& b,
                                               int32_t bigrams) {
  const uint32_t shorter = std::min(a.key_size, b.key_size);
  uint32_t prefix = 0;
  if (shorter >= 1 && a.head[0] == b.head[0])
    prefix = shorter >= 2 && a.head[1] == b.head[1] ? shorter : 1;
  return form_score_sum(prefix, bigrams, a.characters, b.characters, a.key_size, b.key_size);
}

struct ChoiceCandidateIndex::Scratch {
  struct Counts {
    uint32_t stamp = 0;
    uint16_t ideographs = 0;
    uint16_t bigrams = 0;
    bool leading = false;
  };
  std::vector<Counts> counts;
  std::vector<uint32_t> touched;
  uint32_t stamp = 0;

  void start(size_t slots) {
    if (counts.size() < slots) counts.resize(slots);
    touched.clear();
    if (++stamp == 0) {  // wrapped: forget every earlier mark
      for (auto& c : counts) c.stamp = 0;
      stamp = 1;
    }
  }
  Counts& visit(uint32_t slot) {
    Counts& c = counts[slot];
    if (c.stamp != stamp) {
      c = {stamp, 0, 0, false};
      touched.push_back(slot);
    }
    return c;
  }
};

ChoiceCandidateIndex::ChoiceCandidateIndex()
    : by_bigram_(kBigramCodes), scratch_(std::make_unique<Scratch>()) {}

ChoiceCandidateIndex::ChoiceCandidateIndex(std::span<const ChoiceCandidate> candidates)
    : ChoiceCandidateIndex() {
  slots_.reserve(candidates.size());
  for (const auto& c : candidates) add(c);
}

ChoiceCandidateIndex::ChoiceCandidateIndex(ChoiceCandidateIndex&&) noexcept = default;
ChoiceCandidateIndex& ChoiceCandidateIndex::operator=(ChoiceCandidateIndex&&) noexcept = default;
ChoiceCandidateIndex::~ChoiceCandidateIndex() = default;

uint32_t ChoiceCandidateIndex::add(ChoiceCandidate candidate) {
  const auto slot = static_cast<uint32_t>(slots_.size());
  slots_.push_back(std::move(candidate));
  live_.push_back(true);
  ++live_count_;
  post(slot);
  return slot;
}

void ChoiceCandidateIndex::post(uint32_t slot) {
  const ChoiceCandidate& c = slots_[slot];
  leading_.push_back(c.leading ? *c.leading : kNoLeading);
  sketches_.push_back(sketch_of(c));
  for (char32_t ideograph : c.ideographs) by_ideograph_[ideograph].push_back(slot);
  for (uint16_t bigram : c.bigrams) by_bigram_[bigram].push_back(slot);
  by_form_key_[c.form_key].push_back(slot);
}

void ChoiceCandidateIndex::remove(uint32_t slot) {
  if (!live_[slot]) return;
  live_[slot] = false;
  --live_count_;
}

void ChoiceCandidateIndex::restore(uint32_t slot) {
  if (live_[slot]) return;
  live_[slot] = true;
  ++live_count_;
}

bool ChoiceCandidateIndex::shares_form_key(const ChoiceCandidate& owner) const {
  auto it = by_form_key_.find(owner.form_key);
  if (it == by_form_key_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](uint32_t slot) { return live_[slot] && slots_[slot].id != owner.id; });
}

void ChoiceCandidateIndex::matches(const ChoiceCandidate& owner, std::vector<Match>& out) const {
  matches_from(owner, 0, out);
}

void ChoiceCandidateIndex::matches_from(const ChoiceCandidate& owner, uint32_t first_slot,
                                        std::vector<Match>& out) const {
  out.clear();
  Scratch& scratch = *scratch_;
  scratch.start(slots_.size());
  // Posting lists hold slots in ascending order.
  auto from_first = [&](const std::vector<uint32_t>& list) {
    return std::span(std::lower_bound(list.begin(), list.end(), first_slot), list.end());
  };
  for (char32_t ideograph : owner.ideographs) {
    auto it = by_ideograph_.find(ideograph);
    if (it == by_ideograph_.end()) continue;
    for (uint32_t slot : from_first(it->second)) ++scratch.visit(slot).ideographs;
  }
  const uint16_t leading = owner.leading ? *owner.leading : kNoLeading;
  for (uint16_t bigram : owner.bigrams) {
    const auto list = from_first(by_bigram_[bigram]);
    if (bigram == leading) {
      for (uint32_t slot : list) {
        auto& counts = scratch.visit(slot);
        ++counts.bigrams;
        counts.leading = leading_[slot] == leading;
      }
    } else {
      for (uint32_t slot : list) ++scratch.visit(slot).bigrams;
    }
  }
  const FormSketch owner_sketch = sketch_of(owner);
  for (uint32_t slot : scratch.touched) {
    if (!live_[slot]) continue;
    const auto& counts = scratch.counts[slot];
    const FormSketch* sketch = nullptr;
    if (counts.ideographs == 0) {
      // Only a form score can qualify it. Most slots met share a pair or two at most: they are
      // passed over without reading the candidate, whose memory is the cost of this loop.
      if (!counts.leading && counts.bigrams < 2) continue;
      sketch = &sketches_[slot];
      if (form_score_bound(owner_sketch, *sketch, counts.bigrams) < kFormQualifies) continue;
    }
    const ChoiceCandidate& c = slots_[slot];
    if (&c == &owner) continue;
    std::optional<int32_t> semantic;
    if (counts.ideographs > 0) {
      semantic = semantic_choice_score_counted(owner, c, counts.ideographs);
      if (semantic && *semantic < kSemanticQualifies) semantic.reset();
    }
    std::optional<int32_t> form;
    // Keys whose hashes differ differ; only equal hashes need the texts compared.
    if ((counts.leading || counts.bigrams >= 2) &&
        ((sketch && sketch->key_hash != owner_sketch.key_hash) || c.form_key != owner.form_key)) {
      const int32_t score = form_choice_score_counted(owner, c, counts.bigrams);
      if (score >= kFormQualifies) form = score;
    }
    if ((semantic || form) && c.id != owner.id) out.push_back({&c, semantic, form});
  }
}

std::vector<GeneratedChoiceNeighbor> ChoiceCandidateIndex::neighbors_from(
    const ChoiceCandidate& owner, std::span<const Match> found) {
  std::vector<ChoiceMatch> semantic;
  std::vector<ChoiceMatch> form;
  for (const auto& m : found) {
    if (m.semantic) semantic.push_back({m.candidate, *m.semantic});
    if (m.form) form.push_back({m.candidate, *m.form});
  }
  return select_choice_neighbors(owner, semantic, form);
}

std::vector<GeneratedChoiceNeighbor> ChoiceCandidateIndex::generate(
    const ChoiceCandidate& owner) const {
  std::vector<Match> found;
  matches(owner, found);
  return neighbors_from(owner, found);
}

std::vector<std::vector<GeneratedChoiceNeighbor>> ChoiceCandidateIndex::generate_all() const {
  const auto count = static_cast<uint32_t>(slots_.size());
  std::vector<std::vector<ChoiceMatch>> semantic(count);
  std::vector<std::vector<ChoiceMatch>> form(count);
  std::vector<Match> found;
  for (uint32_t slot = 0; slot < count; ++slot) {
    if (!live_[slot]) continue;
    const ChoiceCandidate& owner = slots_[slot];
    matches_from(owner, slot + 1, found);
    for (const auto& m : found) {
      const auto other = static_cast<size_t>(m.candidate - slots_.data());
      if (m.semantic) {
        semantic[slot].push_back({m.candidate, *m.semantic});
        semantic[other].push_back({&owner, *m.semantic});
      }
      if (m.form) {
        form[slot].push_back({m.candidate, *m.form});
        form[other].push_back({&owner, *m.form});
      }
    }
  }
  std::vector<std::vector<GeneratedChoiceNeighbor>> lists(count);
  for (uint32_t slot = 0; slot < count; ++slot) {
    if (!live_[slot]) continue;
    lists[slot] = select_choice_neighbors(slots_[slot], semantic[slot], form[slot]);
    std::vector<ChoiceMatch>().swap(semantic[slot]);
    std::vector<ChoiceMatch>().swap(form[slot]);
  }
  return lists;
}

std::vector<const ChoiceCandidate*> ChoiceCandidateIndex::related(
    const ChoiceCandidate& owner) const {
  std::vector<Match> found;
  matches(owner, found);
  std::vector<const ChoiceCandidate*> out;
  out.reserve(found.size() + 1);
  for (const auto& m : found) out.push_back(m.candidate);
  if (auto it = by_form_key_.find(owner.form_key); it != by_form_key_.end()) {
    for (uint32_t slot : it->second) {
      if (live_[slot] && slots_[slot].id == owner.id) out.push_back(&slots_[slot]);
    }
  }
  return out;
}

}  // namespace korvale::learning::repository
