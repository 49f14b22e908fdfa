/*
 * The questions and messages the document window asks a person are in
 * KQZOUTMS.MSG, with the help panels it names for them in KQZODAMS.HLP: a
 * box without its text shows only a placeholder that nobody can answer
 * knowingly. So are those of its delete and output commands, the messages
 * it only logs, and the panels of its help commands.
 */
#include "clienttexts.h"

#include <gtest/gtest.h>

namespace {

// The message of each question or message, and the help panel it names.
struct Asked {
    ULONG message;
    ULONG panel;
};
constexpr Asked kAsked[] = {
    {4107, 15200}, // delete the object shown?
    {4110, 15204}, // save the changes?
    {2534, 2534},  // saved
    {2532, 2532},  // still at work
    {4103, 15209}, // delete the selected items?
    {4104, 15215}, // a selected item no longer exists
    {4105, 15210}, // a selected item could not be deleted
    {4106, 15217}, // an item still filed in folders
    {4113, 15216}, // a selected item is in use
    {4119, 15204}, // output with unsaved changes
    {4120, 15219}, // the library refused the delete
    {4121, 15219}, // ... of a selected item
    {6607, 15201}, // the object cannot be deleted
    {6613, 15214}, // the object is in use
    {6622, 15206}, // the object could not be closed in the library
    {6623, 15210}, // the selection could not be read
    {6734, 6734},  // the contents pane did not answer in time
    {2532, 15208}, // ... the window's own close while it is at work
    {4109, 15204}, // search results are lost at close: keep the window?
    {6618, 6618},  // no save in the search-results view
    {2526, 15212}, // the item to open was deleted
    {2529, 15211}, // the work basket holds no further item
    {6624, 15220}, // the open failed
    {6616, 15202}, // a pane could not be opened
    {6615, 20799}, // a pane could not show the item
    {6505, 15218}, // the open lost a pane and the window closes
    // An open or create refused, as the requester's window shows it.
    {6505, 6505},
    {2528, 2528},
    {2526, 2526},
    {6617, 6617},
};
constexpr ULONG kLogged[] = {6500, 6506, 6511, 6513, 6534, 6600, 6604, 6605, 6780, 8675};
// The help commands' panels: the keys, how to, and the extended help of each kind.
constexpr ULONG kPanels[] = {10542, 51011, 51019, 51025, 51337};

TEST(DocumentWindowTexts, EveryQuestionHasItsTextAndPanel)
{
    const auto panels = kqz::clienttexts::HelpPanels();
    ASSERT_FALSE(panels.empty());
    for (const Asked &a : kAsked) {
        EXPECT_TRUE(kqz::clienttexts::HasMessage(a.message)) << "message " << a.message;
        EXPECT_EQ(panels.count(a.panel), 1u) << "help panel " << a.panel << " of message " << a.message;
    }
    for (ULONG m : kLogged)
        EXPECT_TRUE(kqz::clienttexts::HasMessage(m)) << "message " << m;
    for (ULONG p : kPanels)
        EXPECT_EQ(panels.count(p), 1u) << "panel " << p;
}

} // namespace
