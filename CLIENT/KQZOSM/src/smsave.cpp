// The save threads: each document of a save handle becomes a document item
// of index class 6 with its pages as the first part, in the chosen content
// class, optionally put into a work basket; the user exits of advanced
// scanning may veto, route or use it.
#include "smsave.h"

#include "smglobals.h"
#include "smimaging.h"
#include "smprivate.h"

#include "kqzapi.h"
#include "kqzauoim.h"
#include "kqzautrace.h"
#include "kqzauux.h"

#include "kqz/bytes.h"
#include "kqz/win.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace kqz::sm {

namespace {

constexpr ULONG kMsgSave = 6905, kMsgCall = 6506, kMsgNoClass = 6924, kMsgNoAttr = 6922, kMsgIndexExit = 6915,
                kMsgDataExit = 6914;
constexpr ULONG kRcNoNode = 6640, kCodeCancel = 1000;
constexpr USHORT kStrSaveString = 14209;
constexpr ULONG kQueue = 50;
constexpr USHORT kItemDocument = 1, kClassTypeIndex = 1;
constexpr ULONG kAccessControl = 3, kAffiliatedBase = 128, kWbActionScan = 6;
constexpr ULONG kImageLimit = 20000000;
constexpr size_t kTimestampSize = 27;

using PFNINDEXEXIT = ULONG (*)(SIMSESSION *, void *, ULONG, void *);
using PFNDATAEXIT = ULONG (*)(SIMSESSION *, const char *, void *, void *);

// The save string, loaded once for the module.
char g_saveString[129];

ULONG LoadSaveStrings(ScanSession &s)
{
    if (g_saveString[0])
        return 0;
    return WinLoadString(s.hab, s.res, kStrSaveString, sizeof g_saveString, g_saveString) > 0 ? 0 : 1;
}

// The attribute list of index class 6, one value buffer per attribute.
ULONG GetAttrs(ScanSession &s)
{
    // The class description names the attributes, and a second query for each id gives its type
    // and flags. The list is handed to the session only when it was built to its end, so s.attrs
    // stays null after a failure.
    RCSTRUCT rc = Rc();
    if (ZarUdiGetClassInfo(s.session, kClassTypeIndex, kScanIndexClass, nullptr, &rc) != 0 || !rc.ulParam1) {
        if (rc.ulParam1) {
            RCSTRUCT f = Rc();
            ZarUdiFree(s.session, reinterpret_cast<void *>(rc.ulParam1), &f);
        }
        WinPostMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(kMsgNoClass), MPVOID);
        return kRcResource;
    }
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    const USHORT count = info->usNbrAttrIds;
    // A class without attributes still gets one entry, because SaveThread takes a null list as not
    // yet loaded. The parentheses zero the entries, so the cleanup below can delete value pointers
    // the loop never filled.
    auto *list = new (std::nothrow) ATTRLISTSTRUCT[count ? count : 1]();
    ULONG result = list ? 0 : kRcNoMemory;
    for (USHORT i = 0; result == 0 && i < count; ++i) {
        const USHORT id = info->pClassAttrStruct[i].usAttrId;
        RCSTRUCT a = Rc();
        if (ZarUdiGetAttrInfo(s.session, id, nullptr, &a) != 0 || !a.ulParam1) {
            WinPostMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(kMsgNoAttr), MPVOID);
            result = a.ulRC ? a.ulRC : kRcNoMemory;
            break;
        }
        const auto *def = reinterpret_cast<const ATTRINFOSTRUCT *>(a.ulParam1);
        list[i].ulStruct = ATTRLISTSTRUCT_STRUCT;
        list[i].pszAttributeValue = new (std::nothrow) char[kAttrValueSize]();
        list[i].fAttrFlags = def->fTypeFlags;
        list[i].usAttrId = id;
        list[i].usAttrType = def->usAttrType;
        RCSTRUCT f = Rc();
        ZarUdiFree(s.session, reinterpret_cast<void *>(a.ulParam1), &f);
        if (!list[i].pszAttributeValue)
            result = kRcNoMemory;
    }
    // Read before the block behind info is freed; an index class of 0 falls back to 6.
    s.indexClass = info->usIndexClass ? info->usIndexClass : kScanIndexClass;
    RCSTRUCT f = Rc();
    ZarUdiFree(s.session, reinterpret_cast<void *>(rc.ulParam1), &f);
    if (result != 0) {
        if (list)
            for (USHORT i = 0; i < count; ++i)
                delete[] list[i].pszAttributeValue;
        delete[] list;
        return result;
    }
    s.attrs = list;
    s.attrCount = count;
    return 0;
}

