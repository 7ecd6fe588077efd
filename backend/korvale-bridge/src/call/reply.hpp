// Reply framing: every reply is one action byte followed by its payload.
//   0 Success  the function's result in its wire type (no bytes for a function without a value)
//   1 Error    the ApiError record: code, message, details (JSON object text), retryable
//   3 Fault    a text: the failure's message, then the recorded stack trace
// Action 2 (end of stream) exists on the wire but no function of this library sends it.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "call/wire_buffers.hpp"
#include "error/core_error.hpp"
#include "wire/api_error.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge {

enum class ReplyAction : uint8_t { Success = 0, Error = 1, EndOfStream = 2, Fault = 3 };

ReplyBytes success_reply();
ReplyBytes error_reply(const ApiError& error);
// Invalid UTF-8 in the text is replaced, so the receiver can always read the fault.
ReplyBytes fault_reply(std::string_view text);

// A result that carries a secret (a recovery code, an opened plaintext) opts in where its wire
// form is declared; its reply is written without leaving copies in blocks freed by growth.
template <class T>
inline constexpr bool kSecretReply = false;

template <class T>
ReplyBytes success_reply(const T& value) {
  if constexpr (kSecretReply<T>) {
    wire::Writer writer(64, &wiping_reallocate);
    // The writer does not free a block of its own allocator: this takes it on every way out.
    struct Taken {
      wire::Writer& writer;
      ~Taken() { release_wiped(writer.take().data); }
    } taken{writer};
    writer.write_u8(static_cast<uint8_t>(ReplyAction::Success));
    wire::encode(writer, value);
    auto block = writer.take();
    return ReplyBytes(block.data, block.size);
  } else {
    wire::Writer writer;
    writer.write_u8(static_cast<uint8_t>(ReplyAction::Success));
    wire::encode(writer, value);
    return take_reply(writer);
  }
}

template <class T>
ReplyBytes outcome_reply(const std::expected<T, ApiError>& outcome) {
  if (!outcome) return error_reply(outcome.error());
  if constexpr (std::is_void_v<T>) {
    return success_reply();
  } else {
    return success_reply(*outcome);
  }
}

}  // namespace korvale::bridge
