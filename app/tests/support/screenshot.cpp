#include "screenshot.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <stdexcept>

namespace korvale::app::testing {

QString testOutputFolder() {
  const QString configured = qEnvironmentVariable("KORVALE_TEST_OUTPUT");
  return configured.isEmpty() ? QStringLiteral(KORVALE_DEFAULT_TEST_OUTPUT) : configured;
}

QImage saveScreenshot(QWidget& widget, std::string_view areaAndName) {
  if (!widget.isVisible()) widget.show();
  // Let layouts, polish and deferred updates settle before drawing.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QImage image = widget.grab().toImage();
  const QString relative = QString::fromUtf8(areaAndName.data(), qsizetype(areaAndName.size()));
  const QString path = QDir(testOutputFolder()).filePath(relative + QStringLiteral(".png"));
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!image.save(path, "PNG")) {
    throw std::runtime_error("cannot write the screenshot " + path.toStdString());
  }
  return image;
}

bool isNearlyOneColour(const QImage& image) {
  if (image.isNull() || image.width() < 2 || image.height() < 2) return true;
  // A blank page, a flat fill and a smooth gradient have no edges; text, icons and controls do.
  // Counts the pixels whose colour differs clearly from the pixel to the right or below, and
  // calls the picture nearly one colour when fewer than 0.02 % of its pixels are such edges (one
  // short line of text on a 1280x720 page gives about ten times that).
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  auto distance = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
  };
  qint64 edges = 0;
  for (int y = 0; y + 1 < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    const auto* next = reinterpret_cast<const QRgb*>(rgb.constScanLine(y + 1));
    for (int x = 0; x + 1 < rgb.width(); ++x) {
      if (distance(line[x], line[x + 1]) > 48 || distance(line[x], next[x]) > 48) ++edges;
    }
  }
  const qint64 total = qint64(rgb.width()) * rgb.height();
  return edges < std::max<qint64>(40, total / 5000);
}

}  // namespace korvale::app::testing