// The automatic values: the save string, the user and the time of the store;
// every other attribute of the class stays empty. False when a value does not fit.
bool FillAttrs(ScanSession &s)
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[kTimestampSize] = {};
    // The tm fields count years from 1900 and months from 0: tm_year 125 and tm_mon 0 become 2025
    // and 1.
    if (!BuildTimestamp(static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon + 1),
                        static_cast<uint16_t>(t.tm_mday), static_cast<uint16_t>(t.tm_hour),
                        static_cast<uint16_t>(t.tm_min), static_cast<uint16_t>(t.tm_sec), stamp, sizeof stamp, 0))
        return false;
    for (USHORT i = 0; i < s.attrCount; ++i) {
        char *v = s.attrs[i].pszAttributeValue;
        // The buffers are reused from document to document, so the values of the last one are
        // wiped first.
        std::memset(v, 0, kAttrValueSize);
        const char *text = s.attrs[i].usAttrId == kAttrSaveString ? g_saveString
                           : s.attrs[i].usAttrId == kAttrUser     ? s.userId
                           : s.attrs[i].usAttrId == kAttrTime     ? stamp
                                                                  : "";
        // A value needs room for its end mark: 31 characters fit the 32-byte buffer, 32 do not.
        // The save string's own buffer holds up to 128 characters, so that string can be too long.
        if (std::strlen(text) >= kAttrValueSize)
            return false;
        std::strcpy(v, text);
    }
    return true;
}

DocNode *FindAssigned(ULONG id, DocNode *from)
{
    for (DocNode *n = from; n; n = n->next)
        if (n->assignment == id)
            return n;
    return nullptr;
}

// Takes a stored (or discarded) document out of the list and the working set.
void CleanupSave(SaveHandle &h, DocNode *node, ScanSession &s)
{
    // SaveThread calls this after a store and also when a user exit turns the document down. The
    // progress window hears the new count first, then the node leaves the list, and the workspace
    // document is deleted last.
    const Imaging &im = Services();
    if (const HWND p = h.progress) {
        h.done = static_cast<USHORT>(h.done + 1);
        WinSendMsg(p, SMM_PROGRESS, MPFROMLONG(h.done), MPVOID);
    }
    RCSTRUCT rc = Rc();
    // Copied out because the node is deleted before the workspace document is.
    const ULONG doc = node->doc;
    {
        DocLock lock(s);
        if (node->deleteEvent && im.wsDeleteEvent)
            im.wsDeleteEvent(node->deleteEvent, &rc);
        if (node->changeEvent && im.wsDeleteEvent)
            im.wsDeleteEvent(node->changeEvent, &rc);
        for (DocNode **at = &s.docs; *at; at = &(*at)->next)
            if (*at == node) {
                *at = node->next;
                delete node;
                break;
            }
    }
    if (!im.wsDelete || im.wsDelete(doc, SIMWS_DEL_OBJECT, &rc) != 0)
        Log(__LINE__, kMsgSave, rc.ulRC, "SmCleanupSave");
}

} // namespace

