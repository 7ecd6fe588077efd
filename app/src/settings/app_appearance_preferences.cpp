#include "settings/app_appearance_preferences.hpp"

#include <QWidget>

#include "shared/key_value_preferences.hpp"

namespace korvale::app {
namespace {

const QString kThemeModeKey = QStringLiteral("korvale.appearance.theme_mode.v1");
const QString kChineseTextSizeKey = QStringLiteral("korvale.appearance.chinese_text_size.v1");
const QString kDaruridTextSizeKey = QStringLiteral("korvale.appearance.darurid_text_size.v1");
const QString kChineseFontKey = QStringLiteral("korvale.appearance.chinese_font_family.v1");
const QString kDaruridFontKey = QStringLiteral("korvale.appearance.darurid_font_family.v1");
const QString kLegacyTextSizeKey = QStringLiteral("korvale.appearance.text_size.v1");
const QString kLegacyFontKey = QStringLiteral("korvale.appearance.font_family.v1");

struct SizeInfo {
  const char* storage;
  const char* label;
  double scale;
  const char* percent;
};
constexpr SizeInfo kSizes[] = {{"small", "小", 0.9, "90%"},
                               {"standard", "标准", 1.0, "100%"},
                               {"large", "大", 1.1, "110%"},
                               {"extra_large", "特大", 1.2, "120%"}};

const std::array<FontFamilyChoice, 4>& chineseFamilies() {
  static const std::array<FontFamilyChoice, 4> families = {
      FontFamilyChoice{"system", "系统", std::nullopt, {}},
      FontFamilyChoice{"pingfang",
                       "苹方",
                       QStringLiteral("PingFang SC"),
                       {"SF Pro Text", "Helvetica Neue", "Noto Sans CJK SC", "Microsoft YaHei"}},
      FontFamilyChoice{"sans",
                       "黑体",
                       QStringLiteral("Noto Sans CJK SC"),
                       {"Source Han Sans SC", "PingFang SC", "Microsoft YaHei", "Helvetica Neue"}},
      FontFamilyChoice{"songti",
                       "宋体",
                       QStringLiteral("Songti SC"),
                       {"Noto Serif CJK SC", "Source Han Serif SC", "serif"}}};
  return families;
}

const std::array<FontFamilyChoice, 6>& daruridFamilies() {
  static const std::array<FontFamilyChoice, 6> families = {
      FontFamilyChoice{"system", "系统", std::nullopt, {}},
      FontFamilyChoice{
          "avenir", "vu", QStringLiteral("SF Pro Text"), {"Roboto", "Helvetica Neue", "Arial"}},
      FontFamilyChoice{
          "sf_pro", "SF Pro", QStringLiteral("SF Pro Text"), {"Roboto", "Helvetica Neue", "Arial"}},
      FontFamilyChoice{"helvetica",
                       "Helvetica",
                       QStringLiteral("Helvetica Neue"),
                       {"SF Pro Text", "Roboto", "Arial"}},
      FontFamilyChoice{"avenir_next",
                       "Avenir",
                       QStringLiteral("Avenir Next"),
                       {"SF Pro Text", "Roboto", "Helvetica Neue"}},
      FontFamilyChoice{"serif", "Serif", QStringLiteral("Georgia"), {"Times New Roman", "serif"}}};
  return families;
}

template <class Enum, size_t N, class Storage>
Enum fromStorage(const std::optional<QString>& value, Enum fallback, Storage storage) {
  if (!value) return fallback;
  for (size_t i = 0; i < N; ++i) {
    if (*value == QString::fromUtf8(storage(Enum(i)))) return Enum(i);
  }
  return fallback;
}

// Sets both family fields; an empty fallback counts as none, so the system families leave the
// style as it was.
TextStyle applyScriptFont(TextStyle style, const FontFamilyChoice& family) {
  if (family.fontFamily) style.family = family.fontFamily;
  if (!family.fontFamilyFallback.isEmpty()) style.familyFallback = family.fontFamilyFallback;
  return style;
}

}  // namespace

QString storageValue(AppThemeMode mode) {
  static const char* const values[] = {"system", "dark", "light"};
  return QString::fromLatin1(values[int(mode)]);
}
QString label(AppThemeMode mode) {
  static const char* const labels[] = {"系统", "深色", "浅色"};
  return QString::fromUtf8(labels[int(mode)]);
}
QString storageValue(AppTextSize size) {
  return QString::fromLatin1(kSizes[int(size)].storage);
}
QString label(AppTextSize size) {
  return QString::fromUtf8(kSizes[int(size)].label);
}
double scale(AppTextSize size) {
  return kSizes[int(size)].scale;
}
QString percentLabel(AppTextSize size) {
  return QString::fromLatin1(kSizes[int(size)].percent);
}
const FontFamilyChoice& choice(AppFontFamily family) {
  return chineseFamilies()[int(family)];
}
const FontFamilyChoice& choice(AppDaruridFontFamily family) {
  return daruridFamilies()[int(family)];
}

AppThemeMode appThemeModeFromStorageValue(const std::optional<QString>& value) {
  return fromStorage<AppThemeMode, 3>(value, AppThemeMode::system, [](AppThemeMode m) {
    static const char* const values[] = {"system", "dark", "light"};
    return values[int(m)];
  });
}
AppTextSize appTextSizeFromStorageValue(const std::optional<QString>& value) {
  return fromStorage<AppTextSize, 4>(value, AppTextSize::standard,
                                     [](AppTextSize s) { return kSizes[int(s)].storage; });
}
AppFontFamily appFontFamilyFromStorageValue(const std::optional<QString>& value) {
  return fromStorage<AppFontFamily, 4>(value, AppFontFamily::system,
                                       [](AppFontFamily f) { return choice(f).storageValue; });
}
AppDaruridFontFamily appDaruridFontFamilyFromStorageValue(const std::optional<QString>& value) {
  return fromStorage<AppDaruridFontFamily, 6>(
      value, AppDaruridFontFamily::eudic,
      [](AppDaruridFontFamily f) { return choice(f).storageValue; });
}

const AppTypographyPreferences& AppTypographyPreferences::defaults() {
  static const AppTypographyPreferences value;
  return value;
}

AppTypographyPreferences AppTypographyPreferences::copyWith(
    std::optional<AppFontFamily> chineseFontFamily, std::optional<AppTextSize> chineseTextSize,
    std::optional<AppDaruridFontFamily> daruridFontFamily,
    std::optional<AppTextSize> daruridTextSize) const {
  AppTypographyPreferences copy = *this;
  if (chineseFontFamily) copy.chineseFontFamily = *chineseFontFamily;
  if (chineseTextSize) copy.chineseTextSize = *chineseTextSize;
  if (daruridFontFamily) copy.daruridFontFamily = *daruridFontFamily;
  if (daruridTextSize) copy.daruridTextSize = *daruridTextSize;
  return copy;
}

TextStyle AppTypographyPreferences::chineseTextStyle(TextStyle style) const {
  return applyScriptFont(std::move(style), choice(chineseFontFamily));
}

TextStyle AppTypographyPreferences::daruridTextStyle(TextStyle style) const {
  if (style.size > 0) style.size = style.size * scale(daruridTextSize) / scale(chineseTextSize);
  return applyScriptFont(std::move(style), choice(daruridFontFamily));
}

SharedPreferencesAppAppearancePreferencesRepository::
    SharedPreferencesAppAppearancePreferencesRepository(std::shared_ptr<KeyValuePreferences> store)
    : _store(std::move(store)) {}

KeyValuePreferences& SharedPreferencesAppAppearancePreferencesRepository::store() {
  if (!_store) throw KeyValuePreferencesUnavailable();
  return *_store;
}

AppThemeMode SharedPreferencesAppAppearancePreferencesRepository::loadThemeMode() {
  return appThemeModeFromStorageValue(store().getString(kThemeModeKey));
}

void SharedPreferencesAppAppearancePreferencesRepository::saveThemeMode(AppThemeMode mode) {
  store().setString(kThemeModeKey, storageValue(mode));
}

AppTypographyPreferences
SharedPreferencesAppAppearancePreferencesRepository::loadTypographyPreferences() {
  KeyValuePreferences& s = store();
  const auto legacySize = s.getString(kLegacyTextSizeKey);
  const auto legacyFont = s.getString(kLegacyFontKey);
  const auto chineseSize = s.getString(kChineseTextSizeKey);
  const auto daruridSize = s.getString(kDaruridTextSizeKey);
  const auto chineseFont = s.getString(kChineseFontKey);
  const auto daruridFont = s.getString(kDaruridFontKey);
  AppTypographyPreferences preferences;
  preferences.chineseTextSize = appTextSizeFromStorageValue(chineseSize ? chineseSize : legacySize);
  preferences.daruridTextSize = appTextSizeFromStorageValue(daruridSize ? daruridSize : legacySize);
  preferences.chineseFontFamily =
      appFontFamilyFromStorageValue(chineseFont ? chineseFont : legacyFont);
  preferences.daruridFontFamily = appDaruridFontFamilyFromStorageValue(daruridFont);
  return preferences;
}

void SharedPreferencesAppAppearancePreferencesRepository::saveTypographyPreferences(
    const AppTypographyPreferences& preferences) {
  KeyValuePreferences& s = store();
  s.setString(kChineseTextSizeKey, storageValue(preferences.chineseTextSize));
  s.setString(kDaruridTextSizeKey, storageValue(preferences.daruridTextSize));
  s.setString(kChineseFontKey,
              QString::fromUtf8(choice(preferences.chineseFontFamily).storageValue));
  s.setString(kDaruridFontKey,
              QString::fromUtf8(choice(preferences.daruridFontFamily).storageValue));
}

AppTypography::AppTypography(QWidget* root, AppTypographyPreferences preferences)
    : QObject(root), _preferences(preferences) {
  setObjectName(QStringLiteral("korvale-app-typography"));
}

AppTypography* AppTypography::install(QWidget* root, AppTypographyPreferences preferences) {
  if (auto* existing = root->findChild<AppTypography*>(QString(), Qt::FindDirectChildrenOnly)) {
    existing->setPreferences(preferences);
    return existing;
  }
  return new AppTypography(root, preferences);
}

const AppTypographyPreferences& AppTypography::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* holder = w->findChild<AppTypography*>(QString(), Qt::FindDirectChildrenOnly)) {
      return holder->preferences();
    }
  }
  return AppTypographyPreferences::defaults();
}

void AppTypography::setPreferences(const AppTypographyPreferences& preferences) {
  if (preferences == _preferences) return;  // equal records notify nobody
  _preferences = preferences;
  emit changed();
}

}  // namespace korvale::app
