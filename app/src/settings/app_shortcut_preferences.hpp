// The eight keyboard shortcuts of the application (one global look-up hot key and seven shortcuts
// of the dictionary screen): their vocabulary, platform defaults, validation, the storage token
// grammar, labels, conflicts, the stored record and its repository, and turning one key press
// into a binding.
#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QKeyEvent;

namespace korvale::app {

class KeyValuePreferences;

enum class AppShortcutPlatform { macOS, windows, linux };
enum class AppShortcutModifier { meta, control, alt, shift };
enum class AppShortcutAction {
  globalLookup,
  focusSearch,
  clipboardLookup,
  findDefinition,
  historyBack,
  historyForward,
  dictionaryPrevious,
  dictionaryNext,
};
// 73 keys in table order: letters, digits, named keys, function keys, punctuation.
enum class AppShortcutKey {
  keyA,
  keyB,
  keyC,
  keyD,
  keyE,
  keyF,
  keyG,
  keyH,
  keyI,
  keyJ,
  keyK,
  keyL,
  keyM,
  keyN,
  keyO,
  keyP,
  keyQ,
  keyR,
  keyS,
  keyT,
  keyU,
  keyV,
  keyW,
  keyX,
  keyY,
  keyZ,
  digit0,
  digit1,
  digit2,
  digit3,
  digit4,
  digit5,
  digit6,
  digit7,
  digit8,
  digit9,
  space,
  enter,
  escape,
  tab,
  backspace,
  delete_,
  arrowLeft,
  arrowRight,
  arrowUp,
  arrowDown,
  home,
  end,
  pageUp,
  pageDown,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  comma,
  period,
  slash,
  semicolon,
  quote,
  bracketLeft,
  bracketRight,
  backslash,
  minus,
  equal,
  backquote,
};
enum class AppShortcutValidationIssue {
  requiresModifier,
  globalShortcutNeedsMoreModifiers,
  systemReserved
};

inline constexpr int kAppShortcutActionCount = 8;
inline constexpr int kAppShortcutKeyCount = 73;
inline constexpr std::array<AppShortcutAction, kAppShortcutActionCount> kAppShortcutActions = {
    AppShortcutAction::globalLookup,       AppShortcutAction::focusSearch,
    AppShortcutAction::clipboardLookup,    AppShortcutAction::findDefinition,
    AppShortcutAction::historyBack,        AppShortcutAction::historyForward,
    AppShortcutAction::dictionaryPrevious, AppShortcutAction::dictionaryNext};
inline constexpr std::array<AppShortcutModifier, 4> kAppShortcutModifiers = {
    AppShortcutModifier::meta, AppShortcutModifier::control, AppShortcutModifier::alt,
    AppShortcutModifier::shift};

QString storageToken(AppShortcutPlatform platform);
std::optional<AppShortcutPlatform> appShortcutPlatformFromStorageToken(const QString& token);
QString storageToken(AppShortcutModifier modifier);
QString label(AppShortcutModifier modifier, AppShortcutPlatform platform);
QString storageToken(AppShortcutAction action);
QString label(AppShortcutAction action);
QString storageToken(AppShortcutKey key);
QString label(AppShortcutKey key);
// The first key whose token equals `token` exactly.
std::optional<AppShortcutKey> appShortcutKeyFromStorageToken(const QString& token);
QString name(AppShortcutValidationIssue issue);

// One key combination: a key and a set of modifiers (in no order, no repeats).
class AppShortcutBinding {
 public:
  AppShortcutBinding(AppShortcutKey key, std::initializer_list<AppShortcutModifier> modifiers = {});
  AppShortcutBinding(AppShortcutKey key, uint8_t modifierMask) : _key(key), _mask(modifierMask) {}

  AppShortcutKey key() const { return _key; }
  bool has(AppShortcutModifier modifier) const { return _mask & bit(modifier); }
  int modifierCount() const;
  // The present modifiers in canonical order (meta, control, alt, shift).
  std::vector<AppShortcutModifier> modifiers() const;
  uint8_t modifierMask() const { return _mask; }

  // "v1:" and the modifier tokens in canonical order and the key token, joined with "+".
  QString storageToken() const;
  // The strict reader of storage tokens: none unless the text is exactly a binding's token.
  static std::optional<AppShortcutBinding> fromStorageToken(const QString& text);
  // Modifier labels in canonical order then the key's label; joined with "+" except on macOS.
  QString displayLabelFor(AppShortcutPlatform platform) const;

  bool operator==(const AppShortcutBinding& other) const {
    return _key == other._key && _mask == other._mask;
  }

  static uint8_t bit(AppShortcutModifier modifier) { return uint8_t(1u << int(modifier)); }

