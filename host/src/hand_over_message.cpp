#include "hand_over_message.hpp"

#include <QStringDecoder>

namespace korvale::host {
namespace {

constexpr char kMagic[4] = {'K', 'V', 'L', 'K'};
constexpr char kVersion = 1;

}  // namespace

QByteArray encodeHandOverMessage(const QString& link) {
  QByteArray utf8 = link.toUtf8();
  if (utf8.size() > kMaximumHandOverLinkBytes) utf8.clear();  // too long to hand over: no link
  QByteArray message(kMagic, 4);
  message.append(kVersion);
  const auto length = static_cast<uint32_t>(utf8.size());
  for (int shift = 0; shift < 32; shift += 8) message.append(char((length >> shift) & 0xFF));
  message.append(utf8);
  return message;
}

HandOverMessageReader::Status HandOverMessageReader::feed(QByteArrayView bytes) {
  if (_status != Status::incomplete) {
    if (!bytes.isEmpty()) _status = Status::malformed;
    return _status;
  }
  // Never hold more than one message's worth of bytes.
  const qsizetype limit = _expected >= 0 ? _expected : kHeaderBytes;
  const qsizetype room = limit - _buffer.size();
  _buffer.append(bytes.first(std::min(room, bytes.size())));
  QByteArrayView rest = bytes.sliced(std::min(room, bytes.size()));
  if (_expected < 0 && _buffer.size() == kHeaderBytes) {
    if (QByteArrayView(_buffer).first(4) != QByteArrayView(kMagic, 4) || _buffer[4] != kVersion) {
      return _status = Status::malformed;
    }
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= uint32_t(uint8_t(_buffer[5 + i])) << (8 * i);
    if (length > uint32_t(kMaximumHandOverLinkBytes)) return _status = Status::malformed;
    _expected = kHeaderBytes + qsizetype(length);
    if (!rest.isEmpty()) {
      return feed(rest);
    }
  }
  if (!rest.isEmpty()) return _status = Status::malformed;
  if (_expected >= 0 && _buffer.size() == _expected) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString link = decoder.decode(QByteArrayView(_buffer).sliced(kHeaderBytes));
    if (decoder.hasError()) return _status = Status::malformed;
    _link = std::move(link);
    _status = Status::complete;
  }
  return _status;
}

}  // namespace korvale::host
