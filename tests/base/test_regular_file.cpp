// RegularFile::read_up_to: the whole file when it is short enough, one byte
// more than the limit when it is not, also when the file has grown since it
// was opened (its memory is sized by the size at opening).
#include "base/regular_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

class ReadUpTo : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("sorvane-regular-file-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A file of `size` bytes that differ from their neighbours, so that a
    // byte read twice or left out shows.
    fs::path file_of(std::size_t size, const std::string& name = "file")
    {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text_of(size);
        return path;
    }
    static std::string text_of(std::size_t size)
    {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>('a' + i % 23);
        return text;
    }

    fs::path folder_;
};

struct SizeCase {
    const char* name;
    std::size_t size;
    std::size_t limit;
};

TEST_F(ReadUpTo, ReadsTheWholeFileOrOneByteBeyondTheLimit)
{
    const SizeCase cases[] = {
        {"an empty file", 0, 100},
        {"one byte", 1, 100},
        {"one below the limit", 99, 100},
        {"exactly the limit", 100, 100},
        {"one beyond the limit", 101, 100},
        {"far beyond the limit", 100000, 100},
        {"a limit of 0", 5, 0},
    };
    for (const SizeCase& c : cases) {
        RegularFile file(file_of(c.size));
        ASSERT_TRUE(file.is_open()) << c.name;
        const std::string bytes = file.read_up_to(c.limit);
        EXPECT_EQ(bytes, text_of(std::min(c.size, c.limit + 1))) << c.name;
    }
}

TEST_F(ReadUpTo, SeesWhatTheFileGainedAfterItWasOpened)
{
    const fs::path path = file_of(10);
    const std::string whole = text_of(5000);
    const auto grown_file_read_up_to = [&](std::size_t limit) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text_of(10);
        RegularFile file(path);
        EXPECT_EQ(file.size_bytes(), 10u);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << whole;
        return file.read_up_to(limit);
    };
    EXPECT_EQ(grown_file_read_up_to(100000), whole) << "all of it, though the file was 10 bytes when opened";
    EXPECT_EQ(grown_file_read_up_to(1000), whole.substr(0, 1001)) << "grown beyond the limit";
    EXPECT_EQ(grown_file_read_up_to(4999), whole) << "grown to one byte beyond the limit";
}

}  // namespace
}  // namespace sorvane
