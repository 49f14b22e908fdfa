// The ring's windows: the manager's frame, the object window that carries
// navigation to the window thread, and the placing of member windows.
#ifndef KQZORM_RINGWIN_H
#define KQZORM_RINGWIN_H

#include "ringcore.h"

#include "kqz/win_base.h"

#include <string>

namespace kqz::rm {

inline constexpr ULONG kMsgRingClosing = 2532, kMsgDuplicate = 4482, kMsgPaneState = 6757, kMsgWinCall = 6511,
                       kMsgCnfRead = 6540;
inline constexpr USHORT kStrRingTitle = 23037, kStrRingTitleOf = 23046, kStrClosingTitle = 23047,
                        kStrDefaultName = 23045, kStrUnknownName = 20601;
inline constexpr USHORT kCmdNext = 15148, kCmdPrevious = 15149, kCmdRingManager = 15150;

Ring &TheRing();
HWND ManagerFrame();
HWND ObjectWindow();
SIMSESSION *ConfigSession();

// The ring manager (ringmgr.cpp).
HWND CreateRingManagerCnr(SIMSESSION *session);

// Placing (ringplace.cpp).
bool GetWindowPos(USHORT kind, SWP *place, HWND low, bool *isDefault);
void HandleChangedChildren(HWND low, bool activate);
void FixZOrder(HWND low);
void RemoveWindowAndShowIt(HWND low, USHORT kind, const char *name);
void RemoveControls(HWND low, USHORT kind);
ULONG ChangeStatus(HWND low, ULONG enable, ULONG kind);
HWND FrameOf(HWND low);

// A client string of at most max bytes ("" when it is missing).
std::string ClientString(USHORT id, size_t max);
void LogError(ULONG msg, ULONG rc, const char *insert);

} // namespace kqz::rm

#endif
