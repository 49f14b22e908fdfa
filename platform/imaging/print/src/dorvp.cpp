/*
 * The print module (kqz/sim_prt.h): print-option profiles as files of the
 * root (profiles.h), their dialog, and printing a working set's pages through
 * Qt Print Support (render.h), the pages read through the working-set
 * module's entries.
 */
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kqz/dos_proc.h"
#include "kqz/sim_prt.h"
#include "kqz/sim_ws.h"
#include "kqz/win_base.h"
#include "kqz/win_controls.h"
#include "kqz/win_dialog.h"
#include "kqz/win_print.h"
#include "profiles.h"
#include "simentry.h"
#include "render.h"

namespace {

namespace print = kqz::print;
using kqz::imaging::Entry;

// SimPrtQueryPOP sizes its block with the constant but fills it by indexing the structure, so a
// difference between the two would put entries outside the block.
static_assert(sizeof(SIMPRTPOPENTRY) == SIMPRT_POP_ENTRY_SIZE);
static_assert(offsetof(SIMPRTPOPENTRY, szName) == SIMPRT_POP_NAME_OFFSET);
static_assert(print::kNameMax == SIMPRT_NAME_MAX);

constexpr const char *kCaption = "Print";

// The caller's record, when it is one: the code goes into it and is answered.
class Answer {
public:
    // A record whose first field does not hold the expected size is treated like a null one, and
    // nothing is written into it.
    explicit Answer(void *pRc) : rc_(static_cast<SIMRCHEAD *>(pRc))
    {
        if (rc_ && rc_->ulStruct != SIM_RC_STRUCT)
            rc_ = nullptr;
    }
    bool Bad() const { return rc_ == nullptr; }
    // Writes through rc_ without a test, so an entry point must return on Bad() before it uses
    // this. The code is handed back so that one return statement both records and answers it.
    ULONG operator()(ULONG code) const
    {
        rc_->ulRC = code;
        return code;
    }

private:
    SIMRCHEAD *rc_;
};

// A record for the calls this module makes of the other services.
struct OwnRc : SIMRCHEAD {
    // The head states a size of SIM_RC_STRUCT, and the tail makes the object at least that long,
    // so a service that fills a whole record stays inside it.
    OwnRc() : SIMRCHEAD{SIM_RC_STRUCT, 0} {}
    unsigned char tail[SIM_RC_STRUCT] = {};
};

// The working-set and memory entries the print calls, found once.
struct Calls {
    HMODULE self = 0;
    PFNSIMWSQUERYOBJ query = nullptr;
    PFNSIMWSFINDOBJ find = nullptr;
    PFNSIMWSQUERYPAGE page = nullptr;
    PFNSIMWSDECODEPAGE decode = nullptr;
    PFNSIMWSFREEPAGE freePage = nullptr;
    PFNSIMWSREADPAGEBYTES bytes = nullptr;
    PFNSIMWSQUERYANNOTATIONS annots = nullptr;
    PFNSIMOPSALLOCMEM alloc = nullptr;
    PFNSIMOPSFREEMEM free = nullptr;
    bool ok = false;
};

// The lookup runs at the first call and its outcome, a failure included, is kept for the life of
// the process. Initialization of a local static is thread-safe, so two threads cannot both do it.
const Calls &Services()
{
    static const Calls calls = [] {
        Calls c;
        char failed[256];
        HMODULE ws = 0, env = 0;
        // The result of this load has no part in ok: self is needed for the dialog's resources
        // alone, and printing does not use it.
        DosLoadModule(failed, sizeof failed, SIM_PRT_MODULE, &c.self); // for its dialog
        const bool loaded = DosLoadModule(failed, sizeof failed, SIM_WS_MODULE, &ws) == NO_ERROR &&
                            DosLoadModule(failed, sizeof failed, SIM_ENV_MODULE, &env) == NO_ERROR;
        // The chain stops at the first entry that is not found and leaves the later pointers null.
        // Test ok before calling through any of them.
        c.ok = loaded && Entry(ws, SIM_ENTRY_WSQUERYOBJ, &c.query) && Entry(ws, SIM_ENTRY_WSFINDOBJ, &c.find) &&
               Entry(ws, SIM_ENTRY_WSQUERYPAGE, &c.page) && Entry(ws, SIM_ENTRY_WSDECODEPAGE, &c.decode) &&
               Entry(ws, SIM_ENTRY_WSFREEPAGE, &c.freePage) && Entry(ws, SIM_ENTRY_WSREADPAGE, &c.bytes) &&
               Entry(ws, SIM_ENTRY_WSQUERYANNOTS, &c.annots) && Entry(env, SIM_ENTRY_ALLOCMEM, &c.alloc) &&
               Entry(env, SIM_ENTRY_FREEMEM, &c.free);
        return c;
    }();
    return calls;
}

// A copy of text in a block of the memory services; null when none can be had.
char *Handed(const std::string &text)
{
    const Calls &c = Services();
    void *block = nullptr;
    OwnRc rc;
    // One byte more than the text, for the terminator that the copy below takes along. The block
    // is not freed here but passed on to the caller of the entry point.
    if (!c.ok || c.alloc(static_cast<ULONG>(text.size() + 1), &block, &rc) != 0 || block == nullptr)
        return nullptr;
    std::memcpy(block, text.c_str(), text.size() + 1);
    return static_cast<char *>(block);
}

bool PlainName(const char *s)
{
    // The null test must come first, because building a string_view from a null pointer is
    // undefined.
    return s != nullptr && print::NameValid(s);
}

// ---- the profile dialog -----------------------------------------------------------------

constexpr const char *kToPrinter = "Printer";
constexpr const char *kToFolder = "PDF folder";

// The dialog's message box: its text begins with its number, as the system's do.
void Tell(HWND owner, ULONG number, const std::string &text)
{
    const std::string shown = "DORV" + std::to_string(number) + "E: " + text;
    WinMessageBox(HWND_DESKTOP, owner, shown.c_str(), kCaption, number, MB_OK | MB_ERROR | MB_MOVEABLE);
}

// The reply carries 16 bits. The cast to SHORT turns the 0xFFFF of an empty selection into -1,
// which Chosen tells from a real index by its sign.
LONG ChosenIndex(HWND dlg, ULONG id)
{
    return static_cast<SHORT>(
        SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
}

std::string Chosen(HWND dlg, ULONG id)
{
    const LONG at = ChosenIndex(dlg, id);
    // Holds the longest destination and its terminator. With nothing selected it stays empty, and
    // TargetValid later refuses that as a printer name.
    char text[print::kDestinationMax + 1] = "";
    if (at >= 0)
        WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(at, sizeof text), text);
    return text;
}

void Offer(HWND dlg, ULONG id, const std::vector<std::string> &items, const std::string &current)
{
    // Emptied first, so that filling a list again does not double its items.
    WinSendDlgItemMsg(dlg, id, LM_DELETEALL, MPVOID, MPVOID);
    const auto at = std::find(items.begin(), items.end(), current);
    for (const std::string &item : items)
        WinSendDlgItemMsg(dlg, id, LM_INSERTITEM, MPFROMSHORT(LIT_END), const_cast<char *>(item.c_str()));
    // Items are added at the end, so a position in the vector is also the index in the list:
    // "Legal" among the papers is 2. A current value that is not there selects the first item.
    if (!items.empty())
        WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, MPFROMSHORT(at == items.end() ? 0 : at - items.begin()),
                          MPFROMSHORT(TRUE));
}

