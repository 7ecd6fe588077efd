#include "dictionary_renderer.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "dictionary_futures.hpp"
#include "dictionary_resource_payload.hpp"
#include "dictionary_resource_session.hpp"

namespace korvale::app {

namespace {

constexpr int kPoolSize = 8;

// The isolated world's part of every entry document: reports the content height and double taps
// over the web channel, and changes the application's own parts when the application asks.
// The entry's own markup never runs script: the main world has JavaScript off.
constexpr const char* kBootstrapScript = R"JS(
(() => {
  if (window.korvale) return;
  const queued = [];
  let bridge = null;
  const send = (kind, value) => {
    if (bridge) { bridge[kind](value); } else { queued.push([kind, value]); }
  };
  new QWebChannel(qt.webChannelTransport, (channel) => {
    bridge = channel.objects.korvale;
    for (const [kind, value] of queued.splice(0)) bridge[kind](value);
  });
  let last = -1, scheduled = false;
  const measure = () => {
    scheduled = false;
    const height = Math.ceil(document.documentElement.getBoundingClientRect().height);
    if (height !== last) { last = height; send('reportHeight', height); }
  };
  const schedule = () => { if (!scheduled) { scheduled = true; requestAnimationFrame(measure); } };
  new ResizeObserver(schedule).observe(document.documentElement);
  document.addEventListener('load', schedule, true);
  document.addEventListener('dblclick', (event) => {
    const target = event.target.closest('[data-korvale-dblclick]');
    if (target) send('activate', target.getAttribute('data-korvale-dblclick'));
  }, true);
  window.korvale = {
    setPart(part, html) {
      const element = document.querySelector('[data-korvale-part="' + part + '"]');
      if (element) { element.innerHTML = html; schedule(); }
      return !!element;
    },
    setHidden(part, hidden) {
      const element = document.querySelector('[data-korvale-hide="' + part + '"]');
      if (element) { element.style.display = hidden ? 'none' : ''; schedule(); }
      return !!element;
    },
    setAttribute(part, name, value) {
      const element = document.querySelector('[data-korvale-part="' + part + '"]');
      if (element) element.setAttribute(name, value);
    },
    topOf(id) {
      const element = document.getElementById(id);
      return element ? element.getBoundingClientRect().top + window.scrollY : -1;
    },
    text() { return document.body ? document.body.innerText : ''; },
  };
  schedule();
})();
)JS";

QWebEngineScript isolatedScript(const QString& name, const QString& source,
                                QWebEngineScript::InjectionPoint point) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(point);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

QString webChannelSource() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Serves registered documents and the checked images of their sessions; nothing else.
class ResourceSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    // korvale-res://entry/<token>/document and korvale-res://entry/<token>/r/<encoded key>.
    const QString fullPath = url.path(QUrl::FullyEncoded);
    const qsizetype tokenEnd = fullPath.indexOf(QLatin1Char('/'), 1);
    const auto* document =
        url.host() == QLatin1String(kDictionaryDocumentHost) && tokenEnd > 1
            ? DictionaryRenderer::instance().document(fullPath.mid(1, tokenEnd - 1))
            : nullptr;
    if (document == nullptr) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    const QString path = fullPath.mid(tokenEnd);
    if (path == QStringLiteral("/document")) {
      auto* buffer = new QBuffer(job);
      buffer->setData(document->html);
      job->reply("text/html", buffer);
      return;
    }
    if (!path.startsWith(QStringLiteral("/r/")) || !document->session) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    const QString key = QUrl::fromPercentEncoding(path.mid(3).toUtf8());
    QFuture<std::optional<DictionaryResourceDto>> lookup;
    try {
      lookup = document->session->lookup(key);
    } catch (...) {
      job->fail(QWebEngineUrlRequestJob::RequestFailed);
      return;
    }
    QPointer<QWebEngineUrlRequestJob> pending(job);
    lookup.then(QCoreApplication::instance(),
                [pending](QFuture<std::optional<DictionaryResourceDto>> done) {
                  if (!pending) return;
                  try {
                    const auto resource = done.result();
                    // Only pictures reach the engine; sounds play through the media player.
                    if (!resource ||
                        !isSupportedDictionaryImageMimeType(resource->mediaType.toStdString())) {
                      pending->fail(QWebEngineUrlRequestJob::UrlNotFound);
                      return;
                    }
                    auto* buffer = new QBuffer(pending.data());
                    buffer->setData(resource->bytes);
                    pending->reply(resource->mediaType.toUtf8(), buffer);
                  } catch (...) {
                    pending->fail(QWebEngineUrlRequestJob::RequestFailed);
                  }
                });
  }
};

