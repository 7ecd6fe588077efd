#include "pronunciation.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <functional>

#include "mdict_fixture.hpp"
#include "mdict_text.hpp"
#include "pronunciation_pack.hpp"

namespace korvale::mdict::pronunciation {
namespace {

using mdict::testing::PackRecording;

const auto kUs = PronunciationAccent::Us;
const auto kUk = PronunciationAccent::Uk;

std::vector<PackRecording> recordings() {
  return {{"apple", kUs, "ID3-apple-us"},
          {"apple", kUk, "ID3-apple-uk"},
          {"Ice cream", kUs, "ID3-ice"}};
}

TEST(PronunciationKey, EncodesTheLowerCasedHeadword) {
  const struct {
    std::string headword;
    PronunciationAccent accent;
    const char* key;
  } cases[] = {
      {"apple", kUs, "\\pronunciation\\us\\apple.mp3"},
      {"  Apple\t", kUk, "\\pronunciation\\uk\\apple.mp3"},
      {"Ice cream", kUs, "\\pronunciation\\us\\ice%20cream.mp3"},
      {"x-ray_2", kUs, "\\pronunciation\\us\\x-ray_2.mp3"},
      {"Café", kUs, "\\pronunciation\\us\\caf%c3%a9.mp3"},
      {"O'Neil.", kUs, "\\pronunciation\\us\\o%27neil%2e.mp3"},
      {"İ", kUs, "\\pronunciation\\us\\i%cc%87.mp3"},  // full lower-casing lengthens it
      {"a/b\\c", kUs, "\\pronunciation\\us\\a%2fb%5cc.mp3"},
  };
  for (const auto& c : cases) {
    auto key = resource_key_for(c.headword, c.accent);
    ASSERT_TRUE(key.has_value()) << c.headword << ": " << key.error().description();
    EXPECT_EQ(*key, c.key);
  }
}

TEST(PronunciationKey, RefusesHeadwordsOutsideTheRules) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "invalid pronunciation manifest field headword: value is required"},
      {" \u3000 ", "invalid pronunciation manifest field headword: value is required"},
      {std::string(513, 'a'), "invalid pronunciation manifest field headword: value is too long"},
      {"a\x01"
       "b",
       "invalid pronunciation manifest field headword: control characters are forbidden"},
      {"a\u0085b",
       "invalid pronunciation manifest field headword: control characters are forbidden"},
  };
  for (const auto& [headword, description] : cases) {
    auto key = resource_key_for(headword, kUs);
    ASSERT_FALSE(key.has_value()) << headword;
    EXPECT_EQ(key.error().description(), description);
  }
  EXPECT_TRUE(resource_key_for(std::string(512, 'a'), kUs).has_value());
}

TEST(PronunciationManifestText, ReadsTheManifestJson) {
  const auto manifest = mdict::testing::pack_manifest(recordings());
  auto parsed = parse_manifest(mdict::testing::manifest_json(manifest));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().description();
  EXPECT_EQ(*parsed, manifest);
}

TEST(PronunciationManifestText, RefusesJsonOfTheWrongShape) {
  const std::pair<std::string, const char*> cases[] = {
      {"{", "invalid pronunciation manifest JSON: "},
      {"[]", "invalid pronunciation manifest JSON: the manifest must be an object"},
      {R"({"title":"t","entries":[]})",
       "invalid pronunciation manifest JSON: missing field `schema_version`"},
      {R"({"schema_version":-1,"title":"t","entries":[]})",
       "invalid pronunciation manifest JSON: `schema_version` must be an unsigned integer up to "
       "4294967295"},
      {R"({"schema_version":1,"title":7,"entries":[]})",
       "invalid pronunciation manifest JSON: `title` must be a string"},
      {R"({"schema_version":1,"title":"t","entries":[{"headword":"a"}]})",
       "invalid pronunciation manifest JSON: missing field `entries[0].audio_file`"},
      {R"({"schema_version":1,"title":"t","entries":[{"headword":"a","audio_file":"a.mp3","creator":"c",)"
       R"("source_url":"u","license":"l","license_url":"u","changes":"","accent":"US","source":{}}]})",
       "invalid pronunciation manifest JSON: `entries[0].accent` must be \"uk\" or \"us\""},
      {std::string(200, '[') + std::string(200, ']'),
       "invalid pronunciation manifest JSON: nesting too deep"},
  };
  for (const auto& [json, description] : cases) {
    auto parsed = parse_manifest(json);
    ASSERT_FALSE(parsed.has_value()) << json;
    EXPECT_TRUE(parsed.error().description().starts_with(description))
        << parsed.error().description();
  }
}

