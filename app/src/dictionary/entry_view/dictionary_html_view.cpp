#include "dictionary_html_view.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineScript>

#include "dictionary_backend_records.hpp"
#include "dictionary_image_page.hpp"
#include "dictionary_links.hpp"
#include "dictionary_renderer.hpp"
#include "dictionary_resource_session.hpp"
#include "dictionary_speech_player.hpp"
#include "html_parser.hpp"
#include "system_dictionary_pronunciation_service.hpp"

namespace korvale::app {

namespace {

constexpr int kFindScrollAttempts = 5;
constexpr int kFindScrollRetryMs = 16;

QString jsonString(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

std::string str(const QString& text) {
  return text.toStdString();
}

QString audioErrorMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const DictionaryResourceUnavailableException&) {
    return QStringLiteral("词典音频资源缺失");
  } catch (const DictionaryResourceUnsupportedException&) {
    return QStringLiteral("该音频格式不支持");
  } catch (const DictionaryResourceLimitException&) {
    return QStringLiteral("词典音频超过安全限制");
  } catch (const KorvaleBackendException& backend) {
    if (backend.code() == QStringLiteral("DICTIONARY_FILE_NOT_FOUND")) {
      return QStringLiteral("词典源目录不可访问，请在词典管理中重新选择");
    }
    if (backend.code() == QStringLiteral("DICTIONARY_NOT_IMPORTED")) {
      return QStringLiteral("词典已移除，请刷新查询结果");
    }
    return QStringLiteral("词典发音加载失败");
  } catch (...) {
    return QStringLiteral("词典发音加载失败");
  }
}

QString imageErrorMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const DictionaryResourceUnsupportedException&) {
    return QStringLiteral("该插图格式不支持");
  } catch (const DictionaryResourceLimitException&) {
    return QStringLiteral("词典插图超过安全限制");
  } catch (...) {
    return QStringLiteral("词典插图加载失败");
  }
}

// A selection that is a plausible look-up: the quick look-up rules of the dictionary page.
std::optional<QString> lookupTextOfSelection(const QString& selection) {
  if (selection.isEmpty() || selection.contains(QChar(u'\0'))) return std::nullopt;
  static const QString kMarks = QStringLiteral("\"'“”‘’()[]{}<>,.!?;:，。！？；：");
  QString text = selection.simplified();
  while (!text.isEmpty() && kMarks.contains(text.front())) text.remove(0, 1);
  while (!text.isEmpty() && kMarks.contains(text.back())) text.chop(1);
  text = text.trimmed();
  if (text.isEmpty() || text.toUcs4().size() >= 161 || text.split(u' ').size() >= 18)
    return std::nullopt;
  const QString lower = text.toLower();
  if (lower.contains(QStringLiteral("://")) || lower.startsWith(QStringLiteral("www.")) ||
      text.contains(u'@')) {
    return std::nullopt;
  }
  static const QRegularExpression kDigits(QStringLiteral("\\d{4,}"));
  static const QRegularExpression kLetter(
      QStringLiteral("[A-Za-z\\x{00C0}-\\x{024F}\\x{3400}-\\x{9FFF}]"));
  if (kDigits.match(text).hasMatch() || !kLetter.match(text).hasMatch()) return std::nullopt;
  return text;
}

int partNumberOf(const QUrl& url) {
  bool ok = false;
  const int part = QUrlQuery(url).queryItemValue(QStringLiteral("part")).toInt(&ok);
  return ok ? part : -1;
}

}  // namespace

DictionaryHtmlView::DictionaryHtmlView(DictionaryHtmlViewConfiguration configuration,
                                       QWidget* parent)
    : QWidget(parent), _configuration(std::move(configuration)) {
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  _fallback = new QLabel(this);
  _fallback->setObjectName(QStringLiteral("dictionary-entry-fallback"));
  _fallback->setWordWrap(true);
  _fallback->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _fallback->hide();
  _layout->addWidget(_fallback);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _sanitizeHtml();
  _searchSanitizedHtml();
  _ownedResourceSession = _createOwnedResourceSession();
  _notifyMediaReferences();
  _notifyFindResult();
  rebuild();
}

