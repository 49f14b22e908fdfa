// The view window (KQZOVW): the "View" client of a library object window's
// pane 0, its display of the image services, and the library's part calls
// that feed it. Its rules are viewcore.cpp's; this file passes them the real
// outside (the library, DorvWS and DorvD found by name, the user's boxes)
// and turns the window's messages into their calls.
#include "kqzovw.h"
#include "viewcore.h"

#include "kqzaucf.h"
#include "kqzaulkup.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzfmobj.h"
#include "kqzfmsettings.h"
#include "kqzautrace.h"
#include "kqzoar.h"
#include "kqzomdi.h"
// The MDI frames and the library object window both name this message;
// the library object window's header is the protocol's.
#undef WM_DM_QUERY_HELP
#include "kqzolw.h"
#include "kqzouecc.h"

#include "kqz/dos_proc.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"
#include "simentry.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

KQZ_BEGIN_C
KQZAPI void *pCCSHandler = nullptr;
// LoadPart sets this to its window's session just before it hands bytes to the working set. There
// is one value for the whole process, so it names the session of the latest load, not of a
// particular window.
KQZAPI SIMSESSION *currentHSession = nullptr;
KQZ_END_C

namespace {

using namespace kqz::vw;

constexpr const char *kClass = "View";
constexpr ULONG kResFrame = 12, kPtrDisplay = 1150, kStrAbout = 1210, kStrInfo = 1007, kAboutCommand = 10534;
constexpr USHORT kCfgGroup = 3000, kCfgViewSetting = 3012, kCfgLayout = 3028;
// The layout entries GetViewCfgData and PutViewCfgData answer with this when nothing is stored for
// the user. The code here treats it as an ordinary outcome and does not log it.
constexpr ULONG kRcNoSettings = 5421;
constexpr ULONG kMsgNoDisplay = 6799; // the image services could not make the display
constexpr ULONG kPrivDelete = 151;
// This is both the largest part LoadPart will read and the length StorePart gives the working set
// when it asks for a part's bytes.
constexpr ULONG kPartLimit = SIMWS_PART_MAX;
constexpr ULONG kAnnotLimit = 20000000;

// Returns a zeroed record with its structure mark set. Several calls hand results back in ulParam1
// and ulParam2, so code that reads those fields starts from a fresh record and cannot pick up a
// value left by an earlier call.
RCSTRUCT Rc()
{
    RCSTRUCT rc;
    std::memset(&rc, 0, sizeof rc);
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

using kqz::imaging::Entry;

// Gives 0 when the module cannot be loaded. The name of the failing module, which the system puts
// in the local buffer, is dropped, so callers learn only that the load failed.
HMODULE Load(const char *name)
{
    char fail[256] = {};
    HMODULE h = 0;
    return DosLoadModule(fail, sizeof fail, name, &h) == NO_ERROR ? h : 0;
}

// The image services' entries and the class exits' registration, found by
// name once per process.
struct Sim {
    PFNSIMWSCREATEOBJ wsCreate = nullptr;
    PFNSIMWSDELETEOBJ wsDelete = nullptr;
    PFNSIMWSLOADOBJ wsLoad = nullptr;
    PFNSIMWSQUERYOBJ wsQuery = nullptr;
    PFNSIMWSSETOBJ wsSet = nullptr;
    PFNSIMWSSTOREOBJ wsStore = nullptr;
    PFNSIMWSFINDOBJ wsFind = nullptr;
    PFNSIMWSCREATEEVENT wsEvent = nullptr;
    PFNSIMWSDELETEEVENT wsDeleteEvent = nullptr;
    PFNSIMWSSETCLASSTABLE wsClass = nullptr;
    PFNSIMWSQUERYCCPROC wsCcProc = nullptr;
    PFNSIMDSPCREATEWIN dspCreate = nullptr;
    PFNSIMDSPDELETEWIN dspDelete = nullptr;
    PFNSIMDSPQUERYWIN dspQuery = nullptr;
    PFNSIMDSPSETWIN dspSet = nullptr;
    PFNSIMDSPCREATEMENU dspMenu = nullptr;
    PFNSIMDSPSETMENU dspSetMenu = nullptr;
    PFNSIMDSPSETSPEEDBAR dspSpeed = nullptr;
    PFNSIMDSPGOTOPAGE dspGoto = nullptr;
    PFNSIMDSPCREATEEVENT dspEvent = nullptr;
    PFNSIMDSPSETCLASSTABLE dspClass = nullptr;
    PFNSIMOPSALLOCMEM alloc = nullptr;
    PFNSIMOPSFREEMEM free = nullptr;
    // This entry and the three after it (deleteInfo, getViewCfg, putViewCfg) are optional.
    // Complete does not ask for them, so each use has to test the pointer first.
    PFNSTOREINFO storeInfo = nullptr;
    PFNDELETEINFO deleteInfo = nullptr;
    using PFNVIEWCFG = ULONG (*)(SIMSESSION *, ULONG, ULONG, RCSTRUCT *);
    PFNVIEWCFG getViewCfg = nullptr, putViewCfg = nullptr;

    // True when each entry the view cannot work without has been found. VWCreateViewWindow checks
    // this before its first image-services call, which is why most of the calls in RealPorts use
    // the pointers untested.
    bool Complete() const
    {
        return wsCreate && wsDelete && wsLoad && wsQuery && wsSet && wsStore && wsFind && wsEvent && wsDeleteEvent &&
               wsClass && wsCcProc && dspCreate && dspDelete && dspQuery && dspSet && dspMenu && dspSetMenu &&
               dspSpeed && dspGoto && dspEvent && dspClass && alloc && free;
    }
};

// Resolves the entries on first use and returns the same table from then on. call_once also makes
// a second thread wait until the table is filled. A module that was absent at that first call is
// not tried again, so the view stays unavailable for the life of the process.
const Sim &Services()
{
    static Sim s;
    static std::once_flag once;
    std::call_once(once, [] {
        const HMODULE ws = Load(SIM_WS_MODULE), dsp = Load(SIM_DSP_MODULE), env = Load(SIM_ENV_MODULE);
        Entry(ws, SIM_ENTRY_WSCREATEOBJ, &s.wsCreate);
        Entry(ws, SIM_ENTRY_WSDELETEOBJ, &s.wsDelete);
        Entry(ws, SIM_ENTRY_WSLOADOBJ, &s.wsLoad);
        Entry(ws, SIM_ENTRY_WSQUERYOBJ, &s.wsQuery);
        Entry(ws, SIM_ENTRY_WSSETOBJ, &s.wsSet);
        Entry(ws, SIM_ENTRY_WSSTOREOBJ, &s.wsStore);
        Entry(ws, SIM_ENTRY_WSFINDOBJ, &s.wsFind);
        Entry(ws, SIM_ENTRY_WSCREATEEVENT, &s.wsEvent);
        Entry(ws, SIM_ENTRY_WSDELETEEVENT, &s.wsDeleteEvent);
        Entry(ws, SIM_ENTRY_WSSETCLASS, &s.wsClass);
        Entry(ws, SIM_ENTRY_WSQUERYCCPROC, &s.wsCcProc);
        Entry(dsp, SIM_ENTRY_DSPCREATEWIN, &s.dspCreate);
        Entry(dsp, SIM_ENTRY_DSPDELETEWIN, &s.dspDelete);
        Entry(dsp, SIM_ENTRY_DSPQUERYWIN, &s.dspQuery);
        Entry(dsp, SIM_ENTRY_DSPSETWIN, &s.dspSet);
        Entry(dsp, SIM_ENTRY_DSPCREATEMENU, &s.dspMenu);
        Entry(dsp, SIM_ENTRY_DSPSETMENU, &s.dspSetMenu);
        Entry(dsp, SIM_ENTRY_DSPSETSPEED, &s.dspSpeed);
        Entry(dsp, SIM_ENTRY_DSPGOTOPAGE, &s.dspGoto);
        Entry(dsp, SIM_ENTRY_DSPCREATEEVT, &s.dspEvent);
        Entry(dsp, SIM_ENTRY_DSPSETCLASS, &s.dspClass);
        Entry(env, SIM_ENTRY_ALLOCMEM, &s.alloc);
        Entry(env, SIM_ENTRY_FREEMEM, &s.free);
        const HMODULE uecc = Load(UECC_MODULE);
        Entry(uecc, "StoreInfo", &s.storeInfo);
        Entry(uecc, "DeleteInfo", &s.deleteInfo);
        const HMODULE sm = Load("KQZOSM");
        Entry(sm, "GetViewCfgData", &s.getViewCfg);
        Entry(sm, "PutViewCfgData", &s.putViewCfg);
    });
    return s;
}

// The strings loaded once for every view window.
struct Texts {
    std::string loaded, loading;
};

// The buffer has one byte more than cch and starts zeroed, so the text is terminated even at full
// length, and a string that cannot be loaded comes back empty.
std::string LoadString(HAB hab, HMODULE res, ULONG id, LONG cch = 256)
{
    std::vector<char> buf(static_cast<size_t>(cch) + 1, '\0');
    WinLoadString(hab, res, id, cch, buf.data());
    return buf.data();
}

// One part open under way: its completion record lives until the
// completion has been handled.
struct Completion {
    RCSTRUCT rc;
    ASYNCCTLSTRUCT async;
    OBJ obj;
};

class ViewWindow;
// Guards the map alone. WindowOf returns a plain pointer after letting the lock go, so the pointer
// is good only while the window cannot be destroyed, which holds on the window's own thread.
std::mutex g_windowsLock;
// Leads from the record kept in the window data to the object that owns it. A record that is not
// listed here is treated as no view at all.
std::map<VIEWDATA *, ViewWindow *> g_windows;

class RealPorts : public Ports {
public:
    RealPorts(VIEWDATA &v, HWND hwndView) : v_(v), hwndView_(hwndView) {}
    // An open still under way when the window goes is finished by the
    // library's own thread, which writes its completion record: that record
    // must outlive the window, so it is left to the process.
    ~RealPorts() override
    {
        for (auto &p : pending_)
            (void)p.second.release();
    }

    // Climbs two levels from the client window: first to its frame, then to the library object
    // window the frame was created under.
    HWND Low() const { return WinQueryWindow(WinQueryWindow(hwndView_, QW_PARENT), QW_PARENT); }
    HWND Frame() const { return WinQueryWindow(hwndView_, QW_PARENT); }

    // Starts an asynchronous open. The part's index travels in ulApplData and comes back with the
    // completion, which the library announces by posting WM_VW_OPEN_COMPLETE to the view window. A
    // nonzero result means the open was refused at once; its record is freed on return and no
    // completion should be awaited.
    ULONG StartOpen(ULONG index, const OBJ &obj) override
    {
        auto c = std::make_unique<Completion>();
        c->rc = Rc();
        c->rc.ulApplData = index;
        c->rc.pApplData = &v_;
        c->async.ulStruct = ASYNCCTLSTRUCT_STRUCT;
        c->async.fOptions = FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN;
        c->async.hSync = hwndView_;
        c->async.ulMsgId = WM_VW_OPEN_COMPLETE;
        c->obj = obj;
        const LONG rc =
            ZarUdiOpenObject(v_.hSession, &c->obj, FM_OBJ_ACCESS_READ0, 2, 0, FM_OPEN_MEMORY, &c->async, &c->rc);
        if (rc != 0)
            return static_cast<ULONG>(rc);
        // The record's address is the key, because that address is what the completion message
        // carries. std::move is only a cast, so the key is read before the assignment empties c.
        // Moving the pointer leaves the record itself where the library expects it.
        pending_[&c->rc] = std::move(c);
        return 0;
    }
    // The completion record handed back: its index, code and part handle.
    bool TakeCompletion(RCSTRUCT *rc, ULONG *index, ULONG *code, void **hPart)
    {
        // An address that is not pending is refused before it is dereferenced, so a repeated or
        // unknown message leaves the three outputs untouched and the caller does nothing.
        auto it = pending_.find(rc);
        if (it == pending_.end())
            return false;
        *index = static_cast<ULONG>(rc->ulApplData);
        *code = rc->ulRC;
        *hPart = *code == 0 ? reinterpret_cast<void *>(rc->ulParam1) : nullptr;
        // This frees the record rc points into, so index, code and handle have to be copied out
        // first.
        pending_.erase(it);
        return true;
    }

    // Reads the whole part into memory from the image services' allocator and loads it from there
    // as a page object, a single annotation or a set of annotations, according to the slot kind.
    // The part stays open; closing it is ClosePart's work.
    ULONG LoadPart(void *hPart, const LoadSpec &spec, ULONG *phObject) override
    {
        const Sim &s = Services();
        auto *acc = static_cast<OBJACC *>(hPart);
        RCSTRUCT rc = Rc();
        // Seeking to the end is how the length is learned: the new position comes back in
        // ulParam1. It must be saved before the record is reset for the seek back to the start,
        // without which the read would begin at the end.
        if (const LONG r = ZarUdiSeekObject(v_.hSession, acc, FM_SEEK_END, 0, nullptr, &rc); r != 0)
            return static_cast<ULONG>(r);
        const uintptr_t size = rc.ulParam1;
        rc = Rc();
        if (const LONG r = ZarUdiSeekObject(v_.hSession, acc, FM_SEEK_SET, 0, nullptr, &rc); r != 0)
            return static_cast<ULONG>(r);
        // Refuses empty and oversized parts before any memory is taken. As the limit is itself a
        // ULONG, the check also guarantees that the later casts of size to ULONG lose nothing.
        if (size == 0 || size > kPartLimit)
            return SIMWS_RC_TOO_LARGE;
        void *buffer = nullptr;
        RCSTRUCT mrc = Rc();
        if (s.alloc(static_cast<ULONG>(size), &buffer, &mrc) != 0 || !buffer)
            return kRcNoMemory;
        rc = Rc();
        ULONG result =
            static_cast<ULONG>(ZarUdiReadObject(v_.hSession, acc, buffer, static_cast<ULONG>(size), nullptr, &rc));
        // A read can succeed and still deliver too little. If 5000 bytes were asked for and
        // ulParam2 reports 4096, the part is rejected as a bad file and the working set does not
        // see a half-filled buffer.
        if (result == 0 && rc.ulParam2 != size)
            result = SIMWS_RC_BAD_FILE;
        if (result == 0) {
            currentHSession = v_.hSession;
            SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(size), buffer};
            ULONG placement[8] = {SIMWS_LOADBLOCK_SIZE, 0, 0, 0, 0x60000000u, 0x80000000u, 0, 0};
            ULONG kind = SIMWS_LOAD_OBJECT;
            if (spec.ulKind == VW_SLOT_ANNOTATION)
                kind = SIMWS_LOAD_ANNOT;
            else if (spec.ulKind == VW_SLOT_ANNOTCONT)
                kind = SIMWS_LOAD_SETANNOT;
            RCSTRUCT wrc = Rc();
            result =
                s.wsLoad(kind, spec.ulContentClass, SIMWS_WHERE_APPEND, spec.hParent,
                         spec.fDisplayOnly ? placement : nullptr, SIMWS_SRC_MEMORY, &block, phObject, nullptr, &wrc);
            // A set of annotations is spread over pages and has no object of its own, so the
            // caller gets the working set's handle to stand for it.
            if (result == 0 && kind == SIMWS_LOAD_SETANNOT)
                *phObject = v_.hWorkingSet;
        }
        // Reached after a failed read or load as well as a good one, so the buffer is released on
        // each path that allocated it.
        if (buffer)
            s.free(buffer, &mrc);
        return result;
    }
    void ClosePart(void *hPart) override
    {
        RCSTRUCT rc = Rc();
        ZarUdiCloseObject(v_.hSession, static_cast<OBJACC *>(hPart), 0, nullptr, &rc);
    }
    ULONG CreatePart(const OBJ &obj) override
    {
        // The library call takes a pointer it may write through, so it gets a copy and the
        // caller's OBJ stays as it was. The other part calls that take a const OBJ do the same.
        OBJ o = obj;
        RCSTRUCT rc = Rc();
        return static_cast<ULONG>(
            ZarUdiCreateObject(v_.hSession, &o, 1, nullptr, 0, 0, 0, 0, kAffContent, nullptr, nullptr, &rc));
    }
    // The object's bytes from the working set, written over the part.
    ULONG StorePart(ULONG hObject, ULONG ulContentClass, ULONG ulMode, const OBJ &obj) override
    {
        const Sim &s = Services();
        SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 1, kPartLimit, nullptr};
        RCSTRUCT wrc = Rc();
        // Mode 2 asks for the object's annotations; any other value asks for its pages.
        const ULONG mode = ulMode == 2 ? SIMWS_STORE_ANNOTS : SIMWS_STORE_PAGES;
        if (const ULONG r = s.wsStore(hObject, ulContentClass, mode, SIMWS_STORE_MEMORY, &block, 0, &wrc); r != 0)
            return r;
        OBJ o = obj;
        RCSTRUCT rc = Rc();
        ULONG result = static_cast<ULONG>(
            ZarUdiOpenObject(v_.hSession, &o, FM_OBJ_ACCESS_UPDATE, 2, 0, FM_OPEN_MEMORY, nullptr, &rc));
        auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
        if (result == 0) {
            RCSTRUCT r2 = Rc();
            // Sets the part to the exact new length before writing. If 8000 bytes replace 10000, a
            // write alone would leave the last 2000 old bytes behind the new content.
            result = static_cast<ULONG>(ZarUdiResizeObject(v_.hSession, acc, block.ulLength, nullptr, &r2));
            if (result == 0) {
                r2 = Rc();
                result = static_cast<ULONG>(ZarUdiSeekObject(v_.hSession, acc, FM_SEEK_SET, 0, nullptr, &r2));
            }
            if (result == 0) {
                r2 = Rc();
                result =
                    static_cast<ULONG>(ZarUdiWriteObject(v_.hSession, acc, block.pData, block.ulLength, nullptr, &r2));
            }
            r2 = Rc();
            // The part is closed whether or not the steps before it worked, and the third argument
            // is 1 only if they all did. A failing close turns a good result into a failure but
            // does not hide an earlier error.
            const ULONG closed = static_cast<ULONG>(ZarUdiCloseObject(v_.hSession, acc, result == 0, nullptr, &r2));
            if (result == 0)
                result = closed;
        }
        RCSTRUCT mrc = Rc();
        // pData started as null and was filled by the working set, so it goes back through the
        // services' own free function, not through delete or free.
        if (block.pData)
            s.free(block.pData, &mrc);
        if (result != 0)
            Log("ZarUdiWriteObject", result);
        return result;
    }
    // Turns all annotations of the working set into one block and stores it as a new part. Nothing
    // is created in the library if the working set cannot supply the block.
    ULONG StoreNewAnnotations(ULONG hWorkingSet, const OBJ &obj, const ANNOTATIONSTRUCT &aff) override
    {
        const Sim &s = Services();
        SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 1, kAnnotLimit, nullptr};
        RCSTRUCT wrc = Rc();
        if (const ULONG r =
                s.wsStore(hWorkingSet, SIMWS_CLASS_TIFF, SIMWS_STORE_ANNOTS, SIMWS_STORE_MEMORY, &block, 0, &wrc);
            r != 0) {
            Log("SimWsStore", r);
            return r;
        }
        // The class's collection for annotations; a class that names none
        // leaves the part to the library's own choice.
        SMS sms{};
        // A failed lookup is logged but does not stop the store: the call below then gets a null
        // collection in place of sms.
        const USHORT smsRc = GetSMS(v_.hSession, kAffAnnotation, v_.usIndexClass, &sms);
        if (smsRc != 0)
            Log("GetSMS", smsRc);
        OBJ o = obj;
        ANNOTATIONSTRUCT a = aff;
        RCSTRUCT rc = Rc();
        const ULONG result =
            static_cast<ULONG>(ZarUdiStoreNewObject(v_.hSession, &o, 1, smsRc == 0 ? &sms : nullptr, block.pData,
                                                    block.ulLength, 0, kAffAnnotation, &a, nullptr, &rc));
        RCSTRUCT mrc = Rc();
        if (block.pData)
            s.free(block.pData, &mrc);
        if (result != 0)
            Log("ZarUdiStoreNewObject", result);
        return result;
    }
    ULONG DeletePart(const OBJ &obj) override
    {
        OBJ o = obj;
        RCSTRUCT rc = Rc();
        return static_cast<ULONG>(ZarUdiDeleteObject(v_.hSession, &o, 0, nullptr, &rc));
    }
    // The value is cleared first, so a caller that ignores a failing code does not read whatever
    // its variable held before, unless the call itself wrote something.
    ULONG WsQuery(ULONG hObject, ULONG ulAttr, ULONG *pValue) override
    {
        RCSTRUCT rc = Rc();
        *pValue = 0;
        return Services().wsQuery(hObject, 1, ulAttr, pValue, &rc);
    }
    ULONG WsSet(ULONG hObject, ULONG ulAttr, ULONG ulValue) override
    {
        RCSTRUCT rc = Rc();
        return Services().wsSet(hObject, ulAttr, SIMWS_VALUE(ulValue), &rc);
    }
    ULONG WsFindPage(ULONG hIn, ULONG ulIndex, ULONG *phPage) override
    {
        RCSTRUCT rc = Rc();
        return Services().wsFind(1, SIMWS_FIND_PAGE, hIn, ulIndex, hIn, phPage, &rc);
    }
    ULONG HandlerKind(ULONG ulContentClass, ULONG *pulKind) override
    {
        SIMWSCCPROC proc{SIMWS_CCPROC_SIZE, 0, 0};
        RCSTRUCT rc = Rc();
        const ULONG r = Services().wsCcProc(ulContentClass, &proc, &rc);
        *pulKind = proc.ulKind;
        return r;
    }
    ULONG StartTracking() override
    {
        const Sim &s = Services();
        RCSTRUCT rc = Rc();
        // The two event handles are kept in the view record, where StopTracking finds them. If the
        // second registration fails, the first one stays in force until StopTracking removes it.
        ULONG r = s.wsEvent(v_.hWorkingSet, 1, SIMWS_EVENT_ADDED, 1, nullptr, hwndView_, WM_VW_PAGE_ADD,
                            &v_.hevPageAdded, &rc);
        if (r == 0) {
            rc = Rc();
            r = s.wsEvent(v_.hWorkingSet, 1, SIMWS_EVENT_LEAF, 1, LeafChanged, hwndView_, WM_VW_LEAF_CHANGED,
                          &v_.hevLeafChanged, &rc);
        }
        return r;
    }
    void StopTracking() override
    {
        const Sim &s = Services();
        // Skips handles that are 0 and clears those it deletes, so it can be called again without
        // deleting an event twice. That happens when a document is closed first and the window
        // destroyed later.
        for (ULONG *ev : {&v_.hevPageAdded, &v_.hevLeafChanged}) {
            if (*ev) {
                RCSTRUCT rc = Rc();
                s.wsDeleteEvent(*ev, &rc);
                *ev = 0;
            }
        }
    }
    ULONG DspSet(ULONG ulAttr, ULONG ulValue) override
    {
        RCSTRUCT rc = Rc();
        // Without a display the answer is an error code and no call is made. DspSetText and
        // DspQuery keep the same rule. Numeric values are passed by address, whereas DspSetText
        // passes the text pointer itself.
        return v_.hDisplay ? Services().dspSet(v_.hDisplay, ulAttr, &ulValue, &rc) : SIMDSP_RC_BAD_DISPLAY;
    }
    ULONG DspSetText(ULONG ulAttr, const std::string &text) override
    {
        RCSTRUCT rc = Rc();
        return v_.hDisplay ? Services().dspSet(v_.hDisplay, ulAttr, text.c_str(), &rc) : SIMDSP_RC_BAD_DISPLAY;
    }
    ULONG DspQuery(ULONG ulAttr, ULONG *pValue) override
    {
        RCSTRUCT rc = Rc();
        *pValue = 0;
        return v_.hDisplay ? Services().dspQuery(v_.hDisplay, ulAttr, pValue, &rc) : SIMDSP_RC_BAD_DISPLAY;
    }
    ULONG DspSetMenu(ULONG ulMenu, ULONG ulItem, ULONG ulAttr, ULONG ulValue) override
    {
        RCSTRUCT rc = Rc();
        return Services().dspSetMenu(v_.hDisplay, ulMenu, ulItem, ulAttr, &ulValue, &rc);
    }
    ULONG DspSetSpeedBar(ULONG ulButton, ULONG ulState) override
    {
        RCSTRUCT rc = Rc();
        return Services().dspSpeed(v_.hDisplay, ulButton, ulState, &rc);
    }
    ULONG DspGotoPage(ULONG hPage) override
    {
        RCSTRUCT rc = Rc();
        return Services().dspGoto(v_.hDisplay, hPage, &rc);
    }
    ULONG DspSetClassTable(ULONG cc, const char *pszProgram, const char *pszWorkDir, const char *pszHandler,
                           const char *pszArgs) override
    {
        RCSTRUCT rc = Rc();
        return Services().dspClass(v_.hDisplay, cc, pszProgram, pszWorkDir, 0, 0, pszHandler, pszArgs, &rc);
    }
    ULONG WsSetClassTable(ULONG cc, const char *pszModule, const char *pszText1, const char *pszText2) override
    {
        RCSTRUCT rc = Rc();
        // A null text is passed on as null with length 0, because strlen must not be given a null
        // pointer.
        const auto len = [](const char *p) { return p ? static_cast<ULONG>(std::strlen(p)) : 0u; };
        return Services().wsClass(cc, pszModule, len(pszText1), pszText1, len(pszText2), pszText2, &rc);
    }
    USHORT Message(ULONG ulMsg, ULONG flStyle, const std::vector<std::string> &in) override
    {
        // Missing inserts become null and only the first three are used. With one insert in the
        // list, at(0) is its text while at(1) and at(2) are null. The message number also serves
        // as the help number.
        auto at = [&](size_t k) { return k < in.size() ? in[k].c_str() : nullptr; };
        return MsgDisplayMessage(Low(), static_cast<uint16_t>(kStrTitle), nullptr, ulMsg, flStyle | MB_HELP,
                                 static_cast<uint16_t>(ulMsg), at(0), at(1), at(2), nullptr);
    }
    std::string String(ULONG ulId) override { return LoadString(v_.hab, v_.hmodResource, ulId, 128); }
    void PostOpenResult(LONG lCode) override
    {
        // The message is posted, so this function has returned before the library object window
        // reads it. The code therefore travels in an allocated record and not in a local variable.
        WinPostMsg(Low(), WM_DM_OPENRESULT, MPFROMP(AllocDmMsgReturn(lCode, nullptr)), MPFROMLONG(LOW_PANE_VIEW));
    }
    void PostSaveResult(LONG lCode) override
    {
        WinPostMsg(Low(), WM_DM_SAVERESULT, MPFROMP(AllocDmMsgReturn(lCode, nullptr)), MPFROMLONG(LOW_PANE_VIEW));
    }
    void Log(const char *pszCall, ULONG ulRc) override
    {
        // The file and line recorded are those of this function whichever call failed, so pszCall
        // is what identifies the failure in the log.
        DALogError(__FILE__, static_cast<uint16_t>(__LINE__), 6750, ulRc, 0, pszCall, nullptr);
    }
    ULONG FirstCodePage() override { return aulCpList[0]; }

    static void LeafChanged(SIMWSEVENT *pEvent);

