// The message a second start of the program sends to the running instance: the magic "KVLK",
// a version byte (1), the link's length as a little-endian uint32 and the link in UTF-8 (an
// empty link just brings the running window forward). The running instance answers one byte:
// 1 when it took the message.
//
// The reader accepts at most 4 KiB of link, refuses anything that is not exactly one message and
// reads the bytes as they arrive, so a caller can bound both the size and the time of a read.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace korvale::host {

inline constexpr qsizetype kMaximumHandOverLinkBytes = 4096;
inline constexpr char kHandOverTaken = 1;

QByteArray encodeHandOverMessage(const QString& link);

class HandOverMessageReader {
 public:
  enum class Status { incomplete, complete, malformed };

  // Adds received bytes; once complete or malformed the status does not change any more
  // (bytes after a complete message make it malformed).
  Status feed(QByteArrayView bytes);
  Status status() const { return _status; }
  // The link of a complete message.
  const QString& link() const { return _link; }

 private:
  static constexpr qsizetype kHeaderBytes = 9;
  Status _status = Status::incomplete;
  QByteArray _buffer;
  qsizetype _expected = -1;  // total bytes of the message once the header is read
  QString _link;
};

}  // namespace korvale::host
