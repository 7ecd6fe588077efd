// Feeds arbitrary bytes to the strict readers of sync objects with a fixed workspace key: the
// segment opener, the batch decoder and the workspace marker check. Whatever a reader accepts
// must encode back to exactly the bytes it read, and the one-pass canonical payload check must
// never accept a text that parsing and writing again would change.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "sync/codec/canonical_json.hpp"
#include "sync/codec/sync_objects.hpp"
#include "sync/workspace_marker.hpp"

namespace {

using namespace korvale::sync;

crypto::RootKey fixed_key() {
  crypto::RootKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  return key;
}

const korvale::ids::UuidBytes kWorkspace = {0x01, 0x90, 0xa0, 0, 0, 0, 0x70, 0,
                                            0x80, 0,    0,    0, 0, 0, 0,    1};

void require(bool condition) {
  if (!condition) std::abort();
}

void check_payload(std::string_view text) {
  if (!codec::scan_is_canonical(text)) return;
  auto value = korvale::codec::parse_json(text);
  require(value.has_value() && korvale::codec::write_json(*value) == text);
}

void batch(std::span<const uint8_t> bytes) {
  auto events = codec::decode_event_batch(bytes);
  if (!events) return;
  auto again = codec::encode_event_batch(*events);
  require(again.has_value() &&
          std::equal(again->begin(), again->end(), bytes.begin(), bytes.end()));
}

void envelope_and_segment(std::span<const uint8_t> bytes) {
  if (auto envelope = codec::decode_envelope(bytes, codec::kSegmentEnvelopeLimit)) {
    auto again = codec::encode_envelope(*envelope);
    require(again.has_value() &&
            std::equal(again->begin(), again->end(), bytes.begin(), bytes.end()));
    if (auto header = codec::decode_segment_header(envelope->header)) {
      auto header_again = codec::encode_segment_header(*header);
      require(header_again.has_value() && *header_again == envelope->header);
    }
  }
  if (auto opened = codec::open_segment_envelope(fixed_key(), bytes)) {
    require(codec::decode_event_batch(opened->batch).has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_payload(text);
  batch(bytes);
  envelope_and_segment(bytes);
  (void)repository::check_workspace_marker(fixed_key(), kWorkspace, bytes);
  return 0;
}
