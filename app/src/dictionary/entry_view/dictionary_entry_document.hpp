// The document the engine shows for one entry: the sanitised entry with the style mapping written
// as each element's inline style, and the application's own parts (audio buttons, pictures,
// collapsible boxes, Oxford level badges and jump links, the word-family tree) as app-owned
// markup that only the application's isolated-world script changes. Pure; any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "dictionary_entry_styles.hpp"
#include "html_document.hpp"

namespace korvale::app {

struct DictionaryEntryPart {
  enum class Kind { audio, image, collapse, wordFamilyWord, wordFamilySpeech };
  Kind kind = Kind::audio;
  QString key;          // resource key (audio, image)
  QString label;        // tooltip, accessible name
  QString expandedKey;  // image: a larger picture
  std::optional<int> width, height;
  bool thumbnail = false;
  bool iconSized = false;
  QString word;         // word-family parts
  bool british = true;  // word-family pronunciation
  bool hasChildren = false;
};

struct DictionaryEntryDocumentOptions {
  EntryColorScheme scheme = EntryColorScheme::baselineLight();
  double fontSize = 14;
  double lineHeight = 1.4;
  // Without a session, resource placeholders stay markup (styled by the mapping).
  bool hasResourceSession = false;
  bool hasPronunciationService = false;
};

struct DictionaryEntryDocument {
  QByteArray html;
  QList<DictionaryEntryPart> parts;  // index = the part number in the markup
};

// Takes the tree over (it is rewritten in place).
DictionaryEntryDocument buildDictionaryEntryDocument(html::Document& tree,
                                                     const DictionaryEntryDocumentOptions& options);

// The markup of an image part in each of its states (set by the view through the isolated world).
QString dictionaryImageLoadingMarkup(const DictionaryEntryPart& part);
QString dictionaryImageFailureMarkup(const DictionaryEntryPart& part, const QString& message);
QString dictionaryImageMarkup(const DictionaryEntryPart& part, int partNumber, const QUrl& source,
                              int displayWidth, int displayHeight, bool expanded);
QString dictionaryAudioControlMarkup(const DictionaryEntryPart& part, int partNumber, bool loading,
                                     const QString& errorMessage);

// The display size of a picture (width, height) within the limits, after the entry view's rules.
std::pair<int, int> _scaledDictionaryImageSize(int width, int height, double heightLimit,
                                               double widthLimit);

}  // namespace korvale::app
