// The facade's import of dictionary packages: a folder scanned for MDX main files, every file
// inspected, then imported smallest first, with progress reports; one import at a time in the
// whole process, and a failed import removes the dictionaries it had added.
//
// Each call is made in a statement of its own and then awaited: GCC 12 destroys the temporaries
// of a full expression that holds a co_await twice (the arguments of an awaited call included).
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <cmath>

#include "core/native_korvale_backend.hpp"
#include "shared/operation_chain.hpp"
#include "wire/calls.hpp"

namespace korvale::app {
namespace {

namespace calls = bridge::calls;
using namespace core;

constexpr int64_t kEntriesBeforeEstimate = 10000;
constexpr double kLongestRemainingMs = 604'800'000;  // 7 days

// One queue for every facade of the process: a roll-back of one import must never remove what
// another facade's import added meanwhile.
OperationChain& dictionaryPluginOperationQueue() {
  static OperationChain queue;
  return queue;
}

QString resolveDictionaryFolder(const QString& path) {
  const QFileInfo chosen(path);
  if (!chosen.exists()) throw FileSystemException(QStringLiteral("所选词典目录不存在"), path);
  const QFileInfo resolved(chosen.canonicalFilePath());
  if (!resolved.isDir()) throw FileSystemException(QStringLiteral("所选词典路径不是目录"), path);
  return resolved.absoluteFilePath();
}

QString fileNameOf(const QString& path) {
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return path.mid(slash + 1);
}

QString titleOr(const std::optional<std::string>& title, const std::string& fallback) {
  const QString trimmed = title ? QString::fromStdString(*title).trimmed() : QString();
  return trimmed.isEmpty() ? QString::fromStdString(fallback) : trimmed;
}

void emitProgress(const NativeKorvaleBackend::DictionaryImportProgressCallback& onProgress,
                  const DictionaryImportProgressDto& progress) {
  if (!onProgress) return;
  try {
    onProgress(progress);
  } catch (...) {
    // The dialog's own failures never reach the import.
  }
}

struct InspectedFile {
  QString path;
  QString title;
  QString sourceName;
  int64_t entryCount = 0;
};

}  // namespace

std::optional<Milliseconds> NativeKorvaleBackend::_estimateDictionaryImportRemaining(
    std::chrono::microseconds elapsed, int64_t done, int64_t total) {
  if (done < kEntriesBeforeEstimate) {
    if (total <= done) return Milliseconds(0);
    return std::nullopt;
  }
  if (total <= done) return Milliseconds(0);
  const double elapsedMs = double(std::chrono::duration_cast<Milliseconds>(elapsed).count());
  const double remaining = elapsedMs * double(total - done) / double(done);
  if (!std::isfinite(remaining) || remaining < 0) return std::nullopt;
  return Milliseconds(int64_t(std::clamp(std::round(remaining), 0.0, kLongestRemainingMs)));
}

QCoro::Task<DictionaryImportResultDto> NativeKorvaleBackend::importDictionaryPackage(
    QString path, std::optional<bool> buildIndexInBackground,
    DictionaryImportProgressCallback onProgress) {
  return _importDictionaryPackage(shared_from_this(), std::move(path),
                                  buildIndexInBackground.value_or(false), std::move(onProgress));
}

QCoro::Task<DictionaryImportResultDto> NativeKorvaleBackend::importDictionaryDirectory(
    QString path, std::optional<bool> buildIndexInBackground,
    DictionaryImportProgressCallback onProgress) {
  return _importDictionaryPackage(shared_from_this(), std::move(path),
                                  buildIndexInBackground.value_or(false), std::move(onProgress));
}

QCoro::Task<DictionaryImportResultDto> NativeKorvaleBackend::_importDictionaryPackage(
    std::shared_ptr<NativeKorvaleBackend> self, QString path, bool buildIndexInBackground,
    DictionaryImportProgressCallback onProgress) {
  auto queueing = dictionaryPluginOperationQueue().acquire();
  const OperationChain::Ticket turn = co_await std::move(queueing);
  QSet<QString> before;
  const QList<DictionaryInfoDto> listed = co_await self->listDictionaries();
  for (const auto& dictionary : listed) before.insert(dictionary.id);
  const QString folder = resolveDictionaryFolder(path);

  std::exception_ptr failure;
  std::optional<DictionaryImportResultDto> result;
  try {
    auto importing = self->_importDictionaryDirectory(folder, buildIndexInBackground, onProgress);
    result = co_await std::move(importing);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    auto rollingBack = self->_removeDictionariesAddedSince(before);
    co_await std::move(rollingBack);
    std::rethrow_exception(failure);
  }
  if (!self->_closed) {
    // A copy: a listener may stop listening while it is told.
    const auto listeners = self->_dictionaryCatalogListeners;
    for (const auto& [id, listener] : listeners) listener();
  }
  co_return std::move(*result);
}

QCoro::Task<> NativeKorvaleBackend::_removeDictionariesAddedSince(QSet<QString> before) {
  try {
    const std::vector<bridge::DictionaryInfoDto> now =
        co_await _callWithWorkspace<calls::ListDictionaries>();
    for (const auto& dictionary : now) {
      if (before.contains(QString::fromStdString(dictionary.id))) continue;
      auto removing = _callWithWorkspace<calls::RemoveDictionary>(dictionary.id);
      co_await std::move(removing);
    }
  } catch (...) {
    // The clean-up ends at its first failure; what it could not remove stays.
  }
}

QCoro::Task<DictionaryImportResultDto> NativeKorvaleBackend::_importDictionaryDirectory(
    QString path, bool buildIndexInBackground, const DictionaryImportProgressCallback& onProgress) {
  if (_closed) throw _workspaceClosedError();
  AppClock& clock = _dictionaryClock();
  const SteadyTime started = clock.steadyNow();
  const auto elapsed = [&clock, started] {
    return std::chrono::duration_cast<std::chrono::microseconds>(clock.steadyNow() - started);
  };
  emitProgress(onProgress, DictionaryImportProgressDto{});

  bridge::DictionaryDirectoryScanReportDto scan;
  try {
    auto scanning = _api.call<calls::ScanDictionaryDirectory>(path.toStdString());
    scan = co_await std::move(scanning);
  } catch (const ApiErrorException& error) {
    throw _backendError(error.error());
  }

  DictionaryImportResultDto result;
  QStringList files;
  for (const auto& candidate : scan.candidates) {
    const QString name = QString::fromStdString(
        candidate.directoryName.empty() ? candidate.directoryPath : candidate.directoryName);
    if (candidate.status == bridge::DictionaryCandidateStatusDto::missingMainFile) {
      result.skippedDirectories.append(name);
      continue;
    }
    for (const auto& mdx : candidate.mdxPaths) {
      const QString file = QString::fromStdString(mdx);
      if (!files.contains(file)) files.append(file);
    }
    for (const auto& warning : candidate.warnings) {
      result.notes.append(name + u'：' + QString::fromStdString(warning));
    }
  }

  const int total = int(files.size());
  int64_t totalEntries = 0;
  std::vector<InspectedFile> inspected;
  for (int i = 0; i < total; ++i) {
    DictionaryImportProgressDto progress;
    progress.phase = DictionaryImportPhase::inspecting;
    progress.elapsed = elapsed();
    progress.totalDictionaries = total;
    progress.completedDictionaries = i;
    progress.currentIndex = i + 1;
    progress.currentTitle = fileNameOf(files.at(i));
    emitProgress(onProgress, progress);
    auto inspecting = _callWithWorkspace<calls::InspectDictionary>(files.at(i).toStdString());
    const bridge::DictionaryInspectionDto inspection = co_await std::move(inspecting);
    totalEntries += int64_t(inspection.entryCount);
    inspected.push_back({files.at(i), titleOr(inspection.title, inspection.fileName),
                         QString::fromStdString(inspection.fileName),
                         int64_t(inspection.entryCount)});
    progress.elapsed = elapsed();
    progress.completedDictionaries = i + 1;
    progress.currentTitle = inspected.back().title;
    progress.currentEntryCount = inspected.back().entryCount;
    emitProgress(onProgress, progress);
  }
  std::stable_sort(inspected.begin(), inspected.end(),
                   [](const auto& a, const auto& b) { return a.entryCount < b.entryCount; });

  const SteadyTime importStarted = clock.steadyNow();
  const auto remaining = [&](int64_t done) {
    return _estimateDictionaryImportRemaining(
        std::chrono::duration_cast<std::chrono::microseconds>(clock.steadyNow() - importStarted),
        done, totalEntries);
  };
  int64_t importedEntries = 0;
  QStringList importedIds;
  for (int j = 0; j < total; ++j) {
    const InspectedFile& file = inspected[size_t(j)];
    DictionaryImportProgressDto progress;
    progress.phase = DictionaryImportPhase::importing;
    progress.elapsed = elapsed();
    progress.totalDictionaries = total;
    progress.completedDictionaries = j;
    progress.importedEntries = importedEntries;
    progress.currentIndex = j + 1;
    progress.currentTitle = file.title;
    progress.currentEntryCount = file.entryCount;
    progress.totalEntries = totalEntries;
    progress.remaining = remaining(importedEntries);
    emitProgress(onProgress, progress);
    auto importing = _callWithWorkspace<calls::ImportDictionary>(
        bridge::DictionaryImportRequestDto{{file.path.toStdString()}, false});
    const bridge::DictionaryImportReportDto report = co_await std::move(importing);
    importedIds.append(QString::fromStdString(report.dictionaryId));
    importedEntries += int64_t(report.entryCount);
    for (const auto& warning : report.warnings)
      result.notes.append(QString::fromStdString(warning));
    progress.elapsed = elapsed();
    progress.completedDictionaries = j + 1;
    progress.importedEntries = importedEntries;
    progress.currentTitle = titleOr(report.title, file.sourceName.toStdString());
    progress.currentEntryCount = int64_t(report.entryCount);
    progress.remaining = remaining(importedEntries);
    emitProgress(onProgress, progress);
    if (report.reused) {
      ++result.existingCount;
    } else {
      ++result.addedCount;
    }
  }

  if (!buildIndexInBackground && !importedIds.isEmpty()) {
    const std::vector<bridge::DictionarySearchIndexStateDto> states =
        co_await _callWithWorkspace<calls::ListDictionarySearchIndexStates>();
    for (const auto& state : states) {
      const QString id = QString::fromStdString(state.dictionaryId);
      if (!importedIds.contains(id)) continue;
      if (state.status != bridge::DictionarySearchIndexStatusDto::pending &&
          state.status != bridge::DictionarySearchIndexStatusDto::indexing) {
        continue;
      }
      dictionaryBackgroundIndexer().cancel(id);
      auto pausing = _callWithWorkspace<calls::PauseDictionarySearchIndex>(state.dictionaryId);
      co_await std::move(pausing);
    }
  }

  DictionaryImportProgressDto completed;
  completed.phase = DictionaryImportPhase::completed;
  completed.elapsed = elapsed();
  completed.totalDictionaries = total;
  completed.completedDictionaries = total;
  completed.importedEntries = importedEntries;
  completed.totalEntries = totalEntries;
  completed.remaining = Milliseconds(0);
  emitProgress(onProgress, completed);

  if (buildIndexInBackground) {
    (void)dictionaryBackgroundIndexer().discoverAndSchedule(
        QSet<QString>(importedIds.begin(), importedIds.end()));
  }
  result.indexedEntryCount = importedEntries;
  co_return result;
}

}  // namespace korvale::app
