// Placing a restored asset at its blob path, and the two ends of the protocol around the database
// transaction that records it: finish after a commit, roll back after a failure.
//
// The placement never leaves a wrong or half-written file at the blob path and never loses the
// file that was there: a damaged former file is moved aside (".corrupt") and comes back on a
// rollback; a new file appears at the blob path only by a hard link or a rename that never replaces
// a name, and only after its bytes were flushed. Whatever a crash leaves is accepted by the next
// open (staging files stay in the application's staging folder as evidence).
#pragma once

#include <filesystem>
#include <optional>

#include "error/core_error.hpp"
#include "library/managed_files.hpp"

namespace korvale::library::managed {

struct ManagedRestorePlan {
  enum class Outcome : uint8_t { None, Installed, AlreadyPresent };
  std::filesystem::path staging;
  std::filesystem::path destination;
  std::optional<std::filesystem::path> quarantine;  // where a damaged former file was moved
  Outcome outcome = Outcome::None;
};

// Places the verified staging file at `destination` (a blob path). An intact file already there is
// kept; a damaged one is moved aside. A failure after the first change is rolled back before it is
// returned.
Result<ManagedRestorePlan> install_restored_blob(const std::filesystem::path& staging,
                                                 const std::filesystem::path& destination,
                                                 const ExpectedContent& expected,
                                                 const CapacityCheck& capacity_check);

// After the commit: the staging file (when it is another name) and the quarantined file go, and the
// folders are synced. Failure: retryable "资产恢复已提交，但临时文件清理未完成" with the step.
Status finalize_restore_files(const ManagedRestorePlan& plan);
// After a failed commit: the installed file goes and the quarantined one comes back; the staging
// file always stays. Failure: retryable "资产恢复文件回滚未完成，已保留恢复证据" with the step.
Status rollback_restore_files(const ManagedRestorePlan& plan);

// Rolls the plan back and returns `primary`, or the combined error when the rollback fails too.
CoreError fail_with_rollback(CoreError primary, const ManagedRestorePlan& plan);

// The errors of the protocol (retryable DATABASE_OPERATION_FAILED).
CoreError rollback_incomplete_error(std::string_view step);
CoreError finalize_failed_error(std::string_view step, const ManagedRestorePlan& plan);
CoreError rollback_failed_error(const CoreError& primary, const CoreError& rollback,
                                const ManagedRestorePlan& plan);

}  // namespace korvale::library::managed
