#include "shared/key_value_preferences.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "test_folders.hpp"

namespace korvale::app {
namespace {

TEST(KeyValuePreferences, ValuesSurviveReopeningWithTheirTypes) {
  testing::TestFolder folder;
  {
    KeyValuePreferences preferences(folder.file("prefs.json"));
    preferences.setBool(QStringLiteral("korvale.a.v1"), true);
    preferences.setInt(QStringLiteral("korvale.b.v1"), 1'780'000'000'123);
    preferences.setDouble(QStringLiteral("korvale.c.v1"), 0.5);
    preferences.setString(QStringLiteral("korvale.d.v1"), QStringLiteral("霁岚"));
  }
  KeyValuePreferences reopened(folder.file("prefs.json"));
  EXPECT_EQ(reopened.getBool(QStringLiteral("korvale.a.v1")), true);
  EXPECT_EQ(reopened.getInt(QStringLiteral("korvale.b.v1")), 1'780'000'000'123);
  EXPECT_EQ(reopened.getDouble(QStringLiteral("korvale.c.v1")), 0.5);
  EXPECT_EQ(reopened.getString(QStringLiteral("korvale.d.v1")), QStringLiteral("霁岚"));
  EXPECT_EQ(reopened.getString(QStringLiteral("korvale.missing.v1")), std::nullopt);
  EXPECT_THROW(reopened.getInt(QStringLiteral("korvale.d.v1")), KeyValueTypeError);
  reopened.remove(QStringLiteral("korvale.a.v1"));
  EXPECT_FALSE(
      KeyValuePreferences(folder.file("prefs.json")).contains(QStringLiteral("korvale.a.v1")));
}

TEST(KeyValuePreferences, FailedWriteChangesNothing) {
  testing::TestFolder folder;
  KeyValuePreferences preferences(folder.file("sub/prefs.json"));
  QFile blocker(folder.file("sub"));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_THROW(preferences.setString(QStringLiteral("korvale.x.v1"), QStringLiteral("y")),
               KeyValuePreferencesException);
  EXPECT_FALSE(preferences.contains(QStringLiteral("korvale.x.v1")));
}

TEST(KeyValuePreferences, DamagedFileIsSetAsideAndReadsEmpty) {
  testing::TestFolder folder;
  QFile damaged(folder.file("prefs.json"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("{\"korvale.a.v1\": tr");
  damaged.close();
  KeyValuePreferences preferences(folder.file("prefs.json"));
  EXPECT_TRUE(preferences.keys().isEmpty());
  EXPECT_TRUE(QFile::exists(folder.file("prefs.json.damaged")));
  preferences.setBool(QStringLiteral("korvale.a.v1"), false);
  EXPECT_EQ(KeyValuePreferences(folder.file("prefs.json")).getBool(QStringLiteral("korvale.a.v1")),
            false);
}

TEST(KeyValuePreferences, ApplicationPreferencesNeedTheirFolder) {
  testing::TestFolder folder;
  EXPECT_NE(openApplicationPreferences(folder.file("data/korvale")), nullptr);
  QFile file(folder.file("plain"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(openApplicationPreferences(folder.file("plain/korvale")), nullptr);
}

}  // namespace
}  // namespace korvale::app
