#include "command_line.hpp"

#include <QStringDecoder>

namespace korvale::host {

QStringList commandLineArgumentsUtf8(int argc, const char* const* argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(argv[i]));
    arguments << (decoder.hasError() ? QString() : text);
  }
  return arguments;
}

}  // namespace korvale::host
