#include "learning/item_writes.hpp"

#include <algorithm>
#include <unordered_set>

#include "ids/uuid.hpp"
#include "learning/identity.hpp"
#include "learning/review_cards.hpp"
#include "text/unicode.hpp"

namespace korvale::learning::repository {
namespace {

constexpr uint64_t kMaxStoredInteger = static_cast<uint64_t>(INT64_MAX);
constexpr size_t kMaxStudyExamples = 32;

size_t trimmed_size(std::string_view text) {
  return text::trim(text).size();
}

// "内容不能为空" / "内容超过允许长度" for a required text.
Status check_required_text(std::string_view field, std::string_view text, size_t max_bytes) {
  const size_t size = trimmed_size(text);
  if (size == 0) return fail(CoreError::invalid_field(field, "内容不能为空"));
  if (size > max_bytes) return fail(CoreError::invalid_field(field, "内容超过允许长度"));
  return {};
}

Status check_optional_text(std::string_view field, const std::optional<std::string>& text,
                           size_t max_bytes) {
  if (text && trimmed_size(*text) > max_bytes) {
    return fail(CoreError::invalid_field(field, "内容超过允许长度"));
  }
  return {};
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_language_tag_shape(std::string_view tag) {
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t end = start;
    while (end < tag.size() && tag[end] != '-' && tag[end] != '_') ++end;
    const auto piece = tag.substr(start, end - start);
    if (piece.empty() || piece.size() > 8) return false;
    for (char c : piece) {
      if (!is_ascii_letter(c) && (first || !is_ascii_digit(c))) return false;
    }
    if (end == tag.size()) return true;
    start = end + 1;
    first = false;
  }
}

Status check_study_examples(const CollectLearningItemRequest& request) {
  if (request.preparedStudyExamples.size() > kMaxStudyExamples) {
    return fail(CoreError::invalid_field("preparedStudyExamples", "学习例句数量超过支持范围"));
  }
  const bool request_has_entry = request.selectedDictionaryEntry.has_value();
  for (const auto& example : request.preparedStudyExamples) {
    Status checks[] = {
        check_required_text("preparedStudyExamples.darurid", example.darurid, 8192),
        check_optional_text("preparedStudyExamples.translation", example.translation, 8192),
        check_optional_text("preparedStudyExamples.dictionaryId", example.dictionaryId, 256),
        check_optional_text("preparedStudyExamples.dictionaryTitle", example.dictionaryTitle, 512),
        check_optional_text("preparedStudyExamples.audioResourceKey", example.audioResourceKey,
                            1024),
    };
    for (auto& check : checks) {
      if (!check) return check;
    }
    const bool has_audio = example.audioResourceKey && trimmed_size(*example.audioResourceKey) > 0;
    const bool has_dictionary = example.dictionaryId && trimmed_size(*example.dictionaryId) > 0;
    if (has_audio && !request_has_entry && !has_dictionary) {
      return fail(CoreError::invalid_field("preparedStudyExamples.audioResourceKey",
                                           "词典例句音频必须关联词典"));
    }
    if (example.ordinal && *example.ordinal > kMaxStoredInteger) {
      return fail(CoreError::invalid_field("preparedStudyExamples.ordinal", "词典条目序号过大"));
    }
  }
  return {};
}

Status check_occurrence(const OccurrenceInput& occurrence) {
  if (auto s = check_required_text("occurrence.sentence", occurrence.sentence, 65536); !s) return s;
  if (auto s = check_optional_text("occurrence.contextBefore", occurrence.contextBefore, 65536);
      !s) {
    return s;
  }
  if (auto s = check_optional_text("occurrence.contextAfter", occurrence.contextAfter, 65536); !s) {
    return s;
  }
  const bool both = occurrence.startMs.has_value() && occurrence.endMs.has_value();
  const bool neither = !occurrence.startMs && !occurrence.endMs;
  if (!neither && !(both && *occurrence.endMs > *occurrence.startMs)) {
    return fail(CoreError::invalid_field("occurrence.startMs",
                                         "媒体起止时间必须同时提供，且结束时间晚于开始时间"));
  }
  if (occurrence.endMs && *occurrence.endMs > kMaxStoredInteger) {
    return fail(CoreError::invalid_field("occurrence.endMs", "媒体时间点过大"));
  }
  return {};
}

std::optional<std::string> trimmed_present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string(text::trim(*text));
}

struct CleanExample {
  std::optional<std::string> dictionary_id;
  std::optional<uint64_t> entry_ordinal;
  std::optional<std::string> dictionary_title;
  std::string darurid;
  std::optional<std::string> translation;
  std::optional<std::string> audio_resource_key;
  bool has_audio_marker = false;
};

bool same_example(const CleanExample& clean, uint32_t ordinal, const StudyExampleView& stored) {
  return stored.ordinal == ordinal && stored.dictionaryId == clean.dictionary_id &&
         stored.dictionaryEntryOrdinal == clean.entry_ordinal &&
         stored.dictionaryTitle == clean.dictionary_title && stored.darurid == clean.darurid &&
         stored.translation == clean.translation &&
         stored.audioResourceKey == clean.audio_resource_key &&
         stored.hasAudioMarker == clean.has_audio_marker;
}

}  // namespace

