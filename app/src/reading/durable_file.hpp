// Crash-safe replacement of a small file: the bytes go to a temporary file beside the target
// ("<name>.tmp"), are flushed to disk, renamed over the target, and the folder entry is flushed.
// A failure at any step removes the temporary file and leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace korvale::app::reading {

// The system calls of a replacement; the store's tests fail one of them to prove the old file
// stays.
struct DurableWriteCalls {
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);

  static const DurableWriteCalls& system();
};

// Throws std::system_error with the operating system's error code (28 for a full disk).
void replaceFileDurably(const QString& path, QByteArrayView bytes,
                        const DurableWriteCalls& calls = DurableWriteCalls::system());

// Writes a whole file without the temporary step (book files that an import may write again);
// throws std::system_error.
void writeWholeFile(const QString& path, const QByteArray& bytes, bool flush = false);
// Creates a folder with its parents; throws std::system_error.
void createFolders(const QString& path);

}  // namespace korvale::app::reading
