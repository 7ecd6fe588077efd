// The entry HTML path against the bare HTML parse underneath it, in the same run:
// - sanitising a 128 KiB Oxford-shaped entry and style-mapping every element of the result,
//   against a bare gumbo parse of the same entry (target: median at most 30 ms and at most 4x);
// - the same for a 1 MiB entry;
// - the find-in-entry search of a common word in the sanitised 128 KiB entry.

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <string>

#include "dictionary_entry_styles.hpp"
#include "dictionary_html_sanitizer.hpp"
#include "dictionary_html_search.hpp"
#include "html_parser.hpp"
#include "html_serializer.hpp"

namespace korvale::app {
namespace {

// One sense of an Oxford learner's dictionary entry as its MDict edition lays it out: number,
// grammar, definition, examples with audio, a collapsible box, a picture with its full-size copy.
std::string oxfordSense(int n) {
  const std::string id = std::to_string(n);
  return "<li class=\"sense\" sensenum=\"" + id + "\" id=\"apple_sng_" + id +
         "\"><span class=\"sensetop\"><span class=\"grammar\">[countable, uncountable]</span> "
         "<span class=\"labels\">(informal)</span></span><span class=\"def\">a round fruit with "
         "shiny red or green skin that is fairly hard and white inside</span> <span "
         "class=\"ox3ksym_a1\"></span><span class=\"def_cn\">苹果</span><ul class=\"examples\"><li "
         "class=\"\"><span class=\"x\">apple juice <a class=\"sound audio_play_button pron-uk\" "
         "href=\"sound://exa_apple_" +
         id +
         "__gb_1.mp3\" title=\"Example\"></a></span><span "
         "class=\"x_cn\">苹果汁</span></li><li><span class=\"x\">an apple "
         "tree</span></li><li><span "
         "class=\"unx\">Take an apple a day.</span></li></ul><span class=\"collapse\" "
         "title=\"Extra Examples\"><span class=\"unbox\" id=\"apple_unbox_" +
         id +
         "\"><span class=\"box_title\" onclick=\"toggle_active(this)\">Extra Examples</span><span "
         "class=\"body\"><ul class=\"examples\"><li><span class=\"unx\">She bit into a juicy "
         "apple.</span></li><li><span class=\"unx\">apple pie</span></li></ul></span></span></span>"
         "<div id=\"ox-enlarge\" class=\"pic\"><a class=\"topic\" href=\"#\"><img "
         "class=\"fullsize\" "
         "src=\"fullsize/apple_" +
         id + ".jpg\"><img class=\"thumb\" src=\"thumb/apple_" + id +
         ".jpg\" alt=\"apple\"><span class=\"ox-enlarge-label\">Enlarge "
         "image</span></a></div><span "
         "class=\"xrefs\"><span class=\"prefix\">see also</span> <a class=\"Ref\" "
         "href=\"entry://Adam%27s%20apple\"><span class=\"xh\">Adam’s apple</span></a></span></li>";
}

std::string oxfordEntry(size_t bytes) {
  std::string html =
      "<div class=\"entry\" id=\"apple_1\"><div class=\"top-container\"><div class=\"top-g\"><div "
      "class=\"webtop\"><h1 class=\"headword\">apple</h1> <span class=\"pos\">noun</span><span "
      "class=\"phonetics\"><div class=\"phons_br\" geo=\"br\"><a class=\"sound pron-uk\" "
      "href=\"sound://apple__gb_1.mp3\"></a><span class=\"phon\">/ˈæpl/</span></div><div "
      "class=\"phons_n_am\" geo=\"n_am\"><a class=\"sound pron-us\" "
      "href=\"sound://apple__us_1.mp3\"></a><span class=\"phon\">/ˈæpl/</span></div></span></div>"
      "</div></div><ol class=\"senses_multiple\">";
  for (int n = 1; html.size() < bytes - 200; ++n) html += oxfordSense(n);
  html += "</ol><script>window.oald = true;</script></div>";
  return html;
}

void BM_BareGumboParse(benchmark::State& state) {
  const std::string html = oxfordEntry(static_cast<size_t>(state.range(0)));
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.max_errors = 0;
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    benchmark::DoNotOptimize(output);
    gumbo_destroy_output(&options, output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

void BM_SanitizeAndStyleMap(benchmark::State& state) {
  const std::string html = oxfordEntry(static_cast<size_t>(state.range(0)));
  const auto scheme = EntryColorScheme::baselineLight();
  // What the renderer does before the engine sees the entry: sanitise, write the mapping into
  // the sanitised tree, serialise it.
  for (auto _ : state) {
    auto sanitized = sanitizeDictionaryDocument(html, {.allowLookupLinks = true});
    writeDictionaryEntryStyles(sanitized.document->root(), scheme, 1.0, 1.0);
    benchmark::DoNotOptimize(html::innerHtml(sanitized.document->root()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

void BM_SanitizeOnly(benchmark::State& state) {
  const std::string html = oxfordEntry(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(sanitizeDictionaryHtml(html, {.allowLookupLinks = true}));
  }
}

void BM_FindInEntry(benchmark::State& state) {
  const auto sanitized =
      sanitizeDictionaryHtml(oxfordEntry(128 * 1024), {.allowLookupLinks = true});
  for (auto _ : state) {
    benchmark::DoNotOptimize(searchDictionaryHtml(sanitized.html, "apple", 3));
  }
}

BENCHMARK(BM_BareGumboParse)
    ->Arg(128 * 1024)
    ->Arg(1024 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SanitizeAndStyleMap)
    ->Arg(128 * 1024)
    ->Arg(1024 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SanitizeOnly)
    ->Arg(128 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FindInEntry)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace korvale::app

BENCHMARK_MAIN();