Status check_client_request_id(std::string_view client_request_id) {
  auto parsed = ids::parse_uuid(client_request_id);
  if (!parsed) return fail(CoreError::invalid_field("clientRequestId", "必须是 UUID"));
  if (ids::uuid_version(*parsed) != 7) {
    return fail(CoreError::invalid_field("clientRequestId", "必须是 UUIDv7"));
  }
  return {};
}

Status check_tags(std::span<const std::string> tags) {
  if (tags.size() > 50)
    return fail(CoreError::invalid_field("tags", "单个学习项最多包含 50 个标签"));
  for (const auto& tag : tags) {
    if (auto s = check_required_text("tags", tag, 128); !s) return s;
  }
  return {};
}

Status parse_collect_request(const CollectLearningItemRequest& request) {
  if (auto s = check_client_request_id(request.clientRequestId); !s) return s;
  if (request.occurredAtMs < 0) {
    return fail(CoreError::invalid_field("occurredAtMs", "收藏时间不能为负数"));
  }
  if (request.importance < 1 || request.importance > 5) {
    return fail(CoreError::invalid_field("importance", "星级必须在 1 到 5 之间"));
  }
  if (auto s = check_required_text("target", request.target.text, 4096); !s) return s;
  if (auto s = check_required_text("languageTag", request.target.languageTag, 35); !s) return s;
  if (!is_language_tag_shape(text::trim(request.target.languageTag))) {
    return fail(CoreError::invalid_field("languageTag", "必须是有效的 BCP-47 语言标签"));
  }
  if (auto s = check_optional_text("userMeaning", request.userMeaning, 32768); !s) return s;
  if (const auto& entry = request.selectedDictionaryEntry) {
    if (auto s = check_required_text("dictionaryId", entry->dictionaryId, 256); !s) return s;
    if (entry->ordinal > kMaxStoredInteger) {
      return fail(CoreError::invalid_field("ordinal", "词典条目序号过大"));
    }
  }
  if (auto s = check_study_examples(request); !s) return s;
  if (auto s = check_tags(request.tags); !s) return s;
  if (request.reviewKinds.empty()) {
    return fail(CoreError::invalid_field("reviewKinds", "至少选择一种复习卡型"));
  }
  for (ReviewKind kind : request.reviewKinds) {
    if (!is_creatable_review_kind(kind)) {
      return fail(CoreError::invalid_field("reviewKinds", "背单词仅支持五种默认复习题型"));
    }
  }
  if (request.occurrence) return check_occurrence(*request.occurrence);
  return {};
}

std::string next_uuid_v7_text() {
  return ids::new_uuid_v7();
}

Result<int64_t> next_item_revision(uint64_t revision) {
  if (revision == UINT64_MAX) return fail(CoreError::database_operation("学习项版本超过支持范围"));
  if (revision + 1 > static_cast<uint64_t>(INT64_MAX)) {
    return fail(CoreError::database_operation("learning item revision"));
  }
  return static_cast<int64_t>(revision + 1);
}

