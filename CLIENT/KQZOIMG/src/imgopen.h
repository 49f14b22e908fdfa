/*
 * The objects of the main window's container and the component windows they
 * open: each object's record opens its component (the search container, the
 * scan profiles, the print profiles, the work baskets) in an open mode, or
 * brings the window already open forward in that view; a record whose window
 * is open shows the in-use emphasis until that window tells it has closed.
 */
#ifndef KQZ_IMG_OPEN_H
#define KQZ_IMG_OPEN_H

#include "kqzaucnr.h"
#include "kqzcomponents.h"

#include <string>

namespace kqz::img {

// An object of the container: what it shows, its help panel, the kind its
// component window names when it closes, and the commands that switch an open
// component window to the icon or the details view again.
struct MainObject {
    ULONG type;
    ULONG icon;
    ULONG text;
    USHORT help;
    ULONG closedKind;
    USHORT reopenIcons, reopenDetails;
};
inline constexpr MainObject kSearch{3, 24005, 8060, 51270, 12133, 5103, 5104};
inline constexpr MainObject kScanProfiles{7, 24000, 8063, 52388, 12134, 14851, 14852};
inline constexpr MainObject kPrintProfiles{13, 24013, 8064, 51273, 12135, 26731, 26732};
inline constexpr MainObject kWorkBaskets{9, 24004, 8061, 51271, 12136, 30121, 30122};
inline constexpr const MainObject *kObjects[] = {&kSearch, &kScanProfiles, &kPrintProfiles, &kWorkBaskets};
const MainObject *ObjectOfType(ULONG type);

// The open modes: the view a component window shows its contents in.
inline constexpr ULONG kOpenIcons = 1, kOpenDetails = 0;
// What a component window posts its opener when it closes (the kind in the first parameter).
inline constexpr ULONG kMsgComponentClosed = 12131;

// The component modules' entries that open their windows.
struct ComponentStarts {
    ULONG (*fileroom)(SIMSESSION *, HWND, const char *, ULONG, SRSTARTBLOCK *, RCSTRUCT *) = StartFileroom;
    ULONG (*printProfiles)(SIMSESSION *, const char *, ULONG, HWND, ASYNCCTLSTRUCT *, RCSTRUCT *) = PMContainer;
    ULONG (*scanProfiles)(SIMSESSION *, const char *, ULONG, HWND, ASYNCCTLSTRUCT *, RCSTRUCT *) = SMContainer;
    ULONG (*workBaskets)(SIMSESSION *, HWND, HWND *, const char *, const char *, ULONG) = StartWorkbasketContainer;
};

// What the opening hands the components: the user's session, the main window
// (its anchor block, frame, client and container), the resources and privileges.
struct OpenContext {
    SIMSESSION *session = nullptr;
    HAB hab = 0;
    HMODULE resources = 0;
    HWND frame = 0, client = 0, cnr = 0;
    std::string userId;
    std::string privString;
};

// The component windows the container's objects opened (the search, scan
// and print windows are remembered; the work baskets' window is asked for
// afresh each time).
class ObjectWindows {
public:
    explicit ObjectWindows(ComponentStarts starts = {}) : starts_(starts) {}
    // Opens the object of a record (the wait pointer showing meanwhile); the
    // record shows the in-use emphasis when its window is open afterwards.
    void OpenRecord(const OpenContext &c, DACNRRECORD *record, ULONG mode);
    // Opens an object: true when its window is open afterwards.
    bool Open(const OpenContext &c, const MainObject &o, ULONG mode);
    // A component window of a kind (12133 to 12136) has closed: its records
    // are no longer in use and its window is forgotten.
    void Closed(HWND cnr, ULONG kind);

private:
    HWND *Remembered(ULONG type);
    HWND OpenFrame(HAB hab, ULONG type);
    ComponentStarts starts_;
    HWND search_ = 0, scan_ = 0, print_ = 0;
};

// The main window's container under a procedure of the program's: keys do
// nothing while it is disabled, and nothing is ever dropped on it. False when
// it cannot be subclassed.
bool SubclassMainContainer(HWND cnr);

} // namespace kqz::img

#endif
