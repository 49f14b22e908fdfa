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
            Entry(rm, "MDVCycleWindow", &p.ringCycle);
            Entry(rm, "MDVToggleRingMgr", &p.ringToggle);
            Entry(rm, "MDVQueryRingState", &p.ringState);
            Entry(rm, "MDVQueryAddtoRingCondition", &p.ringOperation);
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
