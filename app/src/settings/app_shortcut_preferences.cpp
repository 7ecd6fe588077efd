#include "settings/app_shortcut_preferences.hpp"

#include <QKeyEvent>
#include <algorithm>
#include <bit>
#include <nlohmann/json.hpp>

#include "shared/key_value_preferences.hpp"

namespace korvale::app {
namespace {

struct KeyInfo {
  const char* token;
  const char* label;
};

// Storage token and label of every key, in key order.
constexpr KeyInfo kKeys[kAppShortcutKeyCount] = {{"key_a", "A"},
                                                 {"key_b", "B"},
                                                 {"key_c", "C"},
                                                 {"key_d", "D"},
                                                 {"key_e", "E"},
                                                 {"key_f", "F"},
                                                 {"key_g", "G"},
                                                 {"key_h", "H"},
                                                 {"key_i", "I"},
                                                 {"key_j", "J"},
                                                 {"key_k", "K"},
                                                 {"key_l", "L"},
                                                 {"key_m", "M"},
                                                 {"key_n", "N"},
                                                 {"key_o", "O"},
                                                 {"key_p", "P"},
                                                 {"key_q", "Q"},
                                                 {"key_r", "R"},
                                                 {"key_s", "S"},
                                                 {"key_t", "T"},
                                                 {"key_u", "U"},
                                                 {"key_v", "V"},
                                                 {"key_w", "W"},
                                                 {"key_x", "X"},
                                                 {"key_y", "Y"},
                                                 {"key_z", "Z"},
                                                 {"digit_0", "0"},
                                                 {"digit_1", "1"},
                                                 {"digit_2", "2"},
                                                 {"digit_3", "3"},
                                                 {"digit_4", "4"},
                                                 {"digit_5", "5"},
                                                 {"digit_6", "6"},
                                                 {"digit_7", "7"},
                                                 {"digit_8", "8"},
                                                 {"digit_9", "9"},
                                                 {"space", "Space"},
                                                 {"enter", "Enter"},
                                                 {"escape", "Esc"},
                                                 {"tab", "Tab"},
                                                 {"backspace", "Backspace"},
                                                 {"delete", "Delete"},
                                                 {"arrow_left", "←"},
                                                 {"arrow_right", "→"},
                                                 {"arrow_up", "↑"},
                                                 {"arrow_down", "↓"},
                                                 {"home", "Home"},
                                                 {"end", "End"},
                                                 {"page_up", "Page Up"},
                                                 {"page_down", "Page Down"},
                                                 {"f1", "F1"},
                                                 {"f2", "F2"},
                                                 {"f3", "F3"},
                                                 {"f4", "F4"},
                                                 {"f5", "F5"},
                                                 {"f6", "F6"},
                                                 {"f7", "F7"},
                                                 {"f8", "F8"},
                                                 {"f9", "F9"},
                                                 {"f10", "F10"},
                                                 {"f11", "F11"},
                                                 {"f12", "F12"},
                                                 {"comma", ","},
                                                 {"period", "."},
                                                 {"slash", "/"},
                                                 {"semicolon", ";"},
                                                 {"quote", "'"},
                                                 {"bracket_left", "["},
                                                 {"bracket_right", "]"},
                                                 {"backslash", "\\"},
                                                 {"minus", "-"},
                                                 {"equal", "="},
                                                 {"backquote", "`"}};

// The Qt key of the same name as each key, in key order.
constexpr int kLogicalKeys[kAppShortcutKeyCount] = {
    Qt::Key_A,          Qt::Key_B,           Qt::Key_C,
    Qt::Key_D,          Qt::Key_E,           Qt::Key_F,
    Qt::Key_G,          Qt::Key_H,           Qt::Key_I,
    Qt::Key_J,          Qt::Key_K,           Qt::Key_L,
    Qt::Key_M,          Qt::Key_N,           Qt::Key_O,
    Qt::Key_P,          Qt::Key_Q,           Qt::Key_R,
    Qt::Key_S,          Qt::Key_T,           Qt::Key_U,
    Qt::Key_V,          Qt::Key_W,           Qt::Key_X,
    Qt::Key_Y,          Qt::Key_Z,           Qt::Key_0,
    Qt::Key_1,          Qt::Key_2,           Qt::Key_3,
    Qt::Key_4,          Qt::Key_5,           Qt::Key_6,
    Qt::Key_7,          Qt::Key_8,           Qt::Key_9,
    Qt::Key_Space,      Qt::Key_Return,      Qt::Key_Escape,
    Qt::Key_Tab,        Qt::Key_Backspace,   Qt::Key_Delete,
    Qt::Key_Left,       Qt::Key_Right,       Qt::Key_Up,
    Qt::Key_Down,       Qt::Key_Home,        Qt::Key_End,
    Qt::Key_PageUp,     Qt::Key_PageDown,    Qt::Key_F1,
    Qt::Key_F2,         Qt::Key_F3,          Qt::Key_F4,
    Qt::Key_F5,         Qt::Key_F6,          Qt::Key_F7,
    Qt::Key_F8,         Qt::Key_F9,          Qt::Key_F10,
    Qt::Key_F11,        Qt::Key_F12,         Qt::Key_Comma,
    Qt::Key_Period,     Qt::Key_Slash,       Qt::Key_Semicolon,
    Qt::Key_Apostrophe, Qt::Key_BracketLeft, Qt::Key_BracketRight,
    Qt::Key_Backslash,  Qt::Key_Minus,       Qt::Key_Equal,
    Qt::Key_QuoteLeft};

// The Linux input event code of the key at each key's position, in key order.
constexpr quint32 kPhysicalKeys[kAppShortcutKeyCount] = {
    30, 48, 46, 32,  18,  33,  34,  35,  23,  36,  37,  38,  50, 49, 24, 25, 16, 19, 31,
    20, 22, 47, 17,  45,  21,  44,  11,  2,   3,   4,   5,   6,  7,  8,  9,  10, 57, 28,
    1,  15, 14, 111, 105, 106, 103, 108, 102, 107, 104, 109, 59, 60, 61, 62, 63, 64, 65,
    66, 67, 68, 87,  88,  51,  52,  53,  39,  40,  26,  27,  43, 12, 13, 41};

using M = AppShortcutModifier;
using K = AppShortcutKey;
using A = AppShortcutAction;

struct Reserved {
  K key;
  std::initializer_list<M> modifiers;
};

const std::vector<AppShortcutBinding>& reservedFor(AppShortcutPlatform platform) {
  auto make = [](std::initializer_list<Reserved> list) {
    std::vector<AppShortcutBinding> bindings;
    for (const auto& r : list) bindings.emplace_back(r.key, r.modifiers);
    return bindings;
  };
  static const auto windows = make({{K::tab, {M::alt}},
                                    {K::space, {M::alt}},
                                    {K::f4, {M::alt}},
                                    {K::delete_, {M::control, M::alt}},
                                    {K::escape, {M::control, M::shift}},
                                    {K::keyD, {M::meta}},
                                    {K::keyE, {M::meta}},
                                    {K::keyI, {M::meta}},
                                    {K::keyL, {M::meta}},
                                    {K::keyR, {M::meta}},
                                    {K::space, {M::meta}},
                                    {K::tab, {M::meta}}});
  static const auto linux = make({{K::tab, {M::alt}},
                                  {K::space, {M::alt}},
                                  {K::f4, {M::alt}},
                                  {K::delete_, {M::control, M::alt}}});
  static const auto macos = make({{K::space, {M::meta}},
                                  {K::space, {M::control}},
                                  {K::tab, {M::meta}},
                                  {K::keyQ, {M::meta}},
                                  {K::keyW, {M::meta}},
                                  {K::keyH, {M::meta}},
                                  {K::keyM, {M::meta}},
                                  {K::keyQ, {M::meta, M::control}},
                                  {K::escape, {M::meta, M::alt}}});
  switch (platform) {
    case AppShortcutPlatform::windows:
      return windows;
    case AppShortcutPlatform::linux:
      return linux;
    case AppShortcutPlatform::macOS:
      return macos;
  }
  return windows;
}

std::array<AppShortcutBinding, kAppShortcutActionCount> defaultBindings(
    AppShortcutPlatform platform) {
  if (platform == AppShortcutPlatform::macOS) {
    return {AppShortcutBinding(K::keyD, {M::meta, M::alt, M::shift}),
            AppShortcutBinding(K::keyL, {M::meta}),
            AppShortcutBinding(K::keyV, {M::meta, M::shift}),
            AppShortcutBinding(K::keyF, {M::meta}),
            AppShortcutBinding(K::bracketLeft, {M::meta}),
            AppShortcutBinding(K::bracketRight, {M::meta}),
            AppShortcutBinding(K::arrowUp, {M::alt}),
            AppShortcutBinding(K::arrowDown, {M::alt})};
  }
  return {AppShortcutBinding(K::space, {M::control, M::shift}),
          AppShortcutBinding(K::keyL, {M::control}),
          AppShortcutBinding(K::keyV, {M::control, M::shift}),
          AppShortcutBinding(K::keyF, {M::control}),
          AppShortcutBinding(K::arrowLeft, {M::alt}),
          AppShortcutBinding(K::arrowRight, {M::alt}),
          AppShortcutBinding(K::arrowUp, {M::alt}),
          AppShortcutBinding(K::arrowDown, {M::alt})};
}

bool isFunctionKey(K key) {
  return key >= K::f1 && key <= K::f12;
}

}  // namespace

QString storageToken(AppShortcutPlatform platform) {
  switch (platform) {
    case AppShortcutPlatform::macOS:
      return QStringLiteral("macos");
    case AppShortcutPlatform::windows:
      return QStringLiteral("windows");
    case AppShortcutPlatform::linux:
      return QStringLiteral("linux");
  }
  return {};
}

std::optional<AppShortcutPlatform> appShortcutPlatformFromStorageToken(const QString& token) {
  for (auto p :
       {AppShortcutPlatform::macOS, AppShortcutPlatform::windows, AppShortcutPlatform::linux}) {
    if (storageToken(p) == token) return p;
  }
  return std::nullopt;
}

QString storageToken(AppShortcutModifier modifier) {
  static const char* const tokens[] = {"meta", "control", "alt", "shift"};
  return QString::fromLatin1(tokens[int(modifier)]);
}

QString label(AppShortcutModifier modifier, AppShortcutPlatform platform) {
  static const char* const mac[] = {"⌘", "⌃", "⌥", "⇧"};
  static const char* const other[] = {"Meta", "Ctrl", "Alt", "Shift"};
  return QString::fromUtf8(platform == AppShortcutPlatform::macOS ? mac[int(modifier)]
                                                                  : other[int(modifier)]);
}

QString storageToken(AppShortcutAction action) {
  static const char* const tokens[] = {"global_lookup",       "focus_search",   "clipboard_lookup",
                                       "find_definition",     "history_back",   "history_forward",
                                       "dictionary_previous", "dictionary_next"};
  return QString::fromLatin1(tokens[int(action)]);
}

QString label(AppShortcutAction action) {
  static const char* const labels[] = {"全局查词",   "聚焦搜索框",   "查询剪贴板",
                                       "释义内查找", "返回上次查询", "前进到下次查询",
                                       "上一本词典", "下一本词典"};
  return QString::fromUtf8(labels[int(action)]);
}

QString storageToken(AppShortcutKey key) {
  return QString::fromLatin1(kKeys[int(key)].token);
}
QString label(AppShortcutKey key) {
  return QString::fromUtf8(kKeys[int(key)].label);
}

std::optional<AppShortcutKey> appShortcutKeyFromStorageToken(const QString& token) {
  for (int i = 0; i < kAppShortcutKeyCount; ++i) {
    if (token == QLatin1String(kKeys[i].token)) return AppShortcutKey(i);
  }
  return std::nullopt;
}

QString name(AppShortcutValidationIssue issue) {
  switch (issue) {
    case AppShortcutValidationIssue::requiresModifier:
      return QStringLiteral("requiresModifier");
    case AppShortcutValidationIssue::globalShortcutNeedsMoreModifiers:
      return QStringLiteral("globalShortcutNeedsMoreModifiers");
    case AppShortcutValidationIssue::systemReserved:
      return QStringLiteral("systemReserved");
  }
  return {};
}

AppShortcutBinding::AppShortcutBinding(AppShortcutKey key,
                                       std::initializer_list<AppShortcutModifier> modifiers)
    : _key(key), _mask(0) {
  for (auto m : modifiers) _mask |= bit(m);
}

int AppShortcutBinding::modifierCount() const {
  return std::popcount(unsigned(_mask));
}

std::vector<AppShortcutModifier> AppShortcutBinding::modifiers() const {
  std::vector<AppShortcutModifier> present;
  for (auto m : kAppShortcutModifiers) {
    if (has(m)) present.push_back(m);
  }
  return present;
}

QString AppShortcutBinding::storageToken() const {
  QStringList parts;
  for (auto m : modifiers()) parts << app::storageToken(m);
  parts << app::storageToken(_key);
  return QStringLiteral("v1:") + parts.join(QLatin1Char('+'));
}

std::optional<AppShortcutBinding> AppShortcutBinding::fromStorageToken(const QString& text) {
  if (text.isEmpty() || text.toUcs4().size() > 64) return std::nullopt;
  if (!text.startsWith(QLatin1String("v1:"))) return std::nullopt;
  const QStringList parts = text.mid(3).split(QLatin1Char('+'));
  if (parts.isEmpty() ||
      std::any_of(parts.begin(), parts.end(), [](const QString& p) { return p.isEmpty(); })) {
    return std::nullopt;
  }
  const auto key = appShortcutKeyFromStorageToken(parts.last());
  if (!key) return std::nullopt;
  uint8_t mask = 0;
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    std::optional<AppShortcutModifier> modifier;
    for (auto m : kAppShortcutModifiers) {
      if (app::storageToken(m) == parts[i]) modifier = m;
    }
    if (!modifier || (mask & bit(*modifier))) return std::nullopt;
    mask |= bit(*modifier);
  }
  AppShortcutBinding binding(*key, mask);
  // Modifiers out of canonical order give another token and are refused.
  if (binding.storageToken() != text) return std::nullopt;
  return binding;
}

