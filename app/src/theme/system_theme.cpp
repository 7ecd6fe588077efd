#include "theme/system_theme.hpp"

#include <QGuiApplication>
#include <QPalette>
#include <optional>

#ifndef _WIN32
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#endif

namespace korvale::app {
namespace {

#ifndef _WIN32
// org.freedesktop.appearance color-scheme: 0 no preference, 1 dark, 2 light.
std::optional<bool> portalPrefersDark() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"),
      QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
  const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return std::nullopt;
  }
  QVariant value = reply.arguments().first();
  // The answer is a variant, sometimes wrapped twice.
  while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
  bool ok = false;
  const uint scheme = value.toUInt(&ok);
  if (!ok || scheme == 0) return std::nullopt;
  return scheme == 1;
}
#endif

}  // namespace

bool systemPrefersDark() {
#ifndef _WIN32
  if (const auto portal = portalPrefersDark()) return *portal;
#endif
  const QPalette palette = QGuiApplication::palette();
  return palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace korvale::app
