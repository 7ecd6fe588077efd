#include "durable_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <system_error>

namespace korvale::app::reading {
namespace {

[[noreturn]] void fail(int error, const QString& what, const QString& path) {
  throw std::system_error(error, std::generic_category(),
                          (what + QStringLiteral(" ") + path).toStdString());
}

// Writes every byte, retrying after interruptions and short writes.
int writeAll(const DurableWriteCalls& calls, int fd, QByteArrayView bytes) {
  const char* data = bytes.constData();
  size_t left = size_t(bytes.size());
  while (left > 0) {
    const ssize_t written = calls.write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    left -= size_t(written);
  }
  return 0;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : _fd(fd) {}
  ~FileDescriptor() { close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return _fd; }
  int close() {
    if (_fd < 0) return 0;
    const int result = ::close(_fd);
    _fd = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int _fd;
};

void syncFolderOf(const QByteArray& path) {
  const QByteArray folder = QFileInfo(QString::fromLocal8Bit(path)).absolutePath().toLocal8Bit();
  FileDescriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The rename has happened; a folder that cannot be flushed only weakens durability, so the
  // replacement still counts as done.
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

const DurableWriteCalls& DurableWriteCalls::system() {
  static const DurableWriteCalls calls{&::write, &::fsync, &::rename};
  return calls;
}

void replaceFileDurably(const QString& path, QByteArrayView bytes, const DurableWriteCalls& calls) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray temporary = target + ".tmp";
  FileDescriptor fd(::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) fail(errno, QStringLiteral("cannot create"), path + QStringLiteral(".tmp"));
  int error = writeAll(calls, fd.get(), bytes);
  if (error == 0 && calls.fsync(fd.get()) != 0) error = errno;
  if (const int closeError = fd.close(); error == 0) error = closeError;
  if (error == 0 && calls.rename(temporary.constData(), target.constData()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.constData());
    fail(error, QStringLiteral("cannot write"), path);
  }
  syncFolderOf(target);
}

void writeWholeFile(const QString& path, const QByteArray& bytes, bool flush) {
  const QByteArray name = QFile::encodeName(path);
  FileDescriptor fd(::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) fail(errno, QStringLiteral("cannot create"), path);
  int error = writeAll(DurableWriteCalls::system(), fd.get(), bytes);
  if (error == 0 && flush && ::fsync(fd.get()) != 0) error = errno;
  if (const int closeError = fd.close(); error == 0) error = closeError;
  if (error != 0) fail(error, QStringLiteral("cannot write"), path);
}

void createFolders(const QString& path) {
  if (QDir(path).exists()) return;
  if (!QDir().mkpath(path)) {
    // QDir hides errno; ask mkdir for the reason on the deepest missing folder.
    const QByteArray name = QFile::encodeName(path);
    const int error = ::mkdir(name.constData(), 0755) == 0 ? 0 : errno;
    if (error != 0 && error != EEXIST) fail(error, QStringLiteral("cannot create folder"), path);
    if (!QDir(path).exists()) fail(ENOENT, QStringLiteral("cannot create folder"), path);
  }
}

}  // namespace korvale::app::reading
