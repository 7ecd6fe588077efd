// The workspace marker: the sealed object on the drive that proves which workspace and epoch
// belong to a root key. Unlocking and restoring check a marker against the recovery code.
#pragma once

#include <span>

#include "digest/digest.hpp"
#include "error/core_error.hpp"
#include "ids/uuid.hpp"
#include "sync/crypto/sealed_box.hpp"

namespace korvale::sync::repository {

struct MarkerContents {
  digest::Digest32 commitment{};
  ids::UuidBytes epoch_id{};
};

// Decodes the marker (at most 2,048 bytes), checks its header against the workspace, opens it
// with the marker key and reads the commitment and epoch inside; each malformed part has its own
// INVALID_ARGUMENT error (reason INVALID_WORKSPACE_MARKER or WORKSPACE_CREDENTIAL_MISMATCH).
Result<MarkerContents> check_workspace_marker(const crypto::RootKey& root_key,
                                              const ids::UuidBytes& workspace_id,
                                              std::span<const uint8_t> marker);

}  // namespace korvale::sync::repository
