// A dictionary picture opened full size, with zoom, and the recognition of its words: the
// picture goes to a private temporary folder for the photo look-up page (which the dictionary
// page provides), and a chosen word comes back to the caller. UI event loop only.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "dictionary_resource_session.hpp"

class QLabel;

namespace korvale::app {

using ImageWordCallback = std::function<void(const QString&)>;

// The photo look-up page of the dictionary page: given the picture's file and a look-up action,
// shows itself and calls the action with each chosen word. Installed by the dictionary page.
using PhotoLookupPageFactory =
    std::function<QWidget*(const QString& imagePath, ImageWordCallback lookup, QWidget* parent)>;
void setPhotoLookupPageFactory(PhotoLookupPageFactory factory);

class DictionaryImagePage final : public QDialog {
  Q_OBJECT
 public:
  DictionaryImagePage(DictionaryResourceDto resource, ImageWordCallback onLookup,
                      QWidget* parent = nullptr);
  // "图片识别暂不可用，请重试" for four seconds.
  void showTransientMessage(const QString& message);

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void recognize();
  void applyZoom();

  DictionaryResourceDto _resource;
  ImageWordCallback _onLookup;
  QLabel* _picture = nullptr;
  QLabel* _message = nullptr;
  QImage _image;
  double _zoom = 1.0;
};

// Opens the picture full size; a word chosen there goes to `onLookup`.
void openDictionaryImage(QWidget* context, const DictionaryResourceDto& resource,
                         ImageWordCallback onLookup);

// Writes the picture to a new "dictionary-ocr-" folder, runs the photo look-up page on it and
// removes the folder afterwards, whatever happened. False when recognition is unavailable.
bool recognizeImageWords(QWidget* context, const QByteArray& bytes, ImageWordCallback onLookup);

}  // namespace korvale::app
