// The record viewer's window: three list boxes (lists, groups, items) over a
// read-only text that shows the selected record in hexadecimal and as text.
// It reads through a list-manager session and never writes.
#ifndef KQZLM_VIEWER_H
#define KQZLM_VIEWER_H

#include "kqzlm.h"
#include "kqz/win.h"

#include <string>

#define LMLR_ID_LISTS  101
#define LMLR_ID_GROUPS 102
#define LMLR_ID_ITEMS  103
#define LMLR_ID_DATA   104

// Makes the frame window on the calling thread (which has a message queue)
// and fills the list of lists. The session stays the caller's; the viewer
// uses it until its frame is destroyed. Returns the frame, 0 on failure;
// *phwndClient receives the client, the owner of the controls.
HWND LmlrCreateViewer(HAB hab, LSTSESSION *pSession, HWND *phwndClient);

// The text the viewer shows for a record's data.
std::string LmlrFormat(const unsigned char *p, size_t cb);

#endif