DictionaryHtmlView::~DictionaryHtmlView() {
  ++_findScrollGeneration;
  *_alive = false;
  if (auto owned = std::exchange(_ownedResourceSession, nullptr)) owned->dispose();
  if (!_documentToken.isEmpty()) DictionaryRenderer::instance().unregisterDocument(_documentToken);
  if (_web) {
    _web->removeEventFilter(this);
    if (QWidget* proxy = _web->focusProxy()) proxy->removeEventFilter(this);
    disconnect(&_web->entryPage(), nullptr, this, nullptr);
    disconnect(&_web->entryPage().bridge(), nullptr, this, nullptr);
    DictionaryRenderer::instance().releaseView(_web);
  }
}

std::shared_ptr<DictionaryResourceSession> DictionaryHtmlView::resourceSession() const {
  return _configuration.resourceSession ? _configuration.resourceSession : _ownedResourceSession;
}

void DictionaryHtmlView::_sanitizeHtml() {
  _sanitized = sanitizeDictionaryHtml(str(_configuration.html), {.allowLookupLinks = true});
}

void DictionaryHtmlView::_searchSanitizedHtml() {
  _findResult = searchDictionaryHtml(_sanitized.html, str(_configuration.findQuery),
                                     _configuration.activeFindIndex);
  ++_searchSerial;
}

std::shared_ptr<DictionaryResourceSession> DictionaryHtmlView::_createOwnedResourceSession() const {
  if (_configuration.resourceSession || !_configuration.backend || !_configuration.dictionaryId) {
    return nullptr;
  }
  const QString id = _configuration.dictionaryId->trimmed();
  if (id.isEmpty()) return nullptr;
  return DictionaryResourceSession::create(_configuration.backend, id);
}

void DictionaryHtmlView::_notifyMediaReferences() {
  const MediaReferencesCallback callback = _configuration.onMediaReferences;
  if (!callback) return;
  const auto references = _sanitized.mediaReferences;
  QPointer<DictionaryHtmlView> self(this);
  QTimer::singleShot(0, this, [self, callback, references] {
    if (!self || self->_configuration.onMediaReferences != callback) return;
    (*callback)(references);
  });
}

void DictionaryHtmlView::_notifyFindResult() {
  const FindResultCallback callback = _configuration.onFindResult;
  if (!callback) return;
  const auto result = std::make_shared<DictionaryHtmlSearchResult>(_findResult);
  const int serial = _searchSerial;
  QPointer<DictionaryHtmlView> self(this);
  QTimer::singleShot(0, this, [self, callback, result, serial] {
    // A newer search silences an older notification.
    if (!self || self->_configuration.onFindResult != callback || self->_searchSerial != serial) {
      return;
    }
    (*callback)(*result);
  });
}