QString AppShortcutBinding::displayLabelFor(AppShortcutPlatform platform) const {
  QStringList parts;
  for (auto m : modifiers()) parts << label(m, platform);
  parts << label(_key);
  return parts.join(platform == AppShortcutPlatform::macOS ? QString() : QStringLiteral("+"));
}

size_t qHash(const AppShortcutBinding& binding, size_t seed) {
  return ::qHash(int(binding.key()) * 16 + binding.modifierMask(), seed);
}

std::optional<AppShortcutValidationIssue> validateAppShortcutBinding(
    AppShortcutAction action, const AppShortcutBinding& binding, AppShortcutPlatform platform) {
  if (binding.modifierCount() == 0 && !isFunctionKey(binding.key())) {
    return AppShortcutValidationIssue::requiresModifier;
  }
  const auto& reserved = reservedFor(platform);
  if (std::find(reserved.begin(), reserved.end(), binding) != reserved.end()) {
    return AppShortcutValidationIssue::systemReserved;
  }
  if (action == AppShortcutAction::globalLookup &&
      binding.modifierCount() < (platform == AppShortcutPlatform::macOS ? 3 : 2)) {
    return AppShortcutValidationIssue::globalShortcutNeedsMoreModifiers;
  }
  return std::nullopt;
}

AppShortcutArgumentError::AppShortcutArgumentError(QString name, QString message, QString value)
    : std::invalid_argument((name + QStringLiteral(": ") + message).toStdString()),
      _name(std::move(name)),
      _message(std::move(message)),
      _value(std::move(value)) {}

