// Every message the editor shows has its text in KQZOINMS.MSG and, when its
// box has a Help button, its panel in KQZOINMS.HLP; the panels its windows
// and objects name are there too; and each text fits its box with the
// configuration's insert and the longest display name of a file.
#include "clienttexts.h"

#include "kqz/dos_nls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char *kMessages = "KQZOINMS.MSG";
constexpr const char *kHelp = "KQZOINMS.HLP";

// Shown with a Help button: the editor's own messages and the configuration's codes.
constexpr ULONG kWithHelp[] = {4532, 4535, 4536, 7253, 8000, 8001, 8018, 8023, 8024, 8025, 8026, 8035, 8079, 8523,
                               8901, 9200, 9201, 9202, 9203, 9204, 9206, 9207, 9208, 9210, 9216, 9217, 9218, 9219,
                               9220, 9221, 9222, 9223, 9224, 9225, 9226, 9227, 9228, 9229, 9230, 9231, 9233, 9234};
// Shown with OK alone.
constexpr ULONG kWithoutHelp[] = {2118};
// The panels of the main window, its objects, the dialogs and the file dialogs.
constexpr ULONG kPanels[] = {999,   20760, 35000, 35020, 35030, 35040, 35050, 35060, 35070, 35080, 35090,
                             35100, 35130, 35180, 35190, 35200, 35230, 35290, 36060, 36070, 61800};
constexpr size_t kBoxTextMax = 255;

std::string Fetch(ULONG number)
{
    const char *inserts[] = {"NC", "/tmp/kqznetcf-abcdef/INSTALLAT"};
    char buf[1024];
    ULONG cb = 0;
    if (DosGetMessage(inserts, 2, buf, sizeof buf, number, kMessages, &cb) != NO_ERROR)
        return {};
    return std::string(buf, cb);
}

TEST(EditorTexts, EveryMessageHasItsTextItsPanelAndFitsItsBox)
{
    const auto panels = kqz::clienttexts::HelpPanels(kHelp);
    ASSERT_FALSE(panels.empty()) << kHelp << " was not found or holds no panel";
    for (ULONG m : kWithHelp) {
        EXPECT_TRUE(kqz::clienttexts::HasMessage(m, kMessages)) << "message " << m;
        EXPECT_EQ(panels.count(m), 1u) << "help panel of message " << m;
        EXPECT_LE(Fetch(m).size(), kBoxTextMax) << "message " << m;
    }
    for (ULONG m : kWithoutHelp)
        EXPECT_TRUE(kqz::clienttexts::HasMessage(m, kMessages)) << "message " << m;
    for (ULONG id : kPanels)
        EXPECT_EQ(panels.count(id), 1u) << "help panel " << id;
}

} // namespace
