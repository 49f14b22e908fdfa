// Nothing on the wire changes unnoticed: today's bytes of every record that
// crosses a process on the document path against the golden files.
#include "golden.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using kqz::wire::Record;

void ExpectGolden(const std::vector<Record> &records)
{
    ASSERT_FALSE(records.empty());
    const std::string faults = kqz::wire::CompareWithGolden(records);
    EXPECT_TRUE(faults.empty()) << faults
                                << "A change that means to change the wire writes the files again: "
                                   "KQZ_WIRE_GOLDEN=write, see tests/wire/README.md";
}

TEST(GoldenWire, LibraryOrdersInBothByteOrders)
{
    ExpectGolden(kqz::wire::LibraryOrderRecords());
}

TEST(GoldenWire, LibraryRepliesInBothByteOrders)
{
    ExpectGolden(kqz::wire::LibraryReplyRecords());
}

TEST(GoldenWire, ReplyLayoutsPartOrdersAndRowsOverTwoBuffers)
{
    ExpectGolden(kqz::wire::LayoutRecords());
}

TEST(GoldenWire, ObjectServerOrdersAndAnswers)
{
    ExpectGolden(kqz::wire::ObjectServerRecords());
}

TEST(GoldenWire, PartMessagesOfTheObjectEndpoint)
{
    ExpectGolden(kqz::wire::PartMessageRecords());
}

TEST(GoldenWire, StorageManagementOrderFields)
{
    ExpectGolden(kqz::wire::StorageManagementRecords());
}

// A record whose bytes take the clock or a random value would make every
// comparison fail some day: each is the same when built twice, a while apart.
TEST(GoldenWire, RecordsAreTheSameOnEveryRun)
{
    const std::vector<Record> first = kqz::wire::AllRecords();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::vector<Record> second = kqz::wire::AllRecords();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(kqz::wire::Render(first[i]), kqz::wire::Render(second[i])) << first[i].name;
}

// The manifest names every record and no file is left over from a record
// that is gone: a record dropped from the test cannot pass unseen.
TEST(GoldenWire, ManifestNamesEveryRecordAndNoOtherFile)
{
    const std::vector<Record> records = kqz::wire::AllRecords();
    const std::filesystem::path dir = kqz::wire::GoldenDir();
    const std::string manifest = kqz::wire::Manifest(records);
    std::set<std::string> wanted{"MANIFEST"};
    for (const Record &r : records)
        wanted.insert(r.name + ".hex");
    if (kqz::wire::Writing()) {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "MANIFEST", std::ios::binary | std::ios::trunc) << manifest;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (!wanted.count(e.path().filename().string()))
                std::filesystem::remove(e.path());
        return;
    }
    std::ifstream in(dir / "MANIFEST", std::ios::binary);
    ASSERT_TRUE(in) << "no manifest in " << dir;
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), manifest);
    for (const auto &e : std::filesystem::directory_iterator(dir))
        EXPECT_TRUE(wanted.count(e.path().filename().string())) << "left over: " << e.path();
}

} // namespace
