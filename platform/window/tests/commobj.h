/*
 * The test communication object (commobj.cpp) and the tests that read what it heard.
 */
#ifndef KQZ_WINDOW_TESTS_COMMOBJ_H
#define KQZ_WINDOW_TESTS_COMMOBJ_H

#include "kqz/win.h"

struct ObjEvent {
    ULONG obj;     // the object's id from its record
    ULONG what;    // a message, or one of the kEv* below
    ULONG code;    // entry: the record's size; HM_NOTIFY: the code; HM_INFORM, HM_ERROR: mp1;
                   // HM_QUERY_DDF_DATA: the id; subclass: the message seen
    ULONG extra;   // entry: the anchor block; HM_NOTIFY: the control id; registered: the queue
    ULONG res;     // HM_NOTIFY of a page: the panel the instance says the page shows
    HWND a, b, c;  // entry: parent, owner; registered: object window, the one before, instance;
                   // HM_NOTIFY, HM_INFORM: the window; chain: leaving, successor
    char text[64]; // entry: the object information
};

constexpr ULONG kEvEntry = 1;      // the entry point was called
constexpr ULONG kEvRegistered = 2; // the object window is registered
constexpr ULONG kEvSubclass = 3;   // a subclassed cover page frame saw a message

// Copies up to max events, oldest first; the count of all events.
typedef int (*PFNOBJEVENTS)(ObjEvent *out, int max);

#ifdef __cplusplus
#include <vector>

#include "kqz/dos_proc.h"

// For a test that reads what the object heard: its module loaded (and freed at the
// end), and the events recorded since Load or the last Restart.
class ObjectEvents {
public:
    ObjectEvents() = default;
    ObjectEvents(const ObjectEvents &) = delete;
    ObjectEvents &operator=(const ObjectEvents &) = delete;
    ~ObjectEvents()
    {
        if (mod_)
            DosFreeModule(mod_);
    }
    bool Load()
    {
        char fail[64];
        PFN fn = nullptr;
        if (DosLoadModule(fail, sizeof fail, "kqzwt_commobj", &mod_) != NO_ERROR ||
            DosQueryProcAddr(mod_, 0, "KqzTestObjectEvents", &fn) != NO_ERROR)
            return false;
        events_ = reinterpret_cast<PFNOBJEVENTS>(reinterpret_cast<void *>(fn));
        Restart();
        return true;
    }
    void Restart() { start_ = static_cast<size_t>(events_(nullptr, 0)); }
    // The events from the from-th since the start on.
    std::vector<ObjEvent> Since(size_t from = 0) const
    {
        std::vector<ObjEvent> all(static_cast<size_t>(events_(nullptr, 0)));
        all.resize(static_cast<size_t>(events_(all.data(), static_cast<int>(all.size()))));
        size_t first = start_ + from;
        return first < all.size() ? std::vector<ObjEvent>(all.begin() + static_cast<long>(first), all.end())
                                  : std::vector<ObjEvent>{};
    }

private:
    HMODULE mod_ = 0;
    PFNOBJEVENTS events_ = nullptr;
    size_t start_ = 0;
};
#endif

#endif
