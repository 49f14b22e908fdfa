#include "partners.h"

#include "kqz/dos_proc.h"

#include <mutex>

namespace kqz::low {

namespace {

// A stand-in module exports this name; a real one never does.
constexpr const char *kStandInMark = "KqzStandIn";

struct Module {
    HMODULE h = 0;
    bool standIn = true;
};

Module Load(const char *name)
{
    Module m;
    char fail[64] = {};
    if (DosLoadModule(fail, sizeof fail, name, &m.h) != NO_ERROR) {
        m.h = 0;
        return m;
    }
    PFN mark = nullptr;
    m.standIn = DosQueryProcAddr(m.h, 0, kStandInMark, &mark) == NO_ERROR;
    return m;
}

template <typename F>
void Entry(const Module &m, const char *name, F *out)
{
    PFN p = nullptr;
    if (m.h && DosQueryProcAddr(m.h, 0, name, &p) == NO_ERROR)
        *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// An exported word of the module: its address.
template <typename T>
void Data(const Module &m, const char *name, T **out)
{
    PFN p = nullptr;
    if (m.h && DosQueryProcAddr(m.h, 0, name, &p) == NO_ERROR)
        *out = reinterpret_cast<T *>(reinterpret_cast<void *>(p));
}

} // namespace

const Partners &Bound()
{
    static Partners p;
    static std::once_flag once;
    std::call_once(once, [] {
        const Module vw = Load("KQZOVW"), nf = Load("KQZONTMG"), ifm = Load("KQZOIF"), tc = Load("KQZOTC"),
                     wp = Load("KQZOWP"), fl = Load("KQZOFL"), pm = Load("KQZOPM"), fa = Load("KQZOFACL"),
                     em = Load("KQZOEM"), mm = Load("KQZOMM"), mdi = Load("KQZOMDI"), rm = Load("KQZORM"),
                     lg = Load("KQZOLG");
        Entry(vw, "VWCreateViewWindow", &p.view);
        Entry(nf, "NfCreateNoteFormWin", &p.note);
        Entry(ifm, "IFCreateIndexFormWin", &p.index);
        Entry(tc, "SmCreateSelMgrWin", &p.selmgr);
        Data(tc, "_fMainContainerBeingClosed", &p.mainClosing);
        Entry(wp, "WIPCreateProcessMgr", &p.process);
        Entry(fl, "FolderMgrInit", &p.folders);
        Entry(pm, "Qx3PrintItems", &p.printItems);
        Entry(pm, "Qx3PrintOpenItem", &p.printOpen);
        Entry(fa, "Qx3FaxItems", &p.faxItems);
        Entry(fa, "Qx3QueryDeviceFax", &p.faxDevice);
        Entry(em, "Qx3ExportItems", &p.exportItems);
        Entry(mm, "Qx3SendMailItems", &p.mailItems);
        Entry(mdi, "MDIParentInit", &p.mdiParentInit);
        Entry(mdi, "MDIAddToWindowMenu", &p.mdiAdd);
        Entry(mdi, "MDIRemFromWindowMenu", &p.mdiRemove);
        Entry(mdi, "MDIParentDestroy", &p.mdiParentDestroy);
        Entry(mdi, "MDIDesktopSize", &p.mdiDesktopSize);
        Entry(mdi, "MDIDesktopSetFocus", &p.mdiSetFocus);
        Entry(mdi, "MDIArrangeWindows", &p.mdiArrange);
        Entry(mdi, "MDISelectChildWin", &p.mdiSelect);
        Entry(mdi, "MDISetTilePositions", &p.mdiTiles);
        if (!rm.standIn) {
            Ring &r = p.ring;
            Entry(rm, "MDVCycleWindow", &r.cycle);
            Entry(rm, "MDVToggleRingMgr", &r.toggle);
            Entry(rm, "MDVQueryRingState", &r.state);
            Entry(rm, "MDVQueryAddtoRingCondition", &r.operation);
            Entry(rm, "MDVQueryAddtoRingConditionPost", &r.member);
            Entry(rm, "MDVUpdateItem", &r.update);
            Entry(rm, "MDVChangeItem", &r.change);
            Entry(rm, "MDVDecrementCnt", &r.decrement);
            Entry(rm, "MDVAddPhantomWindow", &r.phantom);
            Entry(rm, "MDVSetVisability", &r.visibility);
            Entry(rm, "MDVSubmitToRemove", &r.remove);
            Entry(rm, "MDVPostSaveEvent", &r.saveEvent);
            Entry(rm, "MDVSetGhostClose", &r.ghostClose);
            Entry(rm, "MDVAddItems", &r.addItems);
            Entry(rm, "ResetWindow", &r.resetWindow);
            Data(rm, "blMDVSaveQuestDlgUp", &r.saveQuestionUp);
            Data(rm, "hwndMDVSaveQuestDlgParent", &r.saveQuestionParent);
        }
        Entry(lg, "DisplayLogo", &p.logo);
        p.printReal = pm.h && !pm.standIn && p.printItems;
        p.faxReal = fa.h && !fa.standIn && p.faxItems;
        p.exportReal = em.h && !em.standIn && p.exportItems;
        p.mailReal = mm.h && !mm.standIn && p.mailItems;
    });
    return p;
}

} // namespace kqz::low
