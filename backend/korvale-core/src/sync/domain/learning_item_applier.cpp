// Received learning-item events: collected, re-encountered, updated (schema versions 1 to 3) and
// archived. Items are matched by semantic key, ids follow their aliases, two devices that created
// the same word converge on the item created first, and learning checkpoints keep an older event
// from overwriting a newer state while its contents (tags, occurrences, cards, evidence) still
// arrive.
#include <algorithm>
#include <variant>

#include "codec/record_json.hpp"
#include "learning/duplicate_merge.hpp"
#include "learning/identity.hpp"
#include "learning/item_view.hpp"
#include "learning/learning_payloads.hpp"
#include "learning/sync_seeding.hpp"
#include "sync/domain/appliers.hpp"
#include "sync/domain/identity.hpp"
#include "sync/domain/learning_checkpoint.hpp"
#include "sync/domain/learning_projection.hpp"
#include "sync/domain/reason_codes.hpp"
#include "sync/domain/review_replay.hpp"
#include "sync/domain/statement_steps.hpp"
#include "sync/domain/value_rules.hpp"

namespace korvale::sync::domain {

namespace {

using learning::LearningItemView;

constexpr std::string_view kLegacyEvidenceContext = "korvale_darurid/legacy-evidence/v1";

// Whatever the schema version, the applier works on this form.
struct LearningEvent {
  LearningItemView snapshot;
  learning::LearningDeltaWire delta;
  std::string semantic_key;
  bool authoritative_review_progress = false;
};

LearningItemView view_of(learning::LearningSnapshotV3&& snapshot) {
  LearningItemView view;
  view.id = std::move(snapshot.id);
  view.wordbookId = std::move(snapshot.wordbookId);
  view.kind = snapshot.kind;
  view.surface = std::move(snapshot.surface);
  view.normalizedSurface = std::move(snapshot.normalizedSurface);
  view.languageTag = std::move(snapshot.languageTag);
  view.userMeaning = std::move(snapshot.userMeaning);
  view.userNote = std::move(snapshot.userNote);
  view.importance = snapshot.importance;
  view.state = snapshot.state;
  view.revision = snapshot.revision;
  view.selectedDictionaryEntry = std::move(snapshot.selectedDictionaryEntry);
  view.tags = std::move(snapshot.tags);
  view.reviewCards = std::move(snapshot.reviewCards);
  view.createdAtMs = snapshot.createdAtMs;
  view.updatedAtMs = snapshot.updatedAtMs;
  return view;
}

std::string item_semantic_key(const LearningItemView& item) {
  return learning::identity::format_optional_part(
      learning::identity::semantic_key(to_text(item.kind), item.normalizedSurface,
                                       item.languageTag),
      item.wordbookId);
}

// A version-1 payload: the item is the snapshot, its lists are the delta, plus one evidence for
// its meaning or dictionary entry.
LearningEvent from_version_1(LearningItemView&& item, std::string_view event_id) {
  LearningEvent decoded;
  decoded.semantic_key = item_semantic_key(item);
  decoded.delta.occurrences = item.occurrences;
  decoded.delta.tags = item.tags;
  decoded.delta.reviewCards = item.reviewCards;
  decoded.delta.studyExamples = item.studyExamples;
  const bool has_meaning = item.userMeaning && !is_blank(*item.userMeaning);
  if (item.selectedDictionaryEntry || has_meaning) {
    learning::LearningEvidenceWire evidence;
    evidence.id = derive_collision_id(kLegacyEvidenceContext, {item.id, event_id});
    if (item.selectedDictionaryEntry) {
      evidence.dictionaryId = item.selectedDictionaryEntry->dictionaryId;
      evidence.dictionaryEntryOrdinal = item.selectedDictionaryEntry->ordinal;
    }
    evidence.meaning = item.userMeaning;
    evidence.createdAtMs = item.createdAtMs;
    decoded.delta.evidence.push_back(std::move(evidence));
  }
  decoded.snapshot = std::move(item);
  return decoded;
}

// The decoded event, or the outcome that ends it.
std::variant<LearningEvent, ApplyOutcome> decode(const PreparedSyncEvent& event,
                                                 const nlohmann::json& payload) {
  switch (event.schema_version.value_or(0)) {
    case 1: {
      auto decoded = korvale::codec::from_json_value<learning::LearningPayloadV1>(payload);
      if (!decoded) return quarantined(reason::kMalformedLearningItemV1);
      if (decoded->schemaVersion != 1) return quarantined(reason::kSchemaVersionMismatch);
      return from_version_1(std::move(decoded->item), event.event_id);
    }
    case 2: {
      auto decoded = korvale::codec::from_json_value<learning::LearningPayloadV2>(payload);
      if (!decoded) return quarantined(reason::kMalformedLearningItemV2);
      if (decoded->schemaVersion != 2) return quarantined(reason::kSchemaVersionMismatch);
      return LearningEvent{std::move(decoded->snapshot), std::move(decoded->delta),
                           std::move(decoded->semanticKey), false};
    }
    default: {
      auto decoded = korvale::codec::from_json_value<learning::LearningPayloadV3>(payload);
      if (!decoded) return quarantined(reason::kMalformedLearningItemV3);
      if (decoded->schemaVersion != 3) return quarantined(reason::kSchemaVersionMismatch);
      return LearningEvent{view_of(std::move(decoded->snapshot)), std::move(decoded->delta),
                           std::move(decoded->semanticKey), decoded->authoritativeReviewProgress};
    }
  }
}

bool is_wordbook_id(std::string_view id) {
  return id.size() <= 80 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-';
         });
}

