#include "learning/item_view.hpp"

#include <charconv>
#include <unordered_set>

#include "codec/learning_payload_json.hpp"
#include "ids/uuid.hpp"
#include "learning/choice_neighbors.hpp"
#include "learning/review_cards.hpp"

namespace korvale::learning::repository {
namespace {

struct StepMessages {
  const char* prepare;
  const char* read;
};

// Runs a list query bound to the item id, handing each row to `read_row`, which returns false for
// a row that does not convert.
template <class ReadRow>
Status for_each_row(db::Connection& connection, std::string_view sql, std::string_view item_id,
                    StepMessages messages, ReadRow&& read_row) {
  auto stmt = connection.prepared(sql);
  if (!stmt.prepared()) return fail(CoreError::database_operation(messages.prepare));
  stmt.bind(1, item_id);
  while (true) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation(messages.read));
    if (!*row) return {};
    if (!read_row(stmt)) return fail(CoreError::database_operation(messages.read));
  }
}

std::optional<uint64_t> non_negative(const db::Statement& stmt, int column) {
  if (stmt.is_null(column)) return std::nullopt;
  const int64_t value = stmt.column_int64(column);
  if (value < 0) return std::nullopt;
  return static_cast<uint64_t>(value);
}

// The records of `records` whose id is not among those of `previous`, in order.
template <class T>
std::vector<T> added(const std::vector<T>& records, const std::vector<T>* previous) {
  std::unordered_set<std::string_view> known;
  if (previous) {
    for (const auto& record : *previous) known.insert(record.id);
  }
  std::vector<T> out;
  for (const auto& record : records) {
    if (!known.contains(record.id)) out.push_back(record);
  }
  return out;
}

}  // namespace

Result<std::vector<ReviewCardView>> load_item_review_cards(db::Connection& connection,
                                                           std::string_view item_id) {
  std::vector<ReviewCardView> cards;
  auto listed = for_each_row(
      connection,
      "SELECT learning_item_id, kind, fsrs_version, due_at_ms, stability, difficulty, "
      "last_reviewed_at_ms, revision, is_enabled, id FROM review_cards "
      "WHERE learning_item_id = ?1 ORDER BY kind, id",
      item_id, {"准备复习卡查询失败", "读取复习卡失败"}, [&](const db::Statement& stmt) {
        auto card = read_review_card_row(stmt, stmt.column_text(9));
        if (!card) return false;
        cards.push_back(std::move(*card));
        return true;
      });
  if (!listed) return fail(std::move(listed.error()));
  return cards;
}

Result<std::vector<StudyExampleView>> load_study_examples(db::Connection& connection,
                                                          std::string_view item_id) {
  std::vector<StudyExampleView> examples;
  auto listed = for_each_row(
      connection,
      "SELECT example_ordinal, dictionary_id, dictionary_entry_ordinal, dictionary_title, darurid, "
      "translation, audio_resource_key, has_audio_marker, created_at_ms "
      "FROM learning_item_study_examples WHERE learning_item_id = ?1 "
      "ORDER BY example_ordinal, darurid",
      item_id, {"准备学习项词典例句查询失败", "读取学习项词典例句失败"},
      [&](const db::Statement& stmt) {
        const int64_t ordinal = stmt.column_int64(0);
        if (ordinal < 0 || ordinal > UINT32_MAX) return false;
        StudyExampleView example;
        example.ordinal = static_cast<uint32_t>(ordinal);
        example.dictionaryId = stmt.column_optional_text(1);
        if (!stmt.is_null(2)) {
          example.dictionaryEntryOrdinal = non_negative(stmt, 2);
          if (!example.dictionaryEntryOrdinal) return false;
        }
        example.dictionaryTitle = stmt.column_optional_text(3);
        example.darurid = stmt.column_text(4);
        example.translation = stmt.column_optional_text(5);
        example.audioResourceKey = stmt.column_optional_text(6);
        example.hasAudioMarker = stmt.column_int64(7) == 1;
        example.createdAtMs = stmt.column_int64(8);
        examples.push_back(std::move(example));
        return true;
      });
  if (!listed) return fail(std::move(listed.error()));
  return examples;
}