private:
    VIEWDATA &v_;
    HWND hwndView_;
    std::map<RCSTRUCT *, std::unique_ptr<Completion>> pending_;
};

// A view window's record, its outside and its rules, kept together: the
// record is what the window data names (and the image-host exits read).
class ViewWindow {
public:
    explicit ViewWindow(HWND hwndView) : ports(data, hwndView), core(data, ports) {}
    VIEWDATA data{};
    RealPorts ports;
    Core core;
};

ViewWindow *WindowOf(VIEWDATA *v)
{
    std::lock_guard<std::mutex> lock(g_windowsLock);
    auto it = g_windows.find(v);
    return it == g_windows.end() ? nullptr : it->second;
}

// The working set names this callback so that its leaf events arrive with
// their record; the view handles the record when its message comes
// (WM_VW_LEAF_CHANGED) and frees it there, so the callback has nothing left
// to do.
void RealPorts::LeafChanged(SIMWSEVENT *) {}

bool Granted(const char *pszPrivString, USHORT usPrivilege)
{
    return LowCheckAccessControl(pszPrivString, usPrivilege) != 0;
}

// Only the query for the handler list is done once per process. The registration itself runs for
// each new window, since the display's class table belongs to that window's display. The lock is
// held throughout, so two windows cannot both run the query.
void RegisterOnce(const VIEWDATA &v, RealPorts &ports)
{
    static std::mutex lock;
    static ULONG count = 0;
    std::lock_guard<std::mutex> guard(lock);
    if (!pCCSHandler) {
        RCSTRUCT rc = Rc();
        // On failure pCCSHandler stays null, so the next view window asks again. This window
        // carries on without registered handlers.
        if (Qx3GetContentClassHandlers(v.hSession, "", nullptr, &rc) != 0) {
            ports.Log("Qx3GetContentClassHandlers", rc.ulRC);
            return;
        }
        pCCSHandler = reinterpret_cast<void *>(rc.ulParam1);
        count = static_cast<ULONG>(rc.ulParam2);
    }
    RegisterHandlers(ports, static_cast<const CONTENTCLASSHANDLER *>(pCCSHandler), count);
}

