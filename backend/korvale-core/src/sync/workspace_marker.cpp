#include "sync/workspace_marker.hpp"

#include "sync/codec/sync_objects.hpp"
#include "sync/crypto/secret_memory.hpp"
#include "sync/store_checks.hpp"

namespace korvale::sync::repository {

namespace {
constexpr std::string_view kInvalidWorkspaceMarker = "INVALID_WORKSPACE_MARKER";
constexpr std::string_view kCredentialMismatch = "WORKSPACE_CREDENTIAL_MISMATCH";
}  // namespace

Result<MarkerContents> check_workspace_marker(const crypto::RootKey& root_key,
                                              const ids::UuidBytes& workspace_id,
                                              std::span<const uint8_t> marker) {
  auto envelope = codec::decode_envelope(marker, codec::kMarkerEnvelopeLimit);
  if (!envelope) return fail(reason_error(kInvalidWorkspaceMarker, "工作区标记编码无效"));
  auto header_workspace = codec::decode_marker_header(envelope->header);
  if (!header_workspace) return fail(reason_error(kInvalidWorkspaceMarker, "工作区标记头无效"));
  if (*header_workspace != workspace_id) {
    return fail(reason_error(kCredentialMismatch, "恢复码与工作区标记不匹配"));
  }
  auto plaintext = crypto::open_with_derived_key(
      root_key, workspace_id, crypto::kWorkspaceMarkerKeyLabel, workspace_id, workspace_id,
      envelope->nonce, envelope->header, envelope->ciphertext);
  if (!plaintext) return fail(reason_error(kInvalidWorkspaceMarker, "工作区标记认证失败"));
  crypto::WipeOnExit wipe_plaintext(*plaintext);
  auto contents = codec::decode_workspace_marker(*plaintext);
  if (!contents) return fail(reason_error(kInvalidWorkspaceMarker, "工作区标记内容无效"));
  if (contents->workspace_id != workspace_id) {
    return fail(reason_error(kCredentialMismatch, "工作区标记内容与恢复码不匹配"));
  }
  return MarkerContents{contents->commitment, contents->epoch_id};
}

}  // namespace korvale::sync::repository
