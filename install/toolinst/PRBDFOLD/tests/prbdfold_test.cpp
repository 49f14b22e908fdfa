// PRBDFOLD on a root's desktop entries: the older tool folder goes, with
// exactly its own program entries; the current folder, the installation's
// entries and anything a link points at stay.
#include "tooltest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using kqz::tooltest::RunProgram;

namespace {

class PrbdFold : public kqz::tooltest::ToolRoot {
protected:
    void SetUp() override
    {
        ToolRoot::SetUp();
        desk_ = root_ / "DESKTOP";
        for (const char *sub : {"applications", "desktop-directories", "menus/applications-merged"})
            fs::create_directories(desk_ / sub);
    }
    void Entry(const std::string &name, const std::string &categories)
    {
        std::ofstream(desk_ / "applications" / name)
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\nCategories=" << categories << "\n";
    }
    fs::path desk_;
};

} // namespace

TEST_F(PrbdFold, RemovesTheOlderFolderAndOnlyItsEntries)
{
    std::ofstream(desk_ / "desktop-directories/WP_KELVO.directory") << "[Desktop Entry]\nType=Directory\n";
    std::ofstream(desk_ / "menus/applications-merged/WP_KELVO.menu") << "<Menu/>\n";
    std::ofstream(desk_ / "desktop-directories/WP_KELVO2.directory") << "[Desktop Entry]\nType=Directory\n";
    std::ofstream(desk_ / "menus/applications-merged/WP_KELVO2.menu") << "<Menu/>\n";
    struct {
        const char *name;
        const char *categories;
        bool removed;
    } entries[] = {
        {"OLD_ON.desktop", "X-WP_KELVO;", true},
        {"OLD_OFF.desktop", "Utility;X-WP_KELVO", true},
        {"WP_PRB_ON.desktop", "X-WP_KELVO2;", false},
        {"NEAR.desktop", "X-WP_KELVOX;X-WP_KELV;", false},
        {"KQZINST.desktop", "X-Quillmere;X-Quillmere-FOLDER;", false},
    };
    for (const auto &e : entries)
        Entry(e.name, e.categories);
    // A link of the older folder's name to a file outside: the file stays.
    fs::create_directories(root_ / "OUTSIDE");
    std::ofstream(root_ / "OUTSIDE/keep.desktop") << "[Desktop Entry]\nCategories=X-WP_KELVO;\n";
    fs::create_symlink(root_ / "OUTSIDE/keep.desktop", desk_ / "applications/LINK.desktop");

    const auto r = RunProgram(KQZ_PRBDFOLD, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PRBDFOLD: the older folder WP_KELVO and 2 of its program entries were removed.\n");
    for (const auto &e : entries)
        EXPECT_EQ(fs::exists(desk_ / "applications" / e.name), !e.removed) << e.name;
    EXPECT_FALSE(fs::exists(desk_ / "desktop-directories/WP_KELVO.directory"));
    EXPECT_FALSE(fs::exists(desk_ / "menus/applications-merged/WP_KELVO.menu"));
    EXPECT_TRUE(fs::exists(desk_ / "desktop-directories/WP_KELVO2.directory"));
    EXPECT_TRUE(fs::exists(desk_ / "menus/applications-merged/WP_KELVO2.menu"));
    EXPECT_TRUE(fs::exists(root_ / "OUTSIDE/keep.desktop"));

    // A second run, and a root without any desktop entries, find nothing.
    EXPECT_EQ(RunProgram(KQZ_PRBDFOLD, {}).out, "PRBDFOLD: there is no older folder to remove.\n");
    fs::remove_all(desk_);
    const auto none = RunProgram(KQZ_PRBDFOLD, {});
    EXPECT_EQ(none.status, 0);
    EXPECT_FALSE(fs::exists(desk_));
}