TEST(PronunciationManifestRules, ManifestAsAWhole) {
  auto manifest = mdict::testing::pack_manifest(recordings());
  EXPECT_TRUE(validate_manifest(manifest).has_value());

  const std::pair<std::function<void(PronunciationManifest&)>, const char*> cases[] = {
      {[](auto& m) { m.schema_version = 2; },
       "invalid pronunciation manifest field schema_version: unsupported schema version 2"},
      {[](auto& m) { m.entries.clear(); },
       "invalid pronunciation manifest field entries: must hold 1 to 64000 entries"},
      {[](auto& m) { m.entries.resize(64'001, m.entries[0]); },
       "invalid pronunciation manifest field entries: must hold 1 to 64000 entries"},
      {[](auto& m) { m.title = " "; },
       "invalid pronunciation manifest field title: value is required"},
      {[](auto& m) { m.title = std::string(257, 't'); },
       "invalid pronunciation manifest field title: value is too long"},
      {[](auto& m) { m.title = "a\nb"; },
       "invalid pronunciation manifest field title: control characters are forbidden"},
  };
  for (const auto& [damage, description] : cases) {
    auto broken = manifest;
    damage(broken);
    EXPECT_EQ(validate_manifest(broken).error().description(), description);
  }
}

TEST(PronunciationManifestRules, EachEntryField) {
  const auto entry = mdict::testing::pack_manifest(recordings()).entries[1];
  EXPECT_TRUE(validate_entry(4, entry).has_value());

  const std::pair<std::function<void(ManifestEntry&)>, const char*> cases[] = {
      {[](auto& e) { e.headword = ""; }, "entry 4 field headword: value is required"},
      {[](auto& e) { e.audio_file = "a.wav"; }, "entry 4 field audio_file: must name an .mp3 file"},
      {[](auto& e) { e.creator = std::string(513, 'c'); },
       "entry 4 field creator: value is too long"},
      {[](auto& e) { e.source_url = "ftp://x.org/a"; },
       "entry 4 field source_url: must be an http or https URL"},
      {[](auto& e) { e.source_url = "https:///a"; },
       "entry 4 field source_url: must be an http or https URL"},
      {[](auto& e) { e.license = ""; }, "entry 4 field license: value is required"},
      {[](auto& e) { e.license_url = "https://x.org/a b"; },
       "entry 4 field license_url: must be an http or https URL"},
      {[](auto& e) { e.changes = "a\tb"; },
       "entry 4 field changes: control characters are forbidden"},
      {[](auto& e) { e.source.model = ""; }, "entry 4 field source.model: value is required"},
      {[](auto& e) { e.source.sha256 = std::string(64, 'A'); },
       "entry 4 field source.sha256: must be 64 lowercase hexadecimal digits"},
      {[](auto& e) { e.source.sha256 = std::string(63, 'a'); },
       "entry 4 field source.sha256: must be 64 lowercase hexadecimal digits"},
      {[](auto& e) { e.source.bytes = 0; }, "entry 4 field source.bytes: must be positive"},
  };
  for (const auto& [damage, description] : cases) {
    auto broken = entry;
    damage(broken);
    EXPECT_EQ(validate_entry(4, broken).error().description(),
              std::string("invalid pronunciation manifest ") + description);
  }
  auto empty_changes = entry;
  empty_changes.changes = "";
  EXPECT_TRUE(validate_entry(4, empty_changes).has_value());
  auto upper_mp3 = entry;
  upper_mp3.audio_file = "A.MP3";
  EXPECT_TRUE(validate_entry(4, upper_mp3).has_value());
}

TEST(PronunciationManifestRules, AudioFileIsRelative) {
  const std::pair<const char*, const char*> cases[] = {
      {"audio/a.mp3", nullptr},
      {"a..b.mp3", nullptr},
      {"./a.mp3", nullptr},
      {"/audio/a.mp3", "must be a relative path"},
      {"\\audio\\a.mp3", "must be a relative path"},
      {"C:a.mp3", "must be a relative path"},
      {"audio/../../a.mp3", "must not contain traversal segments"},
      {"audio\\..\\a.mp3", "must not contain traversal segments"},
      {"..", "must not contain traversal segments"},
      {"", "value is required"},
  };
  for (const auto& [path, reason] : cases) {
    auto checked = validate_relative_path(2, path);
    if (reason == nullptr) {
      EXPECT_TRUE(checked.has_value()) << path;
    } else {
      EXPECT_EQ(checked.error(), PronunciationError::entry_error(2, "audio_file", reason)) << path;
    }
  }
}

TEST(PronunciationAttribution, CopiesEveryEntryInManifestOrder) {
  const auto manifest = mdict::testing::pack_manifest(recordings());
  auto expected = verify_attribution(manifest);
  ASSERT_TRUE(expected.has_value()) << expected.error().description();
  ASSERT_EQ(expected->size(), 3u);
  const auto& e = manifest.entries[2];
  EXPECT_EQ((*expected)[2],
            (AttributionEntry{"Ice cream", kUs, "\\pronunciation\\us\\ice%20cream.mp3", e.creator,
                              e.source_url, e.license, e.license_url, e.changes, e.audio_file,
                              e.source.model, e.source.sha256, e.source.bytes}));
  EXPECT_EQ((*expected)[0].resourceKey, "\\pronunciation\\us\\apple.mp3");
  EXPECT_EQ((*expected)[1].resourceKey, "\\pronunciation\\uk\\apple.mp3");
}

TEST(PronunciationAttribution, RefusesInvalidOrCollidingEntries) {
  auto manifest = mdict::testing::pack_manifest(recordings());
  manifest.entries[2].headword = "APPLE";  // same key as the first entry
  EXPECT_EQ(verify_attribution(manifest).error(),
            PronunciationError::make(PronunciationErrorKind::DuplicateResourceKey,
                                     "\\pronunciation\\us\\apple.mp3"));

  manifest = mdict::testing::pack_manifest(recordings());
  manifest.entries[1].audio_file = "../x.mp3";
  EXPECT_EQ(verify_attribution(manifest).error().description(),
            "invalid pronunciation manifest entry 1 field audio_file: must not contain traversal "
            "segments");

  manifest.schema_version = 3;
  EXPECT_EQ(verify_attribution(manifest).error().field, "schema_version");
}

using PronunciationFiles = MdictFixture;

TEST_F(PronunciationFiles, ReadsTheManifestFileAndRefusesOthers) {
  const auto manifest = mdict::testing::pack_manifest(recordings());
  const auto path = write("pronunciation_manifest.json", mdict::testing::manifest_json(manifest));
  auto read = read_manifest_file(path);
  ASSERT_TRUE(read.has_value()) << read.error().description();
  EXPECT_EQ(*read, manifest);
  auto expected = verify_attribution(path);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(expected->size(), 3u);

  std::filesystem::create_symlink(path, dir_.path() / "link.json");
  std::filesystem::create_directory(dir_.path() / "folder.json");
  const auto big = write("big.json", "{}");
  std::filesystem::resize_file(big, kMaxManifestBytes + 1);
  const std::pair<std::filesystem::path, PronunciationErrorKind> cases[] = {
      {dir_.path() / "link.json", PronunciationErrorKind::Io},
      {dir_.path() / "folder.json", PronunciationErrorKind::Io},
      {dir_.path() / "missing.json", PronunciationErrorKind::Io},
      {big, PronunciationErrorKind::ResourceLimit},
  };
  for (const auto& [refused, kind] : cases) {
    auto result = read_manifest_file(refused);
    ASSERT_FALSE(result.has_value()) << refused;
    EXPECT_EQ(result.error().kind, kind) << refused;
  }
  EXPECT_EQ(read_manifest_file(big).error().description(),
            "pronunciation pack resource limit exceeded: pronunciation manifest size");
  EXPECT_EQ(
      read_manifest_file(dir_.path() / "link.json").error().description(),
      "pronunciation manifest " + (dir_.path() / "link.json").string() + ": not a regular file");
}

TEST_F(PronunciationFiles, CompanionMdxMustBeARegularMdxFile) {
  const auto mdx = write("pack.MDX", "x");
  EXPECT_TRUE(check_companion_mdx(mdx).has_value());
  std::filesystem::create_symlink(mdx, dir_.path() / "link.mdx");
  std::filesystem::create_directory(dir_.path() / "folder.mdx");
  for (const auto& refused : {write("pack.mdd", "x"), dir_.path() / "link.mdx",
                              dir_.path() / "folder.mdx", dir_.path() / "missing.mdx"}) {
    auto checked = check_companion_mdx(refused);
    ASSERT_FALSE(checked.has_value()) << refused;
    EXPECT_EQ(checked.error().kind, PronunciationErrorKind::InvalidCompanionMdx);
    EXPECT_TRUE(checked.error().description().starts_with("invalid companion MDX path: "));
  }
}

TEST_F(PronunciationFiles, PackMddStreamsItsRecordingsAndAttribution) {
  const auto manifest = mdict::testing::pack_manifest(recordings());
  mdict::testing::WriterOptions options;
  options.kind = MdictFileKind::Mdd;
  const auto path = write(
      "pack.mdd",
      mdict::testing::build_mdict(mdict::testing::pack_resources(manifest, recordings()), options)
          .bytes);
  auto mdd = MddFile::open_path(path);
  ASSERT_TRUE(mdd.has_value()) << mdd.error().description();
  EXPECT_EQ(mdd->resource_key_count(), 4u);
  auto attribution = MddFile::read_resource(*mdd, kAttributionResourceKey);
  ASSERT_TRUE(attribution.has_value() && attribution->has_value());
  EXPECT_NE((*attribution)->bytes.find("\"generatedBy\":\"korvale-mdict\""), std::string::npos);
}

TEST_F(PronunciationFiles, FingerprintIsTheFilesSha256AndNoticesChange) {
  mdict::testing::WriterOptions options;
  options.kind = MdictFileKind::Mdd;
  std::vector<mdict::testing::MdictEntry> resources;
  for (int i = 0; i < 40; ++i)
    resources.push_back({"\\r" + std::to_string(i), std::string(5000, 'a' + i % 26)});
  const auto bytes = mdict::testing::build_mdict(resources, options).bytes;
  ASSERT_GT(bytes.size(), 0u);
  auto mdd = open_mdd(bytes);
  ASSERT_TRUE(mdd.has_value());

  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  const auto hex = lower_hex(std::string_view(reinterpret_cast<const char*>(digest), size));
  auto fingerprint = fingerprint_mdd(*mdd);
  ASSERT_TRUE(fingerprint.has_value()) << fingerprint.error().description();
  EXPECT_EQ(*fingerprint, hex);

  const struct timespec times[2] = {{0, UTIME_OMIT}, {2'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, mdd->path().c_str(), times, 0), 0);
  EXPECT_EQ(fingerprint_mdd(*mdd).error().description(),
            "generated MDD validation failed: MDD fingerprint changed");
}

TEST(PronunciationErrorText, EveryKindHasItsText) {
  using K = PronunciationErrorKind;
  const std::pair<PronunciationError, const char*> cases[] = {
      {PronunciationError::make(K::InvalidManifestJson, "x"),
       "invalid pronunciation manifest JSON: x"},
      {PronunciationError::make(K::InvalidCompanionMdx, "x"), "invalid companion MDX path: x"},
      {PronunciationError::entry_error(3, "headword", "r"),
       "invalid pronunciation manifest entry 3 field headword: r"},
      {PronunciationError::field_error("title", "r"),
       "invalid pronunciation manifest field title: r"},
      {PronunciationError::make(K::DuplicateResourceKey, "k"),
       "duplicate pronunciation resource key: k"},
      {PronunciationError::make(K::MissingResource, "k"), "missing pronunciation MDD resource: k"},
      {PronunciationError::make(K::AttributionMismatch, "d"),
       "pronunciation MDD attribution mismatch: d"},
      {PronunciationError::make(K::CompanionMddExists, "p"), "companion MDD already exists: p"},
      {PronunciationError::make(K::ResourceLimit, "w"),
       "pronunciation pack resource limit exceeded: w"},
      {PronunciationError::from_mdict(MdictError::invalid_resource_key("length")),
       "generated MDD validation failed: invalid MDD resource key: length"},
      {PronunciationError::io("read manifest", "Permission denied"),
       "read manifest: Permission denied"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.description(), text);
}

}  // namespace
}  // namespace korvale::mdict::pronunciation
