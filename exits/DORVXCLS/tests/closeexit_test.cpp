// The window exit as the image services call it, loaded by name: every kind
// of client window behind a display is closed its own way, and the host is
// told close action 2 every time, even when the display cannot be asked.
#include "hostfixture.h"

namespace {

class CloseExit : public HostExits {
protected:
    void SetUp() override
    {
        HostExits::SetUp();
        LoadEntry(DORVX_CLOSE_MODULE, "SimOpsCloseWin", &closeWin);
    }
    PFNSIMOPSCLOSEWIN closeWin = nullptr;
};

TEST_F(CloseExit, EachKindClosesItsWayAndTheActionIsAlwaysTwo)
{
    enum class To { Owner, Low, None };
    struct Row {
        const char *name;
        ULONG kind;
        ULONG dspFailure;
        To to;
        ULONG msg;
        uintptr_t mp1;
        ULONG rc;
    };
    const Row rows[] = {
        {"scan-session manager", VW_HOST_SCAN, 0, To::Owner, WM_SCAN_CLOSE, 1, 0},
        {"view window", VW_HOST_VIEW, 0, To::Low, WM_DM_CLOSE, 0, 0},
        {"other client window", VW_HOST_OTHER, 0, To::Owner, WM_QUIT, 0, 0},
        {"unknown kind", 9, 0, To::None, 0, 0, 0},
        {"display not asked", VW_HOST_VIEW, 7212, To::None, 0, 0, 7212},
    };
    ULONG display = 60;
    for (const Row &row : rows) {
        ++display;
        ULONG record = row.kind;
        const Host h = MakeHost(display, &record);
        host.dspFailure = row.dspFailure;
        SeenList().clear();
        ULONG action = 77;
        EXPECT_EQ(closeWin(display, &action), row.rc) << row.name;
        EXPECT_EQ(action, DORVX_CLOSE_ACTION) << row.name;
        Pump(50);
        if (row.to == To::None) {
            EXPECT_TRUE(SeenList().empty()) << row.name;
            continue;
        }
        ASSERT_EQ(SeenList().size(), 1u) << row.name;
        EXPECT_EQ(SeenList()[0].hwnd, row.to == To::Owner ? h.client : h.low) << row.name;
        EXPECT_EQ(SeenList()[0].msg, row.msg) << row.name;
        EXPECT_EQ(SeenList()[0].mp1, row.mp1) << row.name;
    }
}

} // namespace
