/*
 * Renders the contents pane's layout dialogs to PNG files in OUTPUT_DIR, as a
 * person sees them over an invoice class: the columns dialog with a column
 * chosen on each side (client-columns.png), the sort dialog sorting by the
 * invoice date, newest first (client-sort.png), and the filters dialog of a
 * work basket that leaves suspended items out (client-filters.png).
 * scripts/screenshot runs it on a virtual display.
 *
 *   kqzprofdlgshot OUTPUT_DIR
 */
#include "kqzotcdlg.h"
#include "shot.h"

#include <map>
#include <string>
#include <thread>

namespace {

using namespace kqz::otc;

// The attributes of the sample library's invoices.
class InvoiceNames : public AttrNames {
public:
    uint32_t Name(uint16_t code, std::string *name) override
    {
        static const std::map<uint16_t, std::string> names = {
            {11, "Invoice number"}, {12, "Customer number"}, {13, "Amount"},   {14, "Invoice date"},
            {15, "Due date"},       {16, "Customer name"},   {17, "Currency"}, {18, "Paid on"}};
        auto it = names.find(code);
        if (it == names.end())
            return 6216;
        *name = it->second;
        return 0;
    }
};

void Press(HWND dlg, ULONG button)
{
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(button), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

void Select(HWND dlg, ULONG list, SHORT line)
{
    WinSendDlgItemMsg(dlg, list, LM_SELECTITEM, MPFROMSHORT(line), MPFROMLONG(TRUE));
}

} // namespace

int main(int argc, char **argv)
{
    std::string out;
    if (!kqz::win::shot::OutputDir(argc, argv, "kqzprofdlgshot", out))
        return 2;
    unsetenv("KQZBOXANSWERS"); // the dialogs wait for the shots
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ULONG fl = FCF_TITLEBAR;
    HWND owner = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, nullptr, "Document Imaging Client", 0, 0, 0, nullptr);
    bool ok = true;
    std::thread person([&] {
        using namespace kqz::win::shot;
        if (HWND dlg = WaitVisible(6343)) {
            Select(dlg, 6345, 2);
            Select(dlg, 6346, 1);
            ok = Shoot(dlg, out + "/client-columns.png") && ok;
            Press(dlg, 6487);
        } else {
            ok = false;
        }
        if (HWND dlg = WaitVisible(16604)) {
            ok = Shoot(dlg, out + "/client-sort.png") && ok;
            Press(dlg, 16623);
        } else {
            ok = false;
        }
        if (HWND dlg = WaitVisible(16609)) {
            ok = Shoot(dlg, out + "/client-filters.png") && ok;
            Press(dlg, 16619);
        } else {
            ok = false;
        }
    });
    InvoiceNames names;
    ColumnChoice columns{{11, 16, 13, 14}, {12, 15, 17, 18}, 0, "the columns of INVOICES"};
    ok = ProfileList(owner, columns, names) == kProfileUnchanged && ok;
    SortChoice sort;
    sort.view = 3;
    sort.attributes = {{kAttrPriority, "Priority"}, {11, "Invoice number"}, {16, "Customer name"}, {13, "Amount"},
                       {14, "Invoice date"},        {15, "Due date"}};
    sort.column = 4;
    sort.order = kSortDescending;
    ok = SortDialog(owner, sort, nullptr) == 0 && ok;
    uint16_t filters = 0x7F; // every item but the suspended ones
    ok = FiltersDialog(owner, filters, nullptr) == 0 && ok;
    person.join();
    WinDestroyWindow(owner);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return ok ? 0 : 1;
}
