#include <gtest/gtest.h>

#include "ebook_parser.hpp"
#include "test_epub_builder.hpp"

namespace korvale::app::reading {
namespace {

TEST(EpubReader, Placeholder) {
  SUCCEED();
}

}  // namespace
}  // namespace korvale::app::reading
