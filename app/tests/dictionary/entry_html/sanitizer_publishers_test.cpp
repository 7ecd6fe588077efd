#include <gtest/gtest.h>

#include <string>

#include "sanitizer_test_support.hpp"

namespace korvale::app::testing {
namespace {

std::string audio(const std::string& key, const std::string& label) {
  return "<span class=\"korvale-media-placeholder korvale-audio-placeholder\" "
         "data-korvale-resource-kind=\"audio\" data-korvale-resource-key=\"" +
         key + "\" data-korvale-resource-label=\"" + label + "\" title=\"" + label +
         "\"> 🔊 </span>";
}

struct PublisherCase {
  std::string name;
  std::string input;
  std::string expected;
  std::string references;
};

void PrintTo(const PublisherCase& c, std::ostream* os) {
  *os << c.name;
}

class PublisherLayouts : public ::testing::TestWithParam<PublisherCase> {};

TEST_P(PublisherLayouts, AreNormalisedByMarkupAlone) {
  const auto& c = GetParam();
  const auto result = sanitizeDictionaryHtml(c.input, {.allowLookupLinks = true});
  EXPECT_EQ(canonicalHtml(result.html), canonicalHtml(c.expected)) << c.name;
  EXPECT_EQ(describe(result.mediaReferences), c.references) << c.name;
  EXPECT_FALSE(result.truncated);
}

const std::string kOxfordPhonetics =
    "<div class=\"webtop\"><span class=\"phonetics\"><div class=\"phons_br\"><a class=\"pron-uk\" "
    "href=\"sound://apple__gb_1.mp3\">br</a><span class=\"phon\">/ˈæpl/</span></div><div "
    "class=\"phons_n_am\"><a class=\"pron-us\" href=\"sound://apple__us_1.mp3\">us</a><span "
    "class=\"phon\">/ˈæpl/</span></div><div class=\"phons_n_am\"><a class=\"pron-us\" "
    "href=\"sound://apple__us_2.mp3\">us2</a></div></span></div>";

const std::string kOxfordCollapses =
    "<div class=\"entry\"><ol class=\"senses_multiple\"><li class=\"sense\"><span "
    "class=\"def\">d</span><span class=\"collapse\"><span class=\"box_title\">Extra "
    "Examples</span><span class=\"body\"><ul class=\"examples\"><li>e1</li></ul></span></span></li>"
    "</ol><span class=\"collapse\"><span class=\"box_title\">＋ Word Origin</span><span "
    "class=\"body\">o</span></span><span class=\"collapse\"><span class=\"box_title\"> "
    "</span><span "
    "class=\"body\">x</span></span><span class=\"collapse\" unbox=\"colloc\"><span "
    "class=\"box_title\">Collocations</span><span class=\"body\"><ul><li>a</li><li>• "
    "b</li></ul><span "
    "class=\"xr\">See full entry</span></span></span></div>";

const std::string kOxfordCollapsesExpected =
    "<div class=\"entry\"><ol class=\"senses_multiple\"><li class=\"sense\"><span "
    "class=\"def\">d</span><span class=\"collapse korvale-collapsible "
    "korvale-oxford-indented-collapse\" data-korvale-collapse-id=\"c0\"><span "
    "class=\"box_title\">Extra Examples</span><span class=\"body korvale-oxford-collapse-body "
    "korvale-oxford-examples-body\"><ul class=\"examples\"><li>e1</li></ul></span></span></li></ol>"
    "<span class=\"collapse korvale-collapsible korvale-oxford-indented-collapse\" "
    "data-korvale-collapse-id=\"c1\"><span class=\"box_title\">＋ Word Origin</span><span "
    "class=\"body korvale-oxford-collapse-body korvale-oxford-origin-body\">o</span></span><span "
    "class=\"collapse\"><span class=\"box_title\"> </span><span "
    "class=\"body\">x</span></span><span "
    "class=\"collapse korvale-collapsible korvale-oxford-indented-collapse\" "
    "data-korvale-collapse-id=\"c2\"><span class=\"box_title\">Collocations</span><span "
    "class=\"body "
    "korvale-oxford-collapse-body korvale-oxford-collocations-body\"><span "
    "class=\"korvale-oxford-inline-list\"><span class=\"korvale-oxford-inline-item\">• a</span> "
    "<span "
    "class=\"korvale-oxford-inline-item\">• b</span> </span></span></span></div>";

const std::string kOxfordPicture =
    "<div class=\"entry\"><div class=\"sense\"><div id=\"ox-enlarge\"><a class=\"topic\"><img "
    "class=\"fullsize\" src=\"fullsize/apple.jpg\"><img class=\"thumb\" src=\"thumb/apple.jpg\" "
    "alt=\"apple\"><span class=\"ox-enlarge-label\">Enlarge image</span><img class=\"zoom\" "
    "src=\"zoom_in.png\"></a></div><span class=\"def\">fruit</span></div></div>";

const std::string kOxfordPictureExpected =
    "<div class=\"entry\"><div class=\"sense\"><div id=\"ox-enlarge\"><a class=\"topic\"><span "
    "class=\"korvale-media-placeholder korvale-image-placeholder korvale-oxford-thumbnail-image "
    "korvale-oxford-paired-image\" data-korvale-resource-kind=\"image\" "
    "data-korvale-resource-key=\"thumb/apple.jpg\" data-korvale-resource-label=\"apple\" "
    "title=\"apple\" data-korvale-expanded-resource-key=\"fullsize/apple.jpg\"> 🖼 "
    "</span></a></div><span class=\"def\">fruit</span></div></div>";

const std::string kOxfordVerbForms =
    "<div class=\"collapse\" unbox=\" VerbForms \"><span class=\"box_title\">Verb "
    "Forms</span><span "
    "class=\"body\"><table class=\"verb_forms_table\"><tr class=\"verb_form\"><td>present simple "
    "<span class=\"vf_prefix\">I</span> run</td><td><div class=\"phons_br\"><a class=\"pron-uk\" "
    "href=\"sound://run__gb_1.mp3\"></a><span class=\"phon\">/rʌn/</span></div></td><td>x</td></tr>"
    "<tr class=\"verb_form\"><td>past simple ran</td></tr></table></span></div>";

const std::string kOxfordVerbFormsExpected =
    "<div class=\"collapse korvale-verbforms-collapse korvale-collapsible\" "
    "data-korvale-collapse-id=\"c0\"><span class=\"box_title\">Verb Forms</span><span class=\"body "
    "korvale-verbforms-body korvale-oxford-collapse-body\"><div class=\"korvale-verb-forms\"><div "
    "class=\"korvale-verb-form-row\"><div class=\"korvale-verb-form-word\">present simple <span "
    "class=\"vf_prefix\">I</span> run</div><div class=\"korvale-verb-form-pronunciations\"><div "
    "class=\"phons_br\">" +
    audio("run__gb_1.mp3", "播放词典发音") +
    "<span class=\"phon\">/rʌn/</span></div></div></div><div class=\"korvale-verb-form-row\"><div "
    "class=\"korvale-verb-form-word\">past simple ran</div></div></div></span></div>";

const std::string kLongmanPronunciation =
    "<b>ap|ple</b> <a href=\"sound://uk_apple.mp3\"><img src=\"UK.png\"></a><a "
    "href=\"sound://us_apple.mp3\"><img src=\"US.png\"></a> <font color=\"mediumblue\">ˈæp "
    "əl</font> <font color=\"green\">AmE</font> <font color=\"mediumblue\">ˈæp ᵊl</font><br><br>"
    "▷ <b>apples</b> <font color=\"mediumblue\">ˈæp əlz</font>";

const std::string kLongmanPronunciationExpected =
    "<div class=\"korvale-lpd\"><div class=\"korvale-lpd-line korvale-lpd-heading-line\"><b "
    "class=\"korvale-lpd-headword\">ap<span class=\"korvale-lpd-word-separator\">|</span>ple</b> "
    "<span class=\"korvale-lpd-audio korvale-lpd-pronunciation korvale-lpd-ipa-full\">" +
    audio("uk_apple.mp3", "播放英音") +
    " <span class=\"korvale-lpd-label\">英</span> /<font class=\"korvale-lpd-ipa\">ˈæp "
    "əl</font>/</span><span class=\"korvale-lpd-audio korvale-lpd-pronunciation "
    "korvale-lpd-ipa-full\">" +
    audio("us_apple.mp3", "播放美音") +
    " <span class=\"korvale-lpd-label\">美</span> /<font class=\"korvale-lpd-ipa\">ˈæp "
    "ᵊl</font>/</span></div><div class=\"korvale-lpd-line korvale-lpd-detail-line\"><span "
    "class=\"korvale-lpd-row-label\" title=\"词形变化\">词形</span><b "
    "class=\"korvale-lpd-detail-word\">apples</b> <font class=\"korvale-lpd-ipa\">ˈæp "
    "əlz</font></div></div>";

const std::string kRoradeVoruPronunciation =
    "<div class=\"pf\"><a class=\"sizecuk\" href=\"sound://c_uk/apple.mp3\">c</a><a "
    "class=\"BREFILE\" href=\"sound://l_uk/apple.mp3\">l</a><a class=\"sizecus\" "
    "href=\"sound://c_us/apple.mp3\">c</a></div>";

const std::string kRoradeVoruPronunciationExpected =
    "<div class=\"pf korvale-pronunciation-pair\"><div class=\"korvale-little-provider-row\"><span "
    "class=\"korvale-little-provider-badge korvale-little-provider-badge-blue\">C</span><span "
    "class=\"korvale-little-provider-badge korvale-little-provider-badge-blue\">L</span><span "
    "class=\"korvale-little-provider-badge korvale-little-provider-badge-red\">C</span></div>" +
    audio("c_uk/apple.mp3", "播放英音") + audio("c_us/apple.mp3", "播放美音") + "</div>";

std::string share(int units, const std::string& value) {
  std::string out = "<span class=\"korvale-little-iweb-share pos-percent\">";
  if (units > 0) {
    out += "<span class=\"korvale-little-iweb-share-bar korvale-little-iweb-share-units-" +
           std::to_string(units) + " pos-percent-block\"> </span>";
  }
  return out + "<span class=\"korvale-little-iweb-share-value pos-percent-text\">" + value +
         "</span></span>";
}

const std::string kStat(const char* text) {
  return std::string("<korvale-stat-label class=\"korvale-little-stat-label\">") + text +
         "</korvale-stat-label>";
}

const std::string kCorpusTable =
    "<div class=\"coca iweb\"> <span class=\"pos\">n</span><span class=\"rank\">1200</span><span "
    "class=\"total\">3,000</span><span class=\"pos\">v</span><span class=\"rank\">900</span><span "
    "class=\"total\">1,000</span></div><div "
    "class=\"coca\"><table><tr><td>c</td></tr></table></div>";

const std::string kCorpusTableExpected =
    "<div class=\"coca iweb\"><div class=\"korvale-little-iweb-row "
    "korvale-little-iweb-row-1\"><span "
    "class=\"pos\">n</span>" +
    kStat("RANK") + "<span class=\"rank\">1200</span>" + kStat("FREQ") +
    "<span class=\"total\">3,000</span>" + share(12, "75.0%") +
    "</div><div class=\"korvale-little-iweb-row korvale-little-iweb-row-2\"><span "
    "class=\"pos\">v</span>" +
    kStat("RANK") + "<span class=\"rank\">900</span>" + kStat("FREQ") +
    "<span class=\"total\">1,000</span>" + share(4, "25.0%") + "</div></div>";

std::string frequencyBar() {
  std::string bar = "<div class=\"korvale-little-frequency-bar\">";
  for (int n = 1; n <= 7; ++n) {
    bar += "<span class=\"korvale-little-frequency-segment korvale-little-frequency-segment-" +
           std::to_string(n) + "\"> </span>";
  }
  return bar + "</div>";
}

INSTANTIATE_TEST_SUITE_P(
    Sanitizer, PublisherLayouts,
    ::testing::Values(
        PublisherCase{
            "oxford header keeps one british and one american recording", kOxfordPhonetics,
            "<div class=\"webtop\"><span class=\"phonetics korvale-pronunciation-pair\"><div "
            "class=\"phons_br\">" +
                audio("apple__gb_1.mp3", "播放英音") +
                "<span class=\"phon\">/ˈæpl/</span></div><div class=\"phons_n_am\">" +
                audio("apple__us_1.mp3", "播放美音") +
                "<span class=\"phon\">/ˈæpl/</span></div><div "
                "class=\"phons_n_am\"></div></span></div>",
            "audio:apple__gb_1.mp3:播放英音 | audio:apple__us_1.mp3:播放美音"},
        PublisherCase{"oxford collapse boxes are numbered and their bodies typed", kOxfordCollapses,
                      kOxfordCollapsesExpected, ""},
        PublisherCase{"oxford thumbnail takes its full-size copy; zoom buttons and captions go",
                      kOxfordPicture, kOxfordPictureExpected,
                      "image:thumb/apple.jpg:apple | image:fullsize/apple.jpg:放大apple"},
        PublisherCase{"oxford level symbols get their level text",
                      "<span class=\"ox3ksym_b2\"></span><span class=\"ox3ksym_a1\">A1 "
                      "level</span><span class=\"OX3KSYM_C1\"></span>",
                      "<span class=\"ox3ksym_b2\">B2</span><span class=\"ox3ksym_a1\">A1 "
                      "level</span><span class=\"OX3KSYM_C1\"></span>",
                      ""},
        PublisherCase{"oxford verb-form table becomes rows", kOxfordVerbForms,
                      kOxfordVerbFormsExpected, "audio:run__gb_1.mp3:播放词典发音"},
        PublisherCase{"longman double-angle references become look-up links",
                      "<span class=\"crossRef\">↑<<apple>></span> and <<pear tree>> "
                      "<script>x='<<no>>'</script><!-- <<no>> -->",
                      "<span class=\"crossRef\">↑<a href=\"entry://apple\">apple</a></span> and "
                      "<a href=\"entry://pear%20tree\">pear tree</a>",
                      ""},
        PublisherCase{"double angles without the longman markers stay text", "<<apple>>",
                      "&lt;<apple>&gt;</apple>", ""},
        PublisherCase{"longman frequency dots take one glyph",
                      "<span class=\"entryhead\"><span class=\"level\">•••</span></span><span "
                      "class=\"frequent\"><span class=\"level\"> ● </span></span><span "
                      "class=\"entryhead\"><span class=\"level\">S1</span></span>",
                      "<span class=\"entryhead\"><span class=\"level\">● ● ●</span></span><span "
                      "class=\"frequent\"><span class=\"level\">●</span></span><span "
                      "class=\"entryhead\"><span class=\"level\">S1</span></span>",
                      ""},
        PublisherCase{"longman hidden content blocks are dropped",
                      "<div class=\"wrap\"><div class=\"entry\"><div "
                      "class=\"content\">x</div></div><span class=\"activator\">a</span><div "
                      "class=\"content\">y</div><div class=\"content\"><span "
                      "class=\"def\">d</span></div><p>p</p><div class=\"content\">kept</div></div>",
                      "<div class=\"wrap\"><div class=\"entry\"></div><span "
                      "class=\"activator\">a</span><p>p</p><div class=\"content\">kept</div></div>",
                      ""},
        PublisherCase{"longman pronunciation dictionary line is rebuilt into rows",
                      kLongmanPronunciation, kLongmanPronunciationExpected,
                      "audio:uk_apple.mp3:播放英音 | audio:us_apple.mp3:播放美音"},
        PublisherCase{"roradevoru keeps the complete provider pair with badges",
                      kRoradeVoruPronunciation, kRoradeVoruPronunciationExpected,
                      "audio:c_uk/apple.mp3:播放英音 | audio:c_us/apple.mp3:播放美音"},
        PublisherCase{"roradevoru block without a known provider is removed",
                      "<div class=\"pf\"><a class=\"mw\" href=\"sound://a.mp3\">a</a><a "
                      "class=\"sized\" href=\"sound://b.mp3\">b</a></div>x",
                      "x", ""},
        PublisherCase{"roradevoru corpus frequencies get labels, shares and rows; plain coca goes",
                      kCorpusTable, kCorpusTableExpected, ""},
        PublisherCase{
            "roradevoru glosses lose private-font glyphs",
            "<div class=\"gdc\"><span class=\"dcn\">苹\xEE\x80\x81果<b>\xEF\xBF\xBD树</b></span>"
            "</div><span class=\"x\">\xEE\x80\x81</span>",
            "<div class=\"gdc\"><span class=\"dcn\">苹果<b>树</b></span></div><span "
            "class=\"x\">\xEE\x80\x81</span>",
            ""},
        PublisherCase{
            "roradevoru frequency stars and colour bar",
            "<div class=\"hwrap\"><sup>2</sup><span class=\"epfd\">apple</span><hr></div>"
            "<div class=\"word-frequency\"><span class=\"round\"></span><span class=\"round "
            "roundred\"></span></div>",
            "<div class=\"hwrap\"><sup class=\"epfd\">2</sup><span "
            "class=\"epfd\">apple</span><hr></div>" +
                frequencyBar() +
                "<div class=\"word-frequency\"><span class=\"round roundGray\"></span><span "
                "class=\"round roundred\"></span></div>",
            ""},
        PublisherCase{
            "word-family gloss of an -able word gets its part of speech",
            "<div class=\"korvale-wf\"><div class=\"wf-tree\"><div class=\"wf-node\"><div "
            "class=\"wf-row\"><a class=\"wf-word\" href=\"entry://read\">Read</a></div><div "
            "class=\"wf-gloss\">v. 读</div><div class=\"wf-branch\"><div "
            "class=\"wf-node\"><div class=\"wf-row\"><a class=\"wf-word\" "
            "href=\"entry://readable\">read<span class=\"wf-change\">able</span></a></div>"
            "<div class=\"wf-gloss\">可读的 <b>x</b>\xEE\x80\x80</div></div></div></div>"
            "</div></div>",
            "<div class=\"korvale-wf\"><div class=\"wf-tree\"><div class=\"wf-node\"><div "
            "class=\"wf-row\"><a class=\"wf-word\" href=\"entry://read\">Read</a></div><div "
            "class=\"wf-gloss\">v. 读</div><div class=\"wf-branch\"><div "
            "class=\"wf-node\"><div class=\"wf-row\"><a class=\"wf-word\" "
            "href=\"entry://readable\">read<span class=\"wf-change\">able</span></a></div>"
            "<div class=\"wf-gloss\">adj. 可读的 x</div></div></div></div></div></div>",
            ""}));

}  // namespace
}  // namespace korvale::app::testing
