#include <gtest/gtest.h>

#include <cmath>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "codec/record_json.hpp"
#include "sample_records.hpp"

namespace korvale::codec {
namespace {

using learning::LearningItemView;
using testing::sample_card;
using testing::sample_item;

constexpr const char* kItemText =
    R"({"id":"i1","wordbookId":"wb-1","kind":"PHRASE","surface":"Kel \"da\"","normalizedSurface":"kel da",)"
    R"("languageTag":"en","userMeaning":null,"userNote":"笔记\n","importance":4,"state":"KNOWN",)"
    R"("revision":18446744073709551615,"selectedDictionaryEntry":{"dictionaryId":"d1","ordinal":7},)"
    R"("tags":[{"id":"t1","name":"verb"}],)"
    R"("occurrences":[{"id":"o1","sourceId":null,"sentence":"Kel da.","contextBefore":"x","contextAfter":null,)"
    R"("startMs":10,"endMs":20,"cueId":"tr:1","createdAtMs":5}],)"
    R"("reviewCards":[{"id":"c1","learningItemId":"i1","kind":"ECHO_REPETITION",)"
    R"("fsrsVersion":"FSRS-6.6.1-default-r0.90","dueAtMs":-5,"stability":2.5,"difficulty":1.0,)"
    R"("lastReviewedAtMs":null,"revision":3,"isEnabled":false}],)"
    R"("studyExamples":[{"ordinal":0,"dictionaryId":"d1","dictionaryEntryOrdinal":7,"dictionaryTitle":null,)"
    R"("darurid":"Ka","translation":null,"audioResourceKey":null,"hasAudioMarker":true,"createdAtMs":6}],)"
    R"("createdAtMs":1,"updatedAtMs":2})";

constexpr const char* kItemValueText =
    R"({"createdAtMs":1,"id":"i1","importance":4,"kind":"PHRASE","languageTag":"en","normalizedSurface":"kel da",)"
    R"("occurrences":[{"contextAfter":null,"contextBefore":"x","createdAtMs":5,"cueId":"tr:1","endMs":20,)"
    R"("id":"o1","sentence":"Kel da.","sourceId":null,"startMs":10}],)"
    R"("reviewCards":[{"difficulty":1.0,"dueAtMs":-5,"fsrsVersion":"FSRS-6.6.1-default-r0.90","id":"c1",)"
    R"("isEnabled":false,"kind":"ECHO_REPETITION","lastReviewedAtMs":null,"learningItemId":"i1","revision":3,)"
    R"("stability":2.5}],"revision":18446744073709551615,)"
    R"("selectedDictionaryEntry":{"dictionaryId":"d1","ordinal":7},"state":"KNOWN",)"
    R"("studyExamples":[{"audioResourceKey":null,"createdAtMs":6,"darurid":"Ka","dictionaryEntryOrdinal":7,)"
    R"("dictionaryId":"d1","dictionaryTitle":null,"hasAudioMarker":true,"ordinal":0,"translation":null}],)"
    R"("surface":"Kel \"da\"","tags":[{"id":"t1","name":"verb"}],"updatedAtMs":2,"userMeaning":null,)"
    R"("userNote":"笔记\n","wordbookId":"wb-1"})";

TEST(LearningItemViewJson, TextAndValueFormsHaveExactBytes) {
  auto item = sample_item();
  item.choiceNeighbors = {{"w", "l", learning::ChoiceNeighborRelation::Form,
                           learning::ChoiceNeighborSource::Fallback, 1, -2}};
  EXPECT_EQ(to_json_text(item), kItemText);
  EXPECT_EQ(write_json(to_json_value(item)), kItemValueText);
}

TEST(LearningItemViewJson, BothFormsReadBackWithoutChoiceNeighbors) {
  auto item = sample_item();
  item.choiceNeighbors = {{"w", "l", learning::ChoiceNeighborRelation::Form,
                           learning::ChoiceNeighborSource::Fallback, 1, -2}};
  auto expected = item;
  expected.choiceNeighbors.clear();

  auto from_text = from_json_text<LearningItemView>(to_json_text(item));
  ASSERT_TRUE(from_text) << from_text.error().message;
  EXPECT_EQ(*from_text, expected);
  auto from_value = from_json_value<LearningItemView>(to_json_value(item));
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(*from_value, expected);
  auto from_parsed = from_json_value<LearningItemView>(*parse_json(kItemValueText));
  ASSERT_TRUE(from_parsed);
  EXPECT_EQ(*from_parsed, expected);
}

constexpr const char* kMinimalItem =
    R"({"id":"i","kind":"WORD","surface":"s","normalizedSurface":"s","languageTag":"en","state":"LEARNING",)"
    R"("revision":1,"tags":[],"occurrences":[],"reviewCards":[],"createdAtMs":0,"updatedAtMs":0})";

