// One dictionary entry on screen: sanitises the entry's HTML, marks find-in-entry hits, hands the
// result to the entry renderer with the style mapping and the application's own parts, routes
// taps (look-ups, local anchors, sounds, pictures, boxes), offers "解释" for a selection, opens
// and closes its own resource session when the caller gives none, and reports the entry's media
// and each search result after the frame. Its height follows its content; the wheel over it
// scrolls the list it sits in. UI event loop only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dictionary_entry_document.hpp"
#include "dictionary_entry_styles.hpp"
#include "dictionary_html_sanitizer.hpp"
#include "dictionary_html_search.hpp"
#include "dictionary_resource_session.hpp"

class QLabel;
class QVBoxLayout;

namespace korvale::app {

class DictionaryBackend;
class DictionaryEntryWebView;
class DictionaryPronunciationService;

// Callbacks are compared by identity: a new callback is a new object.
using MediaReferencesCallback =
    std::shared_ptr<const std::function<void(const std::vector<DictionaryMediaReference>&)>>;
using FindResultCallback =
    std::shared_ptr<const std::function<void(const DictionaryHtmlSearchResult&)>>;
using LookupRequestedCallback = std::shared_ptr<const std::function<void(const QString&)>>;

struct DictionaryHtmlViewConfiguration {
  QString html;
  QString fallbackText;
  std::shared_ptr<DictionaryBackend> backend;
  std::shared_ptr<DictionaryPronunciationService> pronunciationService;
  std::optional<QString> dictionaryId;
  std::shared_ptr<DictionaryResourceSession> resourceSession;
  MediaReferencesCallback onMediaReferences;
  double fontSize = 14;
  double lineHeight = 1.4;
  QString findQuery;
  std::optional<int64_t> activeFindIndex;
  FindResultCallback onFindResult;
  LookupRequestedCallback onLookupRequested;
  EntryColorScheme colorScheme = EntryColorScheme::baselineLight();
};

class DictionaryHtmlView final : public QWidget {
  Q_OBJECT
 public:
  explicit DictionaryHtmlView(DictionaryHtmlViewConfiguration configuration,
                              QWidget* parent = nullptr);
  ~DictionaryHtmlView() override;

  void setConfiguration(DictionaryHtmlViewConfiguration configuration);
  const DictionaryHtmlViewConfiguration& configuration() const { return _configuration; }

  // The session in use: the caller's, else the view's own.
  std::shared_ptr<DictionaryResourceSession> resourceSession() const;
  const SanitizedDictionaryHtml& sanitized() const { return _sanitized; }
  const DictionaryHtmlSearchResult& findResult() const { return _findResult; }
  // The document given to the engine (tests).
  const QByteArray& renderedDocument() const { return _renderedDocument; }
  bool isRendered() const { return _rendered; }

  // Scrolls the list the view sits in until the element with this id is visible.
  void _jumpToLocalAnchor(const QString& anchor);
  // What a tap on a link does; true when the view handled it.
  bool _handleTapUrl(const QUrl& url);

 signals:
  // The engine finished laying the entry out (first paint follows).
  void rendered();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct PartState {
    bool loading = false;
    bool failed = false;
    QString error;
    bool expanded = false;
    std::optional<DictionaryResourceDto> resource;
  };

  void _sanitizeHtml();
  void _searchSanitizedHtml();
  std::shared_ptr<DictionaryResourceSession> _createOwnedResourceSession() const;
  void _notifyMediaReferences();
  void _notifyFindResult();
  void _scheduleActiveFindScroll();
  void _scrollToActiveFindAnchor(int generation, int attempt);
  void scrollToDocumentPosition(double top);
  void rebuild();
  void ensureWebView();
  void onPartAction(const QUrl& url);
  void setPartMarkup(const QString& part, const QString& markup);
  void setHidden(const QString& part, bool hidden);
  void loadImagePart(int part);
  void showImagePart(int part);
  void playAudioPart(int part);
  void toggleCollapse(int part);
  void showContextMenu(const QPoint& position);
  void requestLookup(const QString& text);

  DictionaryHtmlViewConfiguration _configuration;
  SanitizedDictionaryHtml _sanitized;
  DictionaryHtmlSearchResult _findResult;
  std::shared_ptr<DictionaryResourceSession> _ownedResourceSession;
  std::optional<QString> _selectedLookupText;
  int _findScrollGeneration = 0;
  int _renderGeneration = 0;
  int _searchSerial = 0;  // which search a pending result notification belongs to

  QVBoxLayout* _layout = nullptr;
  QLabel* _fallback = nullptr;
  QPointer<DictionaryEntryWebView> _web;
  QString _documentToken;
  QByteArray _renderedDocument;
  QList<DictionaryEntryPart> _parts;
  std::vector<PartState> _partStates;
  bool _rendered = false;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace korvale::app