// Navigation-only schemes: a request for them never reaches a resource.
class RefusingSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
  }
};

// Every request the engine makes passes here: only the resource scheme goes through.
class OutsideRequestBlocker final : public QWebEngineUrlRequestInterceptor {
 public:
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.requestUrl().scheme() == QLatin1String(kDictionaryResourceScheme)) return;
    info.block(true);
    DictionaryRenderer::instance().countBlockedRequest();
  }
};

void registerScheme(const char* name, QWebEngineUrlScheme::Syntax syntax,
                    QWebEngineUrlScheme::Flags flags) {
  QWebEngineUrlScheme scheme(name);
  scheme.setSyntax(syntax);
  scheme.setFlags(flags);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace

void registerDictionaryRendererSchemes() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // Every entry document has the one origin korvale-res://entry, and pages of one site share one
  // renderer process: a result of many entries costs one process, not one each.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--process-per-site")) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --process-per-site").trimmed());
  }
  registerScheme(kDictionaryResourceScheme, QWebEngineUrlScheme::Syntax::Host,
                 QWebEngineUrlScheme::SecureScheme);
  // Link schemes of entries: registered so that a tap on them is a navigation the page refuses
  // and reports, never an outside program.
  for (const char* name : {kDictionaryActionScheme, "entry", "bword", "sound"}) {
    registerScheme(name, QWebEngineUrlScheme::Syntax::Path, QWebEngineUrlScheme::SecureScheme);
  }
}

QFuture<void> prewarmDictionaryRenderer() {
  DictionaryRenderer::instance().prewarm(2);
  return readyFuture();
}

// --- Page and view ------------------------------------------------------------------------------

DictionaryEntryWebPage::DictionaryEntryWebPage(QWebEngineProfile* profile)
    : QWebEnginePage(profile, nullptr),
      _bridge(new DictionaryEntryBridge()),
      _channel(new QWebChannel(this)) {
  _bridge->setParent(this);
  _channel->registerObject(QStringLiteral("korvale"), _bridge);
  setWebChannel(_channel, QWebEngineScript::ApplicationWorld);
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
          });
}

void DictionaryEntryWebPage::loadDocument(const QUrl& url) {
  _documentUrl = url;
  load(url);
}

bool DictionaryEntryWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                                     bool isMainFrame) {
  if (isMainFrame && url == _documentUrl && type != NavigationTypeLinkClicked) return true;
  if (isMainFrame && url == QUrl(QStringLiteral("about:blank")) && _documentUrl == url) return true;
  emit navigationRefused(url, type == NavigationTypeLinkClicked);
  return false;
}

QWebEnginePage* DictionaryEntryWebPage::createWindow(WebWindowType) {
  return nullptr;
}

DictionaryEntryWebView::DictionaryEntryWebView(QWebEngineProfile* profile)
    : _page(new DictionaryEntryWebPage(profile)) {
  _page->setParent(this);
  setPage(_page);
  setContextMenuPolicy(Qt::NoContextMenu);
}

// --- Renderer -----------------------------------------------------------------------------------

DictionaryRenderer& DictionaryRenderer::instance() {
  static DictionaryRenderer renderer;
  return renderer;
}