std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Status touch_learning_item(db::Connection& connection, std::string_view item_id, int64_t at_ms) {
  auto stmt = connection.prepared(
      "UPDATE learning_items SET revision = revision + 1, updated_at_ms = MAX(updated_at_ms, ?2) "
      "WHERE id = ?1");
  stmt.bind(1, item_id).bind(2, at_ms);
  auto changed = stmt.execute();
  if (!changed) return fail(CoreError::database_operation("更新学习项重逢状态失败"));
  if (*changed != 1) return fail(CoreError::database_operation("已有学习项在收藏事务中消失"));
  return {};
}

Result<bool> set_item_importance(db::Connection& connection, std::string_view item_id,
                                 uint32_t importance) {
  auto stmt = connection.prepared(
      "UPDATE learning_items SET importance = ?2 WHERE id = ?1 AND importance <> ?2");
  stmt.bind(1, item_id).bind(2, importance);
  auto changed = stmt.execute();
  if (!changed) return fail(CoreError::database_operation("更新学习项星级失败"));
  return *changed > 0;
}

Result<bool> update_user_meaning(db::Connection& connection, std::string_view item_id,
                                 const std::optional<std::string>& meaning,
                                 const std::optional<DictionaryEntryRef>& entry) {
  bool meaning_missing = false;
  bool entry_missing = false;
  {
    auto stmt =
        connection.prepared("SELECT user_meaning, dictionary_id FROM learning_items WHERE id = ?1");
    stmt.bind(1, item_id);
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation("读取已有学习项元数据失败"));
    meaning_missing = stmt.is_null(0) || text::trim(stmt.column_text(0)).empty();
    entry_missing = stmt.is_null(1);
  }
  std::optional<std::string> new_meaning =
      meaning_missing ? trimmed_non_empty(meaning) : std::nullopt;
  std::optional<DictionaryEntryRef> new_entry = entry_missing ? entry : std::nullopt;
  if (new_entry && new_entry->ordinal > kMaxStoredInteger) {
    return fail(CoreError::invalid_field("selectedDictionaryEntry.ordinal", "词典条目序号过大"));
  }
  if (!new_meaning && !new_entry) return false;
  auto stmt = connection.prepared(
      "UPDATE learning_items SET user_meaning = COALESCE(?2, user_meaning), "
      "dictionary_id = COALESCE(?3, dictionary_id), "
      "dictionary_entry_ordinal = COALESCE(?4, dictionary_entry_ordinal) WHERE id = ?1");
  stmt.bind(1, item_id).bind(2, new_meaning);
  if (new_entry) {
    stmt.bind(3, new_entry->dictionaryId).bind(4, new_entry->ordinal);
  } else {
    stmt.bind(3, nullptr).bind(4, nullptr);
  }
  if (!stmt.execute()) return fail(CoreError::database_operation("补充学习项元数据失败"));
  return true;
}

namespace {

// The id of the tag with this normalized name, if there is one. Looked up before inserting
// because a batch mostly meets tags that already exist.
Result<std::optional<std::string>> find_tag_id(db::Connection& connection,
                                               std::string_view normalized) {
  auto select = connection.prepared("SELECT id FROM tags WHERE normalized_name = ?1");
  select.bind(1, normalized);
  auto row = select.step();
  if (!row) return fail(CoreError::database_operation("读取标签失败"));
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(select.column_text(0));
}

}  // namespace

