// The window routines the profile containers share: each lists a module's
// profiles as records of one shape, the record that makes a new profile first.
#ifndef KQZ_PCKIT_H
#define KQZ_PCKIT_H

#include "kqzfmrec.h"

#include "kqz/win.h"

#include <cstddef>
#include <initializer_list>
#include <string>

namespace kqz::pckit {

// The room of a profile's name with its zero; both modules' names fit it.
inline constexpr size_t kNameSize = 256;
// The longest resource text a container loads.
inline constexpr LONG kTextMax = 100;

struct Record {
    RECORDCORE core;
    char name[kNameSize];
    bool isNew;
};

// What of a container's window the routines below read: its frame, client
// and list, its resources and its two icons.
struct Window {
    HWND frame = 0, client = 0, cnr = 0;
    HMODULE res = 0;
    HAB hab = 0;
    HPOINTER iconNew = 0, iconProfile = 0;
};

// A result record whose size field the profile calls check.
RCSTRUCT Rc();
// Logs a failure of the module source at line: with the call's name and its
// code as inserts when a call is named, else with none.
void Log(const char *source, int line, ULONG msg, ULONG rc, const char *call = nullptr);
// The resource text id of the window's resources, cut at kTextMax characters.
std::string Text(const Window &w, USHORT id);

Record *First(HWND cnr);
Record *Next(HWND cnr, Record *r);
Record *Selected(HWND cnr);
// Sets or clears the emphasis what of r; nothing for no record.
void Emphasis(HWND cnr, Record *r, ULONG what, bool on);
// Whether r is being worked on (copied, renamed, deleted, opened).
bool InUse(const Record *r);
// A record of name at the end of the window's list, with the icon of a new
// profile's record or of a profile's; null when the list has no room for it.
Record *AddItem(const Window &w, const char *name, bool isNew);
// Draws r again after its name changed.
void Redraw(HWND cnr, Record *r);
void EnableItem(HWND menu, USHORT id, bool on);
// Shows the list with the window attributes attr (an icon or a name view).
void SetWindowAttr(HWND cnr, ULONG attr);
// The frame's title as it stands.
std::string FrameText(HWND frame);
// Enables the menu item of the view not shown and disables that of the one shown.
void EnableViewItems(HWND frame, USHORT iconCmd, USHORT nameCmd, bool icons);
// The items of the frame's menu as the list's selection allows: openCmd for
// a selected record not in use, profileCmds only when that record is a profile's.
void EnableSelectedItems(HWND frame, HWND cnr, USHORT openCmd, std::initializer_list<USHORT> profileCmds);

} // namespace kqz::pckit

#endif