// The names of one of the profile's choices, 1 to last (or from 0 for duplex).
template <typename E>
std::vector<std::string> Names(std::string_view (*name)(E), int first, int last)
{
    std::vector<std::string> out;
    for (int v = first; v <= last; ++v)
        out.emplace_back(name(static_cast<E>(v)));
    return out;
}

// Goes from the chosen text back to the value by comparing names, not by list index, so the order
// of the list does not matter. The names within one enumeration must differ. Without a match the
// answer is first.
template <typename E>
E ValueOf(HWND dlg, ULONG id, std::string_view (*name)(E), int first, int last)
{
    const std::string chosen = Chosen(dlg, id);
    for (int v = first; v <= last; ++v)
        if (name(static_cast<E>(v)) == chosen)
            return static_cast<E>(v);
    return static_cast<E>(first);
}

// The last value of each enumeration, not a count: duplex starts at 0, so 2 covers three choices.
// A value added to an enumeration is not offered until its number here is raised.
constexpr int kPapers = 5, kOrientations = 2, kDuplexes = 2, kScalings = 2;

// Lives on the stack of DialogCall while the window holds a pointer to it, which works because
// WinDlgBox returns only after the dialog is dismissed.
struct ProfileDlg {
    std::string oldName; // empty: a new profile
    std::string offered; // the name the dialog starts with
    print::Profile preset;
    std::string newName;
};

