#include "private_temporary_folder.hpp"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <random>

namespace korvale::app {

namespace {

#ifndef _WIN32
// A directory that is ours, not a link, and closed to others; created 0700 when missing.
bool ensurePrivateDirectory(const QByteArray& path) {
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
  if ((info.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0) return false;
  return true;
}
#endif

QString userFolderName() {
#ifndef _WIN32
  return QStringLiteral("korvale-%1").arg(::getuid());
#else
  return QStringLiteral("korvale");
#endif
}

}  // namespace

std::optional<QString> privateTemporaryFolder(const QString& name) {
  const QString root = QDir(QDir::tempPath()).filePath(userFolderName());
  const QString folder = QDir(root).filePath(name);
#ifndef _WIN32
  if (!ensurePrivateDirectory(QFile::encodeName(root))) return std::nullopt;
  if (!ensurePrivateDirectory(QFile::encodeName(folder))) return std::nullopt;
#else
  // The temporary directory of Windows is already the user's own.
  if (!QDir().mkpath(folder)) return std::nullopt;
#endif
  return folder;
}

std::optional<QString> writeExclusiveTemporaryFile(const QString& folder, const QString& prefix,
                                                   const QByteArray& bytes) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 8; ++attempt) {
    const QString path =
        QDir(folder).filePath(prefix + QString::number(random(), 36) + QStringLiteral(".media"));
#ifndef _WIN32
    const QByteArray native = QFile::encodeName(path);
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (left > 0 && ok) {
      const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
      if (written < 0 && errno == EINTR) continue;
      ok = written > 0;
      if (ok) data += written, left -= written;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
      ::unlink(native.constData());
      return std::nullopt;
    }
    return path;
#else
    QFile file(path);
    if (file.exists()) continue;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return std::nullopt;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
      file.close();
      file.remove();
      return std::nullopt;
    }
    return path;
#endif
  }
  return std::nullopt;
}

bool isPrivateTemporaryFile(const QString& path) {
#ifndef _WIN32
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_uid == ::getuid();
#else
  return QFileInfo(path).isFile() && !QFileInfo(path).isSymLink();
#endif
}

}  // namespace korvale::app
