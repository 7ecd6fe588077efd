// The platform services the application module uses, made in the order the program registers
// them: app links with single-instance hand-over, file and folder selection, embedded web view,
// secure credential storage, speech synthesis, global hot keys, media playback, video output,
// audio recording, sharing, speech recognition, URL launching. The ones this build serves exist;
// the others come with the features that use them.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "dictionary/app_link_source.hpp"
#include "shared/method_channel.hpp"
#include "shared/url_launcher.hpp"
#include "sync/secure_credential_storage.hpp"

namespace korvale::host {

class SingleInstanceServer;

// App links: the launch link among the arguments, and the links later starts hand over.
class SingleInstanceAppLinks final : public app::AppLinkSource {
  Q_OBJECT
 public:
  SingleInstanceAppLinks(const QStringList& arguments, SingleInstanceServer* server,
                         QObject* parent = nullptr);
  QCoro::Task<std::optional<QString>> initialLink() override;

 signals:
  // A later start asked for the running window (with or without a link).
  void activationRequested();

 private:
  std::optional<QString> _launchLink;
};

struct RunnerPlugins {
  std::unique_ptr<SingleInstanceServer> singleInstance;
  std::unique_ptr<SingleInstanceAppLinks> appLinks;
  std::shared_ptr<app::SecureCredentialStorage> secureStorage;
  std::unique_ptr<app::UrlLauncher> urlLauncher;
  app::MethodChannelRegistry channels;
};

// Makes the services in registration order; `socketPath` empty runs without hand-over.
std::unique_ptr<RunnerPlugins> registerRunnerPlugins(const QStringList& arguments,
                                                     const QString& socketPath);

}  // namespace korvale::host