// With destroy set, the display goes and the window is asked to close. Otherwise only the document
// is dropped, and the display, the window and the empty working set stay ready for the next
// WM_DM_OPENOBJECT.
void CloseView(ViewWindow &w, bool destroy)
{
    VIEWDATA &v = w.data;
    const Sim &s = Services();
    // The layout the person leaves is the next opening's.
    if (v.hDisplay && s.putViewCfg) {
        RCSTRUCT rc = Rc();
        const ULONG r = s.putViewCfg(v.hSession, v.hDisplay, kCfgLayout, &rc);
        if (r != 0 && r != kRcNoSettings)
            w.ports.Log("PutViewCfgData", r);
    }
    if (destroy) {
        RCSTRUCT rc = Rc();
        AuCnfPutVal(v.hSession, kCfgGroup, kCfgViewSetting, nullptr, nullptr, &v.ulViewSetting, sizeof v.ulViewSetting,
                    &rc);
        // Must come before the display is deleted, because the client window is looked up through
        // the display's frame.
        if (v.hwndDspFrame)
            MDIDestroy(WinWindowFromID(v.hwndDspFrame, FID_CLIENT), nullptr);
        if (v.hDisplay) {
            rc = Rc();
            s.dspDelete(v.hDisplay, &rc);
            // The WM_DESTROY that follows deletes any display still named in the record, so the
            // handle is cleared to keep it from being deleted twice.
            v.hDisplay = 0;
        }
        // The close reaches the client, which destroys its frame: a close
        // left to the default would end the whole thread's message loop.
        WinPostMsg(v.hwndClient, WM_CLOSE, MPVOID, MPVOID);
    } else {
        RCSTRUCT rc = Rc();
        // Deletes only the children. The working set itself must survive because the display was
        // created on it.
        s.wsDelete(v.hWorkingSet, SIMWS_DEL_CHILDREN, &rc);
        w.ports.StopTracking();
        w.core.Reset();
    }
}

