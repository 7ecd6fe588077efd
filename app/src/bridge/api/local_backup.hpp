// Local backups: a backup file written from the given roots and settings and sealed with a recovery
// key, and the inspection of such a file; both answer the backup report as JSON text. No
// workspace; failures arrive as the backend's error record (ApiErrorException).
#pragma once

#include <qcoro/qcorotask.h>

#include <string>

#include "wire/local_services.hpp"

namespace korvale::app::api::local_backup {

QCoro::Task<std::string> exportLocalBackup(std::string rootsJson, std::string settingsJson,
                                           std::string backupPath, std::string recoveryKey);
QCoro::Task<std::string> inspectLocalBackup(std::string backupPath, std::string recoveryKey);

}  // namespace korvale::app::api::local_backup
