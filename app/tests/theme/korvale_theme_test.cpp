#include "theme/korvale_theme.hpp"

#include <gtest/gtest.h>

#include <QWidget>

#include "theme/themed_label.hpp"

namespace korvale::app {
namespace {

TEST(KorvaleThemeGradients, ThemeWithoutTheExtensionGivesTheLightGradientsAlsoWhenDark) {
  QWidget root;
  ThemeScope::install(&root, KorvaleTheme::dark().withoutGradients());
  QWidget child(&root);
  EXPECT_EQ(KorvaleGradientTheme::of(&child), KorvaleGradientTheme::light());

  ThemeScope::install(&root, KorvaleTheme::dark());
  EXPECT_EQ(KorvaleGradientTheme::of(&child), KorvaleGradientTheme::dark());
  EXPECT_EQ(appReaderChromeColor(&child), QColor::fromRgba(0xFF111B2C));
}

TEST(KorvaleThemeGradients, OutsideAnyScopeTheLightThemeApplies) {
  QWidget lonely;
  EXPECT_FALSE(KorvaleTheme::of(&lonely).isDark());
  EXPECT_EQ(appReaderChromeColor(&lonely), QColor::fromRgba(0xFFF3F7FF));
}

TEST(KorvaleThemeGradients, InterpolationTowardsNothingKeepsTheTheme) {
  const auto& light = KorvaleGradientTheme::light();
  EXPECT_EQ(light.lerp(nullptr, 0.5), light);
  const auto halfway = light.lerp(&KorvaleGradientTheme::dark(), 0.5);
  EXPECT_EQ(halfway.brandGradient.stops, (QList<double>{0, 0.52, 1}));
  EXPECT_NE(halfway.backgroundGradient, light.backgroundGradient);
}

TEST(KorvaleThemeGradients, SofteningMovesEveryColourTowardsTheTarget) {
  LinearGradientSpec spec{{QColor(0, 0, 0), QColor(200, 100, 0)},
                          {0, 1},
                          LinearGradientSpec::Direction::topLeftToBottomRight};
  const auto soft = softenKorvaleGradient(spec, QColor(255, 255, 255), 0.5);
  EXPECT_EQ(soft.stops, spec.stops);
  EXPECT_NEAR(soft.colours[0].redF(), 0.5, 0.01);
  EXPECT_NEAR(soft.colours[1].greenF(), (100.0 / 255 + 1) / 2, 0.01);
}

TEST(KorvaleThemeText, FontFamilyReachesAllFifteenStylesOnlyWhenGiven) {
  int withFamily = 0;
  TextTheme plain = KorvaleTheme::light().textTheme();
  plain.forEach([&](TextStyle& s) { withFamily += s.family ? 1 : 0; });
  EXPECT_EQ(withFamily, 0);

  TextTheme chosen = KorvaleTheme::light(QStringLiteral("Noto Sans CJK SC")).textTheme();
  chosen.forEach([&](TextStyle& s) { withFamily += s.family ? 1 : 0; });
  EXPECT_EQ(withFamily, 15);

  int withFallback = 0;
  TextTheme fallbackOnly = KorvaleTheme::dark(std::nullopt, {QStringLiteral("serif")}).textTheme();
  fallbackOnly.forEach([&](TextStyle& s) { withFallback += s.familyFallback.size(); });
  EXPECT_EQ(withFallback, 15);
}

TEST(KorvaleThemeText, SizesWeightsAndColoursFollowTheScheme) {
  const KorvaleTheme light = KorvaleTheme::light();
  EXPECT_EQ(light.textTheme().titleLarge.size, 18);
  EXPECT_EQ(light.textTheme().titleLarge.weight, 700);
  EXPECT_NEAR(light.textTheme().bodyMedium.colour.alphaF(), 0.95, 0.01);
  EXPECT_NEAR(light.textTheme().bodySmall.colour.alphaF(), 0.78, 0.01);
  const KorvaleTheme dark = KorvaleTheme::dark();
  EXPECT_NEAR(dark.textTheme().bodyMedium.colour.alphaF(), 0.92, 0.01);
  EXPECT_EQ(dark.scheme().surface, QColor::fromRgba(0xFF131F24));
  EXPECT_EQ(KorvaleShapes::surfaceShape(dark.scheme()).borderColour, QColor::fromRgba(0xFF37464F));
}

TEST(KorvaleThemeText, TextFieldOutlineIsThickerInTheLightTheme) {
  EXPECT_TRUE(KorvaleTheme::light().styleSheet().contains(
      QStringLiteral("QLineEdit { background: rgba(255,255,255,1.000); color: rgba(75,75,75,1.000);"
                     " border: 2px")));
  EXPECT_TRUE(KorvaleTheme::dark().styleSheet().contains(QStringLiteral("border: 1px solid")));
  EXPECT_TRUE(
      KorvaleTheme::dark().styleSheet().contains(QStringLiteral("QLineEdit:focus { border: 2px")));
}

TEST(ThemedLabels, FollowTheThemeOfTheirWindow) {
  QWidget root;
  ThemeScope::install(&root, KorvaleTheme::light());
  auto* label = new ThemedLabel(QStringLiteral("霁岚"), TextRole::titleLarge, &root);
  EXPECT_EQ(label->font().pixelSize(), 18);
  const QColor lightColour = label->palette().color(QPalette::WindowText);
  ThemeScope::install(&root, KorvaleTheme::dark(), 1.2);
  EXPECT_NE(label->palette().color(QPalette::WindowText), lightColour);
  EXPECT_EQ(label->font().pixelSize(), 22);  // 18 × 1.2, rounded
}

}  // namespace
}  // namespace korvale::app
