// Writing and reading back a learning item view (20 occurrences, 20 study examples, 10 tags, 4
// cards) through the record codecs, against a plain nlohmann/json dump and parse of the same
// document in the same run. The codec round trip must stay within 1.5x of the baseline.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "codec/record_json.hpp"
#include "learning/views.hpp"

namespace {

using namespace korvale;

learning::LearningItemView bench_item() {
  learning::LearningItemView item;
  item.id = "018f3e4c-1a2b-7c3d-8e4f-000000000001";
  item.kind = learning::LearningItemKind::Sentence;
  item.surface = "Vaka terin soli an keldar, ma uro denit.";
  item.normalizedSurface = "vaka terin soli an keldar, ma uro denit.";
  item.languageTag = "en";
  item.userMeaning = "那条路在山谷里，但我们没有走。";
  item.userNote = "常见于旅行对话";
  item.importance = 3;
  item.revision = 42;
  item.selectedDictionaryEntry = learning::DictionaryEntryRef{"builtin-ecdict", 120345};
  for (int i = 0; i < 10; ++i) {
    item.tags.push_back({"018f3e4c-1a2b-7c3d-8e4f-1000000000" + std::to_string(10 + i),
                         "标签" + std::to_string(i)});
  }
  for (int i = 0; i < 20; ++i) {
    learning::OccurrenceView occurrence;
    occurrence.id = "018f3e4c-1a2b-7c3d-8e4f-2000000000" + std::to_string(10 + i);
    occurrence.sourceId = "018f3e4c-1a2b-7c3d-8e4f-300000000001";
    occurrence.sentence =
        "Vaka terin soli an keldar, ma uro denit, \"kel\" sari " + std::to_string(i) + ".";
    occurrence.contextBefore = "Orin dala vesti.";
    occurrence.startMs = 1000u * i;
    occurrence.endMs = 1000u * i + 2500;
    occurrence.cueId = "018f3e4c-1a2b-7c3d-8e4f-400000000001:" + std::to_string(i);
    occurrence.createdAtMs = 1734400000000 + i;
    item.occurrences.push_back(occurrence);
  }
  for (int i = 0; i < 4; ++i) {
    learning::ReviewCardView card;
    card.id = "018f3e4c-1a2b-7c3d-8e4f-5000000000" + std::to_string(10 + i);
    card.learningItemId = item.id;
    card.kind = static_cast<learning::ReviewKind>(i);
    card.fsrsVersion = "FSRS-6.6.1-default-r0.90";
    card.dueAtMs = 1734500000000 + i;
    card.stability = 3.1415926 * (i + 1);
    card.difficulty = 5.25;
    card.lastReviewedAtMs = 1734300000000;
    card.revision = 7;
    item.reviewCards.push_back(card);
  }
  for (int i = 0; i < 20; ++i) {
    learning::StudyExampleView example;
    example.ordinal = static_cast<uint32_t>(i);
    example.dictionaryId = "builtin-ecdict";
    example.dictionaryEntryOrdinal = 120345;
    example.dictionaryTitle = "简明词典";
    example.darurid = "Kel sari dona vesti an orin " + std::to_string(i) + ".";
    example.translation = "他在早晨读书。";
    example.audioResourceKey = "\\sound\\ex" + std::to_string(i) + ".mp3";
    example.hasAudioMarker = i % 2 == 0;
    example.createdAtMs = 1734400000000 + i;
    item.studyExamples.push_back(example);
  }
  item.createdAtMs = 1734400000000;
  item.updatedAtMs = 1734400005000;
  return item;
}

// The replay-response path: record to text and back.
void BM_CodecTextWriteAndRead(benchmark::State& state) {
  const auto item = bench_item();
  for (auto _ : state) {
    auto text = codec::to_json_text(item);
    auto back = codec::from_json_text<learning::LearningItemView>(text);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_CodecTextWriteAndRead);

// The checkpoint path: record to a value, canonical text, parsed value and back to the record.
void BM_CodecValueWriteAndRead(benchmark::State& state) {
  const auto item = bench_item();
  for (auto _ : state) {
    auto text = codec::write_json(codec::to_json_value(item));
    auto value = codec::parse_json(text);
    auto back = codec::from_json_value<learning::LearningItemView>(std::move(*value));
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_CodecValueWriteAndRead);

// Baseline: nlohmann/json's own dump and parse of the same document.
void BM_NlohmannDumpAndParse(benchmark::State& state) {
  const auto document = nlohmann::json::parse(codec::to_json_text(bench_item()));
  for (auto _ : state) {
    auto text = document.dump();
    auto back = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_NlohmannDumpAndParse);

}  // namespace

BENCHMARK_MAIN();
