#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "account/phone_account_tile.hpp"
#include "app_fixture.hpp"
#include "coroutine_wait.hpp"
#include "screenshot.hpp"
#include "shared/root_navigator.hpp"
#include "shell/destination_placeholder_page.hpp"

namespace korvale::app {
namespace {

using testing::AppFixture;
using testing::AppFixtureOptions;

TEST(AppLinks, LaunchLinkIsTheFirstRequestBeforeTheFirstView) {
  AppFixture f(AppFixtureOptions{.launchLink = QStringLiteral("korvale://lookup?query=hello")});
  f.build();
  ASSERT_TRUE(f.app().externalLookupRequest());
  EXPECT_EQ(f.app().externalLookupRequest()->id, 1);
  EXPECT_EQ(f.app().externalLookupRequest()->query, QStringLiteral("hello"));
  auto* page = f.app().findChild<DestinationPlaceholderPage*>(
      QStringLiteral("app-destination-placeholder-0"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->lookupRequest()->id, 1);
}

TEST(AppLinks, LaterLinksOpenTheDictionaryDestination) {
  AppFixture f;
  f.build();
  f.shell()->selectDestination(2);
  f.links.arrive(QStringLiteral("korvale://lookup?query=take+off"));
  testing::drainEvents();
  EXPECT_EQ(f.shell()->selectedDestination(), 0);
  EXPECT_EQ(f.shell()->dictionaryPageRequest()->query, QStringLiteral("take off"));
  EXPECT_EQ(f.shell()->dictionaryPageRequest()->id, 1);
}

TEST(AppLinks, SignInCallbacksNeverReachTheDictionary) {
  AppFixture f;
  f.build();
  f.links.arrive(QStringLiteral("korvale://auth/wechat?state=x"));
  f.links.arrive(QStringLiteral("korvale://elsewhere?query=x"));
  testing::drainEvents();
  EXPECT_FALSE(f.app().externalLookupRequest());
}

TEST(AppLinks, LookUpFromOutsidePopsRoutesButOpensOverUnsavedInput) {
  AppFixture f;
  f.build();
  // A pushed page without input is closed to show the dictionary.
  f.app().navigator()->push(new QWidget);
  f.links.arrive(QStringLiteral("korvale://lookup?query=first"));
  testing::drainEvents();
  EXPECT_EQ(f.app().navigator()->routeCount(), 1);
  // The phone dialog with a typed number stays; the look-up opens over it.
  auto dialog = showPhoneAccountDialog(f.shell(), QString());
  testing::drainEvents();
  auto* field = f.app().findChild<QLineEdit*>(QStringLiteral("phone-account-field"));
  ASSERT_NE(field, nullptr);
  field->setText(QStringLiteral("139"));
  emit field->textEdited(field->text());
  f.links.arrive(QStringLiteral("korvale://lookup?query=second"));
  testing::drainEvents();
  EXPECT_NE(f.app().findChild<QWidget*>(QStringLiteral("phone-account-field")), nullptr);
  EXPECT_NE(f.app().findChild<QWidget*>(QStringLiteral("quick-lookup-dialog")), nullptr);
  f.app().navigator()->popToFirst();
  testing::drainEvents();
}

TEST(ProcessText, EachSharedTextIsANewRequestInItsOwnRange) {
  AppFixture f;
  f.build();
  testing::waitFor(
      f.channels.invokeOnApplication(QStringLiteral("com.korvale.darurid/process_text"),
                                     QStringLiteral("processText"), QStringLiteral("word")));
  testing::waitFor(
      f.channels.invokeOnApplication(QStringLiteral("com.korvale.darurid/process_text"),
                                     QStringLiteral("processText"), QStringLiteral("word")));
  ASSERT_TRUE(f.app().processTextLookupRequest());
  EXPECT_EQ(f.app().processTextLookupRequest()->id, (int64_t(1) << 40) + 2);
  testing::waitFor(f.channels.invokeOnApplication(
      QStringLiteral("com.korvale.darurid/process_text"), QStringLiteral("processText")));
  EXPECT_EQ(f.app().processTextLookupRequest()->id, (int64_t(1) << 40) + 2);  // no argument
  testing::waitFor(f.channels.invokeOnApplication(
      QStringLiteral("com.korvale.darurid/process_text"), QStringLiteral("openExternalLookupInApp"),
      QString(200, u'a')));
  EXPECT_FALSE(f.app().externalLookupRequest());  // too long
  EXPECT_THROW(testing::waitFor(f.channels.invokeOnApplication(
                   QStringLiteral("com.korvale.darurid/process_text"), QStringLiteral("unknown"))),
               MissingPluginException);
  testing::drainEvents();
  f.app().navigator()->popToFirst();
  testing::drainEvents();
}

TEST(AppRuntime, WithoutARuntimeLinksAreNotServedButAllElseWorks) {
  AppFixture f(AppFixtureOptions{.withRuntime = false});
  f.build();
  EXPECT_EQ(f.app().quickLookupStatusLabel(), QStringLiteral("应用链接查词已配置"));
  f.links.arrive(QStringLiteral("korvale://lookup?query=hello"));
  EXPECT_FALSE(f.app().externalLookupRequest());
  EXPECT_FALSE(f.links.hasListeners());
  EXPECT_NE(f.shell(), nullptr);
}

TEST(AppAppearance, StoredChoicesAreLoadedAndAFailedSaveIsUndone) {
  AppFixture f(AppFixtureOptions{.themeMode = AppThemeMode::dark});
  f.preferences->setString(QStringLiteral("korvale.appearance.text_size.v1"),
                           QStringLiteral("large"));
  f.build();
  EXPECT_EQ(f.app().themeMode(), AppThemeMode::dark);
  EXPECT_EQ(f.app().typographyPreferences().chineseTextSize, AppTextSize::large);
  // The preference file's folder goes away: saving fails and the old mode comes back.
  QFile::remove(f.preferences->filePath());
  QDir(f.folder.path())
      .mkpath(QFileInfo(f.preferences->filePath()).fileName() + QStringLiteral(".tmp"));
  QDir(f.folder.path())
      .rename(QFileInfo(f.preferences->filePath()).fileName() + QStringLiteral(".tmp"),
              QFileInfo(f.preferences->filePath()).fileName());
  EXPECT_ANY_THROW(testing::waitFor(f.app().updateThemeMode(AppThemeMode::light)));
  EXPECT_EQ(f.app().themeMode(), AppThemeMode::dark);
  // Choosing what is in effect stores nothing and cannot fail.
  testing::waitFor(f.app().updateThemeMode(AppThemeMode::dark));
}

TEST(AppConsent, WithdrawalWithABackendThatCannotLockStillEnds) {
  AppFixture f;
  f.build();
  // Not a native facade: there is nothing to lock, and the withdrawal still ends without a failure.
  EXPECT_NO_THROW(testing::waitFor(f.app().lockSyncAfterConsentWithdrawal()));
}

}  // namespace
}  // namespace korvale::app