TEST(LearningItemViewJson, AbsentKeysTakeTheirDefaults) {
  auto item = from_json_text<LearningItemView>(kMinimalItem);
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(item->wordbookId, "");
  EXPECT_EQ(item->importance, 1u);
  EXPECT_FALSE(item->userMeaning || item->userNote || item->selectedDictionaryEntry);
  EXPECT_TRUE(item->studyExamples.empty());
  EXPECT_TRUE(item->choiceNeighbors.empty());
}

TEST(LearningItemViewJson, ReadsNeighboursAndTheArrayForm) {
  std::string with_neighbours = kMinimalItem;
  with_neighbours.insert(1,
                         R"("choiceNeighbors":[{"word":"w","label":"l","relation":{"FORM":null},)"
                         R"("source":"FALLBACK","rank":4294967295,"score":-2147483648}],)");
  auto item = from_json_text<LearningItemView>(with_neighbours);
  ASSERT_TRUE(item) << item.error().message;
  ASSERT_EQ(item->choiceNeighbors.size(), 1u);
  EXPECT_EQ(item->choiceNeighbors[0].relation, learning::ChoiceNeighborRelation::Form);
  EXPECT_EQ(item->choiceNeighbors[0].score, INT32_MIN);

  const std::string array =
      R"(["i","","WORD","s","s","en",null,null,1,"LEARNING",1,["d",2],[],[],[],[],[],0,0])";
  auto from_array = from_json_text<LearningItemView>(array);
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_EQ(from_array->selectedDictionaryEntry, (learning::DictionaryEntryRef{"d", 2}));
  EXPECT_TRUE(from_json_value<LearningItemView>(*parse_json(array)));
}

struct BadItem {
  const char* name;
  std::string text;
  DecodeErrorKind kind;
  const char* mentions;
};

std::string replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(LearningItemViewJson, RefusesMalformedRecords) {
  const std::string m = kMinimalItem;
  const BadItem cases[] = {
      {"missing kind before tags",
       replace(replace(m, R"("kind":"WORD",)", ""), R"("tags":[],)", ""),
       DecodeErrorKind::MissingKey, "`kind`"},
      {"key differing in case", replace(m, R"("id":"i")", R"("ID":"i")"),
       DecodeErrorKind::MissingKey, "`id`"},
      {"repeated key", replace(m, R"("surface":"s")", R"("surface":"s","surface":"t")"),
       DecodeErrorKind::DuplicateKey, "`surface`"},
      {"repeated null optional",
       replace(m, R"("id":"i")", R"("id":"i","userNote":null,"userNote":null)"),
       DecodeErrorKind::DuplicateKey, "`userNote`"},
      {"null wordbook", replace(m, R"("id":"i")", R"("id":"i","wordbookId":null)"),
       DecodeErrorKind::WrongType, "null"},
      {"null study examples", replace(m, R"("id":"i")", R"("id":"i","studyExamples":null)"),
       DecodeErrorKind::WrongType, "null"},
      {"negative importance", replace(m, R"("id":"i")", R"("id":"i","importance":-1)"),
       DecodeErrorKind::NumberOutOfRange, "u32"},
      {"importance beyond u32", replace(m, R"("id":"i")", R"("id":"i","importance":4294967296)"),
       DecodeErrorKind::NumberOutOfRange, "u32"},
      {"importance 2.0", replace(m, R"("id":"i")", R"("id":"i","importance":2.0)"),
       DecodeErrorKind::WrongType, "u32"},
      {"importance quoted", replace(m, R"("id":"i")", R"("id":"i","importance":"2")"),
       DecodeErrorKind::WrongType, "u32"},
      {"negative zero revision", replace(m, R"("revision":1)", R"("revision":-0)"),
       DecodeErrorKind::WrongType, "u64"},
      {"negative revision", replace(m, R"("revision":1)", R"("revision":-1)"),
       DecodeErrorKind::NumberOutOfRange, "u64"},
      {"time beyond i64", replace(m, R"("createdAtMs":0)", R"("createdAtMs":9223372036854775808)"),
       DecodeErrorKind::NumberOutOfRange, "i64"},
      {"lower-case kind", replace(m, R"("WORD")", R"("word")"), DecodeErrorKind::UnknownEnumText,
       "`PHRASE`"},
      {"kind object with value 1", replace(m, R"("WORD")", R"({"WORD":1})"),
       DecodeErrorKind::WrongType, "unit"},
      {"kind empty object", replace(m, R"("WORD")", "{}"), DecodeErrorKind::MalformedText,
       "single key"},
      {"kind two members", replace(m, R"("WORD")", R"({"WORD":null,"PHRASE":null})"),
       DecodeErrorKind::MalformedText, "single key"},
      {"kind number", replace(m, R"("WORD")", "0"), DecodeErrorKind::WrongType, "string or map"},
      {"entry without ordinal",
       replace(m, R"("id":"i")",
               R"("id":"i","selectedDictionaryEntry":{"dictionaryId":"d","x":1})"),
       DecodeErrorKind::MissingKey, "`ordinal`"},
      {"tag list with a number", replace(m, R"("tags":[])", R"("tags":[{"id":"t","name":"n"},3])"),
       DecodeErrorKind::WrongType, "struct TagView"},
      {"neighbour rank beyond u32",
       replace(m, R"("id":"i")",
               R"("id":"i","choiceNeighbors":[["w","l","SEMANTIC","WORD_LIST",4294967296,0]])"),
       DecodeErrorKind::NumberOutOfRange, "u32"},
      {"neighbour score beyond i32",
       replace(m, R"("id":"i")",
               R"("id":"i","choiceNeighbors":[["w","l","SEMANTIC","WORD_LIST",0,2147483648]])"),
       DecodeErrorKind::NumberOutOfRange, "i32"},
      {"array of 18",
       R"(["i","","WORD","s","s","en",null,null,1,"LEARNING",1,null,[],[],[],[],[],0])",
       DecodeErrorKind::ArrayTooShort, "with 19 elements"},
      {"array of 20",
       R"(["i","","WORD","s","s","en",null,null,1,"LEARNING",1,null,[],[],[],[],[],0,0,0])",
       DecodeErrorKind::ArrayTooLong, "trailing"},
      {"a string", R"("i")", DecodeErrorKind::WrongType, "struct LearningItemView"},
      {"trailing text", m + " x", DecodeErrorKind::MalformedText, "trailing characters"},
      {"deep unknown member",
       replace(m, R"("id":"i")",
               "\"id\":\"i\",\"extra\":" + std::string(127, '[') + std::string(127, ']')),
       DecodeErrorKind::MalformedText, "recursion limit"},
  };
  for (const auto& c : cases) {
    auto item = from_json_text<LearningItemView>(c.text);
    ASSERT_FALSE(item) << c.name;
    EXPECT_EQ(item.error().kind, c.kind) << c.name << ": " << item.error().message;
    EXPECT_NE(item.error().message.find(c.mentions), std::string::npos)
        << c.name << ": " << item.error().message;
  }
}