 private:
  AppShortcutKey _key;
  uint8_t _mask;
};

size_t qHash(const AppShortcutBinding& binding, size_t seed = 0);

std::optional<AppShortcutValidationIssue> validateAppShortcutBinding(
    AppShortcutAction action, const AppShortcutBinding& binding, AppShortcutPlatform platform);

// An argument error: the argument's name, the message and the offending value.
class AppShortcutArgumentError : public std::invalid_argument {
 public:
  AppShortcutArgumentError(QString name, QString message, QString value);
  const QString& name() const { return _name; }
  const QString& message() const { return _message; }
  const QString& value() const { return _value; }

 private:
  QString _name, _message, _value;
};

struct AppShortcutConflict {
  AppShortcutBinding binding;
  std::vector<AppShortcutAction> actions;
};

// The complete bindings of one platform: every action always has one.
class AppShortcutPreferences {
 public:
  // The platform's defaults overlaid with `bindings`; every binding is validated and the first
  // invalid one raises AppShortcutArgumentError (name: the action's token, message: the issue,
  // value: the binding's token). Conflicts are allowed here.
  AppShortcutPreferences(const std::map<AppShortcutAction, AppShortcutBinding>& bindings,
                         AppShortcutPlatform platform);
  static AppShortcutPreferences defaultsFor(AppShortcutPlatform platform);

  AppShortcutPlatform platform() const { return _platform; }
  const AppShortcutBinding& bindingFor(AppShortcutAction action) const;
  AppShortcutPreferences copyWithBinding(AppShortcutAction action,
                                         const AppShortcutBinding& binding) const;
  // Groups of two or more actions that share one binding, in the order each binding was first
  // seen walking the actions in order.
  std::vector<AppShortcutConflict> conflicts() const;
  bool hasConflicts() const { return !conflicts().empty(); }

  bool operator==(const AppShortcutPreferences&) const = default;

 private:
  AppShortcutPreferences(AppShortcutPlatform platform,
                         std::array<std::optional<AppShortcutBinding>, kAppShortcutActionCount> b);

  AppShortcutPlatform _platform;
  std::array<std::optional<AppShortcutBinding>, kAppShortcutActionCount> _bindings;
};

// The stored record's decoder: the defaults for a missing, oversized, foreign, malformed or
// conflicting record; per action the default for a missing or invalid binding. Never fails on
// bad content.
AppShortcutPreferences decodeAppShortcutPreferences(const std::optional<QString>& text,
                                                    AppShortcutPlatform platform);
// The stored record of the preferences, as the repository writes it.
QString encodeAppShortcutPreferences(const AppShortcutPreferences& preferences);

// The preferences of one platform under "korvale.settings.shortcuts.v1".
class SharedPreferencesAppShortcutPreferencesRepository {
 public:
  SharedPreferencesAppShortcutPreferencesRepository(std::shared_ptr<KeyValuePreferences> store,
                                                    AppShortcutPlatform platform);

  AppShortcutPlatform platform() const { return _platform; }
  AppShortcutPreferences load();
  // Refuses preferences of another platform ("preferences.platform") and conflicting ones
  // ("preferences.conflicts") with AppShortcutArgumentError; store failures pass on.
  void save(const AppShortcutPreferences& preferences);

 private:
  std::shared_ptr<KeyValuePreferences> _store;
  AppShortcutPlatform _platform;
};

inline const QString kAppShortcutPreferencesKey = QStringLiteral("korvale.settings.shortcuts.v1");

// The stored preferences, or the platform's defaults on any failure.
AppShortcutPreferences loadShortcutPreferencesBestEffort(
    AppShortcutPlatform platform, SharedPreferencesAppShortcutPreferencesRepository& repository);

// The shortcut platform of the running program: the Windows rules on this build.
AppShortcutPlatform effectiveAppShortcutPlatformForTargetPlatform();

bool sameShortcutPreferences(const AppShortcutPreferences& a, const AppShortcutPreferences& b);

// Recording one key press in the shortcut editor.
enum class AppShortcutRecordingStatus {
  recorded,
  ignoredEvent,
  modifierOnly,
  unsupportedKey,
  invalidCombination
};
struct AppShortcutRecordingResult {
  AppShortcutRecordingStatus status;
  std::optional<AppShortcutBinding> binding;
  std::optional<AppShortcutValidationIssue> issue;
};

// Keys of the keyboard by meaning (Qt's key code) and by position (the Linux input event code,
// the X11 key code less 8).
std::optional<AppShortcutKey> appShortcutKeyFromLogicalKey(int qtKey);
std::optional<AppShortcutKey> appShortcutKeyFromPhysicalKey(quint32 linuxKeyCode);

AppShortcutRecordingResult recordAppShortcutBindingFromKeyEvent(const QKeyEvent& event,
                                                                AppShortcutAction action,
                                                                AppShortcutPlatform platform);

}  // namespace korvale::app
