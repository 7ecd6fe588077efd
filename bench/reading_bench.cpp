// The reading library's speed against bare baselines measured in the same run:
// - importing a 5 MB EPUB of 1,189 chapters (built here) against inflating every entry with libzip,
//   one gumbo parse per chapter and writing the same bytes (at most 1.5x);
// - opening a 5 MB PalmDOC MOBI against decompressing its records and one gumbo parse (1.5x);
// - writing 50 MB of page HTML and 200 images with the MOBI writer against writing the same bytes
//   to one file (2x);
// - loading a shelf of 500 books against nlohmann parsing the same file (1.5x), once remembered
//   and once right after the file changed, and a progress save against writing, fsyncing and
//   renaming the same bytes (2x); the last two also with baseline and measured work alternating.
// Each benchmark reports the median of its iterations as "median_ms"; the measured ones also
// report it as a multiple of their baseline's ("x_baseline").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "ebook_parser.hpp"
#include "html_parser.hpp"
#include "mobi_book_writer.hpp"
#include "mobi_format.hpp"
#include "reading_library_store.hpp"

namespace {

using namespace korvale::app::reading;

std::map<std::string, double> baselines;

template <class Work>
double medianMs(benchmark::State& state, Work&& work) {
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work();
    samples.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  const double median = samples[samples.size() / 2];
  state.counters["median_ms"] = median;
  return median;
}

// Runs the baseline and the measured work alternately, so both see the same machine load (other
// builds share it): reports both medians and the median of the per-pair ratios as "x_baseline".
template <class Baseline, class Work>
void pairedAgainst(benchmark::State& state, Baseline&& baseline, Work&& work) {
  std::vector<double> bare, measured, ratios;
  const auto timed = [](auto& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  for (auto _ : state) {
    bare.push_back(timed(baseline));
    measured.push_back(timed(work));
    ratios.push_back(measured.back() / bare.back());
  }
  const auto median = [](std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  };
  state.counters["median_ms"] = median(measured);
  state.counters["baseline_ms"] = median(bare);
  state.counters["x_baseline"] = median(ratios);
}

void reportAgainst(benchmark::State& state, const std::string& baseline, double median) {
  if (auto found = baselines.find(baseline); found != baselines.end() && found->second > 0)
    state.counters["x_baseline"] = median / found->second;
}

std::string verse(int chapter, int n) {
  return "<p>" + std::to_string(chapter) + ":" + std::to_string(n) +
         " And God said, Let there be light: and there was light. And God saw the light, that it "
         "was good.</p>\n";
}

// ---- EPUB import ------------------------------------------------------------------------------

QByteArray zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  zip_source_keep(buffer);
  for (const auto& [name, data] : entries)
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, data.data(), data.size(), 0),
                 ZIP_FL_ENC_UTF_8);
  zip_close(archive);
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  QByteArray bytes(qsizetype(size), Qt::Uninitialized);
  zip_source_read(buffer, bytes.data(), zip_uint64_t(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

// 1,189 chapters of about 4.3 KB each: the size of the King James Version.
const std::vector<std::pair<std::string, std::string>>& kjvSizedEntries() {
  static const auto entries = [] {
    std::vector<std::pair<std::string, std::string>> out{
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<container><rootfiles><rootfile "
         "full-path=\"OEBPS/content.opf\"/></rootfiles></container>"}};
    std::string manifest, spine;
    std::vector<std::pair<std::string, std::string>> chapters;
    for (int c = 1; c <= 1189; ++c) {
      const std::string id = "c" + std::to_string(c);
      manifest += "<item id=\"" + id + "\" href=\"Text/" + id +
                  ".xhtml\" media-type=\"application/xhtml+xml\"/>";
      spine += "<itemref idref=\"" + id + "\"/>";
      std::string body = "<html><head><title>Chapter " + std::to_string(c) +
                         "</title></head><body><h1>Chapter " + std::to_string(c) + "</h1>";
      for (int v = 1; v <= 38; ++v) body += verse(c, v);
      chapters.push_back({"OEBPS/Text/" + id + ".xhtml", body + "</body></html>"});
    }
    out.push_back(
        {"OEBPS/content.opf", "<package><metadata><dc:title>KJV</dc:title></metadata><manifest>" +
                                  manifest + "</manifest><spine>" + spine + "</spine></package>"});
    for (auto& chapter : chapters) out.push_back(std::move(chapter));
    return out;
  }();
  return entries;
}

const QByteArray& kjvSizedEpub() {
  static const QByteArray bytes = zipOf(kjvSizedEntries());
  return bytes;
}

void writeBytes(const QString& path, const char* data, qsizetype size) {
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(data, size);
}

void BM_EpubBareInflateParseWrite(benchmark::State& state) {
  const QByteArray& bytes = kjvSizedEpub();
  QTemporaryDir dir;
  baselines["epub"] = medianMs(state, [&] {
    zip_error_t error;
    zip_source_t* source =
        zip_source_buffer_create(bytes.data(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t stat;
      zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
      std::string data(stat.size, '\0');
      zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
      zip_fread(file, data.data(), stat.size);
      zip_fclose(file);
      if (std::string_view(stat.name).ends_with(".xhtml"))
        benchmark::DoNotOptimize(korvale::app::html::parseHtmlDocument(data));
      writeBytes(dir.filePath(QString::number(i)), data.data(), qsizetype(data.size()));
    }
    zip_discard(archive);
  });
}
BENCHMARK(BM_EpubBareInflateParseWrite)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_EpubImport(benchmark::State& state) {
  const QByteArray& bytes = kjvSizedEpub();
  QTemporaryDir dir;
  ReadingLibraryStore store(dir.path());
  const double median = medianMs(state, [&] {
    const auto book = store.importBook("kjv.epub", std::nullopt, bytes).result();
    if (book.chapters.size() != 1189) state.SkipWithError("wrong chapter count");
  });
  reportAgainst(state, "epub", median);
}
BENCHMARK(BM_EpubImport)->Iterations(5)->Unit(benchmark::kMillisecond);

// What a UI thread spends in the store: the time until an import, a cover request and a load hand
// back their futures (the work itself runs on workers). "max_caller_ms" should stay far below a
// 16 ms frame.
void BM_CallerThreadTime(benchmark::State& state) {
  const QByteArray& bytes = kjvSizedEpub();
  QTemporaryDir dir;
  ReadingLibraryStore store(dir.path());
  double longest = 0;
  const auto timed = [&](auto call) {
    const auto start = std::chrono::steady_clock::now();
    auto future = call();
    longest = std::max(
        longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    return future;
  };
  const double median = medianMs(state, [&] {
    auto import = timed([&] { return store.importBook("kjv.epub", std::nullopt, bytes); });
    const ReadingBook book = import.result();
    timed([&] { return store.coverFile(book); }).waitForFinished();
    timed([&] { return store.loadBooks(); }).waitForFinished();
  });
  state.counters["median_ms"] = median;
  state.counters["max_caller_ms"] = longest;
}
BENCHMARK(BM_CallerThreadTime)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- PalmDOC MOBI -----------------------------------------------------------------------------

// ASCII text is valid PalmDOC (bytes 0x09-0x7F stand for themselves), so the records are
// compression 2 and the decompressor walks every byte.
const QByteArray& palmDocMobi() {
  static const QByteArray bytes = [] {
    std::string html = "<html><head><title>KJV</title></head><body>";
    for (int c = 1; html.size() < 5'000'000; ++c) {
      html += "<h1>Chapter " + std::to_string(c) + "</h1>";
      for (int v = 1; v <= 38; ++v) html += verse(c, v);
      html += "<mbp:pagebreak/>";
    }
    html += "</body></html>";
    std::vector<QByteArray> records;
    for (size_t at = 0; at < html.size(); at += 4096)
      records.push_back(QByteArray::fromStdString(html.substr(at, 4096)));
    QByteArray record0(16 + 232, '\0');
    const auto put = [&](QByteArray& b, int at, uint32_t v, int width) {
      for (int i = 0; i < width; ++i) b[at + i] = char(v >> (8 * (width - 1 - i)));
    };
    put(record0, 0, 2, 2);
    put(record0, 4, uint32_t(html.size()), 4);
    put(record0, 8, uint32_t(records.size()), 2);
    record0.replace(16, 4, "MOBI");
    put(record0, 20, 232, 4);
    put(record0, 36, 6, 4);
    put(record0, 108, 0xFFFFFFFF, 4);
    records.insert(records.begin(), record0);
    QByteArray file(78 + 8 * qsizetype(records.size()) + 2, '\0');
    file.replace(60, 8, "BOOKMOBI");
    put(file, 76, uint32_t(records.size()), 2);
    uint32_t offset = uint32_t(file.size());
    for (size_t k = 0; k < records.size(); ++k) {
      put(file, int(78 + 8 * k), offset, 4);
      offset += uint32_t(records[k].size());
    }
    for (const auto& r : records) file.append(r);
    return file;
  }();
  return bytes;
}

void BM_MobiBareDecompressAndParse(benchmark::State& state) {
  const QByteArray& file = palmDocMobi();
  const qsizetype records = qsizetype(uint8_t(file[76])) << 8 | uint8_t(file[77]);
  baselines["mobi"] = medianMs(state, [&] {
    QByteArray text;
    for (qsizetype k = 1; k < records; ++k) {
      const auto at = [&](qsizetype i) {
        return qsizetype(uint8_t(file[78 + 8 * i])) << 24 |
               qsizetype(uint8_t(file[79 + 8 * i])) << 16 |
               qsizetype(uint8_t(file[80 + 8 * i])) << 8 | uint8_t(file[81 + 8 * i]);
      };
      const qsizetype end = k + 1 < records ? at(k + 1) : file.size();
      text.append(mobi::decompressPalmDoc(QByteArrayView(file).sliced(at(k), end - at(k))));
    }
    benchmark::DoNotOptimize(korvale::app::html::parseHtmlDocument(text.toStdString()));
  });
}
BENCHMARK(BM_MobiBareDecompressAndParse)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MobiOpen(benchmark::State& state) {
  const QByteArray& file = palmDocMobi();
  const double median =
      medianMs(state, [&] { benchmark::DoNotOptimize(parseEbookBytes(file, "kjv.mobi", true)); });
  reportAgainst(state, "mobi", median);
}
BENCHMARK(BM_MobiOpen)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- MOBI writer ------------------------------------------------------------------------------

struct WriterInput {
  std::vector<std::string> pages;  // 50 MB of page HTML
  std::vector<QByteArray> images;  // 200 images
};

const WriterInput& writerInput() {
  static const WriterInput input = [] {
    WriterInput in;
    std::string page;
    for (int v = 1; v <= 40; ++v) page += verse(1, v);
    for (size_t total = 0; total < 50'000'000; total += page.size()) in.pages.push_back(page);
    for (int i = 0; i < 200; ++i) in.images.push_back(QByteArray(20'000, char(i)));
    return in;
  }();
  return input;
}

void BM_MobiBareWrite(benchmark::State& state) {
  const auto& input = writerInput();
  QTemporaryDir dir;
  baselines["writer"] = medianMs(state, [&] {
    QFile file(dir.filePath("bare"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (const auto& page : input.pages) file.write(page.data(), qsizetype(page.size()));
    for (const auto& image : input.images) file.write(image);
    file.close();
  });
}
BENCHMARK(BM_MobiBareWrite)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MobiWriter(benchmark::State& state) {
  const auto& input = writerInput();
  QTemporaryDir dir;
  const double median = medianMs(state, [&] {
    MobiBookWriter writer(dir.path(), "KJV");
    for (size_t i = 0; i < input.images.size(); ++i)
      writer.addImage("page-" + std::to_string(i), input.images[i]);
    for (size_t i = 0; i < input.pages.size(); ++i) {
      if (i % 500 == 0) writer.startChapter("Chapter " + std::to_string(i / 500 + 1), 0);
      writer.write(input.pages[i]);
      if (i % 50 == 0) writer.flushPage();
    }
    writer.finish(dir.filePath("book.mobi"));
  });
  reportAgainst(state, "writer", median);
}
BENCHMARK(BM_MobiWriter)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- Shelf of 500 books -----------------------------------------------------------------------

struct Shelf {
  QTemporaryDir dir;
  ReadingLibraryStore store{dir.path()};
  ReadingBook sample;
  Shelf() {
    std::vector<QFuture<void>> saves;
    for (int i = 0; i < 500; ++i) {
      ReadingBook book;
      book.id = "book" + std::to_string(i);
      book.title = "Book " + std::to_string(i);
      for (int c = 0; c < 30; ++c)
        book.chapters.push_back({"Chapter " + std::to_string(c), "chapters/c.html", 0});
      for (int b = 0; b < 5; ++b)
        book.bookmarks.push_back({"b" + std::to_string(b), b, 1, ReadingTime::fromMicros(b, true)});
      book.readingPreferences = ReadingPreferences();
      saves.push_back(store.updateBook(book).then([](const ReadingBook&) {}));
      if (i == 250) sample = book;
    }
    for (auto& save : saves) save.waitForFinished();
  }
};

Shelf& shelf() {
  static Shelf instance;
  return instance;
}

void BM_ShelfBareJsonParse(benchmark::State& state) {
  QFile file(shelf().store.libraryFile());
  file.open(QIODevice::ReadOnly);
  const QByteArray text = file.readAll();
  baselines["shelf"] = medianMs(state, [&] {
    QFile again(shelf().store.libraryFile());
    again.open(QIODevice::ReadOnly);
    const QByteArray bytes = again.readAll();
    benchmark::DoNotOptimize(
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size()));
  });
  state.counters["file_kb"] = double(text.size()) / 1024;
}
BENCHMARK(BM_ShelfBareJsonParse)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ShelfLoad(benchmark::State& state) {
  const double median = medianMs(state, [&] {
    if (shelf().store.loadBooks().result().size() != 500) state.SkipWithError("wrong shelf");
  });
  reportAgainst(state, "shelf", median);
}
BENCHMARK(BM_ShelfLoad)->Iterations(20)->Unit(benchmark::kMillisecond);

// The first load after the file changed (here: its modification time moved) parses it.
void BM_ShelfLoadCold(benchmark::State& state) {
  const QByteArray path = QFile::encodeName(shelf().store.libraryFile());
  int64_t tick = 0;
  const double median = medianMs(state, [&] {
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 + ++tick, 0}};
    ::utimensat(AT_FDCWD, path.constData(), times, 0);
    if (shelf().store.loadBooks().result().size() != 500) state.SkipWithError("wrong shelf");
  });
  reportAgainst(state, "shelf", median);
}
BENCHMARK(BM_ShelfLoadCold)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ShelfBareDurableWrite(benchmark::State& state) {
  QFile file(shelf().store.libraryFile());
  file.open(QIODevice::ReadOnly);
  const QByteArray text = file.readAll();
  const QByteArray target = QFile::encodeName(shelf().dir.filePath("bare.json"));
  baselines["save"] = medianMs(state, [&] {
    const QByteArray temporary = target + ".tmp";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(::write(fd, text.constData(), size_t(text.size())));
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.constData(), target.constData());
  });
}
BENCHMARK(BM_ShelfBareDurableWrite)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ShelfProgressSave(benchmark::State& state) {
  int page = 0;
  const double median = medianMs(state, [&] {
    shelf().store.saveProgress(shelf().sample, 3, ++page % 10, 10).waitForFinished();
  });
  reportAgainst(state, "save", median);
}
BENCHMARK(BM_ShelfProgressSave)->Iterations(20)->Unit(benchmark::kMillisecond);

// The same two figures with baseline and measured work alternating, for a loaded machine.
void BM_ShelfLoadColdPaired(benchmark::State& state) {
  const QByteArray path = QFile::encodeName(shelf().store.libraryFile());
  int64_t tick = 0;
  pairedAgainst(
      state,
      [&] {
        QFile file(shelf().store.libraryFile());
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        benchmark::DoNotOptimize(
            nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size()));
      },
      [&] {
        const timespec times[2] = {{0, UTIME_OMIT}, {1'800'000'000 + ++tick, 0}};
        ::utimensat(AT_FDCWD, path.constData(), times, 0);
        if (shelf().store.loadBooks().result().size() != 500) state.SkipWithError("wrong shelf");
      });
}
BENCHMARK(BM_ShelfLoadColdPaired)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_ShelfProgressSavePaired(benchmark::State& state) {
  const QByteArray target = QFile::encodeName(shelf().dir.filePath("bare.json"));
  QFile file(shelf().store.libraryFile());
  file.open(QIODevice::ReadOnly);
  const QByteArray text = file.readAll();  // a page more or less in one record: the same size
  int page = 0;
  pairedAgainst(
      state,
      [&] {
        const QByteArray temporary = target + ".tmp";
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, text.constData(), size_t(text.size())));
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.constData(), target.constData());
      },
      [&] { shelf().store.saveProgress(shelf().sample, 3, ++page % 10, 10).waitForFinished(); });
}
BENCHMARK(BM_ShelfProgressSavePaired)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
