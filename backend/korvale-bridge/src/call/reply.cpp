#include "call/reply.hpp"

#include <string>

#include "text/unicode.hpp"

namespace korvale::bridge {
namespace {

std::string valid_utf8(std::string_view text) {
  if (korvale::text::is_valid_utf8(text)) return std::string(text);
  std::string repaired;
  size_t offset = 0;
  while (offset < text.size()) {
    const size_t start = offset;
    if (korvale::text::next_code_point(text, offset)) {
      repaired.append(text.substr(start, offset - start));
    } else {
      repaired.append("\xEF\xBF\xBD");
      if (offset == start) ++offset;
    }
  }
  return repaired;
}

ReplyBytes action_only(ReplyAction action) {
  wire::Writer writer(1);
  writer.write_u8(static_cast<uint8_t>(action));
  return take_reply(writer);
}

}  // namespace

ReplyBytes success_reply() {
  return action_only(ReplyAction::Success);
}

ReplyBytes error_reply(const ApiError& error) {
  wire::Writer writer(16 + error.code.size() + error.message.size() + error.details.size());
  writer.write_u8(static_cast<uint8_t>(ReplyAction::Error));
  wire::encode(writer, error);
  return take_reply(writer);
}

ReplyBytes fault_reply(std::string_view text) {
  const std::string payload = valid_utf8(text);
  wire::Writer writer(5 + payload.size());
  writer.write_u8(static_cast<uint8_t>(ReplyAction::Fault));
  writer.write_text(payload);
  return take_reply(writer);
}

}  // namespace korvale::bridge
