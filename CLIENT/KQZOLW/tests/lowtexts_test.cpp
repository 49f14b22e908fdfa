/*
 * The questions and messages the document window asks a person are in
 * KQZOUTMS.MSG, with the help panels it names for them in KQZODAMS.HLP: a
 * box without its text shows only a placeholder that nobody can answer
 * knowingly.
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
};

TEST(DocumentWindowTexts, EveryQuestionHasItsTextAndPanel)
{
    const auto panels = kqz::clienttexts::HelpPanels();
    ASSERT_FALSE(panels.empty());
    for (const Asked &a : kAsked) {
        EXPECT_TRUE(kqz::clienttexts::HasMessage(a.message)) << "message " << a.message;
        EXPECT_EQ(panels.count(a.panel), 1u) << "help panel " << a.panel << " of message " << a.message;
    }
}

} // namespace
