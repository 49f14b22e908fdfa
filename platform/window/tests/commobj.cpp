/*
 * A communication object for the help viewer's tests: it registers an object
 * window with the help instance as an object should, records what it hears,
 * passes it on to the window registered before it, subclasses the cover page,
 * answers DDF queries, and at its close takes itself out of the chain.
 * An object whose information is "fail" refuses to start.
 */
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "commobj.h"

namespace {

struct Object {
    ULONG id;
    HWND prev;
    HWND inst;
};

std::mutex lock;
std::vector<ObjEvent> events;
std::map<HWND, Object> objects;
char ddfText[8][32];

void Record(ObjEvent e)
{
    std::lock_guard lk(lock);
    events.push_back(e);
}

bool Find(HWND h, Object *o)
{
    std::lock_guard lk(lock);
    auto it = objects.find(h);
    if (it == objects.end())
        return false;
    *o = it->second;
    return true;
}

// One procedure per object, so that each knows the procedure it replaced.
PFNWP before[3];

template <ULONG N>
MRESULT CoverSubclass(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_USER + 77)
        Record({N, kEvSubclass, msg, 0, 0, hwnd, 0, 0, {}});
    return before[N] ? before[N](hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT Forward(const Object &o, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return o.prev && WinIsWindow(0, o.prev) ? WinSendMsg(o.prev, msg, mp1, mp2) : nullptr;
}

MRESULT ObjectProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Object o;
    if (!Find(hwnd, &o))
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case HM_NOTIFY: {
        USHORT code = SHORT1FROMMP(mp1);
        ObjEvent e{o.id, msg, code, SHORT2FROMMP(mp1), 0, HWNDFROMMP(mp2), 0, 0, {}};
        if (code == HMNC_OPEN_PAGE || code == HMNC_SWAP_PAGE)
            e.res = LONGFROMMP(WinSendMsg(o.inst, HM_QUERY, MPFROMSHORT(HMQW_RES_VIEWPORT), mp2));
        Record(e);
        if (code == HMNC_OPEN_COVERPAGE && o.id >= 1 && o.id <= 2)
            before[o.id] = WinSubclassWindow(HWNDFROMMP(mp2), o.id == 1 ? CoverSubclass<1> : CoverSubclass<2>);
        return Forward(o, msg, mp1, mp2);
    }
    case HM_INFORM:
    case HM_ERROR:
        Record({o.id, msg, static_cast<ULONG>(LONGFROMMP(mp1)), 0, 0, HWNDFROMMP(mp2), 0, 0, {}});
        return Forward(o, msg, mp1, mp2);
    case HM_QUERY_DDF_DATA: {
        Record({o.id, msg, static_cast<ULONG>(LONGFROMMP(mp2)), 0, 0, HWNDFROMMP(mp1), 0, 0, {}});
        char *t = ddfText[o.id % 8];
        snprintf(t, sizeof ddfText[0], "from object %lu", static_cast<unsigned long>(o.id));
        return t;
    }
    case HM_UPDATE_OBJCOM_WINDOW_CHAIN: {
        Record({o.id, msg, 0, 0, 0, HWNDFROMMP(mp1), HWNDFROMMP(mp2), 0, {}});
        if (HWNDFROMMP(mp1) == o.prev) {
            std::lock_guard lk(lock);
            objects[hwnd].prev = HWNDFROMMP(mp2);
        } else if (o.prev) {
            WinSendMsg(o.prev, msg, mp1, mp2);
        }
        return nullptr;
    }
    case WM_CLOSE: {
        Record({o.id, msg, 0, 0, 0, hwnd, o.prev, 0, {}});
        // Out of the chain: the head registers its predecessor again, any other object
        // has the chain skip it. With the help window gone the predecessor closes too.
        HWND head = HWNDFROMMP(WinSendMsg(o.inst, HM_QUERY, MPFROMSHORT(HMQW_OBJCOM_WINDOW), MPVOID));
        if (head == hwnd)
            WinSendMsg(o.inst, HM_SET_OBJCOM_WINDOW, MPFROMHWND(o.prev), MPVOID);
        else if (head)
            WinSendMsg(head, HM_UPDATE_OBJCOM_WINDOW_CHAIN, MPFROMHWND(hwnd), MPFROMHWND(o.prev));
        {
            std::lock_guard lk(lock);
            objects.erase(hwnd);
        }
        WinDestroyWindow(hwnd);
        if (!WinSendMsg(o.inst, HM_QUERY, MPFROMSHORT(HMQW_COVERPAGE), MPVOID) && o.prev && WinIsWindow(0, o.prev))
            WinSendMsg(o.prev, WM_CLOSE, MPVOID, MPVOID);
        return nullptr;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) ULONG OnlineInfoCommObject(ACVP *p, const char *info)
{
    ObjEvent e{p->ulObjectID, kEvEntry, p->cb, p->hab, 0, p->hwndParent, p->hwndOwner, 0, {}};
    snprintf(e.text, sizeof e.text, "%s", info ? info : "");
    Record(e);
    if (!p->hwndParent || !p->hwndOwner || (info && !strcmp(info, "fail")))
        return 1;
    HWND inst = HWNDFROMMP(WinSendMsg(p->hwndParent, HM_QUERY, MPFROMSHORT(HMQW_INSTANCE), MPVOID));
    static const bool registered = WinRegisterClass(p->hab, "KqzTestCommObject", ObjectProc, 0, 0);
    if (!registered)
        return 101;
    HWND w = WinCreateWindow(HWND_OBJECT, "KqzTestCommObject", "", 0, 0, 0, 0, 0, p->hwndOwner, HWND_TOP, 1234, nullptr,
                             nullptr);
    if (!w)
        return 102;
    {
        std::lock_guard lk(lock);
        objects[w] = Object{p->ulObjectID, 0, inst};
    }
    p->hwndACVP = w;
    HWND prev = HWNDFROMMP(WinSendMsg(inst, HM_SET_OBJCOM_WINDOW, MPFROMHWND(w), MPVOID));
    {
        std::lock_guard lk(lock);
        objects[w].prev = prev;
    }
    Record({p->ulObjectID, kEvRegistered, 0, p->hmq, 0, w, prev, inst, {}});
    return 0;
}

extern "C" __attribute__((visibility("default"))) int KqzTestObjectEvents(ObjEvent *out, int max)
{
    std::lock_guard lk(lock);
    for (int i = 0; i < max && i < static_cast<int>(events.size()); ++i)
        out[i] = events[i];
    return static_cast<int>(events.size());
}