// Takes the state from the destination list itself, so that list must be filled and have a
// selection before this is called. The disabled field keeps its content, but Choices does not read
// it.
void ShowDestination(HWND dlg)
{
    const bool printer = Chosen(dlg, SIMPRT_ID_DESTINATION) == kToPrinter;
    WinEnableWindow(WinWindowFromID(dlg, SIMPRT_ID_PRINTER), printer);
    WinEnableWindow(WinWindowFromID(dlg, SIMPRT_ID_FOLDER), !printer);
}

void ShowProfile(HWND dlg, const ProfileDlg &st)
{
    const print::Profile &p = st.preset;
    const bool toPrinter = p.destination == print::Destination::Printer;
    WinSendDlgItemMsg(dlg, SIMPRT_ID_NAME, EM_SETTEXTLIMIT, MPFROMSHORT(SIMPRT_NAME_MAX), MPVOID);
    WinSetDlgItemText(dlg, SIMPRT_ID_NAME, st.offered.c_str());
    Offer(dlg, SIMPRT_ID_DESTINATION, {kToPrinter, kToFolder}, toPrinter ? kToPrinter : kToFolder);
    std::vector<std::string> printers = print::Printers();
    // A printer the profile names stays offered while it is not listed: the person sees it.
    if (toPrinter && std::find(printers.begin(), printers.end(), p.target) == printers.end())
        printers.push_back(p.target);
    // For a folder profile no printer is current, so Offer selects the first one, and a person who
    // switches to a printer finds a choice made.
    Offer(dlg, SIMPRT_ID_PRINTER, printers, toPrinter ? p.target : "");
    WinSetDlgItemText(dlg, SIMPRT_ID_FOLDER, toPrinter ? "" : p.target.c_str());
    Offer(dlg, SIMPRT_ID_PAPER, Names(print::PaperName, 1, kPapers), std::string(print::PaperName(p.paper)));
    Offer(dlg, SIMPRT_ID_ORIENTATION, Names(print::OrientationName, 1, kOrientations),
          std::string(print::OrientationName(p.orientation)));
    WinSetDlgItemText(dlg, SIMPRT_ID_COPIES, std::to_string(p.copies).c_str());
    Offer(dlg, SIMPRT_ID_DUPLEX, Names(print::DuplexName, 0, kDuplexes), std::string(print::DuplexName(p.duplex)));
    Offer(dlg, SIMPRT_ID_SCALING, Names(print::ScalingName, 1, kScalings), std::string(print::ScalingName(p.scaling)));
    ShowDestination(dlg);
    // A new profile without an offered name starts with OK disabled; the EN_CHANGE branch of
    // ProfileDlgProc enables it once something is typed.
    WinEnableWindow(WinWindowFromID(dlg, DID_OK), !st.offered.empty());
}

// The dialog's choices as a profile; false (and the person told why) when one does not fit.
bool Choices(HWND dlg, print::Profile &p)
{
    // Starts from the defaults, whatever the caller passed. After a false return p may be partly
    // filled and is not to be used.
    p = {};
    // One byte longer than the longest destination needs. A path of 1024 bytes therefore arrives
    // as 1024 and is refused by TargetValid, instead of being cut to 1023 and accepted as another
    // folder.
    char text[print::kDestinationMax + 2] = "";
    if (Chosen(dlg, SIMPRT_ID_DESTINATION) == kToPrinter) {
        p.destination = print::Destination::Printer;
        p.target = Chosen(dlg, SIMPRT_ID_PRINTER);
    } else {
        WinQueryDlgItemText(dlg, SIMPRT_ID_FOLDER, sizeof text, text);
        p.target = text;
    }
    if (!print::TargetValid(p.destination, p.target)) {
        Tell(dlg, SIM_RC_BAD_ARGUMENT,
             p.destination == print::Destination::Printer ? "No printer is chosen."
                                                          : "The PDF folder is given as an absolute path, such as "
                                                            "/home/me/prints.");
        return false;
    }
    p.paper = ValueOf(dlg, SIMPRT_ID_PAPER, print::PaperName, 1, kPapers);
    p.orientation = ValueOf(dlg, SIMPRT_ID_ORIENTATION, print::OrientationName, 1, kOrientations);
    p.duplex = ValueOf(dlg, SIMPRT_ID_DUPLEX, print::DuplexName, 0, kDuplexes);
    p.scaling = ValueOf(dlg, SIMPRT_ID_SCALING, print::ScalingName, 1, kScalings);
    WinQueryDlgItemText(dlg, SIMPRT_ID_COPIES, sizeof text, text);
    char *end = nullptr;
    const long copies = std::strtol(text, &end, 10);
    // The whole text has to be the number: "12x" leaves end at the x, and an empty field leaves it
    // at the start. A number too big for long comes back as the limit of the type and fails the
    // range test.
    if (end == text || *end != '\0' || copies < 1 || copies > print::kCopiesMax) {
        Tell(dlg, SIM_RC_BAD_ARGUMENT, "The number of copies is 1 to 99.");
        return false;
    }
    p.copies = static_cast<uint16_t>(copies);
    return true;
}