void DictionaryHtmlView::setConfiguration(DictionaryHtmlViewConfiguration configuration) {
  DictionaryHtmlViewConfiguration old = std::exchange(_configuration, std::move(configuration));
  const bool htmlChanged = old.html != _configuration.html;
  if (htmlChanged) {
    _sanitizeHtml();
    _notifyMediaReferences();
  } else if (old.onMediaReferences != _configuration.onMediaReferences) {
    _notifyMediaReferences();
  }
  bool rebuildWanted = htmlChanged;
  const bool searchUnchanged = !htmlChanged && old.findQuery == _configuration.findQuery &&
                               old.activeFindIndex == _configuration.activeFindIndex;
  if (searchUnchanged) {
    if (old.onFindResult != _configuration.onFindResult) _notifyFindResult();
  } else {
    const bool scrollWanted = !_configuration.findQuery.trimmed().isEmpty() &&
                              (old.findQuery != _configuration.findQuery ||
                               old.activeFindIndex != _configuration.activeFindIndex);
    _searchSanitizedHtml();
    rebuildWanted = true;
    _notifyFindResult();
    if (scrollWanted) _scheduleActiveFindScroll();
  }
  const bool sessionInputsChanged = old.backend != _configuration.backend ||
                                    old.dictionaryId != _configuration.dictionaryId ||
                                    old.resourceSession != _configuration.resourceSession;
  if (sessionInputsChanged) {
    auto previous = std::exchange(_ownedResourceSession, _createOwnedResourceSession());
    if (previous) previous->dispose();
    rebuildWanted = true;
  }
  rebuildWanted = rebuildWanted || old.fontSize != _configuration.fontSize ||
                  old.lineHeight != _configuration.lineHeight ||
                  !(old.colorScheme.surface == _configuration.colorScheme.surface &&
                    old.colorScheme.dark == _configuration.colorScheme.dark &&
                    old.colorScheme.primary == _configuration.colorScheme.primary) ||
                  old.onLookupRequested != _configuration.onLookupRequested ||
                  old.pronunciationService != _configuration.pronunciationService;
  if (rebuildWanted) rebuild();
}

void DictionaryHtmlView::ensureWebView() {
  if (_web) return;
  _web = DictionaryRenderer::instance().acquireView();
  _web->setParent(this);
  _web->setObjectName(QStringLiteral("dictionary-html-renderer"));
  _web->setFixedHeight(1);
  _web->page()->setBackgroundColor(QColor::fromRgb(_configuration.colorScheme.surface.rgb));
  _web->installEventFilter(this);
  _layout->addWidget(_web);
  _web->hide();
  auto& page = _web->entryPage();
  connect(&page, &DictionaryEntryWebPage::navigationRefused, this,
          [this](const QUrl& url, bool userInitiated) {
            // Only a reader's tap acts; a navigation the document starts itself does nothing.
            if (!userInitiated) return;
            if (url.scheme() == QLatin1String(kDictionaryActionScheme)) {
              onPartAction(url);
            } else {
              _handleTapUrl(url);
            }
          });
  connect(&page.bridge(), &DictionaryEntryBridge::activated, this,
          [this](const QUrl& url) { onPartAction(url); });
  connect(&page.bridge(), &DictionaryEntryBridge::heightReported, this, [this](int pixels) {
    if (!_web) return;
    _web->setFixedHeight(std::max(1, pixels));
    setFixedHeight(_web->height());
  });
  connect(&page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (!_web || _web->entryPage().url() != _web->entryPage().documentUrl()) return;
    if (!ok) return;
    _rendered = true;
    _web->show();
    for (int i = 0; i < int(_parts.size()); ++i) {
      if (_parts[i].kind == DictionaryEntryPart::Kind::image) loadImagePart(i);
    }
    emit rendered();
  });
}

void DictionaryHtmlView::rebuild() {
  ++_renderGeneration;
  _rendered = false;
  if (_findResult.html.empty()) {
    _fallback->setText(_configuration.fallbackText);
    _fallback->show();
    if (_web) _web->hide();
    setFixedHeight(_fallback->sizeHint().height());
    return;
  }
  _fallback->hide();
  auto tree = html::parseHtmlFragment(_findResult.html);
  DictionaryEntryDocumentOptions options;
  options.scheme = _configuration.colorScheme;
  options.fontSize = _configuration.fontSize;
  options.lineHeight = _configuration.lineHeight;
  options.hasResourceSession = resourceSession() != nullptr;
  options.hasPronunciationService = _configuration.pronunciationService != nullptr;
  DictionaryEntryDocument document = buildDictionaryEntryDocument(*tree, options);
  _parts = document.parts;
  _partStates.assign(size_t(_parts.size()), PartState{});
  _renderedDocument = document.html;
  ensureWebView();
  auto& renderer = DictionaryRenderer::instance();
  if (_documentToken.isEmpty()) {
    _documentToken = renderer.registerDocument(document.html, resourceSession());
  } else {
    renderer.updateDocument(_documentToken, document.html, resourceSession());
  }
  _web->entryPage().loadDocument(renderer.documentUrl(_documentToken));
}

