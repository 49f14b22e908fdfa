/*
 * FXSSEND: the fax send dialog. It takes the fax number and, for each record,
 * the pages to send, writes them into the records' page-selection areas, and
 * on Send hands the records to the send job (kqz/faxrec.h, sendjob.h). The
 * records are checked before the dialog shows; records out of form show no
 * dialog and send nothing.
 */

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kqz/dos.h"
#include "kqz/faxrec.h"
#include "kqz/fxsapi.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "faxtables.h"
#include "sendjob.h"

namespace {

namespace fax = kqz::fax;

constexpr LONG kTextMax = 256;

struct SendDlg {
    uint8_t *records = nullptr;
    uint32_t count = 0;
    size_t length = 0;
    std::vector<size_t> offsets;    // each record's place in the block
    std::vector<std::string> names; // what the list shows of each
    std::vector<std::string> pages; // the person's page text of each
    LONG current = LIT_NONE;
    bool filling = false;
    uint16_t result = fax::kFr2Cancelled;
};

// The exits the records name, loaded by name from the root's module folder (only
// when their files may be trusted) or the build's, kept until the send is over.
class Exits {
public:
    ~Exits()
    {
        for (const auto &[name, h] : modules_)
            if (h != 0)
                DosFreeModule(h);
    }
    PFR2SENDEXIT Find(const std::string &module, const std::string &entry)
    {
        auto it = modules_.find(module);
        if (it == modules_.end())
            it = modules_.emplace(module, fax::LoadExitModule(module)).first;
        PFN fn = nullptr;
        if (it->second == 0 || DosQueryProcAddr(it->second, 0, entry.c_str(), &fn) != NO_ERROR || fn == nullptr)
            return nullptr;
        return reinterpret_cast<PFR2SENDEXIT>(reinterpret_cast<void (*)()>(fn));
    }

private:
    std::map<std::string, HMODULE> modules_;
};

std::string LineOf(const SendDlg &st, size_t i)
{
    const std::string &p = st.pages[i];
    return st.names[i] + "  (pages: " + (p.empty() ? std::string("all") : p) + ")";
}

std::string DlgText(HWND dlg, ULONG id)
{
    char buf[kTextMax] = "";
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
}

void ShowRecord(HWND dlg, SendDlg &st, LONG index)
{
    st.current = index;
    st.filling = true;
    WinSetDlgItemText(dlg, FR2_ID_PAGES,
                      index >= 0 && static_cast<size_t>(index) < st.pages.size() ? st.pages[index].c_str() : "");
    st.filling = false;
}

// Takes what the person typed as the current record's pages, and shows it in its line.
void KeepPages(HWND dlg, SendDlg &st)
{
    if (st.filling || st.current < 0 || static_cast<size_t>(st.current) >= st.pages.size())
        return;
    st.pages[st.current] = DlgText(dlg, FR2_ID_PAGES);
    WinSendDlgItemMsg(dlg, FR2_ID_RECORDS, LM_SETITEMTEXT, MPFROMSHORT(st.current),
                      MPFROMP(LineOf(st, st.current).c_str()));
}

// On Send: every choice read first; the records filled and sent only when all are understood.
bool Send(HWND dlg, SendDlg &st)
{
    const std::string number = DlgText(dlg, FR2_ID_NUMBER);
    if (!fax::ValidNumber(number)) {
        WinSetDlgItemText(dlg, FR2_ID_STATUS, "The fax number is to be 1 to 20 digits.");
        return false;
    }
    std::vector<fax::PageChoice> choices;
    for (size_t i = 0; i < st.count; ++i) {
        const auto c = fax::ParsePages(st.pages[i]);
        if (!c) {
            WinSendDlgItemMsg(dlg, FR2_ID_RECORDS, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(TRUE));
            const std::string why = "The pages of " + st.names[i] + " are not understood: " + st.pages[i];
            WinSetDlgItemText(dlg, FR2_ID_STATUS, why.c_str());
            return false;
        }
        choices.push_back(*c);
    }
    const std::span<uint8_t> block(st.records, st.length);
    for (size_t i = 0; i < st.count; ++i)
        fax::ApplyPages(fax::SelectionOf(block, st.offsets[i]), choices[i]);
    Exits exits;
    const fax::SendOutcome out = fax::SendRecords(
        fax::SpoolDirsOf(KqzRootDir()), number, block, st.count,
        [&exits](const std::string &module, const std::string &entry) { return exits.Find(module, entry); });
    st.result = out.code;
    if (out.code != 0) {
        const std::string text = "The fax to " + number + " could not be sent in full (code " +
                                 std::to_string(out.code) + "); " + std::to_string(out.queued.size()) +
                                 " of its parts are in the spool.";
        WinMessageBox(HWND_DESKTOP, dlg, text.c_str(), "Send a fax", FR2_BOX_FAILED, MB_OK | MB_ERROR);
    }
    return true;
}

MRESULT SendDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *st = static_cast<SendDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        st = static_cast<SendDlg *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(dlg, QWL_USER, st);
        WinSendDlgItemMsg(dlg, FR2_ID_NUMBER, EM_SETTEXTLIMIT, MPFROMSHORT(fax::kNumberMax), MPVOID);
        WinSendDlgItemMsg(dlg, FR2_ID_PAGES, EM_SETTEXTLIMIT, MPFROMSHORT(kTextMax - 1), MPVOID);
        for (size_t i = 0; i < st->count; ++i)
            WinSendDlgItemMsg(dlg, FR2_ID_RECORDS, LM_INSERTITEM, MPFROMSHORT(LIT_END),
                              MPFROMP(LineOf(*st, i).c_str()));
        WinSendDlgItemMsg(dlg, FR2_ID_RECORDS, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
        ShowRecord(dlg, *st, 0);
        return MRFROMLONG(FALSE);
    case WM_CONTROL:
        if (st == nullptr)
            return nullptr;
        if (SHORT1FROMMP(mp1) == FR2_ID_RECORDS && SHORT2FROMMP(mp1) == LN_SELECT) {
            const auto index = static_cast<int16_t>(SHORT1FROMMR(
                WinSendDlgItemMsg(dlg, FR2_ID_RECORDS, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
            if (index != st->current)
                ShowRecord(dlg, *st, index);
        } else if (SHORT1FROMMP(mp1) == FR2_ID_PAGES && SHORT2FROMMP(mp1) == EN_CHANGE) {
            KeepPages(dlg, *st);
        }
        return nullptr;
    case WM_COMMAND:
        if (st != nullptr && SHORT1FROMMP(mp1) == DID_OK) {
            if (Send(dlg, *st))
                WinDismissDlg(dlg, DID_OK);
            return nullptr;
        }
        if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(dlg, DID_CANCEL);
            return nullptr;
        }
        break;
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

HMODULE Self()
{
    static const HMODULE self = [] {
        char fail[256];
        HMODULE h = 0;
        DosLoadModule(fail, sizeof fail, FR2_SEND_MODULE, &h); // its own resources
        return h;
    }();
    return self;
}

} // namespace

extern "C" __attribute__((visibility("default"))) uint16_t Fr2SendDialog(uint32_t owner, uint16_t count, void *records)
{
    auto *block = static_cast<uint8_t *>(records);
    const auto length = fax::RequestLength(block, count);
    if (count == 0 || !length || fax::CheckRequest({block, *length}, count) != fax::RecordFault::None)
        return fax::kFr2BadRecords;
    const auto decoded = fax::DecodeRequest({block, *length}, count);
    SendDlg st;
    st.records = block;
    st.count = count;
    st.length = *length;
    size_t at = 0;
    for (const fax::SendRecord &r : *decoded) {
        st.offsets.push_back(at);
        st.names.push_back(r.name);
        st.pages.emplace_back();
        at += r.kind == fax::kKindItem ? fax::kItemRecordSize : fax::kFileRecordSize;
    }
    const ULONG r = WinDlgBox(HWND_DESKTOP, owner, SendDlgProc, Self(), FR2_DLG_SEND, &st);
    if (r == DID_ERROR)
        return fax::kFr2SpoolFailed;
    return r == DID_OK ? st.result : fax::kFr2Cancelled;
}
