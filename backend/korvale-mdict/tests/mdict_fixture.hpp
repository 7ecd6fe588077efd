// Shared by the reader's tests: write an image into a temporary folder and open it.
#pragma once

#include <gtest/gtest.h>

#include "mdict_reader.hpp"
#include "mdict_writer.hpp"
#include "temp_dir.hpp"

namespace korvale::mdict {

class MdictFixture : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, std::string_view bytes) {
    const auto path = dir_.path() / name;
    testing::write_file(path, bytes);
    return path;
  }

  MdictResult<MdictReader> open_mdx(std::string_view bytes, const std::string& name = "dict.mdx") {
    const auto path = write(name, bytes);
    auto file = FileHandle::open_regular(path);
    if (!file) return fail(file.error());
    return MdxFile::open(path, std::move(*file));
  }

  MdictResult<MdictReader> open_mdd(std::string_view bytes, const std::string& name = "dict.mdd") {
    const auto path = write(name, bytes);
    auto file = FileHandle::open_regular(path);
    if (!file) return fail(file.error());
    return MddFile::open_handle(path, std::move(*file));
  }

  // Every record the stream hands over, as (key, bytes).
  static std::vector<std::pair<std::string, std::string>> all_records(const MdictReader& reader) {
    std::vector<std::pair<std::string, std::string>> out;
    auto streamed = reader.stream_records([&](const Record& r) -> MdictResult<void> {
      EXPECT_EQ(r.index, out.size());
      out.emplace_back(std::string(r.key), std::string(r.bytes));
      return {};
    });
    EXPECT_TRUE(streamed.has_value());
    return out;
  }

  korvale::testing::TempDir dir_;
};

}  // namespace korvale::mdict