AppShortcutPreferences::AppShortcutPreferences(
    AppShortcutPlatform platform,
    std::array<std::optional<AppShortcutBinding>, kAppShortcutActionCount> bindings)
    : _platform(platform), _bindings(std::move(bindings)) {}

AppShortcutPreferences::AppShortcutPreferences(
    const std::map<AppShortcutAction, AppShortcutBinding>& bindings, AppShortcutPlatform platform)
    : _platform(platform) {
  const auto defaults = defaultBindings(platform);
  for (int i = 0; i < kAppShortcutActionCount; ++i) _bindings[i] = defaults[i];
  for (const auto& [action, binding] : bindings) _bindings[int(action)] = binding;
  for (auto action : kAppShortcutActions) {
    const auto& binding = *_bindings[int(action)];
    if (auto issue = validateAppShortcutBinding(action, binding, platform)) {
      throw AppShortcutArgumentError(storageToken(action), name(*issue), binding.storageToken());
    }
  }
}

AppShortcutPreferences AppShortcutPreferences::defaultsFor(AppShortcutPlatform platform) {
  std::array<std::optional<AppShortcutBinding>, kAppShortcutActionCount> bindings;
  const auto defaults = defaultBindings(platform);
  for (int i = 0; i < kAppShortcutActionCount; ++i) bindings[i] = defaults[i];
  return AppShortcutPreferences(platform, bindings);
}

