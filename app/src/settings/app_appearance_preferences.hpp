// The appearance the user chooses: theme mode, and a font family and text size each for Chinese
// and for Darurid text; their stored form in the key-value preferences, and the holder that puts
// the typography above every screen.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

#include "theme/korvale_theme.hpp"

class QWidget;

namespace korvale::app {

class KeyValuePreferences;

enum class AppThemeMode { system, dark, light };
enum class AppTextSize { small, standard, large, extraLarge };
enum class AppFontFamily { system, pingFang, sans, songti };
enum class AppDaruridFontFamily { system, eudic, sfPro, helvetica, avenir, serif };

struct FontFamilyChoice {
  const char* storageValue;
  const char* label;
  std::optional<QString> fontFamily;
  QStringList fontFamilyFallback;
};

QString storageValue(AppThemeMode mode);
QString label(AppThemeMode mode);
QString storageValue(AppTextSize size);
QString label(AppTextSize size);
double scale(AppTextSize size);
QString percentLabel(AppTextSize size);
const FontFamilyChoice& choice(AppFontFamily family);
const FontFamilyChoice& choice(AppDaruridFontFamily family);

// The first value whose storage value equals the text exactly; the default otherwise.
AppThemeMode appThemeModeFromStorageValue(const std::optional<QString>& value);
AppTextSize appTextSizeFromStorageValue(const std::optional<QString>& value);
AppFontFamily appFontFamilyFromStorageValue(const std::optional<QString>& value);
AppDaruridFontFamily appDaruridFontFamilyFromStorageValue(const std::optional<QString>& value);

struct AppTypographyPreferences {
  AppTextSize chineseTextSize = AppTextSize::standard;
  AppTextSize daruridTextSize = AppTextSize::standard;
  AppFontFamily chineseFontFamily = AppFontFamily::system;
  AppDaruridFontFamily daruridFontFamily = AppDaruridFontFamily::eudic;

  static const AppTypographyPreferences& defaults();
  bool operator==(const AppTypographyPreferences&) const = default;

  AppTypographyPreferences copyWith(std::optional<AppFontFamily> chineseFontFamily = {},
                                    std::optional<AppTextSize> chineseTextSize = {},
                                    std::optional<AppDaruridFontFamily> daruridFontFamily = {},
                                    std::optional<AppTextSize> daruridTextSize = {}) const;
  // The style with the Chinese family set (a system family leaves the style's family alone).
  TextStyle chineseTextStyle(TextStyle style) const;
  // The style sized for Darurid text (size × Darurid scale ÷ Chinese scale, since all text is
  // already scaled by the Chinese size) with the Darurid family set.
  TextStyle daruridTextStyle(TextStyle style) const;
};

class SharedPreferencesAppAppearancePreferencesRepository {
 public:
  explicit SharedPreferencesAppAppearancePreferencesRepository(
      std::shared_ptr<KeyValuePreferences> store);

  AppThemeMode loadThemeMode();
  void saveThemeMode(AppThemeMode mode);
  AppTypographyPreferences loadTypographyPreferences();
  void saveTypographyPreferences(const AppTypographyPreferences& preferences);

 private:
  KeyValuePreferences& store();
  std::shared_ptr<KeyValuePreferences> _store;
};

// Holds the typography of a window for every screen inside it; AppTypography::of finds it.
class AppTypography final : public QObject {
  Q_OBJECT
 public:
  static AppTypography* install(QWidget* root, AppTypographyPreferences preferences);
  // The preferences of the nearest holder above `widget`, or the defaults.
  static const AppTypographyPreferences& of(const QWidget* widget);

  const AppTypographyPreferences& preferences() const { return _preferences; }
  void setPreferences(const AppTypographyPreferences& preferences);

 signals:
  void changed();

 private:
  AppTypography(QWidget* root, AppTypographyPreferences preferences);
  AppTypographyPreferences _preferences;
};

}  // namespace korvale::app