TEST(LearningItemViewJson, SkipsUnknownKeysAndAcceptsTrailingBlanks) {
  std::string text = kMinimalItem;
  text.insert(1, R"("extra":{"a":[1,{"b":null}]},"extra":2,)");
  auto item = from_json_text<LearningItemView>(text + " \n\t");
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(item->id, "i");
}

TEST(LearningItemViewJson, ValueReaderRefusesTheSameShapes) {
  auto value = *parse_json(kMinimalItem);
  value.erase("tags");
  auto missing = from_json_value<LearningItemView>(value);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `tags`");

  auto kind = *parse_json(kMinimalItem);
  kind["kind"] = nlohmann::json::object();
  ASSERT_FALSE(from_json_value<LearningItemView>(kind));
  EXPECT_EQ(from_json_value<LearningItemView>(kind).error().kind,
            DecodeErrorKind::NotSingleKeyObject);

  auto long_array = nlohmann::json::array({"i",
                                           "",
                                           "WORD",
                                           "s",
                                           "s",
                                           "en",
                                           nullptr,
                                           nullptr,
                                           1,
                                           "LEARNING",
                                           1,
                                           nullptr,
                                           nlohmann::json::array(),
                                           nlohmann::json::array(),
                                           nlohmann::json::array(),
                                           nlohmann::json::array(),
                                           nlohmann::json::array(),
                                           0,
                                           0,
                                           0});
  auto too_long = from_json_value<LearningItemView>(long_array);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind, DecodeErrorKind::ArrayTooLong);
}

TEST(ReviewCardViewJson, OptionalStateReadsAsAbsentAndNonFiniteWritesNull) {
  auto card = sample_card();
  const auto text = to_json_text(card);
  EXPECT_EQ(
      text,
      R"({"id":"c1","learningItemId":"i1","kind":"ECHO_REPETITION","fsrsVersion":"FSRS-6.6.1-default-r0.90",)"
      R"("dueAtMs":-5,"stability":2.5,"difficulty":null,"lastReviewedAtMs":null,"revision":3,"isEnabled":false})");
  auto back = from_json_text<learning::ReviewCardView>(text);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->difficulty);

  auto array = from_json_text<learning::ReviewCardView>(
      R"(["c","i","DICTATION","v",0,null,null,null,0,true])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->kind, learning::ReviewKind::Dictation);
  auto nine =
      from_json_text<learning::ReviewCardView>(R"(["c","i","DICTATION","v",0,null,null,null,0])");
  ASSERT_FALSE(nine);
  EXPECT_EQ(nine.error().message.substr(0, 58),
            "invalid length 9, expected struct ReviewCardView with 10 e");
  auto integer_stability =
      from_json_text<learning::ReviewCardView>(R"(["c","i","SPELLING","v",0,1,2,null,0,true])");
  ASSERT_TRUE(integer_stability);
  EXPECT_EQ(integer_stability->stability, 1.0);
}

