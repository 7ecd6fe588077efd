// Small filled-in records and helpers shared by the codec tests.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

#include "codec/json_reader.hpp"
#include "learning/views.hpp"

namespace korvale::codec::testing {

// A parsed value of a text the test knows to be valid; null (and a test failure) otherwise.
inline nlohmann::json parse(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value) << value.error().message;
  return value ? *value : nlohmann::json();
}

inline learning::ReviewCardView sample_card() {
  learning::ReviewCardView card;
  card.id = "c1";
  card.learningItemId = "i1";
  card.kind = learning::ReviewKind::EchoRepetition;
  card.fsrsVersion = "FSRS-6.6.1-default-r0.90";
  card.dueAtMs = -5;
  card.stability = 2.5;
  card.difficulty = std::numeric_limits<double>::quiet_NaN();
  card.revision = 3;
  card.isEnabled = false;
  return card;
}

inline learning::LearningItemView sample_item() {
  learning::LearningItemView item;
  item.id = "i1";
  item.wordbookId = "wb-1";
  item.kind = learning::LearningItemKind::Phrase;
  item.surface = "Kel \"da\"";
  item.normalizedSurface = "kel da";
  item.languageTag = "en";
  item.userNote = "笔记\n";
  item.importance = 4;
  item.state = learning::LearningItemState::Known;
  item.revision = 18446744073709551615u;
  item.selectedDictionaryEntry = learning::DictionaryEntryRef{"d1", 7};
  item.tags = {{"t1", "verb"}};
  item.occurrences = {{"o1", std::nullopt, "Kel da.", "x", std::nullopt, 10, 20, "tr:1", 5}};
  auto card = sample_card();
  card.difficulty = 1.0;
  item.reviewCards = {card};
  learning::StudyExampleView example;
  example.ordinal = 0;
  example.dictionaryId = "d1";
  example.dictionaryEntryOrdinal = 7;
  example.darurid = "Ka";
  example.hasAudioMarker = true;
  example.createdAtMs = 6;
  item.studyExamples = {example};
  item.createdAtMs = 1;
  item.updatedAtMs = 2;
  return item;
}

}  // namespace korvale::codec::testing