// OK: the profile written under the dialog's name; false keeps the dialog open.
bool Store(HWND dlg, ProfileDlg &st)
{
    // Room for one byte more than a name may have, so that a name that is too long is refused by
    // NameValid and not silently shortened.
    char name[SIMPRT_NAME_MAX + 2] = "";
    WinQueryDlgItemText(dlg, SIMPRT_ID_NAME, sizeof name, name);
    if (!print::NameValid(name)) {
        Tell(dlg, SIMPRT_RC_BAD_NAME,
             "A profile name is 1 to 255 bytes long, without /, \\, : or control characters, and not . or ..");
        return false;
    }
    print::Profile p;
    // Choices has already told the person what is wrong, so nothing more is shown here.
    if (!Choices(dlg, p))
        return false;
    // True only when an existing profile keeps its name, and Save is told so. For a new profile
    // oldName is empty and the checked name is not, so a name already in use is reported as a
    // clash.
    const bool same = st.oldName == name;
    const ULONG code = print::Save(name, p, same);
    if (code == SIMPRT_RC_COPY_EXISTS) {
        Tell(dlg, code, std::string("A profile named \"") + name + "\" exists already.");
        return false;
    }
    if (code != 0) {
        Tell(dlg, code, "The profile cannot be written into the profile folder.");
        return false;
    }
    // The old file goes only after the new one is written, so a save that fails leaves the profile
    // under its old name.
    if (!same && !st.oldName.empty())
        print::Remove(st.oldName); // adjusted under a new name: renamed
    // RunDialog answers this name to the caller, so it is set only once the profile is stored.
    st.newName = name;
    return true;
}

MRESULT ProfileDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null for messages that arrive before WM_INITDLG has stored the pointer, hence the test of st
    // before Store.
    auto *st = static_cast<ProfileDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
    if (msg == WM_INITDLG) {
        st = static_cast<ProfileDlg *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(dlg, QWL_USER, st);
        ShowProfile(dlg, *st);
        // FALSE says that the focus was not moved, so the dialog gives it to its first control as
        // usual.
        return MRFROMLONG(FALSE);
    }
    // Follows the name as it is edited and allows OK for any text at all; the full rule for names
    // is applied in Store, where the person can be told about it.
    if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == SIMPRT_ID_NAME && SHORT2FROMMP(mp1) == EN_CHANGE) {
        WinEnableWindow(WinWindowFromID(dlg, DID_OK),
                        WinQueryWindowTextLength(WinWindowFromID(dlg, SIMPRT_ID_NAME)) > 0);
        return nullptr;
    }
    if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == SIMPRT_ID_DESTINATION && SHORT2FROMMP(mp1) == CBN_LBSELECT) {
        ShowDestination(dlg);
        return nullptr;
    }
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_OK) {
        if (st && Store(dlg, *st))
            WinDismissDlg(dlg, DID_OK);
        return nullptr;
    }
    if ((msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_CANCEL) || msg == WM_CLOSE) {
        WinDismissDlg(dlg, DID_CANCEL);
        return nullptr;
    }
    // Other commands end here, because the default dialog procedure of Presentation Manager
    // dismisses the dialog on WM_COMMAND.
    if (msg == WM_COMMAND)
        return nullptr;
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

