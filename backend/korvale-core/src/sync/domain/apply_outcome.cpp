#include "sync/domain/apply_outcome.hpp"

#include <array>

#include "sync/domain/reason_codes.hpp"

namespace korvale::sync::domain {

namespace {
constexpr std::array<std::string_view, 4> kStateNames = {"APPLIED", "DEPENDENCY_PENDING",
                                                         "QUARANTINED", "UNSUPPORTED"};
}  // namespace

std::string_view state_name(SyncDeliveryState state) {
  return kStateNames[static_cast<size_t>(state)];
}

Result<SyncDeliveryState> delivery_state_from_str(std::string_view text) {
  for (size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == text) return static_cast<SyncDeliveryState>(i);
  }
  return fail(domain_db_error("同步领域事件状态无效"));
}

}  // namespace korvale::sync::domain

namespace korvale::sync::domain::reason {

bool is_collision_reason(std::string_view code) {
  static constexpr std::array<std::string_view, 10> kCollisionReasons = {
      kSourceIdCollision,
      kAssetBindingConflict,
      kAssetManifestConflict,
      kReviewEventIdCollision,
      kSubtitleTrackIdCollision,
      kAssetContentHashCollision,
      kLearningItemIdentityCollision,
      kPronunciationAttemptIdCollision,
      kPronunciationAssetBindingConflict,
      kPronunciationAssetManifestConflict,
  };
  for (const auto reason : kCollisionReasons) {
    if (reason == code) return true;
  }
  return false;
}

}  // namespace korvale::sync::domain::reason