MRESULT ProcessPlixMsgs(HWND hwnd, ViewWindow &w, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    VIEWDATA &v = w.data;
    const Sim &s = Services();
    switch (msg) {
    case WM_DM_OPENOBJECT: {
        const auto *open = static_cast<const DMOPENBLOCK *>(mp1);
        const ULONG flags = LONGFROMMP(mp2);
        if (!open)
            return MRFROMLONG(0);
        v.usIndexClass = open->usIndexClass;
        if (s.getViewCfg) {
            RCSTRUCT rc = Rc();
            const ULONG r = s.getViewCfg(v.hSession, v.hDisplay, kCfgLayout, &rc);
            // No layout is stored yet, so four speed-bar buttons are switched off and the result
            // is saved at once as the user's layout. Later openings then find a stored layout and
            // leave the buttons to it.
            if (r == kRcNoSettings) {
                for (ULONG b : {43u, 44u, 31u, 33u})
                    w.ports.DspSetSpeedBar(b, kButtonOff);
                if (s.putViewCfg) {
                    rc = Rc();
                    s.putViewCfg(v.hSession, v.hDisplay, kCfgLayout, &rc);
                }
            } else if (r != 0) {
                w.ports.Log("GetViewCfgData", r);
            }
        }
        if (open->usExtraWord > 1)
            w.ports.DspSet(kDspUpdate, kDspUpdateWait);
        // With no privilege string this block is skipped, and the menu items, fMayDelete and the
        // switches keep their present values.
        if (open->pszPrivString) {
            w.ports.DspSetMenu(kMenuBar, 0x03030000u, kMenuEnable, 0);
            w.ports.DspSetMenu(kMenuBar, 0x03070000u, kMenuEnable, 0);
            for (ULONG menu : {kMenuBar, kMenuPopup}) {
                w.ports.DspSetMenu(menu, 0x01060000u, kMenuEnable, 0);
                w.ports.DspSetMenu(menu, 0x01070000u, kMenuEnable, 0);
            }
            v.fMayDelete = Granted(open->pszPrivString, kPrivDelete) ? 1 : 0;
            SwitchesFromPrivileges(v, open->pszPrivString, Granted);
        }
        // Only DM_OPEN_DISPLAY opens for display; any other flag value opens for update.
        const ULONG mode = flags == DM_OPEN_DISPLAY ? VW_OPEN_DISPLAY : VW_OPEN_UPDATE;
        // The code Core::Open returns is also the number of the message shown. The message sender
        // gets 1 even then, and learns of the failure from the posted open result, here 3.
        if (const ULONG rc = w.core.Open(open->pAffToc, open->ulAffCount, mode, open->usExtraWord); rc != 0) {
            w.ports.Message(rc, MB_OK | MB_ERROR, {});
            w.ports.PostOpenResult(3);
        }
        return MRFROMLONG(1);
    }
    case WM_VW_OPEN_COMPLETE: {
        ULONG index = 0, code = 0;
        void *part = nullptr;
        if (w.ports.TakeCompletion(static_cast<RCSTRUCT *>(mp2), &index, &code, &part))
            w.core.OnOpenComplete(index, code, part);
        return MRFROMLONG(0);
    }
    case WM_VW_PAGE_ADD: w.core.OnPageAdded(); return MRFROMLONG(0);
    case WM_VW_LEAF_CHANGED: {
        auto *ev = static_cast<SIMWSEVENT *>(mp1);
        // The event record belongs to the receiver of this message and is freed right after the
        // core has used its two values, so nothing may keep a pointer to it.
        if (ev) {
            w.core.OnLeafChanged(ev->hObject, ev->ulChange);
            RCSTRUCT rc = Rc();
            s.free(ev, &rc);
        }
        return MRFROMLONG(0);
    }
    case WM_VW_QUERYDISPLAYPAGE: {
        ULONG page = 0;
        // 0 stands for no current page. It is also the answer when there is no display or the
        // query fails.
        return MRFROMLONG(w.ports.DspQuery(kDspCurrent, &page) == 0 ? page : 0);
    }
    case WM_VW_CLIENT_CHANGED: {
        const auto *pair = static_cast<const HWND *>(mp2);
        if (pair)
            MDISwitchClientData(pair[0], pair[1]);
        return MRFROMLONG(0);
    }
    // The 1 returned says only that the request was taken. Whether the save worked is told by the
    // result the core posts.
    case WM_DM_SAVEOBJECT: w.core.Save(); return MRFROMLONG(1);
    case WM_DM_REQUESTCLOSEOBJECT: return AllocMsgReturn(w.core.RequestClose());
    case WM_DM_CLOSEOBJECT: CloseView(w, LONGFROMMP(mp1) != 0); return AllocMsgReturn(0);
    case WM_DM_CLOSEANDFREEOBJECT: {
        RCSTRUCT rc = Rc();
        s.wsDelete(v.hWorkingSet, SIMWS_DEL_CHILDREN, &rc);
        return AllocMsgReturn(0);
    }
    case WM_DM_FLUSH: v.fFlushed = 1; return MRFROMLONG(v.hWorkingSet);
    case WM_DM_SHOWCHILD:
        if (v.hwndDspFrame && WinQueryWindowPtr(WinQueryWindow(v.hwndDspFrame, QW_OWNER), 0))
            w.ports.DspSet(kDspShown, LONGFROMMP(mp1));
        return MRFROMLONG(0);
    case WM_DM_SETCHILDPOS: {
        const auto *swp = static_cast<const SWP *>(mp1);
        const ULONG flag = LONGFROMMP(mp2);
        // Handled before the position, so that a message carrying both flags returns the display
        // to its normal state first and then places it.
        if (flag & 4096u)
            w.ports.DspSet(SIMDSP_ATTR_STATE, SIMDSP_STATE_NORMAL);
        if ((flag & 8u) && swp) {
            SWP low{};
            WinQueryWindowPos(w.ports.Low(), &low);
            // Window positions count y upwards from the bottom edge, while the display wants the
            // distance from the top. In a library object window 600 high, a child 200 high at y
            // 100 gets 600 - 200 - 100 = 300.
            SIMDSPPOS pos{
                SIMDSP_POS_SIZE, SIMDSP_POS_PIXELS, swp->x, 1, low.cy - swp->cy - swp->y, 1, swp->cx, 1, swp->cy, 1};
            RCSTRUCT rc = Rc();
            s.dspSet(v.hDisplay, SIMDSP_ATTR_POSITION, &pos, &rc);
        }
        return MRFROMLONG(0);
    }
    case WM_DM_SAVECHILDWINDOW: {
        if (!s.putViewCfg)
            return MRFROMLONG(1);
        RCSTRUCT rc = Rc();
        const ULONG r = s.putViewCfg(v.hSession, v.hDisplay, kCfgLayout, &rc);
        if (r != 0 && r != kRcNoSettings)
            w.ports.Log("PutViewCfgData", r);
        // A missing layout service or a missing setting counts as done and gives 1. Other failures
        // are logged and give 0.
        return MRFROMLONG(r == 0 || r == kRcNoSettings ? 1 : 0);
    }
    case WM_DM_REFRESH_AFTOC:
        // The record keeps the sender's pointer and does not copy the table, so the entries must
        // stay valid until they are replaced.
        v.pEntries = static_cast<AFFTOCENTRYSTRUCT *>(mp1);
        v.ulEntries = LONGFROMMP(mp2);
        return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Undoes a creation that failed part way.
void Abandon(std::unique_ptr<ViewWindow> w, HWND frame)
{
    const Sim &s = Services();
    RCSTRUCT rc = Rc();
    if (w->data.hDisplay)
        s.dspDelete(w->data.hDisplay, &rc);
    // The entry itself is tested too, because this function also runs when the image services were
    // found incomplete.
    if (w->data.hWorkingSet && s.wsDelete)
        s.wsDelete(w->data.hWorkingSet, SIMWS_DEL_OBJECT, &rc);
    if (s.deleteInfo)
        s.deleteInfo(&w->data, 0);
    {
        std::lock_guard<std::mutex> lock(g_windowsLock);
        g_windows.erase(&w->data);
    }
    if (frame) {
        // The window must forget the record before it is destroyed. Otherwise WM_DESTROY could
        // find the view and free it, although w still owns it here.
        WinSetWindowPtr(w->data.hwndClient, 0, nullptr);
        WinDestroyWindow(frame);
    }
}

} // namespace

KQZ_BEGIN_C

KQZAPI MRESULT VWViewWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *v = static_cast<VIEWDATA *>(WinQueryWindowPtr(hwnd, 0));
    ViewWindow *w = v ? WindowOf(v) : nullptr;
    // Final teardown, in dependency order: the display is deleted before the working set it shows,
    // and the events before the working set they watch. The window data and the map entry are
    // cleared before the object is freed, so a late message finds no view.
    if (msg == WM_DESTROY && w) {
        const Sim &s = Services();
        if (s.deleteInfo)
            s.deleteInfo(v, 0);
        RCSTRUCT rc = Rc();
        if (v->hDisplay)
            s.dspDelete(v->hDisplay, &rc);
        w->ports.StopTracking();
        if (v->hWorkingSet)
            s.wsDelete(v->hWorkingSet, SIMWS_DEL_OBJECT, &rc);
        WinSetWindowPtr(hwnd, 0, nullptr);
        std::unique_ptr<ViewWindow> owned;
        {
            std::lock_guard<std::mutex> lock(g_windowsLock);
            g_windows.erase(v);
        }
        // The object is freed outside the lock, so its destructors, which reach into the library
        // and the services, do not run while other windows wait for the map.
        owned.reset(w);
        return MRFROMLONG(0);
    }
    if (msg == WM_CLOSE) {
        // Destroys the frame, and the client goes with it as its child. This also works for a
        // window that has no view record.
        WinDestroyWindow(WinQueryWindow(hwnd, QW_PARENT));
        return MRFROMLONG(0);
    }
    // Until the record is set in the window data, and again after WM_DESTROY has cleared it, the
    // view's own messages fall through to the default procedure.
    if (msg > WM_USER && w)
        return ProcessPlixMsgs(hwnd, *w, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Builds the window, the working set and the display in that order, since each needs the one
// before. Returns the client window, or 0 once everything made so far has been undone. The
// display's frame is returned through phwndDspFrame, which holds 0 after a failure.
KQZAPI HWND VWCreateViewWindow(SIMSESSION *hSession, HWND hwndLow, SWP, const char *, HWND *phwndDspFrame, void *)
{
    const Sim &s = Services();
    if (phwndDspFrame)
        *phwndDspFrame = 0;
    const HAB hab = WinInitialize(0);
    HMODULE res = 0;
    GetResourceDLLHandle(&res);
    WinRegisterClass(hab, kClass, VWViewWndProc, 0, sizeof(void *));
    ULONG fl = 0;
    HWND client = 0;
    // Made as the library object window's child at once (never shown): the
    // window layer gives an object window no other parent later.
    const HWND frame = WinCreateStdWindow(hwndLow, 0, &fl, kClass, "", 0, res, kResFrame, &client);
    if (!frame || !client)
        return 0;
    auto w = std::make_unique<ViewWindow>(client);
    VIEWDATA &v = w->data;
    v.ulKind = VW_HOST_VIEW;
    v.hSession = hSession;
    v.hab = hab;
    v.hmodResource = res;
    v.hwndClient = client;
    {
        std::lock_guard<std::mutex> lock(g_windowsLock);
        // Listed before the window data names the record, so a message that finds the record also
        // finds its owner. The address stays valid because the object is on the heap, even when w
        // is moved.
        g_windows[&v] = w.get();
    }
    WinSetWindowPtr(client, 0, &v);
    if (!s.Complete()) {
        Abandon(std::move(w), frame);
        return 0;
    }
    RCSTRUCT rc = Rc();
    if (s.wsCreate(0, 0, 0, &v.hWorkingSet, &rc) != 0) {
        Abandon(std::move(w), frame);
        return 0;
    }
    if (s.storeInfo)
        s.storeInfo(&v, client);
    const std::string title = LoadString(hab, res, kStrTitle, sizeof v.szTitle - 1);
    std::snprintf(v.szTitle, sizeof v.szTitle, "%s", title.c_str());
    const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, res, kPtrDisplay);
    // Creates the display one pixel square at position 1, 1. Its real place comes later with
    // WM_DM_SETCHILDPOS, which fills the same fields.
    const ULONG pos[10] = {SIMDSP_POS_SIZE, SIMDSP_POS_PIXELS, 1, 1, 1, 1, 1, 1, 1, 1};
    rc = Rc();
    const ULONG created = s.dspCreate(hwndLow, client, static_cast<ULONG>(icon), v.szTitle, v.hWorkingSet, pos,
                                      SIMDSP_FRAME_STANDARD, 0, &v.hDisplay, &rc);
    if (icon)
        WinDestroyPointer(icon); // the display's frame keeps its own picture of it
    if (created != 0) {
        if (created == SIMDSP_RC_NO_WINDOW)
            w->ports.Message(kMsgNoDisplay, MB_OK | MB_ERROR, {});
        Abandon(std::move(w), frame);
        return 0;
    }
    ApplyPageCache(w->ports, std::getenv("KQZCACHEPAGE"));
    ULONG event = 0;
    rc = Rc();
    s.dspEvent(v.hDisplay, SIMDSP_EVENT_CLIENT, 1, frame, WM_VW_CLIENT_CHANGED, &event, &rc);
    const std::string about = LoadString(hab, res, kStrAbout);
    rc = Rc();
    s.dspMenu(v.hDisplay, SIMDSP_MENU_BAR, SIMDSP_PLACE_LAST, SIMDSP_MI_HELP, about.c_str(), 0, 0, 0, kAboutCommand, 0,
              &v.ulAboutItem, &rc);
    w->ports.DspSetText(SIMDSP_ATTR_INFO, LoadString(hab, res, kStrInfo, 128));
    ULONG dspFrame = 0;
    rc = Rc();
    s.dspQuery(v.hDisplay, SIMDSP_ATTR_FRAME, &dspFrame, &rc);
    v.hwndDspFrame = dspFrame;
    if (dspFrame)
        MDIChildInit(WinWindowFromID(dspFrame, FID_CLIENT), TRUE, nullptr);
    // Has to follow the creation of the display, because the handler records go into that
    // display's class table.
    RegisterOnce(v, w->ports);
    ULONG setting = 0;
    rc = Rc();
    // A setting that cannot be read counts as 0. Only the value 1 changes the new display, turning
    // on fit to width; CloseView writes the value back when the window is destroyed.
    if (AuCnfGetVal(hSession, kCfgGroup, kCfgViewSetting, nullptr, nullptr, &setting, sizeof setting, &rc) != 0)
        setting = 0;
    v.ulViewSetting = setting;
    if (setting == 1) {
        w->ports.DspSetMenu(SIMDSP_MENU_BAR, VW_MENU_VIEWTOGGLE, SIMDSP_MENU_CHECKED, 1);
        w->ports.DspSetMenu(SIMDSP_MENU_BAR, VW_MENU_VIEWTOGGLE, SIMDSP_MENU_DISABLED, 1);
        w->ports.DspSet(SIMDSP_ATTR_FITWIDTH, 1);
    }
    if (phwndDspFrame)
        *phwndDspFrame = dspFrame;
    w.release(); // the window owns it now: WM_DESTROY frees it
    return client;
}

KQZAPI ULONG VWSaveObject(HWND, VIEWDATA *pView, void *)
{
    // Goes through the map, so a record without a live view is not used. Such a record, like a
    // null one, has nothing to store and gives 0.
    ViewWindow *w = pView ? WindowOf(pView) : nullptr;
    return w ? w->core.StoreParts() : 0;
}

KQZ_END_C
