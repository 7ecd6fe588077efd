#include "dictionary_image_page.hpp"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "private_temporary_folder.hpp"

namespace korvale::app {

namespace {

PhotoLookupPageFactory& photoLookupPageFactory() {
  static PhotoLookupPageFactory factory;
  return factory;
}

}  // namespace

void setPhotoLookupPageFactory(PhotoLookupPageFactory factory) {
  photoLookupPageFactory() = std::move(factory);
}

DictionaryImagePage::DictionaryImagePage(DictionaryResourceDto resource, ImageWordCallback onLookup,
                                         QWidget* parent)
    : QDialog(parent), _resource(std::move(resource)), _onLookup(std::move(onLookup)) {
  setObjectName(QStringLiteral("dictionary-image-page"));
  setWindowTitle(QStringLiteral("词典插图"));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout();
  auto* title = new QLabel(QStringLiteral("词典插图"), this);
  auto* recognizeButton = new QToolButton(this);
  recognizeButton->setObjectName(QStringLiteral("dictionary-image-recognize"));
  recognizeButton->setText(QStringLiteral("识别"));
  recognizeButton->setToolTip(QStringLiteral("识别图片中的单词"));
  bar->addWidget(title, 1);
  bar->addWidget(recognizeButton);
  layout->addLayout(bar);
  auto* area = new QScrollArea(this);
  area->setAlignment(Qt::AlignCenter);
  area->setWidgetResizable(false);
  _picture = new QLabel(area);
  _picture->setObjectName(QStringLiteral("dictionary-image-viewer"));
  _picture->setAlignment(Qt::AlignCenter);
  area->setWidget(_picture);
  layout->addWidget(area, 1);
  _message = new QLabel(this);
  _message->hide();
  layout->addWidget(_message);
  QBuffer buffer(&_resource.bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (size.isValid() && size.width() > 2048)
    reader.setScaledSize(size.scaled(2048, size.height(), Qt::KeepAspectRatio));
  _image = reader.read();
  if (_image.isNull()) {
    _picture->setText(QStringLiteral("词典插图无法显示"));
  } else {
    applyZoom();
  }
  connect(recognizeButton, &QToolButton::clicked, this, &DictionaryImagePage::recognize);
  resize(900, 700);
}

void DictionaryImagePage::applyZoom() {
  if (_image.isNull()) return;
  const QSize size = (QSizeF(_image.size()) * _zoom).toSize();
  _picture->setPixmap(
      QPixmap::fromImage(_image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  _picture->resize(size);
}

void DictionaryImagePage::wheelEvent(QWheelEvent* event) {
  _zoom = std::clamp(_zoom * (event->angleDelta().y() > 0 ? 1.25 : 0.8), 0.25, 8.0);
  applyZoom();
  event->accept();
}

void DictionaryImagePage::showTransientMessage(const QString& message) {
  _message->setText(message);
  _message->show();
  QPointer<QLabel> label(_message);
  QTimer::singleShot(4000, _message, [label] {
    if (label) label->hide();
  });
}

void DictionaryImagePage::recognize() {
  QPointer<DictionaryImagePage> self(this);
  const bool ok = recognizeImageWords(this, _resource.bytes, [self](const QString& word) {
    if (!self) return;
    self->_onLookup(word);
    self->accept();
  });
  if (self && !ok) showTransientMessage(QStringLiteral("图片识别暂不可用，请重试"));
}

bool recognizeImageWords(QWidget* context, const QByteArray& bytes, ImageWordCallback onLookup) {
  const auto root = privateTemporaryFolder(QStringLiteral("korvale-dictionary-ocr"));
  if (!root) return false;
  QTemporaryDir folder(QDir(*root).filePath(QStringLiteral("dictionary-ocr-XXXXXX")));
  if (!folder.isValid()) return false;
  // The folder and the picture in it go when `folder` does, on every path.
  const QString path = folder.filePath(QStringLiteral("image"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    return false;
  }
  file.close();
  const PhotoLookupPageFactory& factory = photoLookupPageFactory();
  if (!factory) return false;
  QWidget* page = factory(path, onLookup, context);
  if (page == nullptr) return false;
  QEventLoop loop;
  QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
  page->setAttribute(Qt::WA_DeleteOnClose);
  page->show();
  loop.exec();
  return true;
}

void openDictionaryImage(QWidget* context, const DictionaryResourceDto& resource,
                         ImageWordCallback onLookup) {
  auto* page = new DictionaryImagePage(resource, std::move(onLookup), context);
  page->setAttribute(Qt::WA_DeleteOnClose);
  page->open();
}

}  // namespace korvale::app
