// The application's one entry point for look-ups that start outside its window. It merges the
// program's app links (the launch link and links arriving later) into one stream of links; the
// app object decides what each link means. The global hot key joins this stream once the host's
// hot-key channel is served; until then the runtime reports that app links alone are configured.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <optional>

#include "settings/app_shortcut_preferences.hpp"
#include "shared/completer.hpp"

namespace korvale::app {

class AppClock;
class AppLinkSource;

enum class SystemQuickLookupShortcutPhase {
  notStarted,
  unsupported,
  disabled,
  active,
  unavailable,
  disposed
};
enum class SystemQuickLookupShortcutFailure { conflict, registrationFailed };
enum class SystemQuickLookupValidationConfidence { preflightValidated, bestEffort };

struct SystemQuickLookupShortcutState {
  SystemQuickLookupShortcutPhase phase = SystemQuickLookupShortcutPhase::notStarted;
  std::optional<AppShortcutBinding> requestedBinding;
  std::optional<AppShortcutBinding> activeBinding;
  std::optional<SystemQuickLookupShortcutFailure> failure;
  std::optional<SystemQuickLookupValidationConfidence> confidence;
};

// The Chinese status text of a state, bindings labelled for `platform`.
QString quickLookupStatusLabel(const SystemQuickLookupShortcutState& state,
                               AppShortcutPlatform platform);

class SystemQuickLookupRuntime final : public QObject {
  Q_OBJECT
 public:
  SystemQuickLookupRuntime(std::optional<AppShortcutBinding> binding, AppShortcutPlatform platform,
                           AppLinkSource* linkSource, QObject* parent = nullptr);
  ~SystemQuickLookupRuntime() override;

  // Starts once; later calls return the same operation; after dispose, completes at once.
  Future<> start();
  // Ends the runtime once; later calls return the same operation.
  Future<> dispose();
  // The pending link (the launch link, or the last link emitted while nobody listened), once.
  std::optional<QString> takeInitialLink();

  const SystemQuickLookupShortcutState& shortcutState() const { return _state; }
  QString statusLabel() const;
  bool isDisposed() const { return _disposed; }

 signals:
  // The stream of links; a link emitted while nothing is connected waits in the pending slot.
  void links(const QString& link);
  void shortcutStateChanged();

 private:
  QCoro::Task<> runStart(Completer<> done);
  void emitLink(const QString& link);
  void publish(SystemQuickLookupShortcutState state);

  AppShortcutPlatform _platform;
  AppLinkSource* _linkSource;
  std::optional<QString> _pendingLink;
  QMetaObject::Connection _subscription;
  SystemQuickLookupShortcutState _state;
  std::optional<AppShortcutBinding> _desiredBinding;
  std::optional<Completer<>> _started;
  std::optional<Completer<>> _disposing;
  bool _disposed = false;
};

// Starts the runtime with a limit of 5 s; on a failure or time-out disposes it (waiting at most
// 1 s, failures ignored) and answers false.
QCoro::Task<bool> startSystemQuickLookupBestEffort(SystemQuickLookupRuntime& runtime,
                                                   AppClock& clock);

}  // namespace korvale::app
