#include "core/native_korvale_backend.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include "shared/coroutines.hpp"
#include "wire/calls.hpp"

namespace korvale::app {
namespace {

QString separatorAfter(const QString& folder) {
  return folder.endsWith(u'/') || folder.endsWith(u'\\') ? QString() : QStringLiteral("/");
}

}  // namespace

NativeKorvaleBackend::NativeKorvaleBackend(BridgeApiImpl& api, WorkspaceHandle workspace,
                                           QString reviewSessionDirectoryPath, AppClock& clock)
    : _api(api),
      _clock(clock),
      _workspace(std::move(workspace)),
      _reviewSessionDirectoryPath(std::move(reviewSessionDirectoryPath)),
      _syncLocalEngine([this]() -> QCoro::Task<> {
        return _callWithWorkspace<bridge::calls::LockSyncWorkspace>();
      }) {}

QCoro::Task<std::shared_ptr<NativeKorvaleBackend>> NativeKorvaleBackend::open(
    BridgeApiImpl& api, QString applicationSupportFolder, QString wordbookId, AppClock& clock) {
  const QString separator = separatorAfter(applicationSupportFolder);
  WorkspaceHandle workspace;
  try {
    // Each call is made in its own statement and then awaited: GCC 12 destroys a temporary of an
    // awaited full expression twice.
    auto opening = api.workspaceOpenWorkspace(referenceOnlyWorkspaceConfig(
        applicationSupportFolder + separator + QStringLiteral("korvale.db")));
    workspace = co_await std::move(opening);
  } catch (const ApiErrorException& error) {
    throw _backendError(error.error());
  }

  if (!wordbookId.isEmpty()) {
    std::exception_ptr scopeFailure;
    try {
      auto scoping = api.call<bridge::calls::SetWordbookScope>(workspace, wordbookId.toStdString());
      co_await std::move(scoping);
    } catch (const ApiErrorException& error) {
      scopeFailure = std::make_exception_ptr(_backendError(error.error()));
    } catch (...) {
      scopeFailure = std::current_exception();
    }
    if (scopeFailure) {
      try {
        co_await api.workspaceCloseWorkspace(workspace);
      } catch (const ApiErrorException& error) {
        throw _backendError(error.error());
      }
      std::rethrow_exception(scopeFailure);
    }
  }

  // The background indexers are started by the application's own facade after it is open
  // (never by a facade scoped to a wordbook).
  auto backend = std::make_shared<NativeKorvaleBackend>(
      api, std::move(workspace),
      applicationSupportFolder + separator + QStringLiteral("review-sessions"), clock);
  backend->_applicationSupportFolder = std::move(applicationSupportFolder);
  co_return backend;
}

QCoro::Task<> NativeKorvaleBackend::close() {
  if (!_closing) {
    _closed = true;
    // Nothing of the background work outlives the workspace.
    if (_dictionaryBackgroundIndexer) _dictionaryBackgroundIndexer->dispose();
    if (_videoExampleIndexer) _videoExampleIndexer->dispose();
    if (_backgroundBudget) _backgroundBudget->cancelWaits(this);
    Completer<> closing;
    _closing = closing.future();
    detach(_closeWorkspace(shared_from_this(), closing));
  }
  Future<> outcome = *_closing;
  co_await outcome;
}

QCoro::Task<> NativeKorvaleBackend::_closeWorkspace(std::shared_ptr<NativeKorvaleBackend> self,
                                                    Completer<> closing) {
  std::exception_ptr failure;
  try {
    co_await self->_api.workspaceCloseWorkspace(self->_workspace);
  } catch (const ApiErrorException& error) {
    failure = std::make_exception_ptr(_backendError(error.error()));
  } catch (...) {
    failure = std::current_exception();
  }
  self->_clearCaches();
  if (failure) {
    closing.fail(failure);
  } else {
    closing.complete();
  }
}

void NativeKorvaleBackend::invalidateAfterSync() {
  if (_closed) return;
  ++_learningSnapshotGeneration;
  _learningSnapshotLoaded = false;
  _clearCaches();
  _studyQueueRemainingCount = 0;
  // A sync may have brought subtitles whose examples are not indexed yet.
  if (_videoExampleIndexer) _videoExampleIndexer->schedule();
}

void NativeKorvaleBackend::_clearCaches() {
  _learningItemSnapshot.clear();
  _dictionaryEntryRefCache.clear();
}

KorvaleBackendException NativeKorvaleBackend::_workspaceClosedError() {
  return KorvaleBackendException(QStringLiteral("WORKSPACE_CLOSED"),
                                 QString::fromUtf16(kWorkspaceClosedMessage), false);
}

KorvaleBackendException NativeKorvaleBackend::_backendError(const bridge::ApiError& error) {
  return KorvaleBackendException(QString::fromStdString(error.code),
                                 QString::fromStdString(error.message), error.retryable,
                                 _apiErrorReason(error.details));
}

std::optional<QString> NativeKorvaleBackend::_apiErrorReason(const std::string& details) {
  QJsonParseError parseError;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromStdString(details), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonValue reason = document.object().value(QStringLiteral("reason"));
  if (!reason.isString()) return std::nullopt;
  return reason.toString();
}

bridge::WorkspaceConfig NativeKorvaleBackend::referenceOnlyWorkspaceConfig(
    const QString& databasePath) {
  return bridge::WorkspaceConfig{databasePath.toStdString(), std::nullopt, std::nullopt};
}

QString NativeKorvaleBackend::_shortIdentifier(const QString& identifier) {
  return identifier.size() > 8 ? identifier.left(8) : identifier;
}

}  // namespace korvale::app