TEST(ReviewOutcomeJson, WritesCardInPlaceAndReadsBack) {
  learning::ReviewOutcome outcome{"e1", sample_card(), learning::ReviewRating::Again, 7.0, 99};
  const auto text = to_json_text(outcome);
  EXPECT_EQ(text.substr(0, 30), R"({"eventId":"e1","card":{"id":")");
  EXPECT_NE(text.find(R"(},"rating":"AGAIN","intervalDays":7.0,"nextDueAtMs":99})"),
            std::string::npos);
  auto back = from_json_text<learning::ReviewOutcome>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->card.id, "c1");
  EXPECT_EQ(back->intervalDays, 7.0);

  outcome.intervalDays = INFINITY;
  EXPECT_NE(to_json_text(outcome).find(R"("intervalDays":null)"), std::string::npos);
  auto null_interval = from_json_text<learning::ReviewOutcome>(to_json_text(outcome));
  ASSERT_FALSE(null_interval);
  EXPECT_EQ(null_interval.error().kind, DecodeErrorKind::WrongType);

  auto card_array = from_json_text<learning::ReviewOutcome>(
      R"(["e",["c","i","SPELLING","v",0,null,null,null,0,true],"EASY",3,4])");
  ASSERT_TRUE(card_array);
  EXPECT_EQ(card_array->intervalDays, 3.0);
  EXPECT_FALSE(from_json_text<learning::ReviewOutcome>(
      R"(["e",["c","i","SPELLING","v",0,null,null,null,0,true],"EASY",3,4,5])"));
}

TEST(ReviewPreferencesJson, DefaultsHaveExactBytesInBothForms) {
  const learning::ReviewPreferences defaults;
  EXPECT_EQ(
      to_json_text(defaults),
      R"({"dailyNewLimit":20,"dailyReviewLimit":200,"desiredRetention":0.9,"maxIntervalDays":36500,)"
      R"("queueOrder":"MIXED","burySiblings":true,"leechThreshold":8,"revision":0,"updatedAtMs":0})");
  EXPECT_EQ(
      write_json(to_json_value(defaults)),
      R"({"burySiblings":true,"dailyNewLimit":20,"dailyReviewLimit":200,"desiredRetention":0.9,)"
      R"("leechThreshold":8,"maxIntervalDays":36500,"queueOrder":"MIXED","revision":0,"updatedAtMs":0})");
  auto back = from_json_text<learning::ReviewPreferences>(to_json_text(defaults));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, defaults);
  auto array =
      from_json_text<learning::ReviewPreferences>(R"([1,2,1,4,{"NEW_FIRST":null},false,7,8,-9])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->desiredRetention, 1.0);
  EXPECT_EQ(array->queueOrder, learning::ReviewQueueOrder::NewFirst);
  auto missing = from_json_text<learning::ReviewPreferences>(
      R"({"dailyNewLimit":20,"dailyReviewLimit":200,"desiredRetention":0.9,"maxIntervalDays":36500,)"
      R"("queueOrder":"MIXED","burySiblings":true,"leechThreshold":8})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `revision` at line 1 column 151");
}

TEST(UserPreferenceViewJson, ValueTextIsAnEscapedString) {
  learning::UserPreferenceView view{"korvale.a.v1", R"({"名":"x\"y"})", 2, 3};
  EXPECT_EQ(
      to_json_text(view),
      R"({"key":"korvale.a.v1","valueJson":"{\"名\":\"x\\\"y\"}","revision":2,"updatedAtMs":3})");
  EXPECT_EQ(
      write_json(to_json_value(view)),
      R"({"key":"korvale.a.v1","revision":2,"updatedAtMs":3,"valueJson":"{\"名\":\"x\\\"y\"}"})");
  auto back = from_json_text<learning::UserPreferenceView>(to_json_text(view));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, view);

  auto absent =
      from_json_text<learning::UserPreferenceView>(R"({"key":"k","revision":1,"updatedAtMs":-1})");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->valueJson);
  EXPECT_TRUE(from_json_text<learning::UserPreferenceView>(R"(["k",null,1,2])"));
  EXPECT_FALSE(from_json_text<learning::UserPreferenceView>(R"(["k",1,2])"));
  EXPECT_FALSE(from_json_text<learning::UserPreferenceView>(
      R"({"key":"k","valueJson":{},"revision":1,"updatedAtMs":1})"));
}

}  // namespace
}  // namespace korvale::codec
