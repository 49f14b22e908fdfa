// The modules the pane calls that may not be there: the viewer ring, bound
// by name (without it there is no ring), and the layout dialogs.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "kqzotc.h"
#include "kqzotcdlg.h"
#include "tcpane.h"
#include "tclists.h"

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

// The pane stores what the dialogs chose itself (its settings go through the
// pane's services), so the dialogs are run without a session to store with.
bool RunSortDialog(HWND owner, const std::vector<SortColumn> &columns, USHORT *column, USHORT *order)
{
    otc::SortChoice choice;
    for (const SortColumn &c : columns) {
        if (c.index == *column)
            choice.column = static_cast<uint16_t>(choice.attributes.size());
        choice.attributes.push_back({c.index, c.name});
    }
    choice.order = *order;
    if (otc::SortDialog(owner, choice, nullptr) != 1 || choice.column >= columns.size())
        return false;
    *column = columns[choice.column].index;
    *order = choice.order;
    return true;
}

bool RunFiltersDialog(HWND owner, USHORT *filter)
{
    uint16_t word = *filter;
    if (otc::FiltersDialog(owner, word, nullptr) != 1)
        return false;
    *filter = word;
    return true;
}

int RunColumnsDialog(HWND owner, std::string *chosen, const std::string &available, LONG *check, SIMSESSION *s)
{
    otc::ColumnChoice choice;
    choice.chosen = ParseAttrList(*chosen).codes;
    choice.available = ParseAttrList(available).codes;
    choice.check = *check;
    otc::LibraryAttrNames names(s);
    const uint16_t answer = otc::ProfileList(owner, choice, names);
    if (answer == otc::kProfileChanged) {
        *chosen = FormatAttrList(choice.chosen);
        *check = choice.check;
    }
    return answer;
}

} // namespace kqz::tc

KQZ_BEGIN_C

ULONG PlixProfileForm(HWND hwndOwner, char *pszOrder, const char *pszQuestion, SIMSESSION *hSession)
{
    using namespace kqz;
    if (!pszOrder)
        return otc::kProfileFailed;
    std::vector<uint16_t> codes =
        tc::ParseAttrList(std::string_view(pszOrder, strnlen(pszOrder, tc::kColumnOrderMax + 1))).codes;
    otc::LibraryAttrNames names(hSession);
    const uint16_t answer = otc::ProfileForm(hwndOwner, codes, pszQuestion ? pszQuestion : "", names);
    if (answer == otc::kProfileChanged) {
        // The dialog refuses at OK a list whose text would not fit.
        const std::string text = tc::FormatAttrList(codes);
        std::memcpy(pszOrder, text.c_str(), std::min(text.size(), tc::kColumnOrderMax) + 1);
        pszOrder[tc::kColumnOrderMax] = 0;
    }
    return answer;
}

KQZ_END_C
