#include "dictionary/system_quick_lookup_runtime.hpp"

#include <QMetaMethod>
#include <QPointer>

#include "dictionary/app_link_source.hpp"
#include "shared/app_clock.hpp"
#include "shared/coroutines.hpp"

namespace korvale::app {
namespace {

// Waits for `future` at most `limit`; true when it completed in time without failing.
QCoro::Task<bool> completesWithin(Future<> future, AppClock& clock, Milliseconds limit) {
  Completer<bool> outcome;
  TimerHandle timer = clock.startTimer(limit, [outcome]() mutable { outcome.complete(false); });
  detach([](Future<> watched, Completer<bool> result) -> QCoro::Task<> {
    try {
      co_await watched;
      result.complete(true);
    } catch (...) {
      result.complete(false);
    }
  }(future, outcome));
  const bool completed = co_await outcome.future();
  co_return completed;
}

}  // namespace

std::optional<QString> launchLinkFromArguments(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    const qsizetype colon = argument.indexOf(u':');
    if (colon > 0 &&
        argument.left(colon).compare(QLatin1String("korvale"), Qt::CaseInsensitive) == 0) {
      return argument;
    }
  }
  return std::nullopt;
}

QString quickLookupStatusLabel(const SystemQuickLookupShortcutState& state,
                               AppShortcutPlatform platform) {
  using Phase = SystemQuickLookupShortcutPhase;
  auto labelOf = [platform](const std::optional<AppShortcutBinding>& binding, const char* none) {
    return binding ? binding->displayLabelFor(platform) : QString::fromUtf8(none);
  };
  if (state.failure) {
    const QString what = *state.failure == SystemQuickLookupShortcutFailure::conflict
                             ? QStringLiteral("被占用")
                             : QStringLiteral("启用失败");
    if (!state.activeBinding) {
      return labelOf(state.requestedBinding, "快捷键") + u' ' + what +
             QStringLiteral(" · 应用链接查词可用");
    }
    return labelOf(state.requestedBinding, "新快捷键") + u' ' + what +
           QStringLiteral(" · 继续使用 ") + state.activeBinding->displayLabelFor(platform);
  }
  if (state.phase == Phase::disabled) return QStringLiteral("全局快捷键已关闭 · 应用链接查词可用");
  if (state.phase == Phase::active && state.activeBinding) {
    const bool confirmed = state.confidence != SystemQuickLookupValidationConfidence::bestEffort;
    return state.activeBinding->displayLabelFor(platform) + u' ' +
           (confirmed ? QStringLiteral("已设置") : QStringLiteral("已设置（系统未确认）")) +
           QStringLiteral(" · 查询剪贴板中的单词或短语");
  }
  return QStringLiteral("应用链接查词已配置");
}

SystemQuickLookupRuntime::SystemQuickLookupRuntime(std::optional<AppShortcutBinding> binding,
                                                   AppShortcutPlatform platform,
                                                   AppLinkSource* linkSource, QObject* parent)
    : QObject(parent), _platform(platform), _linkSource(linkSource), _desiredBinding(binding) {
  _state.requestedBinding = binding;
}

SystemQuickLookupRuntime::~SystemQuickLookupRuntime() {
  QObject::disconnect(_subscription);
}

Future<> SystemQuickLookupRuntime::start() {
  if (_started) return _started->future();
  _started.emplace();
  if (_disposed) {
    _started->complete();
  } else {
    detach(runStart(*_started));
  }
  return _started->future();
}

QCoro::Task<> SystemQuickLookupRuntime::runStart(Completer<> done) {
  QPointer<SystemQuickLookupRuntime> self(this);
  std::optional<QString> launchLink;
  try {
    if (_linkSource) launchLink = co_await _linkSource->initialLink();
  } catch (...) {
    launchLink.reset();  // an unreadable launch link counts as none
  }
  if (!self) {
    done.complete();
    co_return;
  }
  _pendingLink = launchLink;
  if (!_disposed && _linkSource) {
    _subscription = connect(_linkSource, &AppLinkSource::linkReceived, this,
                            &SystemQuickLookupRuntime::emitLink);
  }
  done.complete();
}

Future<> SystemQuickLookupRuntime::dispose() {
  if (_disposing) return _disposing->future();
  _disposing.emplace();
  _disposed = true;
  SystemQuickLookupShortcutState state;
  state.phase = SystemQuickLookupShortcutPhase::disposed;
  state.requestedBinding = _desiredBinding;
  state.activeBinding = _state.activeBinding;
  _state = state;
  emit shortcutStateChanged();
  QObject::disconnect(_subscription);
  _disposing->complete();
  return _disposing->future();
}

std::optional<QString> SystemQuickLookupRuntime::takeInitialLink() {
  return std::exchange(_pendingLink, std::nullopt);
}

QString SystemQuickLookupRuntime::statusLabel() const {
  return quickLookupStatusLabel(_state, _platform);
}

void SystemQuickLookupRuntime::emitLink(const QString& link) {
  if (_disposed) return;
  if (isSignalConnected(QMetaMethod::fromSignal(&SystemQuickLookupRuntime::links))) {
    emit links(link);
  } else {
    _pendingLink = link;
  }
}

void SystemQuickLookupRuntime::publish(SystemQuickLookupShortcutState state) {
  if (_disposed && state.phase != SystemQuickLookupShortcutPhase::disposed) return;
  _state = std::move(state);
  emit shortcutStateChanged();
}

QCoro::Task<bool> startSystemQuickLookupBestEffort(SystemQuickLookupRuntime& runtime,
                                                   AppClock& clock) {
  QPointer<SystemQuickLookupRuntime> guard(&runtime);
  if (co_await completesWithin(runtime.start(), clock, Milliseconds(5000))) co_return true;
  if (guard) co_await completesWithin(guard->dispose(), clock, Milliseconds(1000));
  co_return false;
}

}  // namespace korvale::app
