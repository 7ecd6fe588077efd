// The user's message for a failed import: disk errors by their code, the readers' own Chinese
// messages when they are fit to show, a fallback otherwise. Never fails.
#pragma once

#include <QString>
#include <exception>

namespace korvale::app::reading {

inline const QString kDefaultImportFailure = QStringLiteral("导入失败，请检查文件格式后重试。");

QString importErrorMessage(std::exception_ptr error,
                           const QString& fallback = kDefaultImportFailure);

}  // namespace korvale::app::reading
