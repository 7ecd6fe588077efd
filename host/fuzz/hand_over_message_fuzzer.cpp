// Feeds arbitrary bytes, in arbitrary pieces, to the reader of hand-over messages: it must never
// crash, never accept more than one message, and accept only what the writer can produce.
#include <cstddef>
#include <cstdint>

#include "hand_over_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using korvale::host::HandOverMessageReader;
  HandOverMessageReader reader;
  size_t offset = 0;
  while (offset < size) {
    // The first byte of each piece says how long the piece is.
    const size_t piece = std::min<size_t>(size - offset, size_t(data[offset] % 32) + 1);
    reader.feed(QByteArrayView(reinterpret_cast<const char*>(data + offset), qsizetype(piece)));
    offset += piece;
  }
  if (reader.status() == HandOverMessageReader::Status::complete) {
    const QByteArray again = korvale::host::encodeHandOverMessage(reader.link());
    HandOverMessageReader check;
    if (check.feed(again) != HandOverMessageReader::Status::complete ||
        check.link() != reader.link()) {
      __builtin_trap();
    }
  }
  return 0;
}
