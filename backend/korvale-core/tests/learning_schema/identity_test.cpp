#include "learning/identity.hpp"

#include <gtest/gtest.h>

#include <array>

#include "digest/digest.hpp"
#include "schema_database.hpp"

namespace korvale::learning {
namespace {

struct TextCase {
  const char* input;
  const char* expected;
};

class NormalizeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NormalizeText, FoldsCompatibilityFormsCaseAndWhiteSpace) {
  EXPECT_EQ(repository::normalize_text(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Identity, NormalizeText,
    ::testing::Values(
        // Full-width letters, an ideographic space and runs of spaces.
        TextCase{
            "  \xEF\xBC\xA8\xEF\xBD\x85\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBD\x8F\xE3\x80\x80 World ",
            "hello world"},
        // Capital sigma always lowers to U+03C3, also at the end of a word.
        TextCase{"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},
        TextCase{"\xEF\xAC\x81ne", "fine"},  // the "fi" ligature
        TextCase{"\xC4\xB0", "i\xCC\x87"},   // dotted capital I
        TextCase{"\t \n\r\xC2\xA0", ""},     // white space only
        TextCase{"Take\tAfter", "take after"}));

TEST(Identity, LanguageTagsTrimUnderscoreAndAsciiCase) {
  EXPECT_EQ(identity::normalize_language_tag(" Zh_Hans_CN "), "zh-hans-cn");
  EXPECT_EQ(identity::normalize_language_tag("en_US"), "en-us");
  EXPECT_EQ(identity::normalize_language_tag(""), "");
  // Only ASCII letters change case; nothing is validated.
  EXPECT_EQ(identity::normalize_language_tag("\xC3\x89N"), "\xC3\x89n");
}

TEST(Identity, SemanticKeysArePrefixedByByteLengths) {
  EXPECT_EQ(identity::semantic_key("WORD", "apple", "en"), "v1|4:WORD|2:en|5:apple");
  EXPECT_EQ(identity::semantic_key("PHRASE", "look up", "EN"), "v1|6:PHRASE|2:en|7:look up");
  EXPECT_EQ(identity::semantic_key("WORD", "apple", ""), "v1|4:WORD|0:|5:apple");
  EXPECT_EQ(identity::semantic_key("WORD", "\xE5\x92\x96\xE5\x95\xA1", "en"),
            "v1|4:WORD|2:en|6:\xE5\x92\x96\xE5\x95\xA1");
  EXPECT_EQ(identity::semantic_key("WORD", "caf\xC3\xA9", "en"), "v1|4:WORD|2:en|5:caf\xC3\xA9");
  EXPECT_EQ(identity::semantic_key("WORD", "", "en"), "v1|4:WORD|2:en|0:");
}

TEST(Identity, WordbookScopingWrapsTheKeyUnlessTheWordbookIsTheDefault) {
  const std::string key = "v1|4:WORD|2:en|5:apple";
  EXPECT_EQ(identity::format_optional_part(key, ""), key);
  EXPECT_EQ(identity::format_optional_part(key, "b1"), "book-v1|2:b1|" + key);
  EXPECT_EQ(identity::format_optional_part(key, "exam-cet4-2016"),
            "book-v1|14:exam-cet4-2016|v1|4:WORD|2:en|5:apple");
}

// The message written out byte by byte, independently of the code under test.
std::string blake3_of(std::initializer_list<std::string_view> parts) {
  std::string message;
  for (auto part : parts) message += part;
  return digest::blake3_hex(message);
}

TEST(Identity, EvidenceKeysHashEveryFieldWithItsPresenceAndLength) {
  using namespace std::string_view_literals;
  constexpr auto kContext = "korvale_darurid/learning-evidence/v1\0"sv;
  EXPECT_EQ(identity::derive_evidence_id("oxford", 3, std::nullopt),
            blake3_of({kContext, "\x01\0\0\0\0\0\0\0\x06"sv, "oxford", "\x01\0\0\0\0\0\0\0\x03"sv,
                       "\0"sv}));
  EXPECT_EQ(identity::derive_evidence_id(std::nullopt, std::nullopt, std::nullopt),
            blake3_of({kContext, "\0\0\0"sv}));
  EXPECT_EQ(identity::derive_evidence_id(std::nullopt, std::nullopt, "big"),
            blake3_of({kContext, "\0\0\x01\0\0\0\0\0\0\0\x03"sv, "big"}));
  // A present but empty text differs from an absent one; a negative ordinal keeps its bits.
  EXPECT_EQ(identity::derive_evidence_id("", -1, std::nullopt),
            blake3_of({kContext, "\x01\0\0\0\0\0\0\0\0"sv, "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv,
                       "\0"sv}));
  EXPECT_NE(identity::derive_evidence_id("d", std::nullopt, std::nullopt),
            identity::derive_evidence_id(std::nullopt, std::nullopt, "d"));
  EXPECT_TRUE(digest::is_lower_hex64(identity::derive_evidence_id("d", 1, "m")));
}

TEST(Identity, LookUpFindsTheOldestActiveItemOfAKey) {
  testing::SchemaDatabase db;
  ASSERT_TRUE(schema::create_current_schema(db.connection()));
  const auto insert = [&](const char* id, const char* state, int created, const char* key) {
    db.exec(std::string("INSERT INTO learning_items (id, kind, surface, normalized_surface, "
                        "language_tag, state, revision, created_at_ms, updated_at_ms, "
                        "semantic_key) VALUES ('") +
            id + "', 'WORD', 'w', 'w', 'en', '" + state + "', 1, " + std::to_string(created) +
            ", " + std::to_string(created) + ", '" + key + "')");
  };
  insert("a1", "ARCHIVED", 1, "k1");
  insert("a2", "ARCHIVED", 2, "k1");
  auto none = repository::find_active_item_by_semantic_key(db.connection(), "k1");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  insert("b", "LEARNING", 3, "k1");
  auto found = repository::find_active_item_by_semantic_key(db.connection(), "k1");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "b");

  db.exec("DROP TABLE learning_item_choice_neighbor_refresh");
  db.exec("DROP TABLE learning_items");
  auto failed = repository::find_active_item_by_semantic_key(db.connection(), "k1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), CoreError::database_operation("查找已有学习项失败"));
}

}  // namespace
}  // namespace korvale::learning
