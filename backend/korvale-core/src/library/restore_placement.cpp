#include "library/restore_placement.hpp"

#include <sys/stat.h>

#include "fs/file.hpp"
#include "library/library_errors.hpp"
#include "library/store_io.hpp"

namespace korvale::library::managed {
namespace {

namespace fs = std::filesystem;
using Outcome = ManagedRestorePlan::Outcome;
using repository::managed_storage_error;

CoreError retryable_database_error(std::string message, nlohmann::json details) {
  auto error = CoreError::database_operation(std::move(message)).with_details(std::move(details));
  error.retryable = true;
  return error;
}

bool paths_equal(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

// The directory durability step: the destination's folder, and the staging file's folder when
// it is another one.
bool sync_parent_dirs(const fs::path& staging, const fs::path& destination) {
  const fs::path destination_folder = destination.parent_path();
  const fs::path staging_folder = staging.parent_path();
  if (store_io::sync_folder(destination_folder)) return false;
  if (!paths_equal(staging_folder, destination_folder) && store_io::sync_folder(staging_folder)) {
    return false;
  }
  return true;
}

// An existing destination is kept when it is the expected content.
Result<ManagedRestorePlan> already_present(ManagedRestorePlan plan,
                                           const ExpectedContent& expected) {
  if (auto checked = check_not_symlink(plan.destination, "托管学习资源不能是符号链接"); !checked) {
    return fail(fail_with_rollback(std::move(checked.error()), plan));
  }
  if (auto verified = verify_managed_file(plan.destination, expected); !verified) {
    return fail(fail_with_rollback(std::move(verified.error()), plan));
  }
  plan.outcome = Outcome::AlreadyPresent;
  return plan;
}

// After the staging file was linked into place: the name must be a regular file with the expected
// content, flushed, and its folder synced.
Result<ManagedRestorePlan> check_linked(ManagedRestorePlan plan, const ExpectedContent& expected) {
  if (auto checked = check_not_symlink(plan.destination, "恢复后的托管学习资源不能是符号链接");
      !checked) {
    return fail(fail_with_rollback(std::move(checked.error()), plan));
  }
  struct stat info {};
  if (::lstat(plan.destination.c_str(), &info) != 0) {
    return fail(fail_with_rollback(managed_storage_error("无法读取恢复后的托管学习资源"), plan));
  }
  if (!S_ISREG(info.st_mode)) {
    return fail(fail_with_rollback(managed_storage_error("恢复后的托管学习资源类型无效"), plan));
  }
  if (auto verified = verify_managed_file(plan.destination, expected); !verified) {
    return fail(fail_with_rollback(std::move(verified.error()), plan));
  }
  store_io::step("sync-file");
  auto destination = korvale::fs::open_regular(plan.destination);
  if (!destination || !destination->sync()) {
    return fail(fail_with_rollback(managed_storage_error("无法持久化恢复后的托管学习资源"), plan));
  }
  if (store_io::sync_folder(plan.destination.parent_path())) {
    return fail(fail_with_rollback(managed_storage_error("无法持久化恢复后的托管学习资源"), plan));
  }
  return plan;
}

// Linking failed (another volume, or the name appeared): a verified copy goes to a temporary
// name and from there to the destination, never over a file.
Result<ManagedRestorePlan> install_by_copy(ManagedRestorePlan plan, const ExpectedContent& expected,
                                           const CapacityCheck& capacity_check) {
  const fs::path shard = plan.destination.parent_path();
  if (auto room = capacity_check(shard, expected.size, "MANAGED_CAS"); !room) {
    return fail(fail_with_rollback(std::move(room.error()), plan));
  }
  const fs::path temporary = shard / hidden_name({expected.hash, ".", unique_token(), ".partial"});
  const auto drop_temporary = [&]() -> Status {
    if (store_io::remove_name(temporary)) {
      return fail(rollback_incomplete_error("COPY_TEMPORARY_CLEANUP_FAILED"));
    }
    return {};
  };
  if (auto copied = copy_verified(plan.staging, temporary, expected); !copied) {
    auto error = std::move(copied.error());
    if (auto dropped = drop_temporary(); !dropped) error = std::move(dropped.error());
    return fail(fail_with_rollback(std::move(error), plan));
  }
  if (!store_io::link_new(temporary, plan.destination)) {
    plan.outcome = Outcome::Installed;
    if (auto dropped = drop_temporary(); !dropped) {
      return fail(fail_with_rollback(std::move(dropped.error()), plan));
    }
    (void)store_io::sync_folder(shard);
    if (auto verified = verify_managed_file(plan.destination, expected); !verified) {
      return fail(fail_with_rollback(std::move(verified.error()), plan));
    }
    return plan;
  }
  if (!store_io::present(plan.destination)) {
    if (!store_io::rename_new(temporary, plan.destination)) {
      plan.outcome = Outcome::Installed;
      (void)store_io::sync_folder(shard);
      if (auto verified = verify_managed_file(plan.destination, expected); !verified) {
        return fail(fail_with_rollback(std::move(verified.error()), plan));
      }
      return plan;
    }
    if (!store_io::present(plan.destination)) {
      if (auto dropped = drop_temporary(); !dropped) {
        return fail(fail_with_rollback(std::move(dropped.error()), plan));
      }
      return fail(fail_with_rollback(managed_storage_error("无法提交托管学习资源"), plan));
    }
  }
  // Another writer installed the same blob meanwhile.
  if (auto dropped = drop_temporary(); !dropped) {
    return fail(fail_with_rollback(std::move(dropped.error()), plan));
  }
  return already_present(std::move(plan), expected);
}

}  // namespace

CoreError rollback_incomplete_error(std::string_view step) {
  return retryable_database_error("资产恢复文件回滚未完成，已保留恢复证据",
                                  {{"reason", std::string(step)}});
}

CoreError finalize_failed_error(std::string_view step, const ManagedRestorePlan& plan) {
  return retryable_database_error(
      "资产恢复已提交，但临时文件清理未完成",
      {{"destinationPresent", store_io::present(plan.destination)},
       {"quarantinePresent", plan.quarantine ? store_io::present(*plan.quarantine) : false},
       {"reason", "ASSET_FILE_FINALIZE_FAILED"},
       {"stagingPresent", store_io::present(plan.staging)},
       {"step", std::string(step)}});
}

CoreError rollback_failed_error(const CoreError& primary, const CoreError& rollback,
                                const ManagedRestorePlan& plan) {
  nlohmann::json rollback_reason = nullptr;
  if (rollback.details.is_object() && rollback.details.contains("reason")) {
    rollback_reason = rollback.details["reason"];
  }
  return retryable_database_error(
      "资产恢复提交失败，且文件状态未能完全回滚",
      {{"destinationPresent", store_io::present(plan.destination)},
       {"primaryCode", code_string(primary.kind)},
       {"quarantinePresent", plan.quarantine ? store_io::present(*plan.quarantine) : false},
       {"reason", "ASSET_FILE_ROLLBACK_FAILED"},
       {"rollbackReason", rollback_reason},
       {"stagingPresent", store_io::present(plan.staging)}});
}

CoreError fail_with_rollback(CoreError primary, const ManagedRestorePlan& plan) {
  auto rolled_back = rollback_restore_files(plan);
  if (rolled_back) return primary;
  return rollback_failed_error(primary, rolled_back.error(), plan);
}

Result<ManagedRestorePlan> install_restored_blob(const fs::path& staging,
                                                 const fs::path& destination,
                                                 const ExpectedContent& expected,
                                                 const CapacityCheck& capacity_check) {
  ManagedRestorePlan plan{staging, destination, std::nullopt, Outcome::None};
  struct stat followed {};
  if (::stat(destination.c_str(), &followed) == 0) {
    if (auto checked = check_not_symlink(destination, "托管学习资源不能是符号链接"); !checked) {
      return fail(std::move(checked.error()));
    }
    if (verify_managed_file(destination, expected)) {
      plan.outcome = Outcome::AlreadyPresent;
      return plan;
    }
    const fs::path quarantine =
        destination.parent_path() / ("." + expected.hash + "." + unique_token() + ".corrupt");
    if (store_io::rename_new(destination, quarantine)) {
      return fail(managed_storage_error("无法隔离损坏的托管学习资源"));
    }
    plan.quarantine = quarantine;
  }
  if (auto shard = prepare_shard_directory(destination); !shard) {
    return fail(fail_with_rollback(std::move(shard.error()), plan));
  }
  if (destination.parent_path().empty()) {
    return fail(managed_storage_error("托管 blob 分片目录无效"));
  }
  if (!store_io::link_new(staging, destination)) {
    plan.outcome = Outcome::Installed;
    return check_linked(std::move(plan), expected);
  }
  if (store_io::present(destination)) return already_present(std::move(plan), expected);
  return install_by_copy(std::move(plan), expected, capacity_check);
}

Status finalize_restore_files(const ManagedRestorePlan& plan) {
  if (!paths_equal(plan.staging, plan.destination) && store_io::present(plan.staging) &&
      store_io::remove_name(plan.staging)) {
    return fail(finalize_failed_error("STAGING_UNLINK_FAILED", plan));
  }
  if (plan.quarantine && store_io::present(*plan.quarantine) &&
      store_io::remove_name(*plan.quarantine)) {
    return fail(finalize_failed_error("QUARANTINE_DELETE_FAILED", plan));
  }
  if (!sync_parent_dirs(plan.staging, plan.destination)) {
    return fail(finalize_failed_error("FINALIZE_SYNC_FAILED", plan));
  }
  return {};
}

Status rollback_restore_files(const ManagedRestorePlan& plan) {
  if (plan.outcome == Outcome::Installed && store_io::present(plan.destination) &&
      store_io::remove_name(plan.destination)) {
    return fail(rollback_incomplete_error("DESTINATION_REMOVE_FAILED"));
  }
  if (plan.quarantine) {
    if (store_io::present(plan.destination)) {
      return fail(rollback_incomplete_error("QUARANTINE_DESTINATION_OCCUPIED"));
    }
    if (store_io::rename_new(*plan.quarantine, plan.destination)) {
      return fail(rollback_incomplete_error("QUARANTINE_RESTORE_FAILED"));
    }
  }
  if (!sync_parent_dirs(plan.staging, plan.destination)) {
    return fail(rollback_incomplete_error("ROLLBACK_SYNC_FAILED"));
  }
  return {};
}

}  // namespace korvale::library::managed