bool is_valid_snapshot(const LearningItemView& snapshot, std::string_view semantic_key) {
  if (snapshot.normalizedSurface != learning::repository::normalize_text(snapshot.surface)) {
    return false;
  }
  if (snapshot.languageTag != learning::identity::normalize_language_tag(snapshot.languageTag)) {
    return false;
  }
  if (item_semantic_key(snapshot) != semantic_key) return false;
  if (is_blank(snapshot.surface) || snapshot.surface.size() > 4096 ||
      snapshot.normalizedSurface.size() > 4096 || snapshot.languageTag.size() > 35) {
    return false;
  }
  if (!is_wordbook_id(snapshot.wordbookId)) return false;
  if (snapshot.importance < 1 || snapshot.importance > 5) return false;
  if (!time_in_range(snapshot.createdAtMs) || !time_in_range(snapshot.updatedAtMs) ||
      snapshot.createdAtMs > snapshot.updatedAtMs) {
    return false;
  }
  return fits_i64(snapshot.revision);
}

bool is_valid_metadata(const LearningItemView& snapshot) {
  if (snapshot.userMeaning && snapshot.userMeaning->size() > 32'768) return false;
  if (snapshot.userNote && snapshot.userNote->size() > 65'536) return false;
  if (const auto& entry = snapshot.selectedDictionaryEntry) {
    if (entry->dictionaryId.empty() || entry->dictionaryId.size() > 256) return false;
    if (!fits_i64(entry->ordinal)) return false;
  }
  return true;
}

bool within_limits(const LearningEvent& decoded) {
  const auto& s = decoded.snapshot;
  const auto& d = decoded.delta;
  return s.tags.size() <= 500 && s.occurrences.size() <= 10'000 && s.reviewCards.size() <= 32 &&
         s.studyExamples.size() <= 32 && d.tags.size() <= 500 && d.occurrences.size() <= 10'000 &&
         d.reviewCards.size() <= 32 && d.studyExamples.size() <= 32 && d.evidence.size() <= 500;
}

bool is_valid_tag(const learning::TagView& tag) {
  return is_uuid_text(tag.id) && !is_blank(tag.name) && tag.name.size() <= 128;
}

bool is_valid_evidence(const learning::LearningEvidenceWire& evidence) {
  if (!is_uuid_text(evidence.id) || !time_in_range(evidence.createdAtMs)) return false;
  if (evidence.meaning && evidence.meaning->size() > 32'768) return false;
  if (evidence.dictionaryId &&
      (evidence.dictionaryId->empty() || evidence.dictionaryId->size() > 256)) {
    return false;
  }
  if (evidence.dictionaryId.has_value() != evidence.dictionaryEntryOrdinal.has_value()) {
    return false;
  }
  if (!fits_i64(evidence.dictionaryEntryOrdinal)) return false;
  return evidence.dictionaryId || (evidence.meaning && !is_blank(*evidence.meaning));
}

template <class T, class Rule>
bool all_valid(const std::vector<T>& first, const std::vector<T>& second, Rule rule) {
  return std::all_of(first.begin(), first.end(), rule) &&
         std::all_of(second.begin(), second.end(), rule);
}

// "stateCheckpointAtMs" when the payload has it: a JSON integer in range, or a failure.
struct CheckpointMember {
  bool present = false;
  bool valid = true;
  int64_t at_ms = 0;
};

CheckpointMember checkpoint_member(const nlohmann::json& payload) {
  CheckpointMember member;
  if (!payload.is_object()) return member;
  const auto found = payload.find("stateCheckpointAtMs");
  if (found == payload.end()) return member;
  member.present = true;
  if (found->is_number_unsigned() && time_in_range(found->get<uint64_t>())) {
    member.at_ms = static_cast<int64_t>(found->get<uint64_t>());
  } else {
    member.valid = false;
  }
  return member;
}

// A cycle start that is a string but not a UUID would fail every later use of the checkpoint.
bool has_valid_cycle_start(const nlohmann::json& payload) {
  if (!payload.is_object()) return true;
  const auto found = payload.find("masteryCycleStartEventId");
  return found == payload.end() || !found->is_string() ||
         is_uuid_text(found->get_ref<const std::string&>());
}

std::optional<ApplyOutcome> validate(const PreparedSyncEvent& event, const LearningEvent& decoded,
                                     const nlohmann::json& payload) {
  const auto& snapshot = decoded.snapshot;
  const auto& delta = decoded.delta;
  if (event.aggregate_type != "LEARNING_ITEM" || event.aggregate_id != snapshot.id ||
      !is_uuid_text(snapshot.id)) {
    return quarantined(reason::kLearningItemEnvelopeMismatch);
  }
  if (!is_valid_snapshot(snapshot, decoded.semantic_key)) {
    return quarantined(reason::kInvalidLearningItemSnapshot);
  }
  if (!is_valid_metadata(snapshot)) return quarantined(reason::kInvalidLearningItemMetadata);
  if (!within_limits(decoded)) return quarantined(reason::kCollectionLimitExceeded);
  if (!all_valid(snapshot.occurrences, delta.occurrences, is_valid_occurrence)) {
    return quarantined(reason::kInvalidOccurrence);
  }
  if (!all_valid(snapshot.tags, delta.tags, is_valid_tag)) return quarantined(reason::kInvalidTag);
  const auto card_rule = [&](const learning::ReviewCardView& card) {
    return is_valid_review_card(card, snapshot.id);
  };
  if (!all_valid(snapshot.reviewCards, delta.reviewCards, card_rule)) {
    return quarantined(reason::kInvalidReviewCard);
  }
  if (!all_valid(snapshot.studyExamples, delta.studyExamples, is_valid_study_example)) {
    return quarantined(reason::kInvalidStudyExample);
  }
  if (!std::all_of(delta.evidence.begin(), delta.evidence.end(), is_valid_evidence)) {
    return quarantined(reason::kInvalidLearningEvidence);
  }
  const auto checkpoint = checkpoint_member(payload);
  if (!checkpoint.valid || !has_valid_cycle_start(payload)) {
    return quarantined(reason::kInvalidLearningCheckpoint);
  }
  if (checkpoint.present && event.event_type == "LEARNING_ITEM_UPDATED" &&
      decoded.authoritative_review_progress) {
    for (const auto& card : snapshot.reviewCards) {
      if (card.lastReviewedAtMs && *card.lastReviewedAtMs > checkpoint.at_ms) {
        return quarantined(reason::kInvalidLearningCheckpoint);
      }
    }
  }
  return std::nullopt;
}

// --- one-statement lookups -------------------------------------------------------------------

Result<std::optional<std::string>> find_active_sync_item_by_semantic_key(
    db::Connection& connection, std::string_view semantic_key) {
  auto statement = connection.prepared(
      "SELECT id FROM learning_items WHERE semantic_key = ?1 AND state <> 'ARCHIVED'"
      " ORDER BY created_at_ms, id COLLATE BINARY LIMIT 1");
  statement.bind(1, semantic_key);
  return text_step(statement, "查询同步学习项语义身份失败");
}

Result<bool> learning_item_exists(db::Connection& connection, std::string_view id) {
  auto statement = connection.prepared("SELECT 1 FROM learning_items WHERE id = ?1");
  statement.bind(1, id);
  return row_step(statement, "检查同步学习项失败");
}

Result<bool> is_learning_item_archived(db::Connection& connection, std::string_view id) {
  auto statement = connection.prepared("SELECT state FROM learning_items WHERE id = ?1");
  statement.bind(1, id);
  auto state = text_step(statement, "检查同步学习项归档状态失败");
  if (!state) return fail(std::move(state.error()));
  return *state && **state == "ARCHIVED";
}

Result<std::pair<int64_t, std::string>> read_item_canonical_order(db::Connection& connection,
                                                                  std::string_view id) {
  auto statement =
      connection.prepared("SELECT created_at_ms, id FROM learning_items WHERE id = ?1");
  statement.bind(1, id);
  auto row = row_step(statement, "读取同步学习项规范排序失败");
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(domain_db_error("读取同步学习项规范排序失败"));
  return std::pair{statement.column_int64(0), std::string(statement.column_text(1))};
}

Status set_item_state(db::Connection& connection, std::string_view id, std::string_view state,
                      const char* message) {
  auto statement = connection.prepared("UPDATE learning_items SET state = ?2 WHERE id = ?1");
  statement.bind(1, id).bind(2, state);
  if (auto done = execute_step(statement, message); !done) return fail(std::move(done.error()));
  return {};
}

Status stage_item_as_archived(db::Connection& connection, std::string_view id) {
  return set_item_state(connection, id, "ARCHIVED", "暂存同步学习项规范身份失败");
}

// An edit that takes an archived item back into study while another item of the same word is
// active (archived here, collected again elsewhere): the two are one word collected twice, and
// they merge as a concurrent creation does, the earlier created item staying. Returns the item
// that carries the word afterwards.
Result<std::string> merge_reactivated_item(db::Connection& connection, std::string_view item_id,
                                           const LearningEvent& decoded, int64_t at_ms) {
  if (decoded.snapshot.state == learning::LearningItemState::Archived) {
    return std::string(item_id);
  }
  auto active = find_active_sync_item_by_semantic_key(connection, decoded.semantic_key);
  if (!active) return fail(std::move(active.error()));
  if (!*active || **active == item_id) return std::string(item_id);
  auto mine = read_item_canonical_order(connection, item_id);
  if (!mine) return fail(std::move(mine.error()));
  auto theirs = read_item_canonical_order(connection, **active);
  if (!theirs) return fail(std::move(theirs.error()));
  const bool archived_stays = *mine < *theirs;
  const std::string canonical = archived_stays ? std::string(item_id) : **active;
  const std::string duplicate = archived_stays ? **active : std::string(item_id);
  if (auto merged = learning::repository::merge_duplicate_item(
          connection, canonical, duplicate, decoded.semantic_key, at_ms,
          learning::repository::kSyncConcurrentCreate);
      !merged) {
    return fail(std::move(merged.error()));
  }
  return canonical;
}

struct Target {
  std::string id;
  bool include_snapshot = false;
  bool incoming_won = false;
};

// Two devices created the same semantic key under different ids: the item created first stays.
Result<std::variant<Target, ApplyOutcome>> resolve_concurrent_creation(
    db::Connection& connection, const PreparedSyncEvent& event, const LearningEvent& decoded,
    std::string_view existing_id) {
  const auto& snapshot = decoded.snapshot;
  auto order = read_item_canonical_order(connection, existing_id);
  if (!order) return fail(std::move(order.error()));
  const bool incoming_wins = snapshot.createdAtMs < order->first ||
                             (snapshot.createdAtMs == order->first && snapshot.id < order->second);
  const int64_t merged_at = std::max(event.event_time_ms, snapshot.createdAtMs);
  auto exists = learning_item_exists(connection, snapshot.id);
  if (!exists) return fail(std::move(exists.error()));
  if (!incoming_wins) {
    if (*exists) {
      if (auto merged = learning::repository::merge_duplicate_item(
              connection, existing_id, snapshot.id, decoded.semantic_key, merged_at,
              learning::repository::kSyncConcurrentCreate);
          !merged) {
        return fail(std::move(merged.error()));
      }
    } else if (auto aliased = record_item_alias(connection, snapshot.id, existing_id,
                                                decoded.semantic_key, event.event_time_ms);
               !aliased) {
      return fail(std::move(aliased.error()));
    }
    return Target{std::string(existing_id), false, false};
  }
  if (auto staged = stage_item_as_archived(connection, existing_id); !staged) {
    return fail(std::move(staged.error()));
  }
  if (!*exists) {
    if (auto inserted = insert_sync_learning_item(connection, snapshot, decoded.semantic_key);
        !inserted) {
      return fail(std::move(inserted.error()));
    }
  }
  auto contents = apply_learning_contents(connection, snapshot.id, snapshot, decoded.delta, true);
  if (!contents) return fail(std::move(contents.error()));
  if (!*contents) return ApplyOutcome(quarantined(reason::kLearningItemIdentityCollision));
  if (auto merged = learning::repository::merge_duplicate_item(
          connection, snapshot.id, existing_id, decoded.semantic_key, merged_at,
          learning::repository::kSyncConcurrentCreate);
      !merged) {
    return fail(std::move(merged.error()));
  }
  if (auto restored = set_item_state(connection, snapshot.id, to_text(snapshot.state),
                                     "恢复同步规范学习项状态失败");
      !restored) {
    return fail(std::move(restored.error()));
  }
  return Target{snapshot.id, false, true};
}

Result<std::variant<Target, ApplyOutcome>> select_target(db::Connection& connection,
                                                         const PreparedSyncEvent& event,
                                                         const LearningEvent& decoded) {
  const auto& snapshot = decoded.snapshot;
  auto canonical = resolve_alias_chain(connection, snapshot.id, AliasTable::LearningItems);
  if (!canonical) return fail(std::move(canonical.error()));
  if (*canonical == snapshot.id) {
    auto statement = connection.prepared("SELECT semantic_key FROM learning_items WHERE id = ?1");
    statement.bind(1, snapshot.id);
    auto key = text_step(statement, "检查同步学习项标识语义失败");
    if (!key) return fail(std::move(key.error()));
    if (*key && **key != decoded.semantic_key) {
      return ApplyOutcome(quarantined(reason::kLearningItemIdentityCollision));
    }
  }
  auto active = find_active_sync_item_by_semantic_key(connection, decoded.semantic_key);
  if (!active) return fail(std::move(active.error()));
  if (*active) {
    if (auto kept = learning::repository::upsert_learning_checkpoint(connection, **active); !kept) {
      return fail(std::move(kept.error()));
    }
  }
  if (*canonical != snapshot.id) return Target{std::move(*canonical)};
  auto archived = is_learning_item_archived(connection, snapshot.id);
  if (!archived) return fail(std::move(archived.error()));
  if (*archived || (*active && **active == snapshot.id)) return Target{snapshot.id};
  if (*active) return resolve_concurrent_creation(connection, event, decoded, **active);
  auto exists = learning_item_exists(connection, snapshot.id);
  if (!exists) return fail(std::move(exists.error()));
  if (*exists) return Target{snapshot.id};
  if (auto inserted = insert_sync_learning_item(connection, snapshot, decoded.semantic_key);
      !inserted) {
    return fail(std::move(inserted.error()));
  }
  return Target{snapshot.id, true, false};
}

// Step 6 of the applier: contents, the checkpoint gate, the projection, the cards.
Result<ApplyOutcome> apply_to_item(db::Connection& connection, const PreparedSyncEvent& event,
                                   const LearningEvent& decoded, const Target& target,
                                   const nlohmann::json& payload) {
  const auto& snapshot = decoded.snapshot;
  auto item = resolve_alias_chain(connection, target.id, AliasTable::LearningItems);
  if (!item) return fail(std::move(item.error()));
  auto contents =
      apply_learning_contents(connection, *item, snapshot, decoded.delta, target.include_snapshot);
  if (!contents) return fail(std::move(contents.error()));
  if (!*contents) return quarantined(reason::kLearningItemIdentityCollision);

  auto checkpoint_at =
      learning_checkpoint::checkpoint_at_for_semantic_key(connection, decoded.semantic_key);
  if (!checkpoint_at) return fail(std::move(checkpoint_at.error()));
  const auto member = checkpoint_member(payload);
  bool projection = false;
  if (member.present) {
    auto saved = learning_checkpoint::save_learning_checkpoint(
        connection, decoded.semantic_key, member.at_ms, event.event_id, snapshot, payload);
    if (!saved) return fail(std::move(saved.error()));
    projection = *saved;
  } else {
    projection = !*checkpoint_at || **checkpoint_at < event.event_time_ms;
  }
  const bool updated = event.event_type == "LEARNING_ITEM_UPDATED";
  if (projection) {
    if (auto refreshed = refresh_learning_item_projection(connection, *item, snapshot);
        !refreshed) {
      return fail(std::move(refreshed.error()));
    }
    if (updated) {
      auto kept = merge_reactivated_item(connection, *item, decoded,
                                         std::max(event.event_time_ms, snapshot.createdAtMs));
      if (!kept) return fail(std::move(kept.error()));
      *item = std::move(*kept);
      if (auto edited = apply_learning_item_edit(connection, *item, snapshot); !edited) {
        return fail(std::move(edited.error()));
      }
    }
    if (member.present) {
      if (auto restored =
              learning_checkpoint::restore_mastery_cycle_start(connection, *item, payload);
          !restored) {
        return fail(std::move(restored.error()));
      }
    } else if (updated) {
      // The newest edit this device has applied gates older ones from now on, as a local edit
      // does: without it, whichever edit arrived last would win, and devices would disagree.
      auto kept = learning_checkpoint::save_learning_checkpoint(
          connection, decoded.semantic_key, event.event_time_ms, event.event_id, snapshot, payload);
      if (!kept) return fail(std::move(kept.error()));
    }
  }
  if (target.incoming_won && *checkpoint_at && !(projection && member.present)) {
    if (auto reapplied = learning_checkpoint::reapply_item_checkpoint(connection, *item);
        !reapplied) {
      return fail(std::move(reapplied.error()));
    }
  }
  if (auto replayed = replay_item_cards(connection, *item); !replayed) {
    if (replayed.error().kind == ErrorKind::Internal) return quarantined(reason::kFsrsReplayFailed);
    return fail(std::move(replayed.error()));
  }
  if (auto cycle = learning_checkpoint::recompute_cycle_after_checkpoint(connection, *item);
      !cycle) {
    return fail(std::move(cycle.error()));
  }
  if (projection && !member.present) {
    if (decoded.authoritative_review_progress) {
      if (auto imported = apply_imported_review_progress(connection, *item, snapshot); !imported) {
        return fail(std::move(imported.error()));
      }
    }
    if (auto restored = restore_legacy_known_cards(connection, *item, snapshot); !restored) {
      return fail(std::move(restored.error()));
    }
  }
  if (auto disabled = disable_non_default_card_kinds(connection, *item); !disabled) {
    return fail(std::move(disabled.error()));
  }
  if (auto kept = keep_archived_cards_disabled(connection, *item,
                                               std::max(event.event_time_ms, snapshot.updatedAtMs));
      !kept) {
    return fail(std::move(kept.error()));
  }
  return applied();
}

}  // namespace

Result<ApplyOutcome> apply_learning_item_event(db::Connection& connection,
                                               const PreparedSyncEvent& event,
                                               const nlohmann::json& payload) {
  auto decoded = decode(event, payload);
  if (auto* outcome = std::get_if<ApplyOutcome>(&decoded)) return *outcome;
  const auto& learning_event = std::get<LearningEvent>(decoded);
  if (auto rejected = validate(event, learning_event, payload)) return *rejected;
  auto target = select_target(connection, event, learning_event);
  if (!target) return fail(std::move(target.error()));
  if (auto* outcome = std::get_if<ApplyOutcome>(&*target)) return *outcome;
  return apply_to_item(connection, event, learning_event, std::get<Target>(*target), payload);
}

Result<ApplyOutcome> apply_learning_item_archived(db::Connection& connection,
                                                  const PreparedSyncEvent& event,
                                                  const nlohmann::json& payload) {
  auto decoded = korvale::codec::from_json_value<learning::LearningItemArchivedV1>(payload);
  if (!decoded) return quarantined(reason::kMalformedLearningItemArchivedV1);
  if (decoded->schemaVersion != 1) return quarantined(reason::kSchemaVersionMismatch);
  const auto& archive = *decoded;
  if (event.aggregate_type != "LEARNING_ITEM" || event.aggregate_id != archive.itemId ||
      !is_uuid_text(archive.itemId) || !is_uuid_v7_text(archive.logicalOperationId) ||
      event.logical_operation_id != archive.logicalOperationId ||
      archive.archivedAtMs != event.event_time_ms || !time_in_range(archive.archivedAtMs) ||
      archive.resultRevision == 0 || !fits_i64(archive.resultRevision)) {
    return quarantined(reason::kInvalidLearningItemArchivedV1);
  }
  auto item_id = resolve_alias_chain(connection, archive.itemId, AliasTable::LearningItems);
  if (!item_id) return fail(std::move(item_id.error()));
  int64_t created_at_ms = 0;
  bool was_archived = false;
  std::string semantic_key;
  {
    auto statement = connection.prepared(
        "SELECT created_at_ms, state, semantic_key FROM learning_items WHERE id = ?1");
    statement.bind(1, *item_id);
    auto row = row_step(statement, "读取同步归档学习项依赖失败");
    if (!row) return fail(std::move(row.error()));
    if (!*row) return pending(reason::kLearningItemMissing);
    created_at_ms = statement.column_int64(0);
    was_archived = statement.column_text(1) == "ARCHIVED";
    if (statement.is_null(2)) return fail(domain_db_error("读取归档学习项语义失败"));
    semantic_key = statement.column_text(2);
  }
  // A local edit made after the archive must win here as it does on the device that archived:
  // keep it as the checkpoint first, as every other learning event does before it touches an item.
  if (auto kept = learning::repository::upsert_learning_checkpoint(connection, *item_id); !kept) {
    return fail(std::move(kept.error()));
  }
  auto checkpoint_at =
      learning_checkpoint::checkpoint_at_for_semantic_key(connection, semantic_key);
  if (!checkpoint_at) return fail(std::move(checkpoint_at.error()));
  if (*checkpoint_at && **checkpoint_at >= archive.archivedAtMs) {
    return applied(reason::kStaleLearningCheckpoint);
  }
  if (archive.archivedAtMs < created_at_ms) {
    return quarantined(reason::kInvalidLearningItemArchivedV1);
  }
  {
    auto statement = connection.prepared(
        "UPDATE learning_items SET state = 'ARCHIVED', revision = max(revision, ?2),"
        " updated_at_ms = max(updated_at_ms, ?3) WHERE id = ?1");
    statement.bind(1, *item_id)
        .bind(2, static_cast<int64_t>(archive.resultRevision))
        .bind(3, archive.archivedAtMs);
    if (auto done = execute_step(statement, "应用同步学习项归档失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  {
    auto statement = connection.prepared(
        "UPDATE review_cards SET is_enabled = 0, updated_at_ms = max(updated_at_ms, ?2)"
        " WHERE learning_item_id = ?1 AND is_enabled = 1");
    statement.bind(1, *item_id).bind(2, archive.archivedAtMs);
    if (auto done = execute_step(statement, "停用同步归档学习项复习卡失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  // The archive gates older edits from now on, on this device as on the one that archived.
  {
    auto view = learning::repository::load_learning_item_view(connection, *item_id);
    if (!view) return fail(std::move(view.error()));
    auto kept = learning_checkpoint::save_learning_checkpoint(
        connection, semantic_key, archive.archivedAtMs, event.event_id, *view, payload);
    if (!kept) return fail(std::move(kept.error()));
  }
  if (was_archived) return applied(reason::kLearningItemAlreadyArchived);
  return applied();
}

}  // namespace korvale::sync::domain