// Copies what the run needs out of the session, then claims the documents by changing their
// assignment from 1 to the new id. An assignment of 0 means that no save has the document, 1 that
// it is marked and waits for a handle, and another value names the run that owns it.
ULONG SetSaveHandle(SaveHandle **out, ScanSession &s)
{
    auto *h = new (std::nothrow) SaveHandle;
    if (!h)
        return kRcNoMemory;
    // 0 and 1 have meanings of their own as assignments, so they are drawn again.
    do
        h->id = static_cast<ULONG>(std::rand());
    while (h->id == 1 || h->id == 0);
    bytes::Put32(h->bytes.data(), h->id);
    h->mgr = s.mgr;
    h->settings = s.settings;
    const auto settings = EncodeSettings(s.settings);
    std::memcpy(h->bytes.data() + kHSettingsAt, settings.data(), settings.size());
    h->advanced = !s.basic;
    if (h->advanced) {
        bytes::Put32(h->bytes.data() + kHResultAt, s.result.ulStruct);
        bytes::Put32(h->bytes.data() + kHResultDocAt, s.result.hDocument);
    }
    h->session = &s;
    h->single = s.single;
    h->marked = s.marked;
    {
        DocLock lock(s);
        for (DocNode *n = s.docs; n; n = n->next)
            if (n->beingSaved && n->assignment == 1) {
                n->assignment = h->id;
                if (h->single)
                    break;
            }
    }
    *out = h;
    return 0;
}

// Finds the run's documents by its id, so those claimed by other running saves are left alone. The
// change event is taken down here, while the delete event stays with the document.
void ResetSaveHandle(SaveHandle &h, ScanSession &s)
{
    const Imaging &im = Services();
    DocLock lock(s);
    for (DocNode *n = s.docs; n; n = n->next)
        if (n->beingSaved && n->assignment == h.id) {
            n->assignment = 0;
            n->beingSaved = 0;
            if (n->changeEvent && im.wsDeleteEvent) {
                RCSTRUCT rc = Rc();
                im.wsDeleteEvent(n->changeEvent, &rc);
            }
            n->changeEvent = 0;
            if (h.single)
                break;
        }
}

