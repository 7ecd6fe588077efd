// The asset object commands: seal, open and name encrypted asset objects under the unlocked
// workspace's key. They read the key and write nothing.
#include "sync/crypto/secret_memory.hpp"
#include "sync/store_checks.hpp"
#include "sync/sync_repository.hpp"

namespace korvale::sync {

namespace {

using namespace repository;
namespace asset = asset_crypto;

// The store's error for an asset cryptography code; the code is always the reason.
CoreError asset_error(FailureCode code) {
  if (code == asset::kEncryptionFailed || code == asset::kKeyDerivationFailed) {
    return CoreError::make(ErrorKind::Internal, "无法完成资产加密操作")
        .with_details({{"reason", std::string(code)}});
  }
  std::string message = "资产加密对象格式或绑定无效";
  if (code == asset::kInvalidSha256 || code == asset::kDigestMismatch) {
    message = "资产明文摘要无效";
  } else if (code == asset::kObjectTooLarge) {
    message = "资产加密对象超过协议上限";
  } else if (code == asset::kInvalidObjectId || code == asset::kObjectIdMismatch) {
    message = "资产对象 ID 无效";
  } else if (code == asset::kAuthenticationFailed) {
    message = "资产加密对象认证失败";
  } else if (code == asset::kUnsupportedVersion) {
    message = "资产加密对象版本尚不支持";
  }
  return reason_error(code, std::move(message));
}

}  // namespace

Result<asset::SealedAssetObject> SyncRepository::seal_asset_object(
    asset::AssetDomain domain, std::string&& plaintext_sha256_in,
    std::vector<uint8_t>&& plaintext_in) {
  std::string plaintext_sha256 = std::move(plaintext_sha256_in);
  std::vector<uint8_t> plaintext = std::move(plaintext_in);
  crypto::WipeOnExit wipe_digest(plaintext_sha256);
  crypto::WipeOnExit wipe_plaintext(plaintext);  // the seal wipes it when it takes it over
  auto state = require_unlocked();
  if (!state) return fail(std::move(state.error()));
  if (plaintext.empty() || plaintext.size() > asset::plaintext_limit(domain)) {
    return fail(reason_error(asset::kObjectTooLarge, "资产加密明文长度超出协议范围"));
  }
  auto sealed = asset::seal_asset_object((*state)->root_key, (*state)->workspace_id, domain,
                                         plaintext_sha256, std::move(plaintext));
  if (!sealed) return fail(asset_error(sealed.error()));
  return std::move(*sealed);
}

Result<std::vector<uint8_t>> SyncRepository::open_asset_object(asset::AssetDomain domain,
                                                               std::string_view opaque_object_id,
                                                               std::span<const uint8_t> envelope) {
  auto state = require_unlocked();
  if (!state) return fail(std::move(state.error()));
  if (envelope.size() <= asset::kEnvelopeOverhead) {
    return fail(reason_error(asset::kInvalidEnvelope, "资产加密对象长度无效"));
  }
  if (envelope.size() > asset::plaintext_limit(domain) + asset::kEnvelopeOverhead) {
    return fail(reason_error(asset::kObjectTooLarge, "资产加密对象超过协议上限"));
  }
  auto opened = asset::open_asset_object((*state)->root_key, (*state)->workspace_id, domain,
                                         opaque_object_id, envelope);
  if (!opened) return fail(asset_error(opened.error()));
  return std::move(*opened);
}

Result<std::string> SyncRepository::derive_asset_opaque_object_id(
    asset::AssetDomain domain, std::string_view plaintext_sha256) {
  auto state = require_unlocked();
  if (!state) return fail(std::move(state.error()));
  auto id = asset::derive_opaque_object_id((*state)->root_key, (*state)->workspace_id, domain,
                                           plaintext_sha256);
  if (!id) return fail(asset_error(id.error()));
  return std::move(*id);
}

}  // namespace korvale::sync
