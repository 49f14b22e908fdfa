// The modules the pane calls that may not be there: the viewer ring, bound
// by name (without it there is no ring), and the layout dialogs.
#include <mutex>

#include "tcpane.h"

#include "kqz/dos_proc.h"

namespace kqz::tc {
namespace {

template <typename F>
void Entry(HMODULE m, const char *name, F *out)
{
    PFN p = nullptr;
    if (m && DosQueryProcAddr(m, 0, name, &p) == NO_ERROR)
        *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

} // namespace

const Ring &BoundRing()
{
    static Ring r;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE m = 0;
        char fail[64] = {};
        if (DosLoadModule(fail, sizeof fail, "KQZORM", &m) != NO_ERROR)
            return;
        PFN mark = nullptr;
        if (DosQueryProcAddr(m, 0, "KqzStandIn", &mark) == NO_ERROR)
            return; // a stand-in: no ring
        Entry(m, "MDVQueryAddtoRingCondition", &r.queryCondition);
        Entry(m, "MDVSetAddtoRingCondition", &r.setCondition);
        Entry(m, "MDVAddGhostWindow", &r.addGhost);
        Entry(m, "MDVClearOverLoad", &r.clearOverload);
        Entry(m, "MDVNumberGhostWindowsOpened", &r.ghostsOpened);
        Entry(m, "MDVChangeItem", &r.changeItem);
        Entry(m, "MDVToggleRingMgr", &r.toggleManager);
        Entry(m, "MDVQueryRingState", &r.queryState);
        Entry(m, "MDVModifyLowList", &r.modifyLowList);
    });
    return r;
}

// Until the dialogs module of the layout dialogs is built in, the commands
// that would show them change nothing.
bool RunSortDialog(HWND, const std::vector<SortColumn> &, USHORT *, USHORT *)
{
    return false;
}

bool RunFiltersDialog(HWND, USHORT *)
{
    return false;
}

int RunColumnsDialog(HWND, std::string *, const std::string &, LONG *, SIMSESSION *)
{
    return 2;
}

} // namespace kqz::tc