ULONG RunDialog(ProfileDlg &st, char **answered, const Answer &done)
{
    WinCreateMsgQueue(WinInitialize(0), 0); // the caller's, when it has one
    const ULONG r = WinDlgBox(HWND_DESKTOP, 0, ProfileDlgProc, Services().self, SIMPRT_DLG_PROFILE, &st);
    // On this path, as on the next, the caller's pointer stays null, since DialogCall cleared it
    // beforehand.
    if (r == DID_CANCEL)
        return done(SIMPRT_RC_CANCELLED);
    if (r != DID_OK)
        return done(SIM_RC_NO_MEMORY);
    *answered = Handed(st.newName);
    return done(*answered ? SIM_RC_OK : SIM_RC_NO_MEMORY);
}

// Create (a new profile; a name given is offered, written only when the person confirms
// it) or adjust (the named profile) through the dialog.
ULONG DialogCall(const char *name, bool adjust, char **answered, void *pRc)
{
    const Answer done(pRc);
    if (done.Bad())
        return SIM_RC_BAD_RECORD;
    if (!answered)
        return done(SIM_RC_BAD_ARGUMENT);
    *answered = nullptr;
    // An empty name counts as none given. Create then opens with an empty field, while adjust goes
    // on to the name check and is refused.
    const bool named = name && *name;
    if ((adjust || named) && !PlainName(name))
        return done(SIMPRT_RC_BAD_NAME);
    ProfileDlg st;
    st.offered = named ? name : "";
    if (adjust) {
        print::Read r;
        // A code here means there is nothing to adjust. A file that was found but does not decode
        // passes with r.ok false.
        if (const ULONG code = print::Load(name, r))
            return done(code);
        // Set for a damaged profile as well, so that OK under the same name replaces the damaged
        // file.
        st.oldName = name;
        // A damaged profile is never applied: its dialog starts from the defaults.
        if (r.ok)
            st.preset = r.profile;
    }
    return RunDialog(st, answered, done);
}

// The named profile when it may be printed with: 0, or why not.
ULONG Usable(const char *name, print::Profile &out)
{
    // The checks run from name to file to content, so the code tells a bad name, a failed load and
    // a damaged profile apart. Use out only when the answer is 0.
    if (!PlainName(name))
        return SIMPRT_RC_BAD_NAME;
    print::Read r;
    if (const ULONG code = print::Load(name, r))
        return code;
    out = r.profile;
    return r.ok ? 0 : SIMPRT_RC_DAMAGED;
}

// A text into the caller's buffer, whole or not at all.
ULONG Give(const std::string &text, char *buffer, ULONG size)
{
    // The terminator needs a byte too: a text of 5 bytes needs a size of 6. A size of 0 is refused
    // by the same test.
    if (text.size() >= size)
        return SIM_RC_BAD_ARGUMENT;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return SIM_RC_OK;
}

// ---- printing ---------------------------------------------------------------------------

// The thread's last PDF file.
thread_local std::string lastOutput;

// A failed query also reads as 0, so a caller sees no pages or no state flags and cannot tell that
// from a real 0. Services().ok must hold before this is called.
ULONG Query(ULONG obj, ULONG code)
{
    ULONG v = 0;
    OwnRc rc;
    return Services().query(obj, 0, code, &v, &rc) == 0 ? v : 0;
}

// The pages under obj that are not hidden, in order, onto list.
void VisiblePages(ULONG obj, std::vector<ULONG> &list)
{
    const Calls &c = Services();
    const ULONG count = Query(obj, SIMWS_Q_PAGES);
    for (ULONG i = 0; i < count; ++i) {
        ULONG page = 0;
        OwnRc rc;
        // A page that cannot be found by its index is left out and the count goes on, so one
        // failure does not end the list.
        if (c.find(0, SIMWS_FIND_PAGE, obj, i, obj, &page, &rc) == 0 && page != 0 &&
            (Query(page, SIMWS_Q_STATE) & SIMWS_STATE_HIDDEN) == 0)
            list.push_back(page);
    }
}

