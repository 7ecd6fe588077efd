#include "learning/study_card_selection.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace korvale::learning::repository {

namespace {

using K = ReviewKind;

// Rank of each kind (indexed by its number) when one new card stands for its item.
constexpr std::array<uint8_t, 8> kKeepRank = {
    /*MEANING_RECALL*/ 0,    /*REVERSE_PRODUCTION*/ 2,
    /*CONTEXT_CLOZE*/ 1,     /*SPELLING*/ 3,
    /*AUDIO_RECOGNITION*/ 4, /*DICTATION*/ 5,
    /*ECHO_REPETITION*/ 6,   /*SPOKEN_RESPONSE*/ 7};
// Rank of each kind when a new item's card is picked during selection (its own order).
constexpr std::array<uint8_t, 8> kPickRank = {
    /*MEANING_RECALL*/ 0,    /*REVERSE_PRODUCTION*/ 3,
    /*CONTEXT_CLOZE*/ 1,     /*SPELLING*/ 2,
    /*AUDIO_RECOGNITION*/ 4, /*DICTATION*/ 5,
    /*ECHO_REPETITION*/ 6,   /*SPOKEN_RESPONSE*/ 7};
// Review cards rotate through these kinds so that one kind does not come in long runs.
constexpr std::array<ReviewKind, 5> kRotation = {K::MeaningRecall, K::ContextCloze, K::Spelling,
                                                 K::AudioRecognition, K::ReverseProduction};
constexpr size_t kNoPosition = static_cast<size_t>(-1);

size_t kind_index(ReviewKind kind) {
  return static_cast<size_t>(kind);
}

std::optional<size_t> rotation_position(ReviewKind kind) {
  for (size_t i = 0; i < kRotation.size(); ++i) {
    if (kRotation[i] == kind) return i;
  }
  return std::nullopt;
}

// Numbers the items of the candidates densely, so the selection compares and marks items by
// number instead of hashing their ids at every step.
std::vector<size_t> item_numbers(const std::vector<StudyCandidate>& list) {
  std::unordered_map<std::string_view, size_t> numbers;
  std::vector<size_t> item_of(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    item_of[i] = numbers.try_emplace(list[i].learning_item_id, numbers.size()).first->second;
  }
  return item_of;
}

class Selection {
 public:
  Selection(const std::vector<StudyCandidate>& list, uint64_t new_take, uint64_t review_take,
            bool bury_siblings)
      : list_(list),
        item_of_(item_numbers(list)),
        taken_(list.size(), false),
        queued_(list.size(), false),
        new_take_(new_take),
        review_take_(review_take),
        bury_siblings_(bury_siblings) {}

  std::vector<size_t> run() {
    while (taken_new_ < new_take_ || taken_review_ < review_take_) {
      const size_t trigger = find_trigger();
      if (trigger == kNoPosition) break;
      take(choose(trigger));
    }
    return std::move(order_);
  }

 private:
  bool fits(size_t i) const {
    if (taken_[i]) return false;
    return list_[i].is_new ? taken_new_ < new_take_ : taken_review_ < review_take_;
  }
  // Burying siblings keeps every item to one card a day.
  bool item_open(size_t i) const { return !bury_siblings_ || !queued_[item_of_[i]]; }
  bool differs_from_last(size_t i) const { return item_of_[i] != last_; }

  size_t find_trigger() {
    while (first_open_ < list_.size() && taken_[first_open_]) ++first_open_;
    for (const bool avoid_last : {true, false}) {
      for (size_t i = first_open_; i < list_.size(); ++i) {
        if (fits(i) && item_open(i) && (!avoid_last || differs_from_last(i))) return i;
      }
    }
    return kNoPosition;
  }

  size_t choose(size_t trigger) const {
    const auto& t = list_[trigger];
    if (t.is_new) return easiest_new_card(trigger);
    if (t.has_wordbook_order) return rotated_card_of_item(trigger);
    for (const bool avoid_last : {true, false}) {
      const size_t chosen = rotated_card_of_best_group(avoid_last);
      if (chosen != kNoPosition) return chosen;
    }
    return trigger;
  }