void DictionaryHtmlView::setPartMarkup(const QString& part, const QString& markup) {
  if (!_web) return;
  _web->page()->runJavaScript(QStringLiteral("window.korvale && window.korvale.setPart(%1, %2)")
                                  .arg(jsonString(part), jsonString(markup)),
                              QWebEngineScript::ApplicationWorld);
}

void DictionaryHtmlView::setHidden(const QString& part, bool hidden) {
  if (!_web) return;
  _web->page()->runJavaScript(
      QStringLiteral("window.korvale && window.korvale.setHidden(%1, %2)")
          .arg(jsonString(part), hidden ? QStringLiteral("true") : QStringLiteral("false")),
      QWebEngineScript::ApplicationWorld);
}

void DictionaryHtmlView::loadImagePart(int part) {
  auto session = resourceSession();
  if (!session) return;
  const int generation = _renderGeneration;
  QFuture<std::optional<DictionaryResourceDto>> lookup = session->lookup(_parts[part].key);
  QPointer<DictionaryHtmlView> self(this);
  lookup.then(this, [self, part, generation](QFuture<std::optional<DictionaryResourceDto>> done) {
    if (!self || self->_renderGeneration != generation || part >= int(self->_partStates.size()))
      return;
    PartState& state = self->_partStates[size_t(part)];
    try {
      state.resource = done.result();
      state.error.clear();
      if (!state.resource) state.error = QStringLiteral("词典插图资源缺失");
    } catch (...) {
      state.error = imageErrorMessage(std::current_exception());
    }
    self->showImagePart(part);
  });
}

void DictionaryHtmlView::showImagePart(int part) {
  const DictionaryEntryPart& entryPart = _parts[part];
  PartState& state = _partStates[size_t(part)];
  const QString id = QString::number(part);
  if (!state.error.isEmpty()) {
    setPartMarkup(id, dictionaryImageFailureMarkup(entryPart, state.error));
    return;
  }
  const DictionaryResourceDto& resource = *state.resource;
  if (!isSupportedDictionaryImageMimeType(str(resource.mediaType))) {
    setPartMarkup(id, dictionaryImageFailureMarkup(entryPart, QStringLiteral("该插图格式不支持")));
    return;
  }
  const auto dimensions = _validatedDictionaryImageDimensions(resource);
  if (!dimensions) {
    setPartMarkup(id, dictionaryImageFailureMarkup(entryPart, QStringLiteral("词典插图无法显示")));
    return;
  }
  const QUrl source = DictionaryRenderer::resourceUrl(_documentToken, entryPart.key);
  if (entryPart.iconSized) {
    setPartMarkup(id, dictionaryImageMarkup(entryPart, part, source, *entryPart.width,
                                            *entryPart.height, false));
    return;
  }
  const double available = width() > 0 ? width() : 230.0;
  const double widthLimit = std::max(1.0, std::min(state.expanded ? 1180.0 : 230.0, available));
  const double heightLimit = state.expanded ? 860.0 : 172.0;
  const auto [w, h] = _scaledDictionaryImageSize(int(dimensions->width), int(dimensions->height),
                                                 heightLimit, widthLimit);
  setPartMarkup(id, dictionaryImageMarkup(entryPart, part, source, w, h, state.expanded));
}

