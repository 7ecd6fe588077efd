#include "codec/enum_json.hpp"

#include <gtest/gtest.h>

#include "dictionary/attribution_manifest.hpp"
#include "learning/views.hpp"
#include "library/library_enums.hpp"

namespace korvale::codec {
namespace {

// Every variant of every shared enumeration: its wire text in declaration order, written and read
// back the same way as a JSON string, as a single-key object, from text and from a value.
template <WireEnum E>
void expect_texts(std::initializer_list<std::string_view> expected) {
  ASSERT_EQ(enum_count<E>(), expected.size());
  size_t position = 0;
  for (const auto text : expected) {
    const auto variant = static_cast<E>(position++);
    EXPECT_EQ(to_text(variant), text);
    EXPECT_EQ(parse_enum<E>(text), variant);
    EXPECT_EQ(enum_to_json_value(variant), nlohmann::json(std::string(text)));
    const std::string quoted = "\"" + std::string(text) + "\"";
    EXPECT_EQ(enum_from_json_text<E>(quoted), variant) << text;
    EXPECT_EQ(enum_from_json_text<E>(" {\"" + std::string(text) + "\" : null} "), variant) << text;
    EXPECT_EQ(enum_from_json_value<E>(enum_to_json_value(variant)), variant) << text;
    EXPECT_EQ(enum_from_json_value<E>(nlohmann::json::object({{std::string(text), nullptr}})),
              variant)
        << text;
  }
}

TEST(EnumJson, SharedEnumerationsSpellEveryVariantOneWay) {
  expect_texts<learning::LearningItemKind>({"WORD", "PHRASE", "SENTENCE"});
  expect_texts<learning::LearningItemState>({"LEARNING", "KNOWN", "SUSPENDED", "ARCHIVED"});
  expect_texts<learning::ReviewKind>({"MEANING_RECALL", "REVERSE_PRODUCTION", "CONTEXT_CLOZE",
                                      "SPELLING", "AUDIO_RECOGNITION", "DICTATION",
                                      "ECHO_REPETITION", "SPOKEN_RESPONSE"});
  expect_texts<learning::ReviewRating>({"AGAIN", "HARD", "GOOD", "EASY"});
  expect_texts<learning::ReviewQueueOrder>({"DUE_FIRST", "MIXED", "NEW_FIRST"});
  expect_texts<learning::ChoiceNeighborRelation>({"SEMANTIC", "FORM"});
  expect_texts<learning::ChoiceNeighborSource>({"WORD_LIST", "FALLBACK"});
  expect_texts<library::ManagedAssetKind>(
      {"MEDIA", "SUBTITLE", "SELECTED_RECORDING", "DICTIONARY"});
  expect_texts<library::MediaKind>({"AUDIO", "VIDEO"});
  expect_texts<library::LocalAssetAvailability>({"AVAILABLE", "UNAVAILABLE", "CORRUPT"});
  expect_texts<library::StoredSubtitleFormat>({"SRT", "WEB_VTT", "LRC"});
  expect_texts<dictionary::PronunciationAccent>({"uk", "us"});
}

TEST(EnumJson, RefusesEverythingElse) {
  using learning::ReviewRating;
  const std::pair<const char*, DecodeErrorKind> texts[] = {
      {R"("Good")", DecodeErrorKind::UnknownEnumText},
      {R"(" GOOD")", DecodeErrorKind::UnknownEnumText},
      {R"("")", DecodeErrorKind::UnknownEnumText},
      {"2", DecodeErrorKind::WrongType},
      {"null", DecodeErrorKind::WrongType},
      {R"({"GOOD":true})", DecodeErrorKind::WrongType},
      {R"({"GOOD":null,"EASY":null})", DecodeErrorKind::MalformedText},
      {"{}", DecodeErrorKind::MalformedText},
      {R"({"GOOD":null)", DecodeErrorKind::MalformedText},
      {R"("GOOD" x)", DecodeErrorKind::MalformedText},
  };
  for (const auto& [text, kind] : texts) {
    auto read = enum_from_json_text<ReviewRating>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind, kind) << text << ": " << read.error().message;
  }
  auto unknown = enum_from_json_text<ReviewRating>(R"("Good")");
  EXPECT_EQ(
      unknown.error().message,
      "unknown variant `Good`, expected one of `AGAIN`, `HARD`, `GOOD`, `EASY` at line 1 column 7");
  EXPECT_EQ(enum_from_json_value<ReviewRating>(nlohmann::json::object()).error().kind,
            DecodeErrorKind::NotSingleKeyObject);
  EXPECT_EQ(enum_from_json_value<ReviewRating>(
                nlohmann::json::object({{"GOOD", nullptr}, {"HARD", nullptr}}))
                .error()
                .kind,
            DecodeErrorKind::NotSingleKeyObject);
  EXPECT_EQ(enum_from_json_value<ReviewRating>(nlohmann::json(0)).error().kind,
            DecodeErrorKind::WrongType);
}

}  // namespace
}  // namespace korvale::codec
