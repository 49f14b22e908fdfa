// MKSYSLVL on a root of its own: the new service level written into an
// installed level file, and the exit codes a caller relies on.
#include "kqz/syslevel.h"
#include "tooltest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace sl = kqz::syslevel;
using kqz::tooltest::RunProgram;
using kqz::tooltest::Slurp;

namespace {

// Runs the MKSYSLVL program on level files written under the test root's drive, which the program
// sees as C:\ZYR, and judges it by its exit status and the bytes left on disk. The good file comes
// from the level encoder, and the failure cases damage copies of it, so each differs from a valid
// file in one respect.
class MkSysLvl : public kqz::tooltest::ToolRoot {
protected:
    fs::path Write(const std::vector<uint8_t> &bytes, const char *name = "SYSLEVEL.PRB")
    {
        const fs::path p = drive_ / "ZYR" / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return p;
    }
    // A valid file at level 300 with no previous level set, so a previous level found later must
    // come from the program's run.
    static std::vector<uint8_t> Level()
    {
        sl::Level l;
        l.major = 1;
        l.minor1 = 2;
        l.currentCsd = sl::CsdText(300);
        l.title = "Kelvo";
        l.component = "PRB000001";
        std::vector<uint8_t> f;
        EXPECT_TRUE(sl::Encode(l, f));
        return f;
    }
    kqz::tooltest::Ran Run(const std::vector<std::string> &args) { return RunProgram(KQZ_MKSYSLVL, args); }
};

} // namespace

TEST_F(MkSysLvl, WritesTheNewLevelAndKeepsTheRestAndTheReadOnlyAttribute)
{
    std::vector<uint8_t> before = Level();
    // Seven bytes beyond the encoded record show that the program carries through data it does not
    // decode.
    before.resize(before.size() + 7, 0x5A);
    const fs::path p = Write(before);
    // The rewrite must succeed on a read-only file and leave the new one read-only too.
    fs::permissions(p, fs::perms::owner_read);
    const auto r = Run({"C:\\ZYR\\SYSLEVEL.PRB", "PR00400"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string after = Slurp(p);
    sl::Level l;
    ASSERT_EQ(sl::Decode(reinterpret_cast<const uint8_t *>(after.data()), after.size(), l), sl::Decoded::Ok);
    EXPECT_EQ(l.currentCsd, "PR00400");
    EXPECT_EQ(l.previousCsd, "PR00300");
    EXPECT_EQ(l.title, "Kelvo");
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.back(), 0x5A);
    EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_read);
    // Nothing is left beside it.
    size_t names = 0;
    // A work file left after the rename would make this count 2.
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(drive_ / "ZYR"))
        ++names;
    EXPECT_EQ(names, 1u);
}

TEST_F(MkSysLvl, ExitCodesOfMissingBadAndWrongCalls)
{
    std::vector<uint8_t> unsigned_ = Level();
    // Spoiling the first byte breaks the signature, which the program reports like a missing file:
    // 3, not 13.
    unsigned_[0] = 0;
    std::vector<uint8_t> big = Level();
    // The record at the front stays valid and trailing bytes are allowed, so only the size limit
    // can refuse this file.
    big.resize(40000, 0);
    std::vector<uint8_t> cut = Level();
    // One byte short keeps the signature but not the whole record, hence 13.
    cut.resize(cut.size() - 1);
    Write(unsigned_, "NOSIG.PRB");
    Write(big, "BIG.PRB");
    Write(cut, "CUT.PRB");
    fs::create_directory(drive_ / "ZYR/FOLDER.PRB");
    // The last three cases name CUT.PRB yet expect 87, not 13, because arguments are checked
    // before the file is opened.
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"not there", {"C:\\ZYR\\SYSLEVEL.PRB", "PR00400"}, 3},
        {"folder not there", {"C:\\NONE\\SYSLEVEL.PRB", "PR00400"}, 3},
        {"no signature", {"C:\\ZYR\\NOSIG.PRB", "PR00400"}, 3},
        {"40000 bytes", {"C:\\ZYR\\BIG.PRB", "PR00400"}, 3},
        {"a folder", {"C:\\ZYR\\FOLDER.PRB", "PR00400"}, 3},
        {"too short", {"C:\\ZYR\\CUT.PRB", "PR00400"}, 13},
        {"level with a blank", {"C:\\ZYR\\CUT.PRB", "PR 400"}, 87},
        {"level too long", {"C:\\ZYR\\CUT.PRB", "PR0000400"}, 87},
        {"one argument", {"C:\\ZYR\\CUT.PRB"}, 87},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.args).status, c.status);
    }
    // Refused runs must leave the files byte for byte as they were.
    EXPECT_EQ(Slurp(drive_ / "ZYR/CUT.PRB"), std::string(cut.begin(), cut.end()));
    EXPECT_EQ(Slurp(drive_ / "ZYR/NOSIG.PRB"), std::string(unsigned_.begin(), unsigned_.end()));
}
