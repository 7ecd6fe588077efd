#include "dictionary_links.hpp"

#include <gtest/gtest.h>

#include <string>

#include "entry_markup.hpp"

namespace korvale::app {
namespace {

std::string orNone(const std::optional<std::string>& value) {
  return value ? *value : "<none>";
}

struct LookupCase {
  std::string link;
  std::string request;  // dictionaryLookupRequestFromUrl
};

class LookupLinks : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupLinks, GiveTheRequestOrNothing) {
  EXPECT_EQ(orNone(dictionaryLookupRequestFromUrl(GetParam().link)), GetParam().request)
      << GetParam().link;
}

INSTANTIATE_TEST_SUITE_P(
    Links, LookupLinks,
    ::testing::Values(
        LookupCase{"entry://apple", "apple"}, LookupCase{"ENTRY://apple#sense_2", "apple#sense_2"},
        LookupCase{"bword://New%20York", "New York"}, LookupCase{"bword://caf%C3%A9", "café"},
        LookupCase{"bword://100%25", "100%"}, LookupCase{"bword://50%", "<none>"},
        LookupCase{"bword://a+b", "a+b"}, LookupCase{"entry://apple#bad anchor", "<none>"},
        LookupCase{"./apple", "apple"}, LookupCase{"././apple", "apple"},
        LookupCase{"/apple", "<none>"}, LookupCase{"?q=apple", "<none>"},
        LookupCase{"#top", "<none>"}, LookupCase{"https://example.com/apple", "<none>"},
        LookupCase{"apple#x", "<none>"}, LookupCase{"entry://a/b", "<none>"},
        LookupCase{"entry://a:b", "<none>"}, LookupCase{"entry://.", "<none>"},
        LookupCase{"entry://%2E%2E", "<none>"}, LookupCase{"entry://a%2Fb", "<none>"},
        LookupCase{"entry://" + std::string(1529, 'a'), "<none>"},
        LookupCase{"entry://" + std::string(513, 'a'), "<none>"},
        LookupCase{"entry://" + std::string(512, 'a'), std::string(512, 'a')},
        LookupCase{"entry://a\xE2\x80\xA8"
                   "b",
                   "<none>"},
        LookupCase{"entry://a%E2%80%A8b", "<none>"}, LookupCase{"entry://a%09b", "<none>"},
        LookupCase{"entry://%E4%B8", "<none>"}, LookupCase{"  entry://  apple  ", "apple"}));

TEST(Links, AnchorsOfLookupLinksOnly) {
  EXPECT_EQ(orNone(dictionaryLookupAnchorFromUrl("entry://a#x-1")), "x-1");
  EXPECT_EQ(orNone(dictionaryLookupAnchorFromUrl("apple#x")), "<none>");
  EXPECT_EQ(orNone(dictionaryLookupAnchorFromUrl("entry://a#" + std::string(81, 'x'))), "<none>");
}

struct AnchorCase {
  std::string link;
  std::string anchor;
};

class LocalAnchors : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(LocalAnchors, KeepShortIdentifiers) {
  EXPECT_EQ(orNone(dictionaryLocalAnchorTargetFromUrl(GetParam().link)), GetParam().anchor);
}

INSTANTIATE_TEST_SUITE_P(Links, LocalAnchors,
                         ::testing::Values(AnchorCase{"#top", "top"}, AnchorCase{"##", "<none>"},
                                           AnchorCase{"#-x", "<none>"}, AnchorCase{"#", "<none>"},
                                           AnchorCase{"#a.b:c-d_e", "a.b:c-d_e"},
                                           AnchorCase{"#" + std::string(255, 'a'),
                                                      std::string(255, 'a')},
                                           AnchorCase{"#" + std::string(256, 'a'), "<none>"},
                                           AnchorCase{"#a b", "<none>"}));

struct ExternalCase {
  const char* link;
  const char* kept;
};

class ExternalLinks : public ::testing::TestWithParam<ExternalCase> {};

TEST_P(ExternalLinks, AreWebMailOrTelephoneWithoutCredentials) {
  EXPECT_EQ(orNone(dictionaryExternalLinkFromUrl(GetParam().link)), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ExternalLinks,
    ::testing::Values(
        ExternalCase{" https://Example.com/a ", "https://Example.com/a"},
        ExternalCase{"http://user@example.com/", "<none>"}, ExternalCase{"http:///path", "<none>"},
        ExternalCase{"mailto:", "<none>"}, ExternalCase{"mailto:a@b.c", "mailto:a@b.c"},
        ExternalCase{"tel:+123", "tel:+123"}, ExternalCase{"ftp://example.com/", "<none>"},
        ExternalCase{"javascript:alert(1)", "<none>"}, ExternalCase{"data:text/html,x", "<none>"},
        ExternalCase{"https://exa mple.com/", "<none>"}));

TEST(Links, BrowserImageSources) {
  EXPECT_TRUE(_isBrowserImageSource("data:image/png;base64,AAAA"));
  EXPECT_TRUE(_isBrowserImageSource(" BLOB:https://x/1"));
  EXPECT_TRUE(_isBrowserImageSource("https://example.com/a.png"));
  EXPECT_FALSE(_isBrowserImageSource("img/a.png"));
  EXPECT_FALSE(_isBrowserImageSource(""));
  EXPECT_EQ(orNone(_externalWebResourceUrl("HTTPS://Example.com:443/a/../b%7e")),
            "https://example.com/b~");
}

struct KeyCase {
  const char* raw;
  const char* key;
};

class ResourceKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ResourceKeys, NormaliseRelativePathsOnly) {
  EXPECT_EQ(orNone(_imageResourceKey(std::string_view(GetParam().raw))), GetParam().key)
      << GetParam().raw;
}

INSTANTIATE_TEST_SUITE_P(
    Links, ResourceKeys,
    ::testing::Values(KeyCase{"/img/a%20b.png", "img/a b.png"},
                      KeyCase{"\\img\\\\a.png", "img/a.png"}, KeyCase{"./img//a.png", "img/a.png"},
                      KeyCase{"img/../a.png", "<none>"}, KeyCase{"img/./a.png", "<none>"},
                      KeyCase{"img/", "<none>"}, KeyCase{"C:/img/a.png", "<none>"},
                      KeyCase{"c:\\a.png", "<none>"}, KeyCase{"//host/a.png", "<none>"},
                      KeyCase{"\\\\host\\a.png", "<none>"}, KeyCase{"https://x/a.png", "<none>"},
                      KeyCase{"a.png?x=1", "<none>"}, KeyCase{"a%00.png", "<none>"},
                      KeyCase{"a%zz.png", "<none>"}, KeyCase{"%2F%2Fhost/a.png", "<none>"},
                      KeyCase{"", "<none>"}, KeyCase{"  ", "<none>"}));

}  // namespace
}  // namespace korvale::app