Result<bool> upsert_item_tags(db::Connection& connection, std::string_view item_id,
                              std::span<const std::string> names, int64_t at_ms) {
  bool linked = false;
  std::unordered_set<std::string> handled;
  for (const auto& name : names) {
    std::string normalized = normalize_text(name);
    if (!handled.insert(normalized).second) continue;
    auto tag_id = find_tag_id(connection, normalized);
    if (!tag_id) return fail(std::move(tag_id.error()));
    if (!*tag_id) {
      auto insert = connection.prepared(
          "INSERT INTO tags (id, name, normalized_name, created_at_ms) VALUES (?1, ?2, ?3, ?4) "
          "ON CONFLICT (normalized_name) DO NOTHING");
      insert.bind(1, next_uuid_v7_text())
          .bind(2, text::trim(name))
          .bind(3, normalized)
          .bind(4, at_ms);
      if (!insert.execute()) return fail(CoreError::database_operation("写入标签失败"));
      tag_id = find_tag_id(connection, normalized);
      if (!tag_id) return fail(std::move(tag_id.error()));
      if (!*tag_id) return fail(CoreError::database_operation("读取标签失败"));
    }
    auto link = connection.prepared(
        "INSERT INTO learning_item_tags (learning_item_id, tag_id, added_at_ms) VALUES (?1, ?2, "
        "?3) "
        "ON CONFLICT (learning_item_id, tag_id) DO NOTHING");
    link.bind(1, item_id).bind(2, **tag_id).bind(3, at_ms);
    auto changed = link.execute();
    if (!changed) return fail(CoreError::database_operation("关联学习项标签失败"));
    linked = linked || *changed > 0;
  }
  return linked;
}