  size_t easiest_new_card(size_t trigger) const {
    size_t best = trigger;
    for (size_t i = first_open_; i < list_.size(); ++i) {
      const auto& c = list_[i];
      if (!fits(i) || item_of_[i] != item_of_[trigger]) continue;
      const auto& b = list_[best];
      const auto rank = kPickRank[kind_index(c.kind)];
      const auto best_rank = kPickRank[kind_index(b.kind)];
      if (rank < best_rank || (rank == best_rank && c.card_id < b.card_id)) best = i;
    }
    return best;
  }

  // A wordbook order fixes which item comes next; only the kind rotates within it.
  size_t rotated_card_of_item(size_t trigger) const {
    std::array<size_t, 8> first_of_kind;
    first_of_kind.fill(kNoPosition);
    for (size_t i = first_open_; i < list_.size(); ++i) {
      if (taken_[i] || item_of_[i] != item_of_[trigger]) continue;
      auto& slot = first_of_kind[kind_index(list_[i].kind)];
      if (slot == kNoPosition) slot = i;
    }
    return in_rotation_order(first_of_kind, trigger);
  }

  // Without a wordbook order the most urgent group of review cards (lowest priority, most
  // recently introduced) supplies the card, in the rotation's next kind where it can.
  size_t rotated_card_of_best_group(bool avoid_last) const {
    const auto eligible = [&](size_t i) {
      return !taken_[i] && !list_[i].is_new && item_open(i) &&
             (!avoid_last || differs_from_last(i));
    };
    // One pass: a better group restarts the record, and the first card of the best group is
    // what makes the last restart, so every card of that group is seen after it.
    std::optional<std::pair<int64_t, int64_t>> target;  // (priority, introduced at)
    std::array<size_t, 8> first_of_kind{};
    size_t first_of_group = kNoPosition;
    for (size_t i = first_open_; i < list_.size(); ++i) {
      if (!eligible(i)) continue;
      const auto& c = list_[i];
      if (!target || c.review_priority < target->first ||
          (c.review_priority == target->first && c.introduced_at > target->second)) {
        target = std::pair{c.review_priority, c.introduced_at};
        first_of_kind.fill(kNoPosition);
        first_of_group = i;
      } else if (c.review_priority != target->first || c.introduced_at != target->second) {
        continue;
      }
      auto& slot = first_of_kind[kind_index(c.kind)];
      if (slot == kNoPosition) slot = i;
    }
    if (!target) return kNoPosition;
    return in_rotation_order(first_of_kind, first_of_group);
  }

  size_t in_rotation_order(const std::array<size_t, 8>& first_of_kind, size_t fallback) const {
    for (size_t k = 0; k < kRotation.size(); ++k) {
      const size_t found = first_of_kind[kind_index(kRotation[(cursor_ + k) % kRotation.size()])];
      if (found != kNoPosition) return found;
    }
    return fallback;
  }

  void take(size_t i) {
    const auto& c = list_[i];
    taken_[i] = true;
    if (c.is_new) {
      ++taken_new_;
    } else {
      ++taken_review_;
      const auto position = rotation_position(c.kind);
      cursor_ = ((position ? *position : cursor_) + 1) % kRotation.size();
    }
    last_ = item_of_[i];
    queued_[item_of_[i]] = true;
    order_.push_back(i);
  }

