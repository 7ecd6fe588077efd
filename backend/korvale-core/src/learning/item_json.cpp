#include "learning/item_json.hpp"

namespace korvale::learning::repository {
namespace {

using ordered = nlohmann::ordered_json;

template <class T>
nlohmann::json optional_value(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

template <class T>
ordered optional_ordered(const std::optional<T>& value) {
  return value ? ordered(*value) : ordered(nullptr);
}

ordered ordered_card(const ReviewCardView& c) {
  return ordered{{"id", c.id},
                 {"learningItemId", c.learningItemId},
                 {"kind", to_text(c.kind)},
                 {"fsrsVersion", c.fsrsVersion},
                 {"dueAtMs", c.dueAtMs},
                 {"stability", optional_ordered(c.stability)},
                 {"difficulty", optional_ordered(c.difficulty)},
                 {"lastReviewedAtMs", optional_ordered(c.lastReviewedAtMs)},
                 {"revision", c.revision},
                 {"isEnabled", c.isEnabled}};
}

ordered ordered_view(const LearningItemView& v) {
  ordered tags = ordered::array();
  for (const auto& t : v.tags) tags.push_back(ordered{{"id", t.id}, {"name", t.name}});
  ordered occurrences = ordered::array();
  for (const auto& o : v.occurrences) {
    occurrences.push_back(ordered{{"id", o.id},
                                  {"sourceId", optional_ordered(o.sourceId)},
                                  {"sentence", o.sentence},
                                  {"contextBefore", optional_ordered(o.contextBefore)},
                                  {"contextAfter", optional_ordered(o.contextAfter)},
                                  {"startMs", optional_ordered(o.startMs)},
                                  {"endMs", optional_ordered(o.endMs)},
                                  {"cueId", optional_ordered(o.cueId)},
                                  {"createdAtMs", o.createdAtMs}});
  }
  ordered cards = ordered::array();
  for (const auto& c : v.reviewCards) cards.push_back(ordered_card(c));
  ordered examples = ordered::array();
  for (const auto& e : v.studyExamples) {
    examples.push_back(ordered{{"ordinal", e.ordinal},
                               {"dictionaryId", optional_ordered(e.dictionaryId)},
                               {"dictionaryEntryOrdinal", optional_ordered(e.dictionaryEntryOrdinal)},
                               {"dictionaryTitle", optional_ordered(e.dictionaryTitle)},
                               {"darurid", e.darurid},
                               {"translation", optional_ordered(e.translation)},
                               {"audioResourceKey", optional_ordered(e.audioResourceKey)},
                               {"hasAudioMarker", e.hasAudioMarker},
                               {"createdAtMs", e.createdAtMs}});
  }
  ordered entry = nullptr;
  if (v.selectedDictionaryEntry) {
    entry = ordered{{"dictionaryId", v.selectedDictionaryEntry->dictionaryId},
                    {"ordinal", v.selectedDictionaryEntry->ordinal}};
  }
  return ordered{{"id", v.id},
                 {"wordbookId", v.wordbookId},
                 {"kind", to_text(v.kind)},
                 {"surface", v.surface},
                 {"normalizedSurface", v.normalizedSurface},
                 {"languageTag", v.languageTag},
                 {"userMeaning", optional_ordered(v.userMeaning)},
                 {"userNote", optional_ordered(v.userNote)},
                 {"importance", v.importance},
                 {"state", to_text(v.state)},
                 {"revision", v.revision},
                 {"selectedDictionaryEntry", entry},
                 {"tags", tags},
                 {"occurrences", occurrences},
                 {"reviewCards", cards},
                 {"studyExamples", examples},
                 {"createdAtMs", v.createdAtMs},
                 {"updatedAtMs", v.updatedAtMs}};
}

template <class T>
bool read_required(const nlohmann::json& object, const char* key, T& out) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  try {
    out = it->get<T>();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

template <class T>
bool read_optional(const nlohmann::json& object, const char* key, std::optional<T>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    out.reset();
    return true;
  }
  try {
    out = it->get<T>();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

template <WireEnum E>
bool read_enum(const nlohmann::json& object, const char* key, E& out) {
  std::string text;
  if (!read_required(object, key, text)) return false;
  auto parsed = parse_enum<E>(text);
  if (!parsed) return false;
  out = *parsed;
  return true;
}

std::optional<LearningItemView> view_from_value(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  LearningItemView v;
  bool ok = read_required(j, "id", v.id) && read_enum(j, "kind", v.kind) &&
            read_required(j, "surface", v.surface) &&
            read_required(j, "normalizedSurface", v.normalizedSurface) &&
            read_required(j, "languageTag", v.languageTag) && read_enum(j, "state", v.state) &&
            read_required(j, "revision", v.revision) &&
            read_required(j, "createdAtMs", v.createdAtMs) &&
            read_required(j, "updatedAtMs", v.updatedAtMs) &&
            read_optional(j, "userMeaning", v.userMeaning) &&
            read_optional(j, "userNote", v.userNote);
  if (!ok) return std::nullopt;
  if (j.contains("wordbookId") && !read_required(j, "wordbookId", v.wordbookId)) return std::nullopt;
  if (j.contains("importance") && !read_required(j, "importance", v.importance)) return std::nullopt;
  if (auto it = j.find("selectedDictionaryEntry"); it != j.end() && !it->is_null()) {
    DictionaryEntryRef entry;
    if (!read_required(*it, "dictionaryId", entry.dictionaryId) ||
        !read_required(*it, "ordinal", entry.ordinal)) {
      return std::nullopt;
    }
    v.selectedDictionaryEntry = entry;
  }
  auto tags = j.find("tags");
  auto occurrences = j.find("occurrences");
  auto cards = j.find("reviewCards");
  if (tags == j.end() || !tags->is_array() || occurrences == j.end() || !occurrences->is_array() ||
      cards == j.end() || !cards->is_array()) {
    return std::nullopt;
  }
  for (const auto& t : *tags) {
    TagView tag;
    if (!read_required(t, "id", tag.id) || !read_required(t, "name", tag.name)) return std::nullopt;
    v.tags.push_back(std::move(tag));
  }
  for (const auto& o : *occurrences) {
    OccurrenceView occ;
    if (!read_required(o, "id", occ.id) || !read_optional(o, "sourceId", occ.sourceId) ||
        !read_required(o, "sentence", occ.sentence) ||
        !read_optional(o, "contextBefore", occ.contextBefore) ||
        !read_optional(o, "contextAfter", occ.contextAfter) ||
        !read_optional(o, "startMs", occ.startMs) || !read_optional(o, "endMs", occ.endMs) ||
        !read_optional(o, "cueId", occ.cueId) || !read_required(o, "createdAtMs", occ.createdAtMs)) {
      return std::nullopt;
    }
    v.occurrences.push_back(std::move(occ));
  }
  for (const auto& c : *cards) {
    ReviewCardView card;
    if (!read_required(c, "id", card.id) || !read_required(c, "learningItemId", card.learningItemId) ||
        !read_enum(c, "kind", card.kind) || !read_required(c, "fsrsVersion", card.fsrsVersion) ||
        !read_required(c, "dueAtMs", card.dueAtMs) || !read_optional(c, "stability", card.stability) ||
        !read_optional(c, "difficulty", card.difficulty) ||
        !read_optional(c, "lastReviewedAtMs", card.lastReviewedAtMs) ||
        !read_required(c, "revision", card.revision) || !read_required(c, "isEnabled", card.isEnabled)) {
      return std::nullopt;
    }
    v.reviewCards.push_back(std::move(card));
  }
  if (auto examples = j.find("studyExamples"); examples != j.end()) {
    if (!examples->is_array()) return std::nullopt;
    for (const auto& e : *examples) {
      StudyExampleView ex;
      if (!read_required(e, "ordinal", ex.ordinal) ||
          !read_optional(e, "dictionaryId", ex.dictionaryId) ||
          !read_optional(e, "dictionaryEntryOrdinal", ex.dictionaryEntryOrdinal) ||
          !read_optional(e, "dictionaryTitle", ex.dictionaryTitle) ||
          !read_required(e, "darurid", ex.darurid) ||
          !read_optional(e, "translation", ex.translation) ||
          !read_optional(e, "audioResourceKey", ex.audioResourceKey) ||
          !read_required(e, "hasAudioMarker", ex.hasAudioMarker) ||
          !read_required(e, "createdAtMs", ex.createdAtMs)) {
        return std::nullopt;
      }
      v.studyExamples.push_back(std::move(ex));
    }
  }
  return v;
}

}  // namespace

std::string response_text(const LearningItemView& view) { return ordered_view(view).dump(); }

std::string response_text(const ReviewOutcome& o) {
  return ordered{{"eventId", o.eventId},
                 {"card", ordered_card(o.card)},
                 {"rating", to_text(o.rating)},
                 {"intervalDays", o.intervalDays},
                 {"nextDueAtMs", o.nextDueAtMs}}
      .dump();
}

std::string response_text(const ReviewPreferences& p) {
  return ordered{{"dailyNewLimit", p.dailyNewLimit},       {"dailyReviewLimit", p.dailyReviewLimit},
                 {"desiredRetention", p.desiredRetention}, {"maxIntervalDays", p.maxIntervalDays},
                 {"queueOrder", to_text(p.queueOrder)},    {"burySiblings", p.burySiblings},
                 {"leechThreshold", p.leechThreshold},     {"revision", p.revision},
                 {"updatedAtMs", p.updatedAtMs}}
      .dump();
}

std::string response_text(const UserPreferenceView& p) {
  return ordered{{"key", p.key},
                 {"valueJson", optional_ordered(p.valueJson)},
                 {"revision", p.revision},
                 {"updatedAtMs", p.updatedAtMs}}
      .dump();
}

nlohmann::json json_value(const LearningItemView& view) {
  return nlohmann::json::parse(ordered_view(view).dump());
}
nlohmann::json json_value(const TagView& t) { return {{"id", t.id}, {"name", t.name}}; }
nlohmann::json json_value(const OccurrenceView& o) {
  return {{"id", o.id},
          {"sourceId", optional_value(o.sourceId)},
          {"sentence", o.sentence},
          {"contextBefore", optional_value(o.contextBefore)},
          {"contextAfter", optional_value(o.contextAfter)},
          {"startMs", optional_value(o.startMs)},
          {"endMs", optional_value(o.endMs)},
          {"cueId", optional_value(o.cueId)},
          {"createdAtMs", o.createdAtMs}};
}
nlohmann::json json_value(const ReviewCardView& c) {
  return nlohmann::json::parse(ordered_card(c).dump());
}
nlohmann::json json_value(const StudyExampleView& e) {
  return {{"ordinal", e.ordinal},
          {"dictionaryId", optional_value(e.dictionaryId)},
          {"dictionaryEntryOrdinal", optional_value(e.dictionaryEntryOrdinal)},
          {"dictionaryTitle", optional_value(e.dictionaryTitle)},
          {"darurid", e.darurid},
          {"translation", optional_value(e.translation)},
          {"audioResourceKey", optional_value(e.audioResourceKey)},
          {"hasAudioMarker", e.hasAudioMarker},
          {"createdAtMs", e.createdAtMs}};
}
nlohmann::json json_value(const DictionaryEntryRef& e) {
  return {{"dictionaryId", e.dictionaryId}, {"ordinal", e.ordinal}};
}

std::string json_text(const nlohmann::json& value) { return value.dump(); }

std::optional<LearningItemView> parse_view_response(std::string_view text) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return view_from_value(value);
}

}  // namespace korvale::learning::repository