const AppShortcutBinding& AppShortcutPreferences::bindingFor(AppShortcutAction action) const {
  return *_bindings[int(action)];
}

AppShortcutPreferences AppShortcutPreferences::copyWithBinding(
    AppShortcutAction action, const AppShortcutBinding& binding) const {
  std::map<AppShortcutAction, AppShortcutBinding> bindings;
  for (auto a : kAppShortcutActions) bindings.emplace(a, bindingFor(a));
  bindings.insert_or_assign(action, binding);
  return AppShortcutPreferences(bindings, _platform);
}

std::vector<AppShortcutConflict> AppShortcutPreferences::conflicts() const {
  std::vector<AppShortcutConflict> groups;
  for (auto action : kAppShortcutActions) {
    const auto& binding = bindingFor(action);
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.binding == binding; });
    if (group == groups.end()) {
      groups.push_back({binding, {action}});
    } else {
      group->actions.push_back(action);
    }
  }
  std::erase_if(groups, [](const auto& g) { return g.actions.size() < 2; });
  return groups;
}

AppShortcutPreferences decodeAppShortcutPreferences(const std::optional<QString>& text,
                                                    AppShortcutPlatform platform) {
  const auto defaults = AppShortcutPreferences::defaultsFor(platform);
  if (!text || text->isEmpty()) return defaults;
  if (text->toUcs4().size() >= 4097) return defaults;
  try {
    const std::string utf8 = text->toStdString();
    const nlohmann::json record = nlohmann::json::parse(utf8);
    if (!record.is_object()) return defaults;
    const auto version = record.find("version");
    if (version == record.end() || !version->is_number() || *version != 1) return defaults;
    const auto platformToken = record.find("platform");
    // A platform that is not a text is a type error; both give the defaults.
    if (platformToken == record.end() || !platformToken->is_string() ||
        QString::fromStdString(platformToken->get<std::string>()) != storageToken(platform)) {
      return defaults;
    }
    const auto bindings = record.find("bindings");
    if (bindings == record.end() || !bindings->is_object()) return defaults;
    std::map<AppShortcutAction, AppShortcutBinding> kept;
    for (auto action : kAppShortcutActions) {
      const auto entry = bindings->find(storageToken(action).toStdString());
      if (entry == bindings->end() || !entry->is_string()) continue;
      auto binding =
          AppShortcutBinding::fromStorageToken(QString::fromStdString(entry->get<std::string>()));
      if (!binding) continue;
      if (platform == AppShortcutPlatform::macOS && action == AppShortcutAction::globalLookup &&
          binding->storageToken() == QLatin1String("v1:meta+shift+space")) {
        binding = defaults.bindingFor(AppShortcutAction::globalLookup);
      }
      if (validateAppShortcutBinding(action, *binding, platform)) continue;
      kept.insert_or_assign(action, *binding);
    }
    AppShortcutPreferences preferences(kept, platform);
    if (preferences.hasConflicts()) return defaults;
    return preferences;
  } catch (const nlohmann::json::exception&) {
    return defaults;  // malformed JSON or a value of an unexpected type
  } catch (const AppShortcutArgumentError&) {
    return defaults;
  }
}