// Copies the pixels into an image of its own, so the decoded page can be freed afterwards. A pixel
// format that is neither bilevel nor grey is taken as 32-bit colour.
QImage ImageOf(const SIMWSPIXELS &px)
{
    const auto w = static_cast<int>(px.ulWidth), h = static_cast<int>(px.ulHeight);
    QImage::Format format = px.ulFormat == SIMWS_PIX_BILEVEL ? QImage::Format_Mono
                            : px.ulFormat == SIMWS_PIX_GREY8 ? QImage::Format_Grayscale8
                                                             : QImage::Format_RGB32;
    // The image is null for a zero size or when memory runs out. It is returned as it is, and
    // Fetch then adds no annotations to the page.
    QImage image(w, h, format);
    if (image.isNull())
        return image;
    if (format == QImage::Format_Mono)
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // 1 is black
    // QImage pads its lines to 4 bytes: a grey page 10 wide has lines of 12, while the source may
    // have 10. Taking the smaller length keeps each copy inside both buffers.
    const size_t row = std::min<size_t>(px.ulBytesPerLine, static_cast<size_t>(image.bytesPerLine()));
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), px.pData + static_cast<size_t>(y) * px.ulBytesPerLine, row);
    return image;
}

// A page of the working set as it is printed.
bool Fetch(ULONG handle, ULONG flags, print::Page &out)
{
    const Calls &c = Services();
    SIMWSPAGEINFO info{};
    info.ulStruct = sizeof info;
    OwnRc rc;
    // False is returned when the page's data or a text page's content cannot be had. A picture
    // that fails still gives true, with a null image and what reason there is.
    if (c.page(handle, &info, &rc) != 0)
        return false;
    // A text page is handed over as characters and leaves here, so it gets neither a resolution
    // nor annotations.
    if (info.ulClass == SIMPRT_TEXT_CLASS && info.ulSource == SIMWS_PAGE_PLACEHOLDER) {
        SIMWSCONTENT content{SIMWS_CONTENT_SIZE, nullptr, 0};
        if (c.query(handle, 0, SIMWS_Q_CONTENT, &content, &rc) != 0)
            return false;
        out.text = true;
        // No content block means an empty text page, not a failure. The characters are copied
        // before the block goes back to the memory service.
        if (content.pData) {
            out.chars.assign(static_cast<const char *>(content.pData), content.ulLength);
            c.free(content.pData, &rc);
        }
        return true;
    }
    if (info.ulSource == SIMWS_PAGE_TIFF) {
        SIMWSPIXELS *px = nullptr;
        char why[SIMWS_REASON_MAX] = "";
        if (c.decode(handle, &px, why, sizeof why, &rc) == 0 && px) {
            out.image = ImageOf(*px);
            // The resolution is read while px is still held; after freePage the structure is gone.
            out.xDpi = px->ulXDpi;
            out.yDpi = px->ulYDpi;
            c.freePage(px, &rc);
        }
        out.reason = why;
    } else if (info.ulSource == SIMWS_PAGE_IMAGE) {
        SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 0, SIMWS_PART_MAX, nullptr};
        if (c.bytes(handle, &mem, &rc) == 0 && mem.pData) {
            // Qt finds the image format from the bytes themselves and decodes into its own memory,
            // so the block can be freed right after.
            out.image.loadFromData(static_cast<const uchar *>(mem.pData), static_cast<int>(mem.ulLength));
            c.free(mem.pData, &rc);
        }
        // The resolution comes from the page's record in the working set, not from what the image
        // file says of itself.
        out.xDpi = info.ulXDpi;
        out.yDpi = info.ulYDpi;
        if (out.image.isNull())
            out.reason = "the image cannot be read";
    } else {
        out.reason = info.szReason;
    }
    // Either of the two graphics flags turns on the same group of annotations.
    const bool graphics = (flags & (SIMPRT_FLAG_ANNOT_GRAPHICS | SIMPRT_FLAG_ANNOT_GRAPHICS2)) != 0;
    const bool notes = (flags & SIMPRT_FLAG_ANNOT_NOTES) != 0;
    ULONG count = 0;
    SIMWSANNOT *annots = nullptr;
    if (!out.image.isNull() && (graphics || notes) && c.annots(handle, &count, &annots, &rc) == 0 && annots) {
        // A note follows the notes flag and every other kind the graphics flag. With notes alone
        // asked for, a mark of another kind is skipped.
        for (ULONG i = 0; i < count; ++i)
            if (annots[i].ulKind == SIMWS_ANNOT_NOTE ? notes : graphics)
                out.notes.push_back(annots[i]);
        c.free(annots, &rc);
    }
    return true;
}

