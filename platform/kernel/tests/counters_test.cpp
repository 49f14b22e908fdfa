// The benchmarks' work counters: processes started with the setting count into
// one file; a file of another layout is neither written nor read.
#include "fixture.h"
#include "pipedchild.h"

#include "kqz/counters.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using kqz::counters::Counter;
using Counters = FreshRoot;

// A Snapshot is indexed by position, so the enumerator is turned into the index that holds the
// commits.
constexpr std::size_t kCommits = static_cast<std::size_t>(Counter::kCommits);

// Runs the test program's "count n" with the setting naming path (unset when empty).
int RunCounting(const std::string &path, int n)
{
    // The setting is changed in a forked child, so the test process keeps its own environment and
    // each call counts as one separate process.
    return WaitChild(ForkChild([&]() -> int {
        // The child inherits the environment, so an empty path has to remove the variable; an
        // inherited value would otherwise still name a file.
        if (path.empty())
            unsetenv(kqz::counters::kSetting);
        else
            setenv(kqz::counters::kSetting, path.c_str(), 1);
        ExecArgs({KQZKT_CHILD, "count", std::to_string(n)});
    }));
}

std::string Contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Counters, ProcessesStartedWithTheSettingCountIntoOneFile)
{
    const std::string path = root + "/counts";
    ASSERT_EQ(kqz::counters::Create(path), 0);
    kqz::counters::Snapshot before{}, after{};
    ASSERT_EQ(kqz::counters::Read(path, &before), 0);
    EXPECT_EQ(before, kqz::counters::Snapshot{});
    ASSERT_EQ(RunCounting(path, 3), 0);
    ASSERT_EQ(RunCounting(path, 4), 0);
    ASSERT_EQ(RunCounting("", 5), 0); // a process without the setting counts nothing
    ASSERT_EQ(kqz::counters::Read(path, &after), 0);
    kqz::counters::Snapshot want{};
    want[kCommits] = 7;
    // The whole snapshot is compared: commits must be 3 + 4 = 7, without the 5 of the unset run,
    // and every other counter must not have moved.
    EXPECT_EQ(kqz::counters::Since(before, after), want);
    // Made again, the file starts from nothing.
    ASSERT_EQ(kqz::counters::Create(path), 0);
    ASSERT_EQ(kqz::counters::Read(path, &after), 0);
    EXPECT_EQ(after, kqz::counters::Snapshot{});
}

TEST_F(Counters, AFileOfAnotherLayoutIsNeitherWrittenNorRead)
{
    const std::string good = root + "/good";
    ASSERT_EQ(kqz::counters::Create(good), 0);
    const std::string layout = Contents(good);
    // A new file is a header followed by one eight-byte count for each counter, so what remains
    // after taking off the counts is the header's length.
    const std::size_t header = layout.size() - kqz::counters::kCounters * sizeof(uint64_t);
    std::string otherVersion = layout;
    // The magic takes positions 0 to 7, so the version starts at 8; position 12, changed below,
    // holds the number of counters.
    otherVersion[8] = 2;
    std::string fewerCounters = layout;
    fewerCounters[12] = static_cast<char>(kqz::counters::kCounters - 1);
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"the header alone", layout.substr(0, header)},
        {"a count short", layout.substr(0, layout.size() - 1)},
        {"a count more", layout + std::string(8, '\0')},
        {"another magic", "KQZCOUNX" + layout.substr(8)},
        {"another version", otherVersion},
        {"fewer counters", fewerCounters},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root + "/bad";
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the child opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        // A file that is refused does not fail the process: it still ends with 0 and simply leaves
        // the file as it was.
        ASSERT_EQ(RunCounting(path, 3), 0);
        EXPECT_EQ(Contents(path), c.bytes);
        kqz::counters::Snapshot s{};
        EXPECT_EQ(kqz::counters::Read(path, &s), EINVAL);
    }
    // A link is not followed, even to a counters file.
    const std::string link = root + "/link";
    ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
    ASSERT_EQ(RunCounting(link, 3), 0);
    EXPECT_EQ(Contents(good), layout);
    kqz::counters::Snapshot s{};
    EXPECT_EQ(kqz::counters::Read(link, &s), ELOOP);
    EXPECT_EQ(kqz::counters::Create(link), ELOOP);
    EXPECT_EQ(kqz::counters::Read(root + "/none", &s), ENOENT);
}

} // namespace
