// The image fixture itself: what it writes is a TIFF image of the pages asked
// for, in a file and in memory alike; anything else counts as no image.
#include "tifffix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string TempPath(const char *name)
{
    return std::string(::testing::TempDir()) + name + std::to_string(::getpid());
}

TEST(TiffFixture, WrittenPagesAreCountedBackFromFileAndMemory)
{
    const std::string path = TempPath("tifffix");
    for (int pages : {1, 3}) {
        ASSERT_EQ(KqzTiffWriteFile(path.c_str(), pages), 0);
        EXPECT_EQ(KqzTiffCountPages(path.c_str()), pages);

        unsigned char *pb = nullptr;
        size_t cb = 0;
        ASSERT_EQ(KqzTiffWriteMemory(pages, &pb, &cb), 0);
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(pb, 1, cb, f), cb);
        std::fclose(f);
        std::free(pb);
        EXPECT_EQ(KqzTiffCountPages(path.c_str()), pages) << "the memory form is the same image";
    }
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not an image", f);
    std::fclose(f);
    EXPECT_EQ(KqzTiffCountPages(path.c_str()), -1);
    EXPECT_EQ(KqzTiffWriteFile(path.c_str(), 0), -1);
    ::unlink(path.c_str());
    EXPECT_EQ(KqzTiffCountPages(path.c_str()), -1);
}

} // namespace
