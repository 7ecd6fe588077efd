// Arbitrary bytes as the reply of every call of the interface: the first byte picks the call, the
// rest is the reply. Reading a reply may only succeed or fail the way a call fails (an unreadable
// reply, the backend's error record, a fault with its text); anything else, a crash or another
// exception, would take more than that one call down.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "bridge/bridge_api.hpp"
#include "wire/calls.hpp"

namespace {

using namespace korvale;
using app::ReplyOf;

template <class Call>
void decodeAs(std::span<const uint8_t> reply) {
  constexpr bool fallible = Call::name != std::string_view("init_app");
  try {
    if constexpr (std::is_void_v<ReplyOf<Call>>) {
      app::decodeReply<void>(reply, fallible);
    } else {
      (void)app::decodeReply<ReplyOf<Call>>(reply, fallible);
    }
  } catch (const app::BridgeDecodingError&) {
  } catch (const app::ApiErrorException&) {
  } catch (const app::BackendPanicError&) {
  }
}

template <class... Calls>
constexpr auto decoderTable(bridge::CallList<Calls...>) {
  return std::array<void (*)(std::span<const uint8_t>), sizeof...(Calls)>{&decodeAs<Calls>...};
}

constexpr auto kDecoders = decoderTable(bridge::AllCalls{});
static_assert(kDecoders.size() == bridge::kFunctionCount);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> reply(data + 1, size - 1);
  kDecoders[data[0] % kDecoders.size()](reply);
  return 0;
}
