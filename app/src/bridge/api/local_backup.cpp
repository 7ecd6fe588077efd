#include "bridge/api/local_backup.hpp"

#include "bridge/api/initialized_call.hpp"
#include "wire/calls.hpp"

namespace korvale::app::api::local_backup {

namespace calls = bridge::calls;

QCoro::Task<std::string> exportLocalBackup(std::string rootsJson, std::string settingsJson,
                                           std::string backupPath, std::string recoveryKey) {
  return callInitialized<calls::ExportLocalBackup>(std::move(rootsJson), std::move(settingsJson),
                                                   std::move(backupPath), std::move(recoveryKey));
}

QCoro::Task<std::string> inspectLocalBackup(std::string backupPath, std::string recoveryKey) {
  return callInitialized<calls::InspectLocalBackup>(std::move(backupPath), std::move(recoveryKey));
}

}  // namespace korvale::app::api::local_backup