void DictionaryHtmlView::playAudioPart(int part) {
  PartState& state = _partStates[size_t(part)];
  auto session = resourceSession();
  if (!session || state.loading || state.failed) return;
  state.loading = true;
  state.error.clear();
  const QString id = QString::number(part);
  setPartMarkup(id, dictionaryAudioControlMarkup(_parts[part], part, true, QString()));
  const int generation = _renderGeneration;
  QFuture<void> playing = DictionarySpeechPlayer::playPackagedOnly(
      [session, key = _parts[part].key] { return session->playAudio(key); });
  QPointer<DictionaryHtmlView> self(this);
  playing.then(this, [self, part, id, generation](QFuture<void> done) {
    if (!self || self->_renderGeneration != generation) return;
    PartState& partState = self->_partStates[size_t(part)];
    partState.loading = false;
    try {
      done.waitForFinished();
    } catch (...) {
      partState.error = audioErrorMessage(std::current_exception());
      partState.failed = true;
    }
    self->setPartMarkup(
        id, dictionaryAudioControlMarkup(self->_parts[part], part, false, partState.error));
  });
}

void DictionaryHtmlView::toggleCollapse(int part) {
  PartState& state = _partStates[size_t(part)];
  state.expanded = !state.expanded;
  setHidden(QString::number(part), !state.expanded);
  setPartMarkup(QStringLiteral("%1-icon").arg(part),
                state.expanded ? QStringLiteral("−") : QStringLiteral("+"));
}

void DictionaryHtmlView::requestLookup(const QString& text) {
  if (_configuration.onLookupRequested) (*_configuration.onLookupRequested)(text);
}

void DictionaryHtmlView::onPartAction(const QUrl& url) {
  const QString action = url.path();
  const int part = partNumberOf(url);
  const bool validPart = part >= 0 && part < int(_parts.size());
  if (action == QStringLiteral("anchor")) {
    _jumpToLocalAnchor(QUrlQuery(url).queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded));
  } else if (action == QStringLiteral("lookup")) {
    requestLookup(QUrlQuery(url).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded));
  } else if (!validPart) {
    return;
  } else if (action == QStringLiteral("audio") &&
             _parts[part].kind == DictionaryEntryPart::Kind::audio) {
    playAudioPart(part);
  } else if (action == QStringLiteral("toggle") &&
             _parts[part].kind == DictionaryEntryPart::Kind::collapse) {
    toggleCollapse(part);
  } else if (action == QStringLiteral("image-toggle") &&
             _parts[part].kind == DictionaryEntryPart::Kind::image) {
    _partStates[size_t(part)].expanded = !_partStates[size_t(part)].expanded;
    if (_partStates[size_t(part)].resource) showImagePart(part);
  } else if (action == QStringLiteral("image-open") &&
             _parts[part].kind == DictionaryEntryPart::Kind::image) {
    if (const auto& resource = _partStates[size_t(part)].resource) {
      openDictionaryImage(this, *resource, [this](const QString& word) { requestLookup(word); });
    }
  } else if (action == QStringLiteral("wf-toggle") &&
             _parts[part].kind == DictionaryEntryPart::Kind::wordFamilyWord &&
             _parts[part].hasChildren) {
    PartState& state = _partStates[size_t(part)];
    state.expanded = !state.expanded;  // "expanded" here means collapsed: nodes start open
    setHidden(QStringLiteral("wf-%1").arg(part), state.expanded);
  } else if (action == QStringLiteral("speak") &&
             _parts[part].kind == DictionaryEntryPart::Kind::wordFamilySpeech &&
             _configuration.pronunciationService) {
    DictionarySpeechPlayer::playWord(_parts[part].british ? DictionaryPronunciationAccent::british
                                                          : DictionaryPronunciationAccent::american,
                                     _configuration.pronunciationService, _parts[part].word);
  }
}

bool DictionaryHtmlView::_handleTapUrl(const QUrl& url) {
  const std::string text = str(url.toString(QUrl::FullyEncoded));
  if (text == "#korvale-find-active") return false;
  if (dictionaryLocalAnchorTargetFromUrl(text)) return false;
  if (auto request = dictionaryLookupRequestFromUrl(text))
    requestLookup(QString::fromStdString(*request));
  return true;
}