Result<LearningItemView> load_learning_item_view(db::Connection& connection,
                                                 std::string_view item_id) {
  LearningItemView view;
  {
    auto stmt = connection.prepared(
        "SELECT kind, surface, normalized_surface, language_tag, user_meaning, user_note, "
        "importance, state, revision, dictionary_id, dictionary_entry_ordinal, created_at_ms, "
        "updated_at_ms, wordbook_id FROM learning_items WHERE id = ?1");
    stmt.bind(1, item_id);
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("读取学习项失败"));
    if (!*row) return fail(CoreError::entity_not_found("LEARNING_ITEM", item_id));
    auto kind = parse_enum<LearningItemKind>(stmt.column_text(0));
    auto state = parse_enum<LearningItemState>(stmt.column_text(7));
    const int64_t importance = stmt.column_int64(6);
    const int64_t revision = stmt.column_int64(8);
    if (!kind || !state || importance < 0 || importance > UINT32_MAX || revision < 0) {
      return fail(CoreError::database_operation("读取学习项失败"));
    }
    view.id = std::string(item_id);
    view.kind = *kind;
    view.surface = stmt.column_text(1);
    view.normalizedSurface = stmt.column_text(2);
    view.languageTag = stmt.column_text(3);
    view.userMeaning = stmt.column_optional_text(4);
    view.userNote = stmt.column_optional_text(5);
    view.importance = static_cast<uint32_t>(importance);
    view.state = *state;
    view.revision = static_cast<uint64_t>(revision);
    if (!stmt.is_null(9) && !stmt.is_null(10)) {
      auto ordinal = non_negative(stmt, 10);
      if (!ordinal) return fail(CoreError::database_operation("读取学习项失败"));
      view.selectedDictionaryEntry = DictionaryEntryRef{std::string(stmt.column_text(9)), *ordinal};
    }
    view.createdAtMs = stmt.column_int64(11);
    view.updatedAtMs = stmt.column_int64(12);
    view.wordbookId = stmt.column_text(13);
  }

  auto tags = for_each_row(
      connection,
      "SELECT t.id, t.name FROM tags t JOIN learning_item_tags lt ON lt.tag_id = t.id "
      "WHERE lt.learning_item_id = ?1 ORDER BY t.normalized_name, t.id",
      item_id, {"准备标签查询失败", "读取标签失败"}, [&](const db::Statement& stmt) {
        view.tags.push_back({std::string(stmt.column_text(0)), std::string(stmt.column_text(1))});
        return true;
      });
  if (!tags) return fail(std::move(tags.error()));

  auto occurrences = for_each_row(
      connection,
      "SELECT id, source_id, sentence, context_before, context_after, start_ms, end_ms, cue_id, "
      "created_at_ms FROM occurrences WHERE learning_item_id = ?1 ORDER BY created_at_ms, id",
      item_id, {"准备语境查询失败", "读取语境失败"}, [&](const db::Statement& stmt) {
        OccurrenceView occurrence;
        occurrence.id = stmt.column_text(0);
        occurrence.sourceId = stmt.column_optional_text(1);
        occurrence.sentence = stmt.column_text(2);
        occurrence.contextBefore = stmt.column_optional_text(3);
        occurrence.contextAfter = stmt.column_optional_text(4);
        occurrence.startMs = non_negative(stmt, 5);  // a negative position reads as absent
        occurrence.endMs = non_negative(stmt, 6);
        occurrence.cueId = stmt.column_optional_text(7);
        occurrence.createdAtMs = stmt.column_int64(8);
        view.occurrences.push_back(std::move(occurrence));
        return true;
      });
  if (!occurrences) return fail(std::move(occurrences.error()));

  auto cards = load_item_review_cards(connection, item_id);
  if (!cards) return fail(std::move(cards.error()));
  view.reviewCards = std::move(*cards);

  auto examples = load_study_examples(connection, item_id);
  if (!examples) return fail(std::move(examples.error()));
  view.studyExamples = std::move(*examples);

  auto neighbors = complete_choice_neighbor_refresh(connection, item_id);
  if (!neighbors) return fail(std::move(neighbors.error()));
  view.choiceNeighbors = std::move(*neighbors);
  return view;
}

nlohmann::json build_learning_payload(std::string_view operation_id, std::string_view semantic_key,
                                      LearningPayloadOptions options,
                                      const LearningItemView* previous,
                                      const LearningItemView& current,
                                      const LearningEvidenceWire* evidence) {
  LearningPayloadV3 payload;
  payload.schemaVersion = 3;
  payload.semanticKey = std::string(semantic_key);
  payload.authoritativeReviewProgress = options.authoritative_review_progress;
  payload.delta.itemCreated = options.item_created;
  payload.delta.occurrences =
      added(current.occurrences, previous ? &previous->occurrences : nullptr);
  payload.delta.tags = added(current.tags, previous ? &previous->tags : nullptr);
  payload.delta.reviewCards =
      added(current.reviewCards, previous ? &previous->reviewCards : nullptr);
  payload.delta.studyExamples = current.studyExamples;
  if (evidence) payload.delta.evidence.push_back(*evidence);
  payload.snapshot = snapshot_of(current, options.full_lists);
  return codec::learning_payload_v3_value(operation_id, payload);
}

Result<std::pair<int64_t, std::string>> parse_item_cursor(std::string_view cursor) {
  const auto colon = cursor.find(':');
  if (colon == std::string_view::npos) {
    return fail(CoreError::invalid_field("cursor", "分页游标无效"));
  }
  std::string_view position = cursor.substr(0, colon);
  bool negative = false;
  if (!position.empty() && (position.front() == '+' || position.front() == '-')) {
    negative = position.front() == '-';
    position.remove_prefix(1);
  }
  int64_t value = 0;
  const auto* end = position.data() + position.size();
  auto [ptr, ec] = std::from_chars(position.data(), end, value);
  // from_chars takes no sign here, so a value that parsed is non-negative; "-0" is the only
  // negative text that passes.
  if (position.empty() || position.front() < '0' || position.front() > '9' || ec != std::errc() ||
      ptr != end || (negative && value != 0)) {
    return fail(CoreError::invalid_field("cursor", "分页游标无效"));
  }
  const std::string_view id = cursor.substr(colon + 1);
  if (!ids::parse_uuid(id)) return fail(CoreError::invalid_field("cursor", "必须是 UUID"));
  return std::pair<int64_t, std::string>{value, std::string(id)};
}

}  // namespace korvale::learning::repository