// What the PDF file of a print is named after: the profile and the local time.
std::string RequestName(const std::string &profile)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The stamp is 8 digits, a hyphen and 6 digits, so 15 characters and the terminator fit
    // easily.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return profile + " " + stamp;
}

// The window layer's device context starts the Qt application that Qt Print Support needs.
bool PrintSystemUp()
{
    DEVOPENSTRUC dop{};
    dop.pszLogAddress = nullptr;
    const HDC dc = DevOpenDC(WinInitialize(0), OD_QUEUED, "*", 1, &dop, 0);
    if (dc == DEV_ERROR)
        return false;
    // Closed at once: opening it was all that was needed, and the printing does not use this
    // context.
    DevCloseDC(dc);
    return true;
}

} // namespace

extern "C" {

ULONG SimPrtQueryPOP(ULONG *pulCount, void **ppList, ULONG, void *pRc)
{
    const Answer done(pRc);
    if (done.Bad())
        return SIM_RC_BAD_RECORD;
    if (!pulCount || !ppList)
        return done(SIM_RC_BAD_ARGUMENT);
    *pulCount = 0;
    *ppList = nullptr;
    std::vector<print::Entry> entries;
    if (const ULONG code = print::List(entries))
        return done(code);
    // No profiles is a success, with a count of 0 and a null list, so there is no block to free.
    if (entries.empty())
        return done(SIM_RC_OK);
    const Calls &c = Services();
    void *block = nullptr;
    OwnRc rc;
    // All entries share one block, which the caller gets as a whole and can give back with a
    // single free.
    if (!c.ok || c.alloc(static_cast<ULONG>(entries.size() * SIMPRT_POP_ENTRY_SIZE), &block, &rc) != 0 || !block)
        return done(SIM_RC_NO_MEMORY);
    auto *list = static_cast<SIMPRTPOPENTRY *>(block);
    // The caller's count serves as the index too, so it holds the number of entries filled at each
    // step.
    for (const print::Entry &e : entries) {
        SIMPRTPOPENTRY &out = list[*pulCount];
        out = SIMPRTPOPENTRY{};
        // An unreadable profile is listed and marked instead of dropped, so a caller can still
        // show it, adjust it or delete it.
        out.ulState = e.read.ok ? SIMPRT_POP_USABLE : SIMPRT_POP_UNUSABLE;
        std::snprintf(out.szName, sizeof out.szName, "%s", e.name.c_str());
        // 0 is neither destination, as the stored values start at 1, so it cannot be mistaken for
        // a printer or a folder.
        out.ulDestination = e.read.ok ? static_cast<ULONG>(e.read.profile.destination) : 0;
        ++*pulCount;
    }
    *ppList = list;
    return done(SIM_RC_OK);
}

ULONG SimPrtCreatePOP(const char *pszName, char **ppszAnswered, ULONG, void *pRc)
{
    return DialogCall(pszName, false, ppszAnswered, pRc);
}

ULONG SimPrtAdjustPOP(const char *pszName, char **ppszAnswered, ULONG, void *pRc)
{
    return DialogCall(pszName, true, ppszAnswered, pRc);
}

ULONG SimPrtCopyPOP(const char *pszFrom, const char *pszTo, ULONG, void *pRc)
{
    const Answer done(pRc);
    if (done.Bad())
        return SIM_RC_BAD_RECORD;
    // Both names are checked before either reaches the profile folder, so a bad target name leaves
    // the source untouched.
    return done(PlainName(pszFrom) && PlainName(pszTo) ? print::Copy(pszFrom, pszTo) : SIMPRT_RC_BAD_NAME);
}

ULONG SimPrtRenamePOP(const char *pszOld, const char *pszNew, ULONG, void *pRc)
{
    const Answer done(pRc);
    if (done.Bad())
        return SIM_RC_BAD_RECORD;
    return done(PlainName(pszOld) && PlainName(pszNew) ? print::Rename(pszOld, pszNew) : SIMPRT_RC_BAD_NAME);
}

ULONG SimPrtDeletePOP(const char *pszName, ULONG, void *pRc)
{
    const Answer done(pRc);
    if (done.Bad())
        return SIM_RC_BAD_RECORD;
    return done(PlainName(pszName) ? print::Remove(pszName) : SIMPRT_RC_BAD_NAME);
}

ULONG SimPrtPrintObject(const char *pszProfile, ULONG hWorkingSet, ULONG, ULONG hSeparator, ULONG ulFlags, ULONG,
                        void *pRc)
{
    const Answer done(pRc);
    if (done.Bad())
        return SIM_RC_BAD_RECORD;
    // Cleared before the first check that can fail, so that after a failed print
    // SimPrtQueryLastOutput does not answer the file of an earlier one.
    lastOutput.clear();
    print::Profile profile;
    if (const ULONG code = Usable(pszProfile, profile))
        return done(code);
    const Calls &c = Services();
    // Has to come before the first Query, which calls through the service pointers without a test.
    if (!c.ok)
        return done(SIM_RC_NOT_STARTED);
    if (Query(hWorkingSet, SIMWS_Q_KIND) != SIMWS_KIND_SET)
        return done(SIM_RC_BAD_ARGUMENT);
    std::vector<ULONG> pages;
    if (hSeparator != 0)
        VisiblePages(hSeparator, pages);
    // Separator pages go first in the list, and their number is kept to tell them from the set's
    // own pages.
    const size_t separators = pages.size();
    VisiblePages(hWorkingSet, pages);
    // Separators alone are not worth a print: with 2 of them and all pages of the set hidden, the
    // size is still 2 and the call ends here.
    if (pages.size() == separators)
        return done(SIMPRT_RC_NOTHING);
    if (!PrintSystemUp())
        return done(SIMPRT_RC_PRINTER_ERROR);
    std::string file;
    // Pages are fetched one by one as PrintPages asks for them, so this function does not hold all
    // images at once. The callback refers to local variables and must not be kept beyond the call.
    const ULONG code = print::PrintPages(
        profile, RequestName(pszProfile), pages.size(),
        [&](size_t i, print::Page &out) { return Fetch(pages[i], ulFlags, out); }, &file);
    // Kept only for a print that succeeded. If PrintPages names no file, the string stays empty
    // and SimPrtQueryLastOutput answers that there is none.
    if (code == 0)
        lastOutput = file;
    // The caller shows nothing more for this code: the person learns here why the print stopped.
    if (code == SIMPRT_RC_PRINT_FAILED)
        Tell(HWND_DESKTOP, code,
             std::string("Printing with the profile \"") + pszProfile +
                 "\" stopped: a page of the print could not be read. Nothing was printed.");
    return done(code);
}

ULONG SimPrtQueryDestination(const char *pszProfile, ULONG *pulDestination, char *pszBuffer, ULONG cbBuffer, void *pRc)
{
    const Answer done(pRc);
    if (done.Bad())
        return SIM_RC_BAD_RECORD;
    // A size of at least 1 is required because the buffer is emptied below, before the profile is
    // looked at.
    if (!pulDestination || !pszBuffer || cbBuffer == 0)
        return done(SIM_RC_BAD_ARGUMENT);
    *pulDestination = 0;
    pszBuffer[0] = '\0';
    print::Profile profile;
    if (const ULONG code = Usable(pszProfile, profile))
        return done(code);
    // The kind is set only when the whole target fitted, so the caller gets both values or
    // neither.
    const ULONG code = Give(profile.target, pszBuffer, cbBuffer);
    if (code == 0)
        *pulDestination = static_cast<ULONG>(profile.destination);
    return done(code);
}

ULONG SimPrtQueryLastOutput(char *pszBuffer, ULONG cbBuffer, void *pRc)
{
    const Answer done(pRc);
    if (done.Bad())
        return SIM_RC_BAD_RECORD;
    if (!pszBuffer || cbBuffer == 0)
        return done(SIM_RC_BAD_ARGUMENT);
    pszBuffer[0] = '\0';
    // The path is kept per thread, so it must be asked for on the thread that printed; another
    // thread finds its own, perhaps empty, value.
    if (lastOutput.empty())
        return done(SIMPRT_RC_NO_SUCH);
    // A buffer that is too small leaves lastOutput in place, so the caller can ask again with a
    // larger one.
    return done(Give(lastOutput, pszBuffer, cbBuffer));
}

} // extern "C"