QString encodeAppShortcutPreferences(const AppShortcutPreferences& preferences) {
  nlohmann::ordered_json bindings = nlohmann::ordered_json::object();
  for (auto action : kAppShortcutActions) {
    bindings[storageToken(action).toStdString()] =
        preferences.bindingFor(action).storageToken().toStdString();
  }
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["version"] = 1;
  record["platform"] = storageToken(preferences.platform()).toStdString();
  record["bindings"] = std::move(bindings);
  return QString::fromStdString(record.dump());
}

SharedPreferencesAppShortcutPreferencesRepository::
    SharedPreferencesAppShortcutPreferencesRepository(std::shared_ptr<KeyValuePreferences> store,
                                                      AppShortcutPlatform platform)
    : _store(std::move(store)), _platform(platform) {}

AppShortcutPreferences SharedPreferencesAppShortcutPreferencesRepository::load() {
  if (!_store) throw KeyValuePreferencesUnavailable();
  std::optional<QString> text;
  try {
    text = _store->getString(kAppShortcutPreferencesKey);
  } catch (const KeyValueTypeError&) {
    return AppShortcutPreferences::defaultsFor(_platform);  // a type error while decoding
  }
  return decodeAppShortcutPreferences(text, _platform);
}

void SharedPreferencesAppShortcutPreferencesRepository::save(
    const AppShortcutPreferences& preferences) {
  if (preferences.platform() != _platform) {
    throw AppShortcutArgumentError(QStringLiteral("preferences.platform"),
                                   QStringLiteral("Expected ") + storageToken(_platform),
                                   storageToken(preferences.platform()));
  }
  if (preferences.hasConflicts()) {
    QStringList groups;
    for (const auto& conflict : preferences.conflicts()) groups << conflict.binding.storageToken();
    throw AppShortcutArgumentError(QStringLiteral("preferences.conflicts"),
                                   QStringLiteral("Shortcut bindings must be unique"),
                                   groups.join(QStringLiteral(", ")));
  }
  if (!_store) throw KeyValuePreferencesUnavailable();
  _store->setString(kAppShortcutPreferencesKey, encodeAppShortcutPreferences(preferences));
}

