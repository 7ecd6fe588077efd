// The facade's pure dictionary rules: plain-text previews of entry HTML (and where they are made),
// meaning snapshots, import progress fractions and remaining-time estimates, index progress.
#include <gtest/gtest.h>

#include <QThread>

#include "core/dictionary_previews.hpp"
#include "core/dto/dictionary_dto.hpp"
#include "core/native_korvale_backend.hpp"
#include "coroutine_wait.hpp"

namespace korvale::app {
namespace {

using namespace core;

struct PreviewCase {
  const char* name;
  QString html;
  QString preview;
};

TEST(DictionaryLookupHtmlPreview, FollowsTheMarkupRules) {
  const QString fffd(QChar(0xFFFD));
  const std::vector<PreviewCase> cases = {
      {"a script element is dropped with its content", "<script>x</script>word", "word"},
      {"an unclosed script tag in capitals drops the rest", "a<SCRIPT>b c", "a"},
      {"a closing style tag with a blank before > closes it", "a<style>x</style >b", "ab"},
      {"a blank after </ does not close a script", "a<script>x</ script>b", "a"},
      {"block ends become line breaks", "<div>one</div><div>two</div>", "one\ntwo"},
      {"line break tags become line breaks", "a<BR />b", "a\nb"},
      {"a no-break space reference collapses with its blanks", "a &nbsp; b", "a b"},
      {"named references ignore case", "x&AMP;y", "x&y"},
      {"an unknown named reference stays", "&foo;", "&foo;"},
      {"code point 0 is replaced", "&#0;", fffd},
      {"a lone surrogate is replaced", "&#xD800;", fffd},
      {"a capital X is not a hexadecimal reference", "&#X41;", "&#X41;"},
      {"an ampersand reference before a numeric one decodes twice", "&amp;#65;", "A"},
      {"digits beyond 64 bits are replaced", "&#99999999999999999999999;", fffd},
      {"comments are dropped", "a<!-- b -->c", "ac"},
      {"a closing block tag with blanks in capitals", "x</ Div >y", "x\ny"},
      {"an unended < drops the rest, line breaks after it too", "a < b <br> c", "a"},
      {"a quoted > does not end a tag", "<b title='x>y'>bold</b>", "bold"},
      {"three or more line breaks become two", "<p>a</p><p></p><p></p><p>b</p>", "a\n\nb"},
      {"blank text is empty", "  \n ", ""},
      {"an element with only unsafe content is empty", "<style>p{}</style>", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dictionaryLookupHtmlPreview(c.html), c.preview) << c.name;
  }
}

TEST(DictionaryLookupHtmlPreview, LimitsThePreviewTo12000CodePoints) {
  EXPECT_EQ(dictionaryLookupHtmlPreview(QString(12000, u'a')), QString(12000, u'a'));
  EXPECT_EQ(dictionaryLookupHtmlPreview(QString(12001, u'a')), QString(11999, u'a') + u'…');
  // A code point outside the basic plane counts once.
  const QString face = QString::fromUcs4(U"\U0001F600");
  const QString faces = face.repeated(12001);
  EXPECT_EQ(preview_detail::limitPlainText(faces), face.repeated(11999) + u'…');
  EXPECT_EQ(preview_detail::limitPlainText(face.repeated(12000)), face.repeated(12000));
}

TEST(DictionaryLookupHtmlPreview, FindsATagsEndOnlyWithinItsWindow) {
  const QString near = QStringLiteral("<b title='") + QString(100, u'x') + QStringLiteral("'>");
  const auto tag = preview_detail::parseHtmlTag(near, 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->name, QStringLiteral("b"));
  EXPECT_EQ(tag->end, near.size());
  const QString far = QStringLiteral("<b title='") + QString(16400, u'x') + QStringLiteral("'>");
  EXPECT_FALSE(preview_detail::parseHtmlTag(far, 0));
  // An unsafe element whose opening tag does not end in its window drops the rest.
  EXPECT_EQ(preview_detail::removeUnsafeHtmlContainers(QStringLiteral("keep<script title='") +
                                                       QString(16400, u'x') + QStringLiteral("'>")),
            QStringLiteral("keep"));
  EXPECT_TRUE(preview_detail::parseHtmlTag(QStringLiteral("<br/>"), 0)->isSelfClosing);
  EXPECT_TRUE(preview_detail::parseHtmlTag(QStringLiteral("</P >"), 0)->isClosing);
}

TEST(PrepareDictionaryLookupPreviews, SmallPagesOnTheEventLoopLargeOnesOnAWorker) {
  const QString entry = QStringLiteral("<div>") + QString(8000, u'w') + QStringLiteral("</div>");
  // 2 × 8,011 code units: within the limit, previewed at once.
  Future<QStringList> small = prepareDictionaryLookupPreviews({entry, entry});
  ASSERT_TRUE(small.isCompleted());
  EXPECT_EQ(testing::waitFor(small), QStringList({QString(8000, u'w'), QString(8000, u'w')}));

  // Three of them add up to more: a worker makes them, and they arrive later in page order.
  const QString other = QStringLiteral("<p>other</p>");
  Future<QStringList> large = prepareDictionaryLookupPreviews({entry, other, entry, entry});
  EXPECT_FALSE(large.isCompleted());
  EXPECT_EQ(testing::waitFor(large), QStringList({QString(8000, u'w'), QStringLiteral("other"),
                                                  QString(8000, u'w'), QString(8000, u'w')}));

  // One entry is cut to 16,384 code units before anything is counted: no worker for it.
  Future<QStringList> cut =
      prepareDictionaryLookupPreviews({QString(40000, u'z') + QStringLiteral("<b>tail</b>")});
  ASSERT_TRUE(cut.isCompleted());
  EXPECT_EQ(testing::waitFor(cut).front(), QString(12000 - 1, u'z') + u'…');
}

TEST(DictionaryDefinitionMeaningSnapshot, CutsLongMeaningsAtASentenceEndOrBreak) {
  EXPECT_EQ(dictionaryDefinitionMeaningSnapshot(std::nullopt), std::nullopt);
  EXPECT_EQ(dictionaryDefinitionMeaningSnapshot(DictionaryDefinitionDto{" text ", "  "}),
            QStringLiteral("text"));
  EXPECT_EQ(dictionaryDefinitionMeaningSnapshot(DictionaryDefinitionDto{"text", " meaning "}),
            QStringLiteral("meaning"));
  EXPECT_EQ(dictionaryDefinitionMeaningSnapshot(DictionaryDefinitionDto{" ", "\t"}), std::nullopt);

  const QString letters(40000, u'a');
  EXPECT_EQ(dictionaryDefinitionMeaningSnapshot(DictionaryDefinitionDto{letters, {}}),
            QString(32765, u'a') + u'…');
  QString sentence = letters;
  sentence[30000] = u'.';
  sentence[30001] = u' ';
  EXPECT_EQ(dictionaryDefinitionMeaningSnapshot(DictionaryDefinitionDto{sentence, {}}),
            letters.left(30000) + u'.' + u'…');
  // A comma in the last quarter is a break and is dropped.
  QString listed = letters;
  listed[28000] = u'，';
  EXPECT_EQ(dictionaryDefinitionMeaningSnapshot(DictionaryDefinitionDto{listed, {}}),
            letters.left(28000) + u'…');
  // Three-byte characters: as many as fit in 32,765 bytes.
  EXPECT_EQ(dictionaryDefinitionMeaningSnapshot(DictionaryDefinitionDto{QString(20000, u'汉'), {}}),
            QString(10921, u'汉') + u'…');
  const QString fits(32768, u'a');
  EXPECT_EQ(dictionaryDefinitionMeaningSnapshot(DictionaryDefinitionDto{fits, {}}), fits);
}

TEST(DictionaryImportProgress, FractionFollowsThePhases) {
  DictionaryImportProgressDto progress;
  EXPECT_EQ(progress.fraction(), std::nullopt);  // scanning
  progress.phase = DictionaryImportPhase::inspecting;
  progress.totalDictionaries = 4;
  progress.completedDictionaries = 2;
  EXPECT_DOUBLE_EQ(*progress.fraction(), 0.05);
  progress.phase = DictionaryImportPhase::importing;
  progress.completedDictionaries = 0;
  progress.totalEntries = 1000;
  EXPECT_DOUBLE_EQ(*progress.fraction(), 0.1);
  progress.importedEntries = 500;
  EXPECT_DOUBLE_EQ(*progress.fraction(), 0.55);
  progress.totalEntries = std::nullopt;
  progress.completedDictionaries = 2;
  EXPECT_DOUBLE_EQ(*progress.fraction(), 0.55);
  progress.totalDictionaries = 0;
  EXPECT_EQ(progress.fraction(), std::nullopt);
  progress.phase = DictionaryImportPhase::completed;
  EXPECT_DOUBLE_EQ(*progress.fraction(), 1.0);
}

TEST(DictionaryImportProgress, EstimatesTheRemainingTimeOnceEnoughIsImported) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  const auto estimate = &NativeKorvaleBackend::_estimateDictionaryImportRemaining;
  EXPECT_EQ(estimate(seconds(10), 20000, 60000), Milliseconds(20000));
  EXPECT_EQ(estimate(seconds(10), 9999, 60000), std::nullopt);
  EXPECT_EQ(estimate(seconds(10), 9999, 9999), Milliseconds(0));
  EXPECT_EQ(estimate(seconds(10), 60000, 60000), Milliseconds(0));
  // Seven days at most.
  EXPECT_EQ(estimate(seconds(100000), 10000, 100'000'000), Milliseconds(604'800'000));
  // Halves round away from zero: 3 ms × 10,001 / 20,002 = 1.5 ms.
  EXPECT_EQ(estimate(microseconds(3000), 20002, 30003), Milliseconds(2));
}

TEST(DictionarySearchIndexState, ProgressIsClampedAndReadyWithoutEntriesIsDone) {
  DictionarySearchIndexStateDto state;
  state.status = DictionarySearchIndexStatus::ready;
  EXPECT_DOUBLE_EQ(state.progress(), 1.0);
  state.status = DictionarySearchIndexStatus::indexing;
  EXPECT_DOUBLE_EQ(state.progress(), 0.0);
  state.indexedEntryCount = 5;
  state.totalEntryCount = 4;
  EXPECT_DOUBLE_EQ(state.progress(), 1.0);
  state.indexedEntryCount = 1;
  EXPECT_DOUBLE_EQ(state.progress(), 0.25);
}

}  // namespace
}  // namespace korvale::app
