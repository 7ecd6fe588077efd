#include "library/readable_file.hpp"

#include "library/library_errors.hpp"

namespace korvale::library::managed {

using repository::ensure_file_unchanged;
using repository::unreadable_file_error;

Result<korvale::fs::FileStatus> ReadableFile::look(const std::filesystem::path& path) {
  auto status = korvale::fs::status_of(path);
  if (!status || status->kind != korvale::fs::FileKind::Regular)
    return fail(unreadable_file_error(path));
  return *status;
}

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path,
                                        const korvale::fs::FileStatus& seen) {
  auto file = korvale::fs::open_regular_checked(path, seen);
  if (!file) {
    if (file.error() == korvale::fs::Errc::changed_while_opening) {
      return fail(ensure_file_unchanged(path, seen.identity, {}).error());
    }
    return fail(unreadable_file_error(path));
  }
  auto opened = file->identity();
  if (!opened) return fail(unreadable_file_error(path));
  if (auto same = ensure_file_unchanged(path, seen.identity, *opened); !same) {
    return fail(std::move(same.error()));
  }
  return ReadableFile(path, std::move(*file), *opened);
}

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path) {
  auto seen = look(path);
  if (!seen) return fail(std::move(seen.error()));
  return open(path, *seen);
}

Result<size_t> ReadableFile::read(std::span<uint8_t> buffer) {
  auto got = file_.read(buffer);
  if (!got) return fail(unreadable_file_error(path_));
  return *got;
}

Result<korvale::fs::FileIdentity> ReadableFile::recheck() const {
  auto at_end = file_.identity();
  if (!at_end) return fail(unreadable_file_error(path_));
  if (auto same = ensure_file_unchanged(path_, opened_, *at_end); !same) {
    return fail(std::move(same.error()));
  }
  auto now = korvale::fs::status_of(path_);
  if (!now) return fail(unreadable_file_error(path_));
  if (auto same = ensure_file_unchanged(path_, now->identity, *at_end); !same) {
    return fail(std::move(same.error()));
  }
  return *at_end;
}

}  // namespace korvale::library::managed