AppShortcutPreferences loadShortcutPreferencesBestEffort(
    AppShortcutPlatform platform, SharedPreferencesAppShortcutPreferencesRepository& repository) {
  try {
    return repository.load();
  } catch (...) {
    return AppShortcutPreferences::defaultsFor(platform);
  }
}

AppShortcutPlatform effectiveAppShortcutPlatformForTargetPlatform() {
  return AppShortcutPlatform::windows;
}

bool sameShortcutPreferences(const AppShortcutPreferences& a, const AppShortcutPreferences& b) {
  if (a.platform() != b.platform()) return false;
  return std::all_of(kAppShortcutActions.begin(), kAppShortcutActions.end(),
                     [&](auto action) { return a.bindingFor(action) == b.bindingFor(action); });
}

std::optional<AppShortcutKey> appShortcutKeyFromLogicalKey(int qtKey) {
  if (qtKey == Qt::Key_Enter) return K::enter;  // the keypad's Enter means Enter too
  if (qtKey == Qt::Key_Backtab) return K::tab;  // Shift+Tab arrives as Backtab
  for (int i = 0; i < kAppShortcutKeyCount; ++i) {
    if (kLogicalKeys[i] == qtKey) return AppShortcutKey(i);
  }
  return std::nullopt;
}

std::optional<AppShortcutKey> appShortcutKeyFromPhysicalKey(quint32 linuxKeyCode) {
  for (int i = 0; i < kAppShortcutKeyCount; ++i) {
    if (kPhysicalKeys[i] == linuxKeyCode) return AppShortcutKey(i);
  }
  return std::nullopt;
}

AppShortcutRecordingResult recordAppShortcutBindingFromKeyEvent(const QKeyEvent& event,
                                                                AppShortcutAction action,
                                                                AppShortcutPlatform platform) {
  using S = AppShortcutRecordingStatus;
  if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) return {S::ignoredEvent, {}, {}};
  switch (event.key()) {
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
      return {S::modifierOnly, {}, {}};
    default:
      break;
  }
  auto key = appShortcutKeyFromLogicalKey(event.key());
  // X11 key codes are the Linux input event codes offset by 8.
  if (!key && event.nativeScanCode() > 8)
    key = appShortcutKeyFromPhysicalKey(event.nativeScanCode() - 8);
  if (!key) return {S::unsupportedKey, {}, {}};
  uint8_t mask = 0;
  const Qt::KeyboardModifiers held = event.modifiers();
  if (held & Qt::MetaModifier) mask |= AppShortcutBinding::bit(M::meta);
  if (held & Qt::ControlModifier) mask |= AppShortcutBinding::bit(M::control);
  if (held & Qt::AltModifier) mask |= AppShortcutBinding::bit(M::alt);
  if (held & Qt::ShiftModifier) mask |= AppShortcutBinding::bit(M::shift);
  const AppShortcutBinding binding(*key, mask);
  if (auto issue = validateAppShortcutBinding(action, binding, platform)) {
    return {S::invalidCombination, binding, issue};
  }
  return {S::recorded, binding, std::nullopt};
}

}  // namespace korvale::app
