#include "test_folders.hpp"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace korvale::app::testing {

TemporaryUserFolders::TemporaryUserFolders() {
  if (!_root.isValid()) throw std::runtime_error("cannot create the temporary user folder");
  const QDir root(_root.path());
  const QList<QPair<const char*, const char*>> folders = {{"HOME", "home"},
                                                          {"XDG_DATA_HOME", "data"},
                                                          {"XDG_CONFIG_HOME", "config"},
                                                          {"XDG_CACHE_HOME", "cache"},
                                                          {"XDG_STATE_HOME", "state"},
                                                          {"XDG_RUNTIME_DIR", "runtime"}};
  for (const auto& [variable, name] : folders) {
    root.mkpath(QString::fromLatin1(name));
    const QString path = root.filePath(QString::fromLatin1(name));
    // The runtime folder must be private to the user, as a session's is.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    _saved.append({variable, qgetenv(variable)});
    qputenv(variable, QFile::encodeName(path));
  }
}

TemporaryUserFolders::~TemporaryUserFolders() {
  for (const auto& [variable, value] : _saved) {
    if (value.isEmpty()) {
      qunsetenv(variable.constData());
    } else {
      qputenv(variable.constData(), value);
    }
  }
}

TestFolder::TestFolder() {
  if (!_dir.isValid()) throw std::runtime_error("cannot create a temporary test folder");
}

}  // namespace korvale::app::testing
