#include "learning/choice_scoring.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace korvale::learning::repository {
namespace {

TEST(ChoiceScoring, ScoresAndFormKeys) {
  EXPECT_EQ(choice_form_key("Café Au"), "cafe au");
  EXPECT_EQ(form_choice_score("geometry", "geometric"), 503);
  EXPECT_EQ(form_choice_score("take", "take over"), 264);
  EXPECT_EQ(form_choice_score("Colour", "colour"), 0);
  EXPECT_EQ(semantic_choice_score("苹", "苹"), 200);
  EXPECT_EQ(semantic_choice_score("苹", "苹果"), 150);
  EXPECT_EQ(semantic_choice_score("n. 苹", "n. 苹果"), 330);
  EXPECT_EQ(semantic_choice_score("apple", "apple"), std::nullopt);
  EXPECT_EQ(part_of_speech_tag("  vt. 拿"), "vt.");
  EXPECT_EQ(part_of_speech_tag("verb"), "");
}

std::vector<std::string> words_of(const std::vector<GeneratedChoiceNeighbor>& list,
                                  ChoiceNeighborSource source, ChoiceNeighborRelation relation) {
  std::vector<std::string> words;
  for (const auto& n : list) {
    if (n.source == source && n.relation == relation) words.push_back(n.word);
  }
  return words;
}

TEST(ChoiceScoring, FallbackListsFillWhenTheStoreHasNothing) {
  const auto owner = make_choice_candidate("o", "geometry", "n. 几何；几何学");
  const auto list = generate_choice_neighbors(owner, std::span<const ChoiceCandidate>{});
  EXPECT_EQ(words_of(list, ChoiceNeighborSource::Fallback, ChoiceNeighborRelation::Semantic),
            (std::vector<std::string>{"mathematical", "spatial", "geometrical"}));
  EXPECT_EQ(words_of(list, ChoiceNeighborSource::Fallback, ChoiceNeighborRelation::Form),
            (std::vector<std::string>{"geometric", "geography", "geological"}));

  const auto take = generate_choice_neighbors(make_choice_candidate("t", "take", "拿"),
                                              std::span<const ChoiceCandidate>{});
  EXPECT_EQ(words_of(take, ChoiceNeighborSource::Fallback, ChoiceNeighborRelation::Form),
            (std::vector<std::string>{"take over", "take after", "take apart"}));

  const auto join = generate_choice_neighbors(make_choice_candidate("j", "enter", "参加"),
                                              std::span<const ChoiceCandidate>{});
  EXPECT_EQ(words_of(join, ChoiceNeighborSource::Fallback, ChoiceNeighborRelation::Semantic),
            (std::vector<std::string>{"join", "attend", "participate"}));
}

TEST(ChoiceScoring, WordListTakesTheBestThreeAndSkipsUsedForms) {
  std::vector<ChoiceCandidate> candidates = {
      make_choice_candidate("a", "fast", "adj. 快的"),
      make_choice_candidate("b", "quick", "adj. 快速的"),
      make_choice_candidate("c", "rapid", "adj. 迅速的"),
      make_choice_candidate("d", "Rapid", "adj. 快"),
      make_choice_candidate("e", "slow", "adj. 慢的"),
  };
  for (uint32_t i = 0; i < candidates.size(); ++i) candidates[i].order = i;
  const auto owner = make_choice_candidate("o", "speedy", "adj. 快速的");
  const auto list = generate_choice_neighbors(owner, candidates);
  const auto semantic =
      words_of(list, ChoiceNeighborSource::WordList, ChoiceNeighborRelation::Semantic);
  ASSERT_EQ(semantic.size(), 3u);
  EXPECT_EQ(semantic[0], "quick");
  // "rapid" and "Rapid" share a form key: only one of them can be listed.
  EXPECT_EQ(std::count(semantic.begin(), semantic.end(), "rapid") +
                std::count(semantic.begin(), semantic.end(), "Rapid"),
            1);
}

TEST(ChoiceScoring, IndexFindsEveryCandidateThatCanQualify) {
  std::vector<ChoiceCandidate> candidates;
  const char* words[] = {"geometry", "geometric", "apple", "apply",
                         "banana",   "band",      "take",  "taken"};
  const char* meanings[] = {"n. 几何", "adj. 几何的", "n. 苹果", "v. 应用",
                            "n. 香蕉", "n. 乐队",     "v. 拿",   "v. 拿走"};
  for (uint32_t i = 0; i < 8; ++i) {
    candidates.push_back(make_choice_candidate(std::to_string(i), words[i], meanings[i]));
    candidates.back().order = i;
  }
  ChoiceCandidateIndex index(candidates);
  for (const auto& owner : candidates) {
    EXPECT_EQ(generate_choice_neighbors(owner, index.related(owner)),
              generate_choice_neighbors(owner, candidates))
        << owner.surface;
  }
}

// The WORD_LIST part of a selection written plainly: score every other candidate, stable sort by
// score and tie-break hash (candidate order kept among equals), walk with the used form keys.
std::vector<GeneratedChoiceNeighbor> plain_word_list(const ChoiceCandidate& owner,
                                                     const std::vector<ChoiceCandidate>& all) {
  auto hash = [](const ChoiceCandidate& c) {
    uint64_t h = 5381;
    for (unsigned char b : c.surface + c.meaning) h = h * 33 + b;
    return h;
  };
  std::set<std::string> used{owner.form_key};
  std::vector<GeneratedChoiceNeighbor> out;
  for (auto relation : {ChoiceNeighborRelation::Semantic, ChoiceNeighborRelation::Form}) {
    std::vector<std::pair<const ChoiceCandidate*, int32_t>> group;
    for (const auto& c : all) {  // `all` is in candidate order
      if (c.id == owner.id) continue;
      if (relation == ChoiceNeighborRelation::Semantic) {
        auto score = semantic_choice_score_of(owner, c);
        if (score && *score >= 180) group.emplace_back(&c, *score);
      } else if (int32_t score = form_choice_score_of(owner, c); score >= 150) {
        group.emplace_back(&c, score);
      }
    }
    std::stable_sort(group.begin(), group.end(), [&](const auto& l, const auto& r) {
      if (l.second != r.second) return l.second > r.second;
      return hash(*l.first) < hash(*r.first);
    });
    size_t taken = 0;
    for (const auto& [c, score] : group) {
      if (taken == 3) break;
      if (!used.insert(c->form_key).second) continue;
      out.push_back(
          {c->surface, c->meaning, c->id, score, ChoiceNeighborSource::WordList, relation});
      ++taken;
    }
  }
  return out;
}

TEST(ChoiceScoring, IndexSelectsWhatAPlainScanSelectsOverRandomItems) {
  // A small alphabet and few ideographs give many shared prefixes, bigrams, equal scores and
  // repeated form keys; duplicated surface-meaning pairs fall back on candidate order.
  std::mt19937 random(20261217);
  const std::vector<std::string> ideographs = {"快", "速", "慢", "几", "何", "学", "苹",
                                               "果", "拿", "走", "参", "加", "同", "时"};
  const std::vector<std::string> tags = {"", "n. ", "v. ", "adj. "};
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  std::vector<ChoiceCandidate> candidates;
  for (uint32_t i = 0; i < 2000; ++i) {
    std::string word;
    for (size_t n = 2 + pick(9); n > 0; --n) word += "abcdefghT"[pick(9)];
    if (pick(20) == 0) word += " é";
    std::string meaning = tags[pick(tags.size())];
    for (size_t n = 1 + pick(4); n > 0; --n) meaning += ideographs[pick(ideographs.size())];
    candidates.push_back(make_choice_candidate(std::to_string(i), word, meaning));
    candidates.back().order = i;
  }
  ChoiceCandidateIndex index(candidates);
  for (size_t i = 0; i < candidates.size(); i += 10) {
    const auto& owner = candidates[i];
    const auto indexed = index.generate(owner);
    ASSERT_EQ(indexed, generate_choice_neighbors(owner, candidates)) << owner.surface;
    std::vector<GeneratedChoiceNeighbor> word_list;
    for (const auto& n : indexed) {
      if (n.source == ChoiceNeighborSource::WordList) word_list.push_back(n);
    }
    ASSERT_EQ(word_list, plain_word_list(owner, candidates)) << owner.surface;

    // Every candidate that qualifies, not only the three best of each group.
    std::vector<ChoiceCandidateIndex::Match> found;
    index.matches(owner, found);
    std::map<std::string, std::pair<std::optional<int32_t>, std::optional<int32_t>>> indexed_scores;
    for (const auto& m : found) indexed_scores[m.candidate->id] = {m.semantic, m.form};
    std::map<std::string, std::pair<std::optional<int32_t>, std::optional<int32_t>>> plain_scores;
    for (const auto& c : candidates) {
      if (c.id == owner.id) continue;
      auto semantic = semantic_choice_score_of(owner, c);
      if (semantic && *semantic < 180) semantic.reset();
      std::optional<int32_t> form = form_choice_score_of(owner, c);
      if (*form < 150) form.reset();
      if (semantic || form) plain_scores[c.id] = {semantic, form};
    }
    ASSERT_EQ(indexed_scores, plain_scores) << owner.surface;
  }

  // A full rebuild takes every list at once, each pair scored once, without removed candidates.
  for (uint32_t slot = 0; slot < candidates.size(); slot += 97) index.remove(slot);
  const auto all = index.generate_all();
  ASSERT_EQ(all.size(), candidates.size());
  for (uint32_t slot = 0; slot < candidates.size(); ++slot) {
    if (slot % 97 == 0) {
      EXPECT_TRUE(all[slot].empty());
    } else if (slot % 4 == 1) {
      ASSERT_EQ(all[slot], index.generate(candidates[slot])) << candidates[slot].surface;
    }
  }
}

}  // namespace
}  // namespace korvale::learning::repository