void DictionaryRenderer::ensureProfile() {
  if (_profile != nullptr) return;
  // No storage name: off the record, nothing is written to disk.
  _profile = new QWebEngineProfile(QCoreApplication::instance());
  _profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  _profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  _profile->setSpellCheckEnabled(false);
  auto* settings = _profile->settings();
  using S = QWebEngineSettings;
  settings->setAttribute(S::JavascriptEnabled, false);
  settings->setAttribute(S::JavascriptCanOpenWindows, false);
  settings->setAttribute(S::JavascriptCanAccessClipboard, false);
  settings->setAttribute(S::JavascriptCanPaste, false);
  settings->setAttribute(S::PluginsEnabled, false);
  settings->setAttribute(S::LocalStorageEnabled, false);
  settings->setAttribute(S::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(S::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(S::AllowRunningInsecureContent, false);
  settings->setAttribute(S::AllowGeolocationOnInsecureOrigins, false);
  settings->setAttribute(S::ErrorPageEnabled, false);
  settings->setAttribute(S::FullScreenSupportEnabled, false);
  settings->setAttribute(S::ScreenCaptureEnabled, false);
  settings->setAttribute(S::WebGLEnabled, false);
  settings->setAttribute(S::Accelerated2dCanvasEnabled, false);
  settings->setAttribute(S::AutoLoadIconsForPage, false);
  settings->setAttribute(S::TouchIconsEnabled, false);
  settings->setAttribute(S::FocusOnNavigationEnabled, false);
  settings->setAttribute(S::PdfViewerEnabled, false);
  settings->setAttribute(S::DnsPrefetchEnabled, false);
  settings->setAttribute(S::NavigateOnDropEnabled, false);
  settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
  settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
  _profile->installUrlSchemeHandler(kDictionaryResourceScheme, new ResourceSchemeHandler());
  for (const char* name : {kDictionaryActionScheme, "entry", "bword", "sound"}) {
    _profile->installUrlSchemeHandler(name, new RefusingSchemeHandler());
  }
  _profile->setUrlRequestInterceptor(new OutsideRequestBlocker());
  const QString channel = webChannelSource();
  _profile->scripts()->insert(isolatedScript(QStringLiteral("korvale-web-channel"), channel,
                                             QWebEngineScript::DocumentCreation));
  _profile->scripts()->insert(isolatedScript(QStringLiteral("korvale-entry"),
                                             QString::fromUtf8(kBootstrapScript),
                                             QWebEngineScript::DocumentReady));
}

QWebEngineProfile* DictionaryRenderer::profile() {
  ensureProfile();
  return _profile;
}

DictionaryEntryWebView* DictionaryRenderer::acquireView() {
  ensureProfile();
  while (!_pool.empty()) {
    QPointer<DictionaryEntryWebView> view = _pool.back();
    _pool.pop_back();
    if (view) return view;
  }
  return new DictionaryEntryWebView(_profile);
}

void DictionaryRenderer::releaseView(DictionaryEntryWebView* view) {
  if (view == nullptr) return;
  view->hide();
  view->setParent(nullptr);
  view->entryPage().loadDocument(QUrl(QStringLiteral("about:blank")));
  if (int(_pool.size()) < kPoolSize) {
    _pool.emplace_back(view);
  } else {
    view->deleteLater();
  }
}

void DictionaryRenderer::prewarm(int views) {
  ensureProfile();
  while (int(_pool.size()) < views) {
    auto* view = new DictionaryEntryWebView(_profile);
    view->entryPage().loadDocument(QUrl(QStringLiteral("about:blank")));
    _pool.emplace_back(view);
  }
}

QString DictionaryRenderer::registerDocument(QByteArray html,
                                             std::shared_ptr<DictionaryResourceSession> session) {
  QString token;
  do {
    token = QString::number(QRandomGenerator::global()->generate64(), 36);
  } while (_documents.contains(token));
  _documents.insert(token, {std::move(html), std::move(session), 0});
  return token;
}

void DictionaryRenderer::updateDocument(const QString& token, QByteArray html,
                                        std::shared_ptr<DictionaryResourceSession> session) {
  auto it = _documents.find(token);
  if (it == _documents.end()) return;
  it->html = std::move(html);
  it->session = std::move(session);
  ++it->serial;
}

void DictionaryRenderer::unregisterDocument(const QString& token) {
  _documents.remove(token);
}

const DictionaryRenderer::Document* DictionaryRenderer::document(const QString& token) const {
  const auto it = _documents.constFind(token);
  return it == _documents.constEnd() ? nullptr : &*it;
}

QUrl DictionaryRenderer::documentUrl(const QString& token) const {
  const auto* registered = document(token);
  return QUrl(QStringLiteral("korvale-res://%1/%2/document?v=%3")
                  .arg(QLatin1String(kDictionaryDocumentHost), token)
                  .arg(registered ? registered->serial : 0));
}

QUrl DictionaryRenderer::resourceUrl(const QString& token, const QString& key) {
  return QUrl(
      QStringLiteral("korvale-res://%1/%2/r/").arg(QLatin1String(kDictionaryDocumentHost), token) +
          QString::fromLatin1(QUrl::toPercentEncoding(key)),
      QUrl::StrictMode);
}

}  // namespace korvale::app
