#include "settings/app_shortcut_preferences.hpp"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include "shared/key_value_preferences.hpp"
#include "test_folders.hpp"

namespace korvale::app {
namespace {

using K = AppShortcutKey;
using M = AppShortcutModifier;
using A = AppShortcutAction;
constexpr auto kWindows = AppShortcutPlatform::windows;
constexpr auto kMac = AppShortcutPlatform::macOS;

TEST(AppShortcutDefaults, WindowsDefaultsAreValidDistinctAndLabelled) {
  const auto defaults = AppShortcutPreferences::defaultsFor(kWindows);
  EXPECT_FALSE(defaults.hasConflicts());
  QStringList labels;
  for (auto action : kAppShortcutActions) {
    EXPECT_FALSE(validateAppShortcutBinding(action, defaults.bindingFor(action), kWindows));
    labels << defaults.bindingFor(action).displayLabelFor(kWindows);
  }
  EXPECT_EQ(labels, (QStringList{"Ctrl+Shift+Space", "Ctrl+L", "Ctrl+Shift+V", "Ctrl+F", "Alt+←",
                                 "Alt+→", "Alt+↑", "Alt+↓"}));
  EXPECT_EQ(
      AppShortcutPreferences::defaultsFor(kMac).bindingFor(A::globalLookup).displayLabelFor(kMac),
      QStringLiteral("⌘⌥⇧D"));
}

struct TokenCase {
  const char* text;
  bool accepted;
};

class BindingTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(BindingTokens, StrictGrammarRoundTrips) {
  const auto& c = GetParam();
  const auto binding = AppShortcutBinding::fromStorageToken(QString::fromUtf8(c.text));
  EXPECT_EQ(binding.has_value(), c.accepted) << c.text;
  if (binding) {
    EXPECT_EQ(binding->storageToken(), QString::fromUtf8(c.text));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, BindingTokens,
    ::testing::Values(
        TokenCase{"v1:control+shift+space", true}, TokenCase{"v1:control+key_a", true},
        TokenCase{"v1:f5", true}, TokenCase{"v1:meta+alt+shift+key_d", true},
        TokenCase{"v1:shift+control+space", false},  // not canonical order
        TokenCase{"v1:key_a+control", false}, TokenCase{"v1:control+control+key_a", false},
        TokenCase{"v1:control++key_a", false}, TokenCase{"v1:control+", false},
        TokenCase{"v1:Control+key_a", false}, TokenCase{"v2:control+key_a", false},
        TokenCase{"v1:", false}, TokenCase{"", false}, TokenCase{"v1:control+spacebar", false},
        TokenCase{"v1:control+shift+alt+meta+space+xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", false}));

struct ValidationCase {
  const char* name;
  A action;
  AppShortcutBinding binding;
  AppShortcutPlatform platform;
  std::optional<AppShortcutValidationIssue> issue;
};

class BindingValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(BindingValidation, FirstFailingRuleWins) {
  const auto& c = GetParam();
  EXPECT_EQ(validateAppShortcutBinding(c.action, c.binding, c.platform), c.issue) << c.name;
}

using I = AppShortcutValidationIssue;
INSTANTIATE_TEST_SUITE_P(
    Rules, BindingValidation,
    ::testing::Values(
        ValidationCase{"f5 for the dictionary", A::historyBack, {K::f5}, kWindows, std::nullopt},
        ValidationCase{
            "f5 globally", A::globalLookup, {K::f5}, kWindows, I::globalShortcutNeedsMoreModifiers},
        ValidationCase{"letter alone", A::focusSearch, {K::keyA}, kWindows, I::requiresModifier},
        ValidationCase{"alt f4", A::focusSearch, {K::f4, {M::alt}}, kWindows, I::systemReserved},
        ValidationCase{"ctrl alt shift delete",
                       A::focusSearch,
                       {K::delete_, {M::control, M::alt, M::shift}},
                       kWindows,
                       std::nullopt},
        ValidationCase{"ctrl alt delete",
                       A::focusSearch,
                       {K::delete_, {M::control, M::alt}},
                       kWindows,
                       I::systemReserved},
        ValidationCase{
            "meta l on windows", A::focusSearch, {K::keyL, {M::meta}}, kWindows, I::systemReserved},
        ValidationCase{"meta l on linux",
                       A::focusSearch,
                       {K::keyL, {M::meta}},
                       AppShortcutPlatform::linux,
                       std::nullopt},
        ValidationCase{"ctrl shift d globally",
                       A::globalLookup,
                       {K::keyD, {M::control, M::shift}},
                       kWindows,
                       std::nullopt},
        ValidationCase{"meta shift d globally on mac",
                       A::globalLookup,
                       {K::keyD, {M::meta, M::shift}},
                       kMac,
                       I::globalShortcutNeedsMoreModifiers},
        ValidationCase{"ctrl space globally",
                       A::globalLookup,
                       {K::space, {M::control}},
                       kWindows,
                       I::globalShortcutNeedsMoreModifiers}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(AppShortcutConflicts, SharedBindingsFormOneGroupInActionOrder) {
  const auto preferences = AppShortcutPreferences::defaultsFor(kWindows).copyWithBinding(
      A::focusSearch, AppShortcutBinding(K::keyF, {M::control}));
  const auto conflicts = preferences.conflicts();
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].actions, (std::vector<A>{A::focusSearch, A::findDefinition}));
}

TEST(AppShortcutConstruction, InvalidBindingNamesActionIssueAndToken) {
  try {
    AppShortcutPreferences({{A::focusSearch, AppShortcutBinding(K::keyL)}}, kWindows);
    FAIL() << "an invalid binding was accepted";
  } catch (const AppShortcutArgumentError& error) {
    EXPECT_EQ(error.name(), QStringLiteral("focus_search"));
    EXPECT_EQ(error.message(), QStringLiteral("requiresModifier"));
    EXPECT_EQ(error.value(), QStringLiteral("v1:key_l"));
  }
}

struct DecodeCase {
  const char* name;
  std::optional<QString> text;
  // Expected binding of focus_search and of global_lookup (storage tokens).
  const char* focusSearch;
  const char* globalLookup;
};

QString record(const char* platform, const char* bindings, int version = 1) {
  return QStringLiteral("{\"version\":%1,\"platform\":\"%2\",\"bindings\":{%3}}")
      .arg(version)
      .arg(QString::fromUtf8(platform), QString::fromUtf8(bindings));
}

class StoredRecordDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(StoredRecordDecoding, FallsBackPerActionOrAsAWhole) {
  const auto& c = GetParam();
  const auto preferences = decodeAppShortcutPreferences(c.text, kWindows);
  EXPECT_EQ(preferences.platform(), kWindows);
  EXPECT_EQ(preferences.bindingFor(A::focusSearch).storageToken(), QString::fromUtf8(c.focusSearch))
      << c.name;
  EXPECT_EQ(preferences.bindingFor(A::globalLookup).storageToken(),
            QString::fromUtf8(c.globalLookup))
      << c.name;
}

const char* kCtrlL = "v1:control+key_l";
const char* kCtrlShiftSpace = "v1:control+shift+space";

INSTANTIATE_TEST_SUITE_P(
    Records, StoredRecordDecoding,
    ::testing::Values(
        DecodeCase{"absent", std::nullopt, kCtrlL, kCtrlShiftSpace},
        DecodeCase{"empty", QString(), kCtrlL, kCtrlShiftSpace},
        DecodeCase{"too long", QString(4097, u'x'), kCtrlL, kCtrlShiftSpace},
        DecodeCase{"array", QStringLiteral("[]"), kCtrlL, kCtrlShiftSpace},
        DecodeCase{"not json", QStringLiteral("{version"), kCtrlL, kCtrlShiftSpace},
        DecodeCase{"version 2", record("windows", "\"focus_search\":\"v1:control+key_k\"", 2),
                   kCtrlL, kCtrlShiftSpace},
        DecodeCase{"other platform", record("macos", "\"focus_search\":\"v1:control+key_k\""),
                   kCtrlL, kCtrlShiftSpace},
        DecodeCase{"platform not a text",
                   QStringLiteral("{\"version\":1,\"platform\":7,\"bindings\":{}}"), kCtrlL,
                   kCtrlShiftSpace},
        DecodeCase{"bindings not an object",
                   QStringLiteral("{\"version\":1,\"platform\":\"windows\",\"bindings\":[]}"),
                   kCtrlL, kCtrlShiftSpace},
        DecodeCase{"one stored binding", record("windows", "\"focus_search\":\"v1:control+key_k\""),
                   "v1:control+key_k", kCtrlShiftSpace},
        DecodeCase{"invalid binding falls back alone",
                   record("windows",
                          "\"focus_search\":\"v1:key_l\","
                          "\"global_lookup\":\"v1:control+alt+key_k\""),
                   kCtrlL, "v1:control+alt+key_k"},
        DecodeCase{"binding not a text", record("windows", "\"focus_search\":5"), kCtrlL,
                   kCtrlShiftSpace},
        DecodeCase{"unknown action ignored",
                   record("windows",
                          "\"zoom\":\"v1:control+key_z\","
                          "\"focus_search\":\"v1:control+key_k\""),
                   "v1:control+key_k", kCtrlShiftSpace},
        DecodeCase{"conflict gives all defaults",
                   record("windows",
                          "\"focus_search\":\"v1:control+key_f\","
                          "\"global_lookup\":\"v1:control+alt+key_k\""),
                   kCtrlL, kCtrlShiftSpace}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(StoredRecordDecoding, OldMacGlobalBindingReadsAsTheCurrentDefault) {
  const auto preferences = decodeAppShortcutPreferences(
      record("macos", "\"global_lookup\":\"v1:meta+shift+space\""), kMac);
  EXPECT_EQ(preferences.bindingFor(A::globalLookup).storageToken(),
            QStringLiteral("v1:meta+alt+shift+key_d"));
}

TEST(ShortcutRepository, SavesTheRecordAndReadsItBack) {
  testing::TestFolder folder;
  auto store = std::make_shared<KeyValuePreferences>(folder.file("prefs.json"));
  SharedPreferencesAppShortcutPreferencesRepository repository(store, kWindows);
  const auto changed = AppShortcutPreferences::defaultsFor(kWindows).copyWithBinding(
      A::focusSearch, AppShortcutBinding(K::keyK, {M::control}));
  repository.save(changed);
  EXPECT_EQ(*store->getString(kAppShortcutPreferencesKey),
            QStringLiteral("{\"version\":1,\"platform\":\"windows\",\"bindings\":{"
                           "\"global_lookup\":\"v1:control+shift+space\","
                           "\"focus_search\":\"v1:control+key_k\","
                           "\"clipboard_lookup\":\"v1:control+shift+key_v\","
                           "\"find_definition\":\"v1:control+key_f\","
                           "\"history_back\":\"v1:alt+arrow_left\","
                           "\"history_forward\":\"v1:alt+arrow_right\","
                           "\"dictionary_previous\":\"v1:alt+arrow_up\","
                           "\"dictionary_next\":\"v1:alt+arrow_down\"}}"));
  EXPECT_EQ(repository.load(), changed);
  // Reopening the file gives the same preferences.
  SharedPreferencesAppShortcutPreferencesRepository reopened(
      std::make_shared<KeyValuePreferences>(folder.file("prefs.json")), kWindows);
  EXPECT_EQ(reopened.load(), changed);
}

TEST(ShortcutRepository, RefusesAnotherPlatformAndConflicts) {
  testing::TestFolder folder;
  auto store = std::make_shared<KeyValuePreferences>(folder.file("prefs.json"));
  SharedPreferencesAppShortcutPreferencesRepository repository(store, kWindows);
  try {
    repository.save(AppShortcutPreferences::defaultsFor(kMac));
    FAIL();
  } catch (const AppShortcutArgumentError& error) {
    EXPECT_EQ(error.name(), QStringLiteral("preferences.platform"));
    EXPECT_EQ(error.message(), QStringLiteral("Expected windows"));
  }
  try {
    repository.save(AppShortcutPreferences::defaultsFor(kWindows).copyWithBinding(
        A::focusSearch, AppShortcutBinding(K::keyF, {M::control})));
    FAIL();
  } catch (const AppShortcutArgumentError& error) {
    EXPECT_EQ(error.name(), QStringLiteral("preferences.conflicts"));
    EXPECT_EQ(error.message(), QStringLiteral("Shortcut bindings must be unique"));
  }
  EXPECT_FALSE(store->contains(kAppShortcutPreferencesKey));
}

TEST(ShortcutRepository, BestEffortLoadGivesDefaultsWhenTheStoreFails) {
  testing::TestFolder folder;
  // A folder where the file should be: every read fails.
  QDir(folder.path()).mkpath(QStringLiteral("prefs.json"));
  SharedPreferencesAppShortcutPreferencesRepository repository(
      std::make_shared<KeyValuePreferences>(folder.file("prefs.json")), kWindows);
  EXPECT_EQ(loadShortcutPreferencesBestEffort(kWindows, repository),
            AppShortcutPreferences::defaultsFor(kWindows));
}

struct KeyPressCase {
  const char* name;
  QEvent::Type type;
  int key;
  Qt::KeyboardModifiers modifiers;
  bool autoRepeat;
  A action;
  AppShortcutRecordingStatus status;
  std::optional<I> issue;
  const char* token;
};

class KeyRecording : public ::testing::TestWithParam<KeyPressCase> {};

TEST_P(KeyRecording, OneKeyPressBecomesABindingOrAStatus) {
  const auto& c = GetParam();
  QKeyEvent event(c.type, c.key, c.modifiers, QString(), c.autoRepeat);
  const auto result = recordAppShortcutBindingFromKeyEvent(event, c.action, kWindows);
  EXPECT_EQ(result.status, c.status) << c.name;
  EXPECT_EQ(result.issue, c.issue) << c.name;
  if (c.token) {
    ASSERT_TRUE(result.binding) << c.name;
    EXPECT_EQ(result.binding->storageToken(), QString::fromUtf8(c.token)) << c.name;
  } else {
    EXPECT_FALSE(result.binding) << c.name;
  }
}

using S = AppShortcutRecordingStatus;
constexpr auto kPress = QEvent::KeyPress;
INSTANTIATE_TEST_SUITE_P(
    Presses, KeyRecording,
    ::testing::Values(
        KeyPressCase{"ctrl alone", kPress, Qt::Key_Control, Qt::ControlModifier, false,
                     A::globalLookup, S::modifierOnly, std::nullopt, nullptr},
        KeyPressCase{"ctrl shift space", kPress, Qt::Key_Space,
                     Qt::ControlModifier | Qt::ShiftModifier, false, A::globalLookup, S::recorded,
                     std::nullopt, "v1:control+shift+space"},
        KeyPressCase{"ctrl space globally", kPress, Qt::Key_Space, Qt::ControlModifier, false,
                     A::globalLookup, S::invalidCombination, I::globalShortcutNeedsMoreModifiers,
                     "v1:control+space"},
        KeyPressCase{"alt tab", kPress, Qt::Key_Tab, Qt::AltModifier, false, A::focusSearch,
                     S::invalidCombination, I::systemReserved, "v1:alt+tab"},
        KeyPressCase{"f5 alone", kPress, Qt::Key_F5, Qt::NoModifier, false, A::historyBack,
                     S::recorded, std::nullopt, "v1:f5"},
        KeyPressCase{"a alone", kPress, Qt::Key_A, Qt::NoModifier, false, A::historyBack,
                     S::invalidCombination, I::requiresModifier, "v1:key_a"},
        KeyPressCase{"key up", QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier, false,
                     A::historyBack, S::ignoredEvent, std::nullopt, nullptr},
        KeyPressCase{"auto repeat", kPress, Qt::Key_A, Qt::ControlModifier, true, A::historyBack,
                     S::ignoredEvent, std::nullopt, nullptr},
        KeyPressCase{"unsupported key", kPress, Qt::Key_Print, Qt::ControlModifier, false,
                     A::historyBack, S::unsupportedKey, std::nullopt, nullptr}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(KeyRecording, ShiftedDigitIsFoundByItsPosition) {
  // Shift+1 means "!" on most layouts; the key's position still names digit 1.
  QKeyEvent event(QEvent::KeyPress, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 2 + 8,
                  0, 0);
  const auto result = recordAppShortcutBindingFromKeyEvent(event, A::historyBack, kWindows);
  ASSERT_EQ(result.status, S::recorded);
  EXPECT_EQ(result.binding->storageToken(), QStringLiteral("v1:control+shift+digit_1"));
}

}  // namespace
}  // namespace korvale::app
