#include "dictionary/external_lookup.hpp"

#include <gtest/gtest.h>

namespace korvale::app {
namespace {

struct LinkCase {
  const char* link;
  std::optional<const char*> value;
};

class LookupLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LookupLinks, OnlyExactLookupLinksGiveAValue) {
  const auto& c = GetParam();
  const auto value = parseExternalLookupValue(QString::fromUtf8(c.link));
  if (c.value) {
    ASSERT_TRUE(value) << c.link;
    EXPECT_EQ(*value, QString::fromUtf8(*c.value)) << c.link;
  } else {
    EXPECT_FALSE(value) << c.link;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, LookupLinks,
    ::testing::Values(LinkCase{"korvale://lookup?query=hello", "hello"},
                      LinkCase{"korvale:///lookup?query=hello", "hello"},
                      LinkCase{"KORVALE://LookUp?query=hello", "hello"},
                      LinkCase{"korvale://lookup?query=take+off", "take off"},
                      LinkCase{"korvale://lookup?query=%E4%BD%A0%E5%A5%BD", "你好"},
                      LinkCase{"korvale://lookup?query=+%20spaced%20+", "spaced"},
                      LinkCase{"korvale://lookup/?query=hello", std::nullopt},
                      LinkCase{"korvale://lookup?query=a&query=b", std::nullopt},
                      LinkCase{"korvale://lookup?query=a&x=1", std::nullopt},
                      LinkCase{"korvale://lookup", std::nullopt},
                      LinkCase{"korvale://lookup?query=", std::nullopt},
                      LinkCase{"korvale://lookup:80?query=hello", std::nullopt},
                      LinkCase{"korvale://me@lookup?query=hello", std::nullopt},
                      LinkCase{"korvale://lookup?query=hello#top", std::nullopt},
                      LinkCase{"korvale:lookup?query=hello", std::nullopt},
                      LinkCase{"https://lookup?query=hello", std::nullopt},
                      LinkCase{"korvale://auth/wechat?state=x", std::nullopt},
                      LinkCase{"korvale://lookup?query=%ZZ", std::nullopt},
                      LinkCase{"korvale://lookup?query=%FF%FE", std::nullopt},
                      LinkCase{"korvale://lookup?query=a%09b", std::nullopt},
                      LinkCase{"korvale://lookup?q%75ery=hello", "hello"}));

TEST(LookupValues, LengthIsCountedInCodePointsAndControlsAreRefused) {
  EXPECT_EQ(normalizeExternalLookupValue(QString(160, u'a')), QString(160, u'a'));
  EXPECT_FALSE(normalizeExternalLookupValue(QString(161, u'a')));
  // A character outside the Basic Multilingual Plane counts once.
  QString emoji;
  for (int i = 0; i < 160; ++i) emoji += QString::fromUcs4(U"\U0001F600", 1);
  EXPECT_TRUE(normalizeExternalLookupValue(emoji));
  EXPECT_FALSE(normalizeExternalLookupValue(QStringLiteral("a\nb")));
  EXPECT_FALSE(
      normalizeExternalLookupValue(QStringLiteral("a") + QChar(0x85) + QStringLiteral("b")));
  EXPECT_EQ(normalizeExternalLookupValue(QStringLiteral("\t word \n")), QStringLiteral("word"));
  EXPECT_EQ(normalizeExternalLookupValue(QString(QChar(0xFEFF)) + QStringLiteral("x")),
            QStringLiteral("x"));
  EXPECT_FALSE(normalizeExternalLookupValue(QStringLiteral("   ")));
  EXPECT_FALSE(normalizeExternalLookupValue(std::nullopt));
}

TEST(LookupLinksBuilt, RoundTripThroughTheParser) {
  for (const QString& text : {QStringLiteral("take off"), QStringLiteral("a+b&c=d"),
                              QStringLiteral("你好 world"), QStringLiteral("100%")}) {
    EXPECT_EQ(parseExternalLookupValue(buildExternalLookupLink(text)), text) << text.toStdString();
  }
}

TEST(LookupRouter, NumbersAcceptedLinksFromOneAndSkipsRefusedOnes) {
  ExternalLookupRequestRouter router;
  EXPECT_FALSE(router.route(QStringLiteral("korvale://lookup?query=")));
  const auto first = router.route(QStringLiteral("korvale://lookup?query=hello"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(first->query, QStringLiteral("hello"));
  EXPECT_EQ(first->presentation, ExternalLookupPresentation::results);
  EXPECT_FALSE(router.route(QStringLiteral("korvale://auth/wechat")));
  EXPECT_EQ(router.route(QStringLiteral("korvale://lookup?query=again"))->id, 2);
}

TEST(LookupRequestIds, EachSourceHasItsOwnRange) {
  EXPECT_EQ(kShellQuickLookupIdBase, 1048576);
  EXPECT_EQ(kShellDictionaryLookupIdBase, 1073741824);
  EXPECT_EQ(kProcessTextLookupIdBase, 1099511627776);
}

struct SelectionCase {
  const char* text;
  std::optional<const char*> query;
};

class SelectedText : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectedText, BecomesAQuickLookupQueryOrNothing) {
  const auto& c = GetParam();
  const auto query = normalizeDictionaryQuickLookupText(QString::fromUtf8(c.text));
  if (c.query) {
    ASSERT_TRUE(query) << c.text;
    EXPECT_EQ(*query, QString::fromUtf8(*c.query));
  } else {
    EXPECT_FALSE(query) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SelectedText,
    ::testing::Values(SelectionCase{"  take\n  off. ", "take off"},
                      SelectionCase{"“quoted”", "quoted"}, SelectionCase{"霁岚", "霁岚"},
                      SelectionCase{"café", "café"}, SelectionCase{"https://example.org", {}},
                      SelectionCase{"www.example.org", {}}, SelectionCase{"me@example.org", {}},
                      SelectionCase{"call 1234", {}}, SelectionCase{"123", {}},
                      SelectionCase{"...", {}},
                      SelectionCase{"a b c d e f g h i j k l m n o p q r", {}},
                      SelectionCase{"a b c d e f g h i j k l m n o p q",
                                    "a b c d e f g h i j k l m n o p q"}));

}  // namespace
}  // namespace korvale::app
