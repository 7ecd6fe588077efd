#include "sync/domain/apply_sync_domain_events.hpp"

namespace korvale::sync::domain {

namespace {
// The first millisecond of the year 10000: sync times lie before it.
constexpr int64_t kTimeBound = 253'402'300'800'000;
}  // namespace

Result<ApplySyncDomainEventsReport> apply_sync_domain_events(SyncRepository&, uint32_t limit,
                                                             int64_t applied_at_ms) {
  if (limit < 1 || limit > 1000) {
    return fail(CoreError::invalid_field("limit", "批次数量必须在 1 到 1000 之间"));
  }
  if (applied_at_ms < 0 || applied_at_ms >= kTimeBound) {
    return fail(CoreError::invalid_field("appliedAtMs", "时间超出协议支持范围"));
  }
  return fail(CoreError::internal("同步领域事件应用尚未提供"));
}

}  // namespace korvale::sync::domain