Result<bool> insert_occurrence(db::Connection& connection, std::string_view item_id,
                               const OccurrenceInput& occurrence, int64_t at_ms) {
  if (occurrence.startMs && *occurrence.startMs > kMaxStoredInteger) {
    return fail(CoreError::database_operation("occurrence start"));
  }
  if (occurrence.endMs && *occurrence.endMs > kMaxStoredInteger) {
    return fail(CoreError::database_operation("occurrence end"));
  }
  const std::string sentence(text::trim(occurrence.sentence));
  const auto source_id = trimmed_present(occurrence.sourceId);
  const auto before = trimmed_present(occurrence.contextBefore);
  const auto after = trimmed_present(occurrence.contextAfter);
  const auto cue_id = trimmed_present(occurrence.cueId);
  {
    auto exists = connection.prepared(
        "SELECT EXISTS (SELECT 1 FROM occurrences WHERE learning_item_id = ?1 AND sentence = ?2 "
        "AND source_id IS ?3 AND context_before IS ?4 AND context_after IS ?5 AND start_ms IS ?6 "
        "AND end_ms IS ?7 AND cue_id IS ?8)");
    exists.bind(1, item_id)
        .bind(2, sentence)
        .bind(3, source_id)
        .bind(4, before)
        .bind(5, after)
        .bind(6, occurrence.startMs)
        .bind(7, occurrence.endMs)
        .bind(8, cue_id);
    auto row = exists.step();
    if (!row || !*row) return fail(CoreError::database_operation("检查重复学习语境失败"));
    if (exists.column_int64(0) != 0) return false;
  }
  auto insert = connection.prepared(
      "INSERT INTO occurrences (id, learning_item_id, source_id, sentence, context_before, "
      "context_after, start_ms, end_ms, cue_id, created_at_ms) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  insert.bind(1, next_uuid_v7_text())
      .bind(2, item_id)
      .bind(3, source_id)
      .bind(4, sentence)
      .bind(5, before)
      .bind(6, after)
      .bind(7, occurrence.startMs)
      .bind(8, occurrence.endMs)
      .bind(9, cue_id)
      .bind(10, at_ms);
  if (!insert.execute()) return fail(CoreError::database_operation("写入学习语境失败"));
  return true;
}

Result<std::optional<LearningEvidenceWire>> insert_evidence(
    db::Connection& connection, std::string_view item_id,
    const std::optional<DictionaryEntryRef>& entry, const std::optional<std::string>& meaning,
    int64_t at_ms) {
  const auto clean_meaning = trimmed_non_empty(meaning);
  if (!entry && !clean_meaning) return std::optional<LearningEvidenceWire>();
  if (entry && entry->ordinal > kMaxStoredInteger) {
    return fail(CoreError::invalid_field("selectedDictionaryEntry.ordinal", "词典条目序号过大"));
  }
  LearningEvidenceWire wire;
  wire.id = next_uuid_v7_text();
  if (entry) {
    wire.dictionaryId = entry->dictionaryId;
    wire.dictionaryEntryOrdinal = entry->ordinal;
  }
  wire.meaning = clean_meaning;
  wire.createdAtMs = at_ms;
  const std::optional<int64_t> ordinal =
      entry ? std::optional<int64_t>(static_cast<int64_t>(entry->ordinal)) : std::nullopt;
  const std::string key = identity::derive_evidence_id(wire.dictionaryId, ordinal, wire.meaning);
  auto stmt = connection.prepared(
      "INSERT INTO learning_item_evidence (id, learning_item_id, evidence_key, dictionary_id, "
      "dictionary_entry_ordinal, meaning, created_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
      "ON CONFLICT (learning_item_id, evidence_key) DO NOTHING");
  stmt.bind(1, wire.id)
      .bind(2, item_id)
      .bind(3, key)
      .bind(4, wire.dictionaryId)
      .bind(5, ordinal)
      .bind(6, wire.meaning)
      .bind(7, at_ms);
  auto changed = stmt.execute();
  if (!changed) return fail(CoreError::database_operation("保存学习项释义证据失败"));
  if (*changed == 0) return std::optional<LearningEvidenceWire>();
  return std::optional<LearningEvidenceWire>(std::move(wire));
}

Result<bool> replace_study_examples(db::Connection& connection, std::string_view item_id,
                                    const std::optional<DictionaryEntryRef>& item_entry,
                                    std::span<const PreparedStudyExample> examples, int64_t at_ms) {
  if (examples.empty()) return false;
  std::vector<CleanExample> taken;
  std::unordered_set<std::string> seen;
  for (const auto& example : examples.first(std::min(examples.size(), kMaxStudyExamples))) {
    std::string darurid = text::collapse_white_space(example.darurid);
    if (darurid.empty()) continue;
    if (!seen.insert(normalize_text(darurid)).second) continue;
    CleanExample clean;
    if (auto own = trimmed_non_empty(example.dictionaryId)) {
      clean.dictionary_id = std::move(own);
    } else if (item_entry) {
      clean.dictionary_id = item_entry->dictionaryId;
    }
    if (example.ordinal) {
      clean.entry_ordinal = example.ordinal;
    } else if (item_entry) {
      clean.entry_ordinal = item_entry->ordinal;
    }
    clean.dictionary_title = trimmed_non_empty(example.dictionaryTitle);
    clean.darurid = std::move(darurid);
    clean.translation = trimmed_non_empty(example.translation);
    clean.audio_resource_key = trimmed_non_empty(example.audioResourceKey);
    clean.has_audio_marker = example.hasAudioMarker;
    taken.push_back(std::move(clean));
  }
  if (taken.empty()) return false;

  auto stored = load_study_examples(connection, item_id);
  if (!stored) return fail(std::move(stored.error()));
  if (stored->size() == taken.size()) {
    bool same = true;
    for (size_t i = 0; i < taken.size() && same; ++i) {
      same = same_example(taken[i], static_cast<uint32_t>(i), (*stored)[i]);
    }
    if (same) return false;
  }

  auto clear =
      connection.prepared("DELETE FROM learning_item_study_examples WHERE learning_item_id = ?1");
  clear.bind(1, item_id);
  if (!clear.execute()) return fail(CoreError::database_operation("清理学习项词典例句失败"));
  for (size_t i = 0; i < taken.size(); ++i) {
    const auto& clean = taken[i];
    if (clean.entry_ordinal && *clean.entry_ordinal > kMaxStoredInteger) {
      return fail(CoreError::invalid_field("preparedStudyExamples.ordinal", "词典条目序号过大"));
    }
    auto insert = connection.prepared(
        "INSERT INTO learning_item_study_examples (learning_item_id, example_ordinal, "
        "dictionary_id, dictionary_entry_ordinal, dictionary_title, darurid, translation, "
        "audio_resource_key, has_audio_marker, created_at_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    insert.bind(1, item_id)
        .bind(2, i)
        .bind(3, clean.dictionary_id)
        .bind(4, clean.entry_ordinal)
        .bind(5, clean.dictionary_title)
        .bind(6, clean.darurid)
        .bind(7, clean.translation)
        .bind(8, clean.audio_resource_key)
        .bind(9, clean.has_audio_marker)
        .bind(10, at_ms);
    if (!insert.execute()) return fail(CoreError::database_operation("写入学习项词典例句失败"));
  }
  return true;
}

Status release_archived_item_neighbors(db::Connection& connection, std::string_view item_id,
                                       int64_t at_ms) {
  auto mark = connection.prepared(
      "INSERT INTO learning_item_choice_neighbor_refresh (learning_item_id, generated_at_ms) "
      "SELECT DISTINCT learning_item_id, ?2 FROM learning_item_choice_neighbors "
      "WHERE neighbor_item_id = ?1 AND learning_item_id <> ?1 "
      "ON CONFLICT (learning_item_id) DO UPDATE SET generated_at_ms = excluded.generated_at_ms");
  mark.bind(1, item_id).bind(2, at_ms);
  if (!mark.execute()) return fail(CoreError::database_operation("标记移出词条候选失败"));
  auto clear = connection.prepared(
      "DELETE FROM learning_item_choice_neighbors WHERE learning_item_id = ?1 "
      "OR neighbor_item_id = ?1");
  clear.bind(1, item_id);
  if (!clear.execute()) return fail(CoreError::database_operation("清理移出词条候选失败"));
  auto unmark = connection.prepared(
      "DELETE FROM learning_item_choice_neighbor_refresh WHERE learning_item_id = ?1");
  unmark.bind(1, item_id);
  if (!unmark.execute()) return fail(CoreError::database_operation("清理移出词条刷新标记失败"));
  return {};
}

Status insert_learning_item(db::Connection& connection, std::string_view item_id,
                            std::string_view wordbook_id, std::string_view semantic_key,
                            const CollectLearningItemRequest& request,
                            std::optional<int64_t> known_at_ms) {
  const auto& entry = request.selectedDictionaryEntry;
  if (entry && entry->ordinal > static_cast<uint64_t>(INT64_MAX)) {
    return fail(CoreError::invalid_field("selectedDictionaryEntry.ordinal", "词典条目序号过大"));
  }
  auto stmt = connection.prepared(
      "INSERT INTO learning_items (id, kind, surface, normalized_surface, language_tag, "
      "semantic_key, user_meaning, importance, state, revision, dictionary_id, "
      "dictionary_entry_ordinal, created_at_ms, updated_at_ms, wordbook_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?13, ?14, ?9, ?10, ?11, MAX(?11, ?15), ?12)");
  stmt.bind(1, item_id)
      .bind(2, to_text(request.target.kind))
      .bind(3, text::trim(request.target.text))
      .bind(4, normalize_text(request.target.text))
      .bind(5, identity::normalize_language_tag(request.target.languageTag))
      .bind(6, semantic_key)
      .bind(7, trimmed_non_empty(request.userMeaning))
      .bind(8, request.importance);
  if (entry) {
    stmt.bind(9, entry->dictionaryId).bind(10, entry->ordinal);
  } else {
    stmt.bind(9, nullptr).bind(10, nullptr);
  }
  stmt.bind(11, request.occurredAtMs).bind(12, wordbook_id);
  if (known_at_ms) {
    stmt.bind(13, to_text(LearningItemState::Known)).bind(14, 1).bind(15, *known_at_ms);
  } else {
    stmt.bind(13, to_text(LearningItemState::Learning)).bind(14, 0).bind(15, request.occurredAtMs);
  }
  if (!stmt.execute()) return fail(CoreError::database_operation("写入学习项失败"));
  return {};
}

Result<std::optional<LearningEvidenceWire>> record_new_item_details(
    db::Connection& connection, std::string_view item_id, const CollectLearningItemRequest& r,
    std::optional<int64_t> known_at_ms) {
  const int64_t at = r.occurredAtMs;
  auto evidence =
      insert_evidence(connection, item_id, r.selectedDictionaryEntry, r.userMeaning, at);
  if (!evidence) return evidence;
  if (r.occurrence) {
    if (auto added = insert_occurrence(connection, item_id, *r.occurrence, at); !added) {
      return fail(std::move(added.error()));
    }
  }
  if (auto s = replace_study_examples(connection, item_id, r.selectedDictionaryEntry,
                                      r.preparedStudyExamples, at);
      !s) {
    return fail(std::move(s.error()));
  }
  if (auto s = upsert_item_tags(connection, item_id, r.tags, at); !s)
    return fail(std::move(s.error()));
  if (auto s = insert_review_cards(connection, item_id, r.reviewKinds, at, known_at_ms); !s) {
    return fail(std::move(s.error()));
  }
  return evidence;
}

Result<Encounter> record_item_encounter(db::Connection& connection, std::string_view item_id,
                                        const CollectLearningItemRequest& r,
                                        bool chinese_meaning_wins) {
  const int64_t at = r.occurredAtMs;
  Encounter encounter;
  auto evidence =
      insert_evidence(connection, item_id, r.selectedDictionaryEntry, r.userMeaning, at);
  if (!evidence) return fail(std::move(evidence.error()));
  encounter.evidence = std::move(*evidence);
  encounter.changed = encounter.evidence.has_value();
  auto note = [&](Result<bool> step) -> Status {
    if (!step) return fail(std::move(step.error()));
    encounter.changed = encounter.changed || *step;
    return {};
  };
  if (auto s =
          note(update_user_meaning(connection, item_id, r.userMeaning, r.selectedDictionaryEntry));
      !s) {
    return fail(std::move(s.error()));
  }
  if (chinese_meaning_wins) {
    if (auto s = note(prefer_chinese_meaning(connection, item_id, r.userMeaning)); !s) {
      return fail(std::move(s.error()));
    }
  }
  if (auto s = note(set_item_importance(connection, item_id, r.importance)); !s) {
    return fail(std::move(s.error()));
  }
  if (auto s = note(replace_study_examples(connection, item_id, r.selectedDictionaryEntry,
                                           r.preparedStudyExamples, at));
      !s) {
    return fail(std::move(s.error()));
  }
  if (r.occurrence) {
    if (auto s = note(insert_occurrence(connection, item_id, *r.occurrence, at)); !s) {
      return fail(std::move(s.error()));
    }
  }
  if (auto s = note(upsert_item_tags(connection, item_id, r.tags, at)); !s) {
    return fail(std::move(s.error()));
  }
  if (auto s = note(insert_review_cards(connection, item_id, r.reviewKinds, at)); !s) {
    return fail(std::move(s.error()));
  }
  if (encounter.changed) {
    if (auto s = touch_learning_item(connection, item_id, at); !s)
      return fail(std::move(s.error()));
  }
  return encounter;
}

Result<bool> prefer_chinese_meaning(db::Connection& connection, std::string_view item_id,
                                    const std::optional<std::string>& meaning) {
  auto incoming = trimmed_non_empty(meaning);
  if (!incoming || !contains_han(*incoming)) return false;
  {
    auto stmt = connection.prepared("SELECT user_meaning FROM learning_items WHERE id = ?1");
    stmt.bind(1, item_id);
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation("读取已有学习项释义失败"));
    if (!stmt.is_null(0) && contains_han(stmt.column_text(0))) return false;
  }
  auto stmt = connection.prepared("UPDATE learning_items SET user_meaning = ?2 WHERE id = ?1");
  stmt.bind(1, item_id).bind(2, *incoming);
  if (!stmt.execute()) return fail(CoreError::database_operation("替换学习项导入释义失败"));
  return true;
}

bool contains_han(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    auto c = text::next_code_point(text, offset);
    if (!c) continue;
    if ((*c >= 0x3400 && *c <= 0x4DBF) || (*c >= 0x4E00 && *c <= 0x9FFF) ||
        (*c >= 0xF900 && *c <= 0xFAFF) || (*c >= 0x20000 && *c <= 0x2A6DF) ||
        (*c >= 0x2A700 && *c <= 0x2CEAF)) {
      return true;
    }
  }
  return false;
}

}  // namespace korvale::learning::repository
