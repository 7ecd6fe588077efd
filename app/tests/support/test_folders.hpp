// Temporary folders for tests: one for the whole process that stands in for the user's home and
// XDG folders, and a helper that makes one for a single test.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace korvale::app::testing {

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR
// into a fresh temporary folder for the life of the object, and restores them afterwards.
class TemporaryUserFolders {
 public:
  TemporaryUserFolders();
  ~TemporaryUserFolders();
  TemporaryUserFolders(const TemporaryUserFolders&) = delete;
  TemporaryUserFolders& operator=(const TemporaryUserFolders&) = delete;

  QString path() const { return _root.path(); }

 private:
  QTemporaryDir _root;
  QList<QPair<QByteArray, QByteArray>> _saved;
};

// A fresh empty folder for one test, removed with the object.
class TestFolder {
 public:
  TestFolder();
  QString path() const { return _dir.path(); }
  QString file(const QString& name) const { return _dir.filePath(name); }

 private:
  QTemporaryDir _dir;
};

}  // namespace korvale::app::testing
