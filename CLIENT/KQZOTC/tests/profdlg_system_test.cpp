// The columns dialog with the names of the kit's library, read through a
// session of the client interface: the attributes show by their names, and
// a code the library does not have keeps the dialog from starting.
#include "kqzotcdlg.h"

#include "dlgdriver.h"
#include "syslogon.h"

#include <gtest/gtest.h>

namespace kqz::syskit {
namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using namespace kqz::otc;
using namespace kqz::otc::test;

class LibraryNames : public LoggedOnSystemTest, public DialogDriver {
protected:
    LibraryNames() : LoggedOnSystemTest("KQZOIMG") { options_.objectServer = false; }
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(offscreen);
        StartDriver();
    }
    void TearDown() override
    {
        StopDriver();
        LoggedOnSystemTest::TearDown();
    }
};

TEST_P(LibraryNames, ColumnsShowTheLibrarysNames)
{
    LibraryAttrNames names(h);
    ColumnChoice choice{{Attr(0), Attr(2)}, {Attr(5)}, -1, ""};
    auto result = Start([&](HWND owner) { return ProfileList(owner, choice, names); });
    HWND dlg = Dialog(6343);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Lines(Control(dlg, 6345)), (std::vector<std::string>{"Title", "Filed on"}));
    EXPECT_EQ(Lines(Control(dlg, 6346)), (std::vector<std::string>{"Pages", "Priority"}));
    Press(dlg, 6488);
    ASSERT_TRUE(Ends(result));
    EXPECT_EQ(result.get(), kProfileUnchanged);

    ColumnChoice unknown{{Attr(0), 30000}, {}, -1, ""};
    auto failed = Start([&](HWND owner) { return ProfileList(owner, unknown, names); });
    ASSERT_TRUE(Ends(failed));
    EXPECT_EQ(failed.get(), kProfileFailed);
}

// The names come from the library whatever its database: SQLite is enough.
INSTANTIATE_TEST_SUITE_P(Backends, LibraryNames, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