// Takes the claimed documents one at a time: fill the attributes, ask the index exit, create the
// item, fetch the pages, store them as its part, ask the data exit, add the item to the basket,
// drop the document from the list. The ways out of the loop meet in the code after it, which gives
// documents back after an error or a stop, lowers the count of running saves and may ask the
// window to close.
void SaveThread(void *arg)
{
    DA_TRACE_ENTER("SmSaveDocThreadProc");
    std::unique_ptr<SaveHandle> h(static_cast<SaveHandle *>(arg));
    const Imaging &im = Services();
    Globals &g = G();
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, kQueue);
    ScanSession &s = *static_cast<ScanSession *>(WinQueryWindowPtr(h->mgr, 0));
    h->done = 0;
    h->stop = 0;
    // Taken from the handle, so a change of the session's settings during the run does not alter
    // the content class.
    const ULONG contentClass = h->settings.contentClass;
    ULONG result = 0;
    DocNode *node = nullptr;
    {
        DocLock lock(s);
        node = FindAssigned(h->id, s.docs);
    }
    OBJ obj{};
    while (true) {
        // Built by the first run that needs it and kept in the session for later runs, until
        // FreeSaveData.
        if (!s.attrs) {
            LoadSaveStrings(s);
            if (ULONG r = GetAttrs(s)) {
                Log(__LINE__, kMsgSave, r, "GetAttrs");
                result = r;
                break;
            }
        }
        if (!node) {
            Log(__LINE__, kMsgSave, kRcNoNode, "NULL pointer");
            result = kRcNoNode;
            break;
        }
        // Taken now because CleanupSave deletes the node.
        DocNode *next = node->next;
        if (node->beingSaved && node->assignment == h->id) {
            ULONG status = kExitStore;
            uint8_t *view = h->bytes.data();
            // The view is reused for each document; the item id is cleared so that the index exit
            // does not see the one before.
            std::memset(view + kHItemAt, 0, kItemIdSize);
            // Copied anew for each document, so a basket name the index exit writes into the view
            // does not carry over to the next.
            if (!s.settings.libraryOnly)
                std::memcpy(view + kHBasketAt, s.destBasket, kItemIdSize);
            bytes::Put32(view + kHResultDocAt, h->advanced ? node->doc : 0);
            // A document whose values cannot be made is not stored: it stays
            // in the window and the run goes on with the next.
            if (!FillAttrs(s)) {
                WinPostMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(kMsgNoAttr), MPVOID);
                Log(__LINE__, kMsgSave, kMsgNoAttr, "BuildTimestamp");
                {
                    DocLock lock(s);
                    node->assignment = 0;
                    node->beingSaved = 0;
                }
                node = h->single ? nullptr : FindAssigned(h->id, next);
                if (!node)
                    break;
                continue;
            }
            // 2800 goes on to the store. 2801 drops the document without a message, and another
            // answer drops it with a message and a log entry. No item has been created yet, so
            // there is nothing to undo.
            if (h->advanced && s.indexExit.loaded) {
                const ULONG r = reinterpret_cast<PFNINDEXEXIT>(reinterpret_cast<void (*)()>(s.indexExit.entry))(
                    s.session, view + kHBasketAt, contentClass, view + kHResultAt);
                if (r != kExitStore) {
                    if (r != kExitSkip) {
                        WinSendMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(kMsgIndexExit), MPVOID);
                        Log(__LINE__, kMsgCall, r, "Qx3ExitIndexDocument");
                    }
                    CleanupSave(*h, node, s);
                    break;
                }
            }
            RCSTRUCT rc = Rc();
            if (ZarUdiCreateItem(s.session, kItemDocument, s.indexClass, s.attrCount, s.attrs, kAccessControl, nullptr,
                                 &rc) != 0 ||
                !rc.ulParam1) {
                result = rc.ulRC ? rc.ulRC : kRcNoMemory;
                Log(__LINE__, kMsgSave, result, "SmSaveDocThreadProc");
                break;
            }
            // Copies 16 of the 17 bytes; the last one is still zero from the clearing above and
            // ends the string.
            std::memcpy(view + kHItemAt, reinterpret_cast<const char *>(rc.ulParam1), kItemIdSize - 1);
            {
                RCSTRUCT f = Rc();
                ZarUdiFree(s.session, reinterpret_cast<void *>(rc.ulParam1), &f);
            }
            if (s.cancelCode == kCodeCancel) {
                result = kCodeCancel;
                break;
            }
            const auto dropItem = [&] {
                RCSTRUCT d = Rc();
                ZarUdiDeleteItem(s.session, h->item(), nullptr, &d);
            };
            // The workspace call hands back the pages through pData. It starts as null, which is
            // how the failure path knows whether there is a block to free.
            SIMWSMEMBLOCK data{SIMWS_MEMBLOCK_SIZE, 1, kImageLimit, nullptr};
            RCSTRUCT st = Rc();
            const ULONG stored =
                im.wsStore ? im.wsStore(node->doc, contentClass, SIMWS_STORE_PAGES, SIMWS_STORE_MEMORY, &data, 0, &st)
                           : kRcNoEntry;
            // A cancel that arrived during the call is treated like a failure, but the call's own
            // error code comes first as the result.
            if (stored != 0 || s.cancelCode == kCodeCancel) {
                Log(__LINE__, kMsgSave, stored, "SimWsStoreObj");
                if (data.pData && im.free)
                    im.free(data.pData, &st);
                dropItem();
                result = stored ? stored : kCodeCancel;
                break;
            }
            obj = OBJ{};
            obj.ulStruct = OBJ_STRUCT;
            std::memcpy(obj.szItemID, h->item(), kItemIdSize);
            SMS sms{};
            sms.ulStruct = SMS_STRUCT;
            RCSTRUCT part = Rc();
            const LONG put = ZarUdiStoreNewObject(s.session, &obj, contentClass, &sms, data.pData, data.ulLength, 0,
                                                  kAffiliatedBase, nullptr, nullptr, &part);
            if (im.free)
                im.free(data.pData, &st);
            if (put != 0 || s.cancelCode == kCodeCancel) {
                Log(__LINE__, kMsgSave, part.ulRC, "ZarUdiStoreNewObject");
                dropItem();
                result = put ? part.ulRC : kCodeCancel;
                break;
            }
            // The pages are stored by now. 2802 keeps the document out of the work basket and 2800
            // lets it go there. Another answer is reported and takes the document out of the list,
            // while the stored item remains.
            if (h->advanced && s.dataExit.loaded) {
                const ULONG r = reinterpret_cast<PFNDATAEXIT>(reinterpret_cast<void (*)()>(s.dataExit.entry))(
                    s.session, h->item(), view + kHBasketAt, view + kHResultAt);
                if (r == kExitNoBasket) {
                    status = kExitNoBasket;
                } else if (r != kExitStore) {
                    WinSendMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(kMsgDataExit), MPVOID);
                    Log(__LINE__, kMsgCall, r, "Qx3ExitUseDocumentData");
                    CleanupSave(*h, node, s);
                    break;
                }
            }
            const bool toBasket = !s.settings.libraryOnly && status == kExitStore;
            if (toBasket) {
                const USHORT r =
                    AddItemToWorkbasket(s.session, h->progress, s.userId, kWbActionScan, h->basket(), h->item(), 0);
                if (r != 0) {
                    RCSTRUCT d = Rc();
                    ZarUdiDeleteObject(s.session, &obj, 0, nullptr, &d);
                    result = r;
                    break;
                }
            }
            // The last look for a cancel or a stop before the document leaves the list. The store
            // is undone in reverse order: out of the basket first, if it went there, then the
            // object.
            if (status == kExitStore && (s.cancelCode == kCodeCancel || h->stop)) {
                if (s.cancelCode == kCodeCancel)
                    result = kCodeCancel;
                if (!s.settings.libraryOnly) {
                    RCSTRUCT d = Rc();
                    Qx3RemoveWorkBasketItem(s.session, const_cast<char *>(h->basket()), const_cast<char *>(h->item()),
                                            nullptr, &d);
                }
                RCSTRUCT d = Rc();
                ZarUdiDeleteObject(s.session, &obj, 0, nullptr, &d);
                break;
            }
            CleanupSave(*h, node, s);
        }
        if (!h->single) {
            DocLock lock(s);
            // With documents A, B and C where A and C carry this id, the search after A starts at
            // B and finds C.
            node = FindAssigned(h->id, next);
        } else {
            node = nullptr;
        }
        if (result != 0 || h->stop || h->single || h->done >= h->marked || !node || s.pages == 0)
            break;
    }
    if (const HWND p = h->progress; p && result != kCodeCancel) {
        WinSendMsg(p, WM_CLOSE, MPVOID, MPVOID);
        s.progressDlg = 0;
    }
    // A stop without an error leaves result at 0, so it has to be tested by itself for the
    // documents to be given back.
    if (result != 0 || h->stop)
        ResetSaveHandle(*h, s);
    if (result != 0 && result != kCodeCancel)
        WinSendMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(kMsgSave), MPVOID);
    s.marked = 0;
    // The lowered count is read under the same mutex, so when several saves end together just the
    // one that brings it to 0 sees 0 and may ask for the close.
    DosRequestMutexSem(s.countMutex, SEM_INDEFINITE_WAIT);
    const ULONG running = --s.runningSaves;
    DosReleaseMutexSem(s.countMutex);
    // Posted after the count went down; the advanced scan loop waits on it when the running saves
    // have reached their limit.
    DosPostEventSem(s.saveSlot);
    s.cancelCode = 0;
    g.cancelInProgress = 0;
    if (result == 0 && (s.userClosed || s.closeRequested) && running == 0) {
        bool coming = false;
        {
            // An assignment of 1 on the first document means that another save is marked but has
            // no handle yet; the window then has to stay for it.
            DocLock lock(s);
            coming = s.docs && s.docs->assignment == 1;
        }
        if (!coming) {
            s.docsPending = 0;
            WinPostMsg(s.mgr, SMM_CLOSE, MPFROMLONG(0), MPVOID);
        }
    }
    h.reset();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    DA_TRACE_EXIT("SmSaveDocThreadProc");
}

// The value buffers go before the list that points to them. With attrs back at null, a later save
// would build the list again through GetAttrs.
void FreeSaveData(ScanSession &s)
{
    if (s.attrs)
        for (USHORT i = 0; i < s.attrCount; ++i)
            delete[] s.attrs[i].pszAttributeValue;
    delete[] s.attrs;
    s.attrs = nullptr;
    s.attrCount = 0;
    delete[] s.baskets;
    s.baskets = nullptr;
    s.basketCount = 0;
    for (UserExit *e : {&s.indexExit, &s.dataExit})
        if (e->module)
            DosFreeModule(e->module);
}

} // namespace kqz::sm
