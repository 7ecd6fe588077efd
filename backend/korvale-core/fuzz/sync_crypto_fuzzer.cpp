// Feeds arbitrary bytes to the recovery-code parser and to the asset opener with a fixed workspace
// key. A parsed code must encode back to the same text; an opened asset must seal back to the
// same envelope under the same opaque id.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "digest/digest.hpp"
#include "sync/crypto/asset_crypto.hpp"
#include "sync/crypto/recovery_code.hpp"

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

void recovery(std::string_view text) {
  auto contents = recovery_code::parse(text);
  if (!contents) return;
  auto again = recovery_code::encode(contents->workspace_id, contents->root_key);
  require(again.has_value() && *again == text);
}

// Input: one domain byte, then the envelope; the opaque id is the one in the envelope's header.
void asset(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  const auto domain = (bytes[0] & 1) ? asset_crypto::AssetDomain::Manifest
                                     : asset_crypto::AssetDomain::ContentChunk;
  const auto envelope = bytes.subspan(1);
  std::string id(64, '0');
  if (envelope.size() >= 60) id = korvale::digest::to_hex(envelope.subspan(28, 32));
  auto plaintext = asset_crypto::open_asset_object(fixed_key(), kWorkspace, domain, id, envelope);
  if (!plaintext) return;
  const auto digest = korvale::digest::to_hex(korvale::digest::sha256(*plaintext));
  auto sealed = asset_crypto::seal_asset_object(fixed_key(), kWorkspace, domain, digest,
                                                std::move(*plaintext));
  require(sealed.has_value() && sealed->opaque_object_id == id &&
          std::equal(sealed->envelope.begin(), sealed->envelope.end(), envelope.begin(),
                     envelope.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recovery(std::string_view(reinterpret_cast<const char*>(data), size));
  asset(std::span<const uint8_t>(data, size));
  return 0;
}