  const std::vector<StudyCandidate>& list_;
  std::vector<size_t> item_of_;  // dense number of each candidate's item
  std::vector<bool> taken_;
  std::vector<bool> queued_;  // by item number
  size_t first_open_ = 0;
  uint64_t new_take_;
  uint64_t review_take_;
  uint64_t taken_new_ = 0;
  uint64_t taken_review_ = 0;
  bool bury_siblings_;
  size_t last_ = kNoPosition;  // item number of the card taken last
  size_t cursor_ = 0;
  std::vector<size_t> order_;
};

// Reorders the selection so that cards of one item stand apart where another item's card can go
// between them: each step takes, among the cards of other items than the one just placed, the
// card whose item has the most cards left (the earliest on ties).
std::vector<size_t> spread_by_item(const std::vector<StudyCandidate>& list,
                                   const std::vector<size_t>& selected) {
  const size_t n = selected.size();
  const auto all_items = item_numbers(list);
  std::vector<size_t> item_of(n);
  for (size_t i = 0; i < n; ++i) item_of[i] = all_items[selected[i]];
  std::vector<size_t> left(list.size(), 0);
  for (size_t item : item_of) ++left[item];

  std::vector<bool> placed(n, false);
  std::vector<size_t> spread;
  spread.reserve(n);
  std::optional<size_t> previous;
  for (size_t step = 0; step < n; ++step) {
    size_t best = kNoPosition;
    for (size_t i = 0; i < n; ++i) {
      if (placed[i] || item_of[i] == previous) continue;
      if (best == kNoPosition || left[item_of[i]] > left[item_of[best]]) best = i;
    }
    if (best == kNoPosition) {
      // Only cards of the item just placed are left: the latest of those with the most cards.
      for (size_t i = 0; i < n; ++i) {
        if (placed[i]) continue;
        if (best == kNoPosition || left[item_of[i]] >= left[item_of[best]]) best = i;
      }
    }
    placed[best] = true;
    --left[item_of[best]];
    previous = item_of[best];
    spread.push_back(selected[best]);
  }
  return spread;
}

}  // namespace

std::vector<StudyCandidate> keep_one_new_card_per_item(std::vector<StudyCandidate> new_candidates) {
  std::vector<StudyCandidate> kept;
  kept.reserve(new_candidates.size());
  std::unordered_map<std::string, size_t> place_of_item;
  for (auto& candidate : new_candidates) {
    const auto [it, inserted] = place_of_item.try_emplace(candidate.learning_item_id, kept.size());
    if (inserted) {
      kept.push_back(std::move(candidate));
    } else if (kKeepRank[kind_index(candidate.kind)] <
               kKeepRank[kind_index(kept[it->second].kind)]) {
      kept[it->second] = std::move(candidate);
    }
  }
  return kept;
}

std::vector<StudyCandidate> merge_study_candidates(std::vector<StudyCandidate> new_candidates,
                                                   std::vector<StudyCandidate> review_candidates,
                                                   ReviewQueueOrder order) {
  std::vector<StudyCandidate> merged;
  merged.reserve(new_candidates.size() + review_candidates.size());
  const auto append_all = [&merged](std::vector<StudyCandidate>& from, size_t start) {
    for (size_t i = start; i < from.size(); ++i) merged.push_back(std::move(from[i]));
  };
  switch (order) {
    case ReviewQueueOrder::DueFirst:
      append_all(review_candidates, 0);
      append_all(new_candidates, 0);
      break;
    case ReviewQueueOrder::NewFirst:
      append_all(new_candidates, 0);
      append_all(review_candidates, 0);
      break;
    case ReviewQueueOrder::Mixed: {
      const size_t pairs = std::min(new_candidates.size(), review_candidates.size());
      for (size_t i = 0; i < pairs; ++i) {
        merged.push_back(std::move(new_candidates[i]));
        merged.push_back(std::move(review_candidates[i]));
      }
      append_all(new_candidates, pairs);
      append_all(review_candidates, pairs);
      break;
    }
  }
  return merged;
}

std::vector<StudyCandidate> select_study_cards(std::vector<StudyCandidate> merged,
                                               uint64_t new_take, uint64_t review_take,
                                               bool bury_siblings) {
  auto selected = Selection(merged, new_take, review_take, bury_siblings).run();
  bool any_wordbook_order = false;
  for (size_t i : selected) any_wordbook_order = any_wordbook_order || merged[i].has_wordbook_order;
  if (!any_wordbook_order && selected.size() > 2) selected = spread_by_item(merged, selected);

  std::vector<StudyCandidate> result;
  result.reserve(selected.size());
  for (size_t i : selected) result.push_back(std::move(merged[i]));
  return result;
}

}  // namespace korvale::learning::repository
