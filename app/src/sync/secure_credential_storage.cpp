#include "sync/secure_credential_storage.hpp"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <memory>

namespace korvale::app {
namespace {

// Runs a prepared job to its end; the job is deleted afterwards.
QCoro::Task<std::unique_ptr<QKeychain::Job, void (*)(QKeychain::Job*)>> run(QKeychain::Job* job) {
  std::unique_ptr<QKeychain::Job, void (*)(QKeychain::Job*)> owned(
      job, [](QKeychain::Job* j) { j->deleteLater(); });
  job->setAutoDelete(false);
  job->setInsecureFallback(false);  // never store a secret in clear
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  co_return owned;
}

}  // namespace

QtKeychainCredentialStorage::QtKeychainCredentialStorage(QString service)
    : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> QtKeychainCredentialStorage::read(QString name) {
  auto* job = new QKeychain::ReadPasswordJob(_service);
  job->setKey(name);
  auto done = co_await run(job);
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError)
    throw SecureStorageError(job->errorString().toStdString());
  co_return job->textData();
}

QCoro::Task<> QtKeychainCredentialStorage::write(QString name, QString value) {
  auto* job = new QKeychain::WritePasswordJob(_service);
  job->setKey(name);
  job->setTextData(value);
  auto done = co_await run(job);
  if (job->error() != QKeychain::NoError)
    throw SecureStorageError(job->errorString().toStdString());
}

QCoro::Task<> QtKeychainCredentialStorage::remove(QString name) {
  auto* job = new QKeychain::DeletePasswordJob(_service);
  job->setKey(name);
  auto done = co_await run(job);
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
    throw SecureStorageError(job->errorString().toStdString());
  }
}

}  // namespace korvale::app
