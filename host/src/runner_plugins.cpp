#include "runner_plugins.hpp"

#include "single_instance.hpp"

namespace korvale::host {

SingleInstanceAppLinks::SingleInstanceAppLinks(const QStringList& arguments,
                                               SingleInstanceServer* server, QObject* parent)
    : app::AppLinkSource(parent), _launchLink(app::launchLinkFromArguments(arguments)) {
  if (!server) return;
  connect(server, &SingleInstanceServer::handedOver, this, [this](const QString& link) {
    emit activationRequested();
    if (!link.isEmpty()) emit linkReceived(link);
  });
}

QCoro::Task<std::optional<QString>> SingleInstanceAppLinks::initialLink() {
  co_return std::optional<QString>(_launchLink);  // a copy: the member stays
}

std::unique_ptr<RunnerPlugins> registerRunnerPlugins(const QStringList& arguments,
                                                     const QString& socketPath) {
  auto plugins = std::make_unique<RunnerPlugins>();
  // (1) App links with single-instance hand-over.
  if (!socketPath.isEmpty()) {
    plugins->singleInstance = std::make_unique<SingleInstanceServer>(socketPath);
    if (!plugins->singleInstance->listen()) plugins->singleInstance.reset();
  }
  plugins->appLinks =
      std::make_unique<SingleInstanceAppLinks>(arguments, plugins->singleInstance.get());
  // (2) file selection, (3) web view: with their features.
  // (4) Secure credential storage.
  plugins->secureStorage = std::make_shared<app::QtKeychainCredentialStorage>();
  // (5) speech synthesis, (6) global hot keys, (7)-(8) media playback, (9) audio recording,
  // (10) sharing, (11) speech recognition: with their features.
  // (12) URL launching.
  plugins->urlLauncher = std::make_unique<app::DesktopUrlLauncher>();
  return plugins;
}

}  // namespace korvale::host
