#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "entry_view_support.hpp"
#include "loopback_http_server.hpp"
#include "mdict_dictionary_backend.hpp"
#include "payload_fixtures.hpp"
#include "screenshot.hpp"

namespace korvale::app::testing {
namespace {

std::string asString(const payload_fixtures::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string pictureOfWord(const QString& word) {
  QImage image(240, 90, QImage::Format_RGB32);
  image.fill(QColor(0xFF, 0xF4, 0xD6));
  QPainter painter(&image);
  painter.setPen(QColor(0x1A, 0x35, 0x61));
  QFont font(QStringLiteral("Noto Sans"));
  font.setPixelSize(36);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(image.rect(), Qt::AlignCenter, word);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// An entry view inside a scrolling list, as the dictionary page holds it.
struct EntryHost {
  explicit EntryHost(DictionaryHtmlViewConfiguration configuration) {
    window.resize(720, 520);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    area = new QScrollArea(&window);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget();
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(16, 16, 16, 16);
    view = new DictionaryHtmlView(std::move(configuration), list);
    listLayout->addWidget(view);
    listLayout->addStretch(1);
    area->setWidget(list);
    layout->addWidget(area);
    window.show();
  }
  bool waitRendered() {
    return waitUntil([this] { return view->isRendered(); });
  }

  QWidget window;
  QScrollArea* area = nullptr;
  DictionaryHtmlView* view = nullptr;
};

LookupRequestedCallback recordLookups(QStringList& requests) {
  return std::make_shared<std::function<void(const QString&)>>(
      [&requests](const QString& text) { requests.append(text); });
}

TEST(DictionaryHtmlViewEngine, UntrustedMarkupRunsNothingAndReachesNothing) {
  LoopbackHttpServer server;
  const QString base = server.baseUrl();
  auto backend = std::make_shared<MdictDictionaryBackend>(
      std::vector<FixtureDictionary>{{{"d1", "Test", "t.mdx", std::nullopt, 1, true},
                                      {},
                                      {{"\\evil.js", "document.title='MDD SCRIPT'"}}}});
  QStringList lookups;
  DictionaryHtmlViewConfiguration configuration;
  configuration.backend = backend;
  configuration.dictionaryId = QStringLiteral("d1");
  configuration.onLookupRequested = recordLookups(lookups);
  configuration.html =
      "<div class=entry id=root><script>document.body.innerHTML='SCRIPT RAN'</script>"
      "<script src='evil.js'></script><img src=x onerror=\"document.body.innerHTML='HANDLER RAN'\">"
      "<a id=js href=\"javascript:document.body.innerHTML='LINK RAN'\">js</a>"
      "<iframe src='" +
      base + "/frame'></iframe><meta http-equiv=refresh content=\"0;url=" + base +
      "/refresh\"><img src='" + base + "/img.png'><div style=\"background:url(" + base +
      "/bg.png)\">bg</div><style>@import url(" + base +
      "/import.css);</style><link rel=stylesheet href='" + base +
      "/link.css'><a id=lookup href='entry://apple'>apple</a> <a id=web href='" + base +
      "/page'>web</a> <span class=def>fruit</span></div>";
  EntryHost host(configuration);
  ASSERT_TRUE(host.waitRendered());
  const QString text = evaluate(*host.view, QStringLiteral("document.body.innerText")).toString();
  EXPECT_TRUE(text.contains("fruit"));
  for (const char* ran : {"SCRIPT RAN", "HANDLER RAN", "LINK RAN", "MDD SCRIPT"})
    EXPECT_FALSE(text.contains(ran)) << ran;
  EXPECT_NE(evaluate(*host.view, QStringLiteral("document.title")).toString(), "MDD SCRIPT");

  // Taps: a look-up link asks a look-up; a web link and a script link do nothing.
  evaluate(*host.view,
           QStringLiteral(
               "document.getElementById('lookup').click(); "
               "document.getElementById('web') && document.getElementById('web').click(); true"));
  ASSERT_TRUE(waitUntil([&] { return !lookups.isEmpty(); }, 5000));
  EXPECT_EQ(lookups, (QStringList{"apple"}));
  waitUntil([] { return false; }, 300);
  EXPECT_EQ(server.connections, 0);
  auto* web = host.view->findChild<DictionaryEntryWebView*>();
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(QUrl(evaluate(*host.view, QStringLiteral("location.href")).toString()),
            web->entryPage().documentUrl());
}

TEST(DictionaryHtmlViewEngine, TheEngineItselfRefusesScriptsAndOutsideRequests) {
  // Defence beneath the sanitiser: a raw document with active content, served as it stands.
  LoopbackHttpServer server;
  const QByteArray base = server.baseUrl().toUtf8();
  auto& renderer = DictionaryRenderer::instance();
  const QString token = renderer.registerDocument(
      "<html><head><meta http-equiv=refresh content='0;url=" + base +
          "/refresh'><link rel=stylesheet href='" + base + "/a.css'><style>@import url(" + base +
          "/b.css);</style></head><body><p id=p>still</p>"
          "<script>document.getElementById('p').textContent='SCRIPT RAN'</script><img src='" +
          base +
          "/c.png' onerror=\"document.getElementById('p').textContent='HANDLER RAN'\"><iframe "
          "src='" +
          base + "/d'></iframe><div style='background:url(" + base +
          "/e.png)'>x</div></body></html>",
      nullptr);
  DictionaryEntryWebView* view = renderer.acquireView();
  view->resize(400, 300);
  view->show();
  QList<QUrl> refused;
  QObject scope;  // the connections end with the test; the view lives on in the pool
  QObject::connect(&view->entryPage(), &DictionaryEntryWebPage::navigationRefused, &scope,
                   [&](const QUrl& url, bool userInitiated) {
                     EXPECT_FALSE(userInitiated);
                     refused.append(url);
                   });
  bool loaded = false;
  QObject::connect(&view->entryPage(), &QWebEnginePage::loadFinished, &scope,
                   [&](bool ok) { loaded = loaded || ok; });
  view->entryPage().loadDocument(renderer.documentUrl(token));
  ASSERT_TRUE(waitUntil([&] { return loaded; }));
  waitUntil([] { return false; }, 500);
  QVariant paragraph;
  bool done = false;
  view->page()->runJavaScript(QStringLiteral("document.getElementById('p').textContent"),
                              QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
                                paragraph = v;
                                done = true;
                              });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(paragraph.toString(), "still");
  EXPECT_EQ(server.connections, 0);
  EXPECT_EQ(view->page()->url(), renderer.documentUrl(token));
  // The refresh was tried and refused: the document is still the one loaded.
  renderer.releaseView(view);
  renderer.unregisterDocument(token);
}

TEST(DictionaryHtmlViewEngine, DictionarySheetsNeverReachTheDocument) {
  const std::string sheetA =
      ".pos { color: rgb(1, 2, 3) !important } .def { display: none !important }";
  const std::string sheetB =
      ".pos { color: rgb(4, 5, 6) !important } .def { visibility: hidden !important }";
  auto backend = std::make_shared<MdictDictionaryBackend>(std::vector<FixtureDictionary>{
      {{"a", "Alpha", "a.mdx", std::nullopt, 1, true}, {}, {{"\\a.css", sheetA}}},
      {{"b", "Beta", "b.mdx", std::nullopt, 1, true}, {}, {{"\\b.css", sheetB}}}});
  for (const char* id : {"a", "b"}) {
    DictionaryHtmlViewConfiguration configuration;
    configuration.backend = backend;
    configuration.dictionaryId = QString::fromLatin1(id);
    configuration.html = QStringLiteral(
                             "<link rel=stylesheet href='%1.css'><style>@import '%1.css';</style>"
                             "<div class=entry><span class=pos>noun</span><span class=def>a "
                             "definition</span></div>")
                             .arg(QLatin1String(id));
    EntryHost host(configuration);
    ASSERT_TRUE(host.waitRendered());
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(evaluate(*host.view,
                       QStringLiteral("getComputedStyle(document.querySelector('.pos')).color"))
                  .toString(),
              "rgb(224, 0, 18)")
        << id;  // the mapping's part-of-speech colour
    EXPECT_EQ(evaluate(*host.view,
                       QStringLiteral("getComputedStyle(document.querySelector('.def')).display"))
                  .toString(),
              "inline")
        << id;
    EXPECT_EQ(
        evaluate(*host.view,
                 QStringLiteral("getComputedStyle(document.querySelector('.def')).visibility"))
            .toString(),
        "visible")
        << id;
    EXPECT_EQ(evaluate(*host.view, QStringLiteral("document.styleSheets.length")).toInt(), 1) << id;
  }
}

struct ScreenshotCase {
  const char* fileName;
  EntryColorScheme scheme;
  const char* partOfSpeechColour;  // the mapped colour of the part of speech
};
void PrintTo(const ScreenshotCase& c, std::ostream* os) {
  *os << c.fileName;
}

class DictionaryHtmlViewScreenshot : public ::testing::TestWithParam<ScreenshotCase> {};

TEST_P(DictionaryHtmlViewScreenshot, AppleEntryWithPictureSoundAndMappedStyles) {
  const auto& c = GetParam();
  auto backend = std::make_shared<MdictDictionaryBackend>(std::vector<FixtureDictionary>{
      {{"apple-dict", "Fruit Dictionary", "fruit.mdx", std::nullopt, 1, true},
       {},
       {{"\\apple.css", ".pos::after { content: \" STYLED\" }"},
        {"\\apple.png", pictureOfWord(QStringLiteral("PICTURE"))},
        {"\\apple.mp3", asString(payload_fixtures::mp3Frames(2))}}}});
  QStringList lookups;
  DictionaryHtmlViewConfiguration configuration;
  configuration.backend = backend;
  configuration.dictionaryId = QStringLiteral("apple-dict");
  configuration.onLookupRequested = recordLookups(lookups);
  configuration.colorScheme = c.scheme;
  configuration.html = QStringLiteral(
      "<link rel=\"stylesheet\" href=\"apple.css\"><div class=\"entry\"><div "
      "class=\"entryhead\"><span "
      "class=\"hwd\">apple</span> <span class=\"phon\">/ˈæpl/</span> <a href=\"sound://apple.mp3\">"
      "play</a></div><span class=\"pos\">noun</span><div class=\"sense\"><span class=\"def\">a "
      "round "
      "fruit with shiny red or green skin</span><div class=\"x\">an apple tree</div><img "
      "src=\"apple.png\" alt=\"apple\"></div><a href=\"entry://pear\">see also: pear</a>"
      "<script>document.body.innerHTML += 'SCRIPT RAN'</script></div>");
  EntryHost host(configuration);
  // The list behind the entry in the theme's own background, as the dictionary page paints it.
  QPalette palette = host.window.palette();
  const auto& background = c.scheme.surfaceContainerLow;
  palette.setColor(QPalette::Window, QColor::fromRgb(background.rgb));
  for (QWidget* widget : {&host.window, host.area->widget()}) {
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
  }
  ASSERT_TRUE(host.waitRendered());
  ASSERT_TRUE(waitUntil([&] {
    return evaluate(*host.view,
                    QStringLiteral("(() => { const i = document.querySelector('img'); "
                                   "return !!i && i.complete && i.naturalWidth > 0; })()"))
        .toBool();
  }));
  waitUntil([] { return false; }, 300);
  const QString text = evaluate(*host.view, QStringLiteral("document.body.innerText")).toString();
  EXPECT_FALSE(text.contains("SCRIPT RAN"));
  EXPECT_EQ(evaluate(*host.view,
                     QStringLiteral(
                         "getComputedStyle(document.querySelector('.pos'), '::after').content"))
                .toString(),
            "none");
  EXPECT_EQ(
      evaluate(*host.view, QStringLiteral("getComputedStyle(document.querySelector('.pos')).color"))
          .toString()
          .toStdString(),
      c.partOfSpeechColour);
  EXPECT_EQ(
      evaluate(*host.view, QStringLiteral("document.querySelector('img').naturalWidth")).toInt(),
      240);
  const QImage shot = saveScreenshot(host.window, std::string("dictionary/") + c.fileName);
  EXPECT_FALSE(isNearlyOneColour(shot));
  EXPECT_FALSE(shot.text().contains("STYLED"));
}

INSTANTIATE_TEST_SUITE_P(
    Themes, DictionaryHtmlViewScreenshot,
    ::testing::Values(ScreenshotCase{"dictionary-entry-view", EntryColorScheme::baselineLight(),
                                     "rgb(224, 0, 18)"},
                      ScreenshotCase{"dictionary-entry-view-dark", EntryColorScheme::baselineDark(),
                                     "rgb(0, 213, 200)"}));

TEST(DictionaryHtmlViewEngine, EntriesOfAResultShareOneRendererProcess) {
  // A process per entry would cost a renderer's memory for every card of a long result.
  DictionaryHtmlViewConfiguration first, second;
  first.html = QStringLiteral("<p>apple</p>");
  second.html = QStringLiteral("<p>pear</p>");
  EntryHost host(first);
  auto* other = new DictionaryHtmlView(second, host.area->widget());
  host.area->widget()->layout()->addWidget(other);
  ASSERT_TRUE(host.waitRendered());
  ASSERT_TRUE(waitUntil([&] { return other->isRendered(); }));
  auto processOf = [](DictionaryHtmlView* view) {
    return view->findChild<DictionaryEntryWebView*>()->page()->renderProcessPid();
  };
  EXPECT_GT(processOf(host.view), 0);
  EXPECT_EQ(processOf(host.view), processOf(other));
}

TEST(DictionaryHtmlViewState, NotifiesMediaAndFindResultsAfterTheFrame) {
  std::vector<std::vector<DictionaryMediaReference>> media;
  std::vector<DictionaryHtmlSearchResult> results;
  DictionaryHtmlViewConfiguration configuration;
  configuration.html = QStringLiteral("<p>cat and Cat</p><a href='sound://uk/cat.mp3'>x</a>");
  configuration.findQuery = QStringLiteral("cat");
  configuration.activeFindIndex = 1;
  configuration.onMediaReferences =
      std::make_shared<std::function<void(const std::vector<DictionaryMediaReference>&)>>(
          [&](const std::vector<DictionaryMediaReference>& references) {
            media.push_back(references);
          });
  configuration.onFindResult =
      std::make_shared<std::function<void(const DictionaryHtmlSearchResult&)>>(
          [&](const DictionaryHtmlSearchResult& result) { results.push_back(result); });
  EntryHost host(configuration);
  EXPECT_TRUE(media.empty());  // nothing inside the first frame
  ASSERT_TRUE(waitUntil([&] { return !media.empty() && !results.empty(); }));
  ASSERT_EQ(media[0].size(), 1u);
  EXPECT_EQ(results[0].matchCount, 2);
  EXPECT_EQ(results[0].activeIndex, 1);

  // Only the active index changes: a new search, reported once.
  configuration.activeFindIndex = 0;
  host.view->setConfiguration(configuration);
  configuration.activeFindIndex = 1;
  host.view->setConfiguration(configuration);
  waitUntil([] { return false; }, 100);
  EXPECT_EQ(results.size(), 2u);  // the first of the two quick changes was silenced
  EXPECT_EQ(results.back().activeIndex, 1);
  // A new media callback alone re-reports the media list, without a search.
  configuration.onMediaReferences =
      std::make_shared<std::function<void(const std::vector<DictionaryMediaReference>&)>>(
          [&](const std::vector<DictionaryMediaReference>& references) {
            media.push_back(references);
          });
  host.view->setConfiguration(configuration);
  ASSERT_TRUE(waitUntil([&] { return media.size() == 2; }));
  EXPECT_EQ(results.size(), 2u);
}

TEST(DictionaryHtmlViewState, AnEmptyEntryShowsItsFallbackText) {
  DictionaryHtmlViewConfiguration configuration;
  configuration.html = QStringLiteral("<script>x()</script>");
  configuration.fallbackText = QStringLiteral("apple: 苹果");
  EntryHost host(configuration);
  auto* fallback = host.view->findChild<QLabel*>(QStringLiteral("dictionary-entry-fallback"));
  ASSERT_NE(fallback, nullptr);
  EXPECT_TRUE(fallback->isVisible());
  EXPECT_EQ(fallback->text(), "apple: 苹果");
}

TEST(DictionaryHtmlViewState, ACallerSessionReplacesTheOwnedOneWhichIsDisposed) {
  auto backend = std::make_shared<MdictDictionaryBackend>(
      std::vector<FixtureDictionary>{{{"d", "D", "d.mdx", std::nullopt, 1, true},
                                      {},
                                      {{"\\a.png", asString(payload_fixtures::png(4, 4))}}}});
  DictionaryHtmlViewConfiguration configuration;
  configuration.backend = backend;
  configuration.dictionaryId = QStringLiteral(" d ");
  configuration.html = QStringLiteral("<p>x</p>");
  DictionaryHtmlView view(configuration);
  auto owned = view.resourceSession();
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(owned->dictionaryId(), "d");
  auto caller = DictionaryResourceSession::create(backend, QStringLiteral("d"));
  configuration.resourceSession = caller;
  view.setConfiguration(configuration);
  EXPECT_EQ(view.resourceSession(), caller);
  EXPECT_TRUE(owned->disposed());
  EXPECT_FALSE(caller->disposed());
}

}  // namespace
}  // namespace korvale::app::testing
