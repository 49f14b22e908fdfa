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

#endif
