#include "wire_records.hpp"

namespace korvale::bridge::testing {

CardRecord read_card(WireCursor& c) {
  CardRecord card;
  card.id = c.text();
  card.learningItemId = c.text();
  card.kind = c.i32();
  card.fsrsVersion = c.text();
  card.dueAtMs = c.i64();
  card.stability = read_optional<double>(c, [](WireCursor& x) { return x.f64(); });
  card.difficulty = read_optional<double>(c, [](WireCursor& x) { return x.f64(); });
  card.lastReviewedAtMs = read_optional<int64_t>(c, [](WireCursor& x) { return x.i64(); });
  card.revision = c.u64();
  card.isEnabled = c.boolean();
  return card;
}

ItemRecord read_item(WireCursor& c) {
  ItemRecord item;
  item.id = c.text();
  item.kind = c.i32();
  item.surface = c.text();
  item.normalizedSurface = c.text();
  item.languageTag = c.text();
  item.userMeaning = c.optional_text();
  item.userNote = c.optional_text();
  item.importance = c.u32();
  item.state = c.i32();
  item.revision = c.u64();
  item.selectedDictionaryEntry =
      read_optional<std::pair<std::string, uint64_t>>(c, [](WireCursor& x) {
        auto id = x.text();
        return std::pair{id, x.u64()};
      });
  item.tagNames = read_list<std::string>(c, [](WireCursor& x) {
    x.text();  // id
    return x.text();
  });
  item.occurrenceSentences = read_list<std::string>(c, [](WireCursor& x) {
    x.text();
    x.optional_text();
    auto sentence = x.text();
    x.optional_text();
    x.optional_text();
    read_optional<uint64_t>(x, [](WireCursor& y) { return y.u64(); });
    read_optional<uint64_t>(x, [](WireCursor& y) { return y.u64(); });
    x.optional_text();
    x.i64();
    return sentence;
  });
  item.cards = read_list<CardRecord>(c, read_card);
  item.exampleTexts = read_list<std::string>(c, [](WireCursor& x) {
    x.u32();
    x.optional_text();
    read_optional<uint64_t>(x, [](WireCursor& y) { return y.u64(); });
    x.optional_text();
    auto text = x.text();
    x.optional_text();
    x.optional_text();
    x.boolean();
    x.i64();
    return text;
  });
  item.neighbourWords = read_list<std::string>(c, [](WireCursor& x) {
    auto word = x.text();
    x.text();
    x.i32();
    x.i32();
    x.u32();
    x.i32();
    return word;
  });
  item.createdAtMs = c.i64();
  item.updatedAtMs = c.i64();
  return item;
}

QueueItemRecord read_queue_item(WireCursor& c) {
  QueueItemRecord record;
  record.card = read_card(c);
  record.item = read_item(c);
  record.isNew = read_optional<bool>(c, [](WireCursor& x) { return x.boolean(); });
  return record;
}

StudyQueueRecord read_study_queue(WireCursor& c) {
  StudyQueueRecord queue;
  queue.items = read_list<QueueItemRecord>(c, read_queue_item);
  queue.remainingNew = c.u32();
  queue.remainingReview = c.u32();
  queue.excludedByDailyLimits = c.u64();
  return queue;
}

OutcomeRecord read_outcome(WireCursor& c) {
  OutcomeRecord outcome;
  outcome.eventId = c.text();
  outcome.card = read_card(c);
  outcome.rating = c.i32();
  outcome.intervalDays = c.f64();
  outcome.nextDueAtMs = c.i64();
  return outcome;
}

PreviewRecord read_preview(WireCursor& c) {
  PreviewRecord preview;
  preview.rating = c.i32();
  preview.intervalDays = c.f64();
  preview.nextDueAtMs = c.i64();
  return preview;
}

DayPlanRecord read_day_plan(WireCursor& c) {
  DayPlanRecord plan;
  plan.dayStartMs = c.i64();
  plan.expiresAtMs = c.i64();
  plan.stateJson = c.text();
  plan.completedCount = c.u32();
  plan.totalCount = c.u32();
  plan.isComplete = c.boolean();
  plan.revision = c.u64();
  return plan;
}

PreferencesRecord read_preferences(WireCursor& c) {
  PreferencesRecord p;
  p.dailyNewLimit = c.u32();
  p.dailyReviewLimit = c.u32();
  p.desiredRetention = c.f64();
  p.maxIntervalDays = c.u32();
  p.queueOrder = c.i32();
  p.burySiblings = c.boolean();
  p.leechThreshold = c.u32();
  p.revision = c.u64();
  p.updatedAtMs = c.i64();
  return p;
}

UserPreferenceRecord read_user_preference(WireCursor& c) {
  UserPreferenceRecord p;
  p.key = c.text();
  p.valueJson = c.optional_text();
  p.revision = c.u64();
  p.updatedAtMs = c.i64();
  return p;
}

}  // namespace korvale::bridge::testing
