// The engine that shows dictionary entries: one off-the-record Qt WebEngine profile whose pages
// run no script of their own, reach nothing outside the application, and read MDD resources only
// through the `korvale-res:` scheme, which serves the documents the views registered and the
// resources their sessions checked. Rendered views are pooled and reused across look-ups.
// UI event loop only.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <vector>

class QWebEngineProfile;
class QWebChannel;

namespace korvale::app {

class DictionaryResourceSession;

// Registers the schemes the entry documents use. Must run before the QApplication is made.
void registerDictionaryRendererSchemes();

// Creates the profile and a few warm views ahead of the first look-up.
QFuture<void> prewarmDictionaryRenderer();

inline constexpr const char* kDictionaryResourceScheme = "korvale-res";
inline constexpr const char* kDictionaryActionScheme = "korvale-action";
// The host of every entry document and resource address.
inline constexpr const char* kDictionaryDocumentHost = "entry";

// Messages from a document's isolated-world script.
class DictionaryEntryBridge : public QObject {
  Q_OBJECT
 public slots:
  void reportHeight(int pixels) { emit heightReported(pixels); }
  void activate(const QString& url) { emit activated(QUrl(url)); }
 signals:
  void heightReported(int pixels);
  void activated(const QUrl& url);
};

// A page that loads only its own document: every other navigation is refused and reported.
class DictionaryEntryWebPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  explicit DictionaryEntryWebPage(QWebEngineProfile* profile);
  void loadDocument(const QUrl& url);
  const QUrl& documentUrl() const { return _documentUrl; }
  DictionaryEntryBridge& bridge() { return *_bridge; }

 signals:
  // A link or control the reader tapped, or a navigation the document tried.
  void navigationRefused(const QUrl& url, bool userInitiated);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}

 private:
  QUrl _documentUrl;
  DictionaryEntryBridge* _bridge;
  QWebChannel* _channel;
};

// A rendered view and its page, taken from the pool and given back.
class DictionaryEntryWebView final : public QWebEngineView {
  Q_OBJECT
 public:
  explicit DictionaryEntryWebView(QWebEngineProfile* profile);
  DictionaryEntryWebPage& entryPage() { return *_page; }

 private:
  DictionaryEntryWebPage* _page;
};

class DictionaryRenderer {
 public:
  static DictionaryRenderer& instance();

  QWebEngineProfile* profile();
  // A view from the warm pool (or a new one), blank and parentless.
  DictionaryEntryWebView* acquireView();
  // Back to the pool (up to its size), or deleted.
  void releaseView(DictionaryEntryWebView* view);
  void prewarm(int views);

  // Documents are served under korvale-res://entry/<token>/document and their resources under
  // korvale-res://entry/<token>/r/<encoded key>, read through the session.
  QString registerDocument(QByteArray html, std::shared_ptr<DictionaryResourceSession> session);
  void updateDocument(const QString& token, QByteArray html,
                      std::shared_ptr<DictionaryResourceSession> session);
  void unregisterDocument(const QString& token);
  // The document's address; the serial changes with every update, so nothing stale is reused.
  QUrl documentUrl(const QString& token) const;
  static QUrl resourceUrl(const QString& token, const QString& key);

  struct Document {
    QByteArray html;
    std::shared_ptr<DictionaryResourceSession> session;
    int serial = 0;
  };
  const Document* document(const QString& token) const;

  // How many requests the interceptor blocked (tests).
  int blockedRequests() const { return _blockedRequests; }
  void countBlockedRequest() { ++_blockedRequests; }
  int pooledViews() const { return int(_pool.size()); }

 private:
  DictionaryRenderer() = default;
  void ensureProfile();

  QWebEngineProfile* _profile = nullptr;
  std::vector<QPointer<DictionaryEntryWebView>> _pool;
  QHash<QString, Document> _documents;
  int _blockedRequests = 0;
};

}  // namespace korvale::app