void DictionaryHtmlView::_jumpToLocalAnchor(const QString& anchor) {
  if (!_web) return;
  QPointer<DictionaryHtmlView> self(this);
  _web->page()->runJavaScript(
      QStringLiteral("window.korvale ? window.korvale.topOf(%1) : -1").arg(jsonString(anchor)),
      QWebEngineScript::ApplicationWorld, [self](const QVariant& top) {
        if (self && top.toDouble() >= 0) self->scrollToDocumentPosition(top.toDouble());
      });
}

void DictionaryHtmlView::_scheduleActiveFindScroll() {
  const int generation = ++_findScrollGeneration;
  if (!_findResult.activeIndex || _configuration.findQuery.trimmed().isEmpty()) return;
  QPointer<DictionaryHtmlView> self(this);
  QTimer::singleShot(0, this, [self, generation] {
    if (self && self->_findScrollGeneration == generation)
      self->_scrollToActiveFindAnchor(generation, 0);
  });
}

void DictionaryHtmlView::_scrollToActiveFindAnchor(int generation, int attempt) {
  if (attempt >= kFindScrollAttempts || _findScrollGeneration != generation) return;
  QPointer<DictionaryHtmlView> self(this);
  const auto retry = [self, generation, attempt] {
    QTimer::singleShot(kFindScrollRetryMs, [self, generation, attempt] {
      if (self && self->_findScrollGeneration == generation) {
        self->_scrollToActiveFindAnchor(generation, attempt + 1);
      }
    });
  };
  if (!_web || !_rendered) {
    retry();
    return;
  }
  _web->page()->runJavaScript(
      QStringLiteral("window.korvale ? window.korvale.topOf('korvale-find-active') : -1"),
      QWebEngineScript::ApplicationWorld, [self, generation, retry](const QVariant& top) {
        if (!self || self->_findScrollGeneration != generation) return;
        if (top.toDouble() < 0) {
          retry();
          return;
        }
        self->scrollToDocumentPosition(top.toDouble());
      });
}

void DictionaryHtmlView::scrollToDocumentPosition(double top) {
  for (QWidget* ancestor = parentWidget(); ancestor != nullptr;
       ancestor = ancestor->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(ancestor);
        area != nullptr && area->widget() != nullptr) {
      const QPoint origin = mapTo(area->widget(), QPoint(0, 0));
      area->ensureVisible(0, origin.y() + int(top), 0, 48);
      return;
    }
  }
}

bool DictionaryHtmlView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded && watched == _web) {
    if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
      child->installEventFilter(this);
    }
  }
  if (event->type() == QEvent::Wheel) {
    // The entry never scrolls itself: the wheel scrolls the list it sits in.
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
      if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
        QCoreApplication::sendEvent(area->viewport(), event);
        return true;
      }
    }
    return true;
  }
  if (event->type() == QEvent::ContextMenu) {
    showContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void DictionaryHtmlView::showContextMenu(const QPoint& position) {
  if (!_web) return;
  _selectedLookupText = lookupTextOfSelection(_web->page()->selectedText());
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("dictionary-entry-selection-menu"));
  if (_selectedLookupText) {
    QAction* explain = menu.addAction(QStringLiteral("解释"));
    explain->setObjectName(QStringLiteral("dictionary-entry-explain"));
    connect(explain, &QAction::triggered, this, [this, text = *_selectedLookupText] {
      if (_web) _web->page()->triggerAction(QWebEnginePage::Unselect);
      requestLookup(text);
    });
  }
  menu.addAction(_web->page()->action(QWebEnginePage::Copy));
  menu.addAction(_web->page()->action(QWebEnginePage::SelectAll));
  menu.exec(position);
}

}  // namespace korvale::app
