/*
 * The client window program as a person meets it, for the tests and walks
 * that start it as a program of its own on a system of the test kit: the
 * program started through the kernel layer with its driver endpoint open,
 * its full exit code read through the kernel layer's wait, and what a
 * person does and sees in its windows (typing into a dialog's fields, the
 * lines of a list or container, the boxes shown and their texts, the start
 * and end log) through the window layer's test driver.
 */
#ifndef KQZ_WALK_CLIENTRUN_H
#define KQZ_WALK_CLIENTRUN_H

#include "kqzapi.h"
#include "kqzaucfrec.h"

#include "kqz/win_driver.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kqz::walk {

// The windows and controls the client shows, by the ids its resources give them.
inline constexpr ULONG kLogoDialog = 2501;
inline constexpr ULONG kLogonDialog = 2500, kUserField = 25011, kPasswordField = 25012, kServerBox = 25019;
inline constexpr ULONG kLogonButton = 25014, kCancelButton = 25015, kChangeButton = 25020;
inline constexpr ULONG kChangeDialog = 2502, kNewPasswordField = 25021, kVerifyField = 25025, kChangeOk = 25022;
inline constexpr ULONG kMainContainer = 8100;
inline constexpr ULONG kCurrentViewDialog = 20500, kClassList = 20510, kViewList = 20511, kSetButton = 20520;
// The main window's class, its title in the two views, and its banner in DA_TERM.LOG.
inline constexpr const char *kMainFrameClass = "#1";
inline constexpr const char *kMainTitle = "Document Imaging Client - Icon View";
inline constexpr const char *kMainTitleDetails = "Document Imaging Client - Details View";
inline constexpr const char *kBanner = "=====================================\nStarting QM Client";
// The button ids of a message box's answers.
inline constexpr ULONG kBoxOk = 1, kBoxCancel = 2;
// Exit codes of Ended beside the program's own.
inline constexpr int64_t kNotEnded = -1, kEndedAbnormally = -2;

// The client program KQZOIMG started as a person starts it (no arguments, or
// the ones given), with the test driver's endpoint open and the settings env
// (name=value) beside this process's own; its standard error goes to errPath when one is
// given. Killed when it still runs as the object goes.
class ClientProgram {
public:
    ClientProgram(const std::string &program, const std::vector<std::string> &env, const std::string &errPath = {},
                  const std::vector<std::string> &args = {});
    ~ClientProgram();
    ClientProgram(const ClientProgram &) = delete;
    ClientProgram &operator=(const ClientProgram &) = delete;

    // 0 when it did not start.
    pid_t pid() const { return pid_; }
    // Its full exit code (32 bits, as the kernel layer hands it) once it
    // ended within about ms; kNotEnded while it runs, kEndedAbnormally for a
    // signal or an end that did not carry its code.
    int64_t Ended(int ms);

private:
    pid_t pid_ = 0;
    bool waited_ = false;
};

// The lines an ordered end adds to DA_TERM.LOG, in their order.
inline constexpr const char *kOrderedEndLines[] = {"Received Close message",          "0 LOWs -- Shutting down.",
                                                   "Destroying main window",          "Config session terminated...",
                                                   "ZarUdiLogoff RCs: 0, 0, 0, 0...", "Ending QM Client"};
// Whether the log holds every line of an ordered end in order from offset
// from on; "" when it does, else the first line missing.
std::string MissingEndLine(const std::string &log, size_t from);

// A string of the client resource module KQZOAR, as its windows show it.
std::string ResourceText(ULONG id);
// The text of a client message as its boxes show it (inserts %1 ... in order).
std::string MessageText(ULONG message, const std::vector<std::string> &inserts = {});
// The whole of a file ("" when it cannot be read).
std::string ReadFile(const std::string &path);
// The texts of the message boxes a program answered unattended, in order, as
// its standard error (errPath) tells them.
std::vector<std::string> AnsweredBoxTexts(const std::string &errPath);

// The lines a list box, combination box or container shows, in order.
std::vector<std::string> Lines(HWND h);
// Its lines once it has any (a list its window fills after it shows), at
// most ms later; none when it stayed empty.
std::vector<std::string> LinesOnceFilled(HWND h, int ms);
// What a window or control shows; its text "" and everything off when it is gone.
WDRVINFO Query(HWND h);
// The control of a dialog or frame (0 when it has none of that id).
HWND Control(HWND dlg, ULONG id);
// Replaces what a dialog's field holds with text, typed as keys, and then
// the keys after (a "{Enter}", say).
APIRET TypeInField(HWND dlg, ULONG field, const std::string &text, const std::string &after = {});
// Waits until no visible window with the id is left (true), at most ms.
bool Gone(ULONG id, int ms);

// The search: the main window's command, the query form's title (string
// 11101, then the form's number), the class field and the Search button, and
// the window a found document opens in.
inline constexpr ULONG kSearchCommand = 8407;
inline constexpr ULONG kFormCaption = 11101;
inline constexpr const char *kObjectWindowClass = "PLIX_LOW";
// The query form the search command opens, its class picked by typing its
// name and value typed into field `field` (the class's is 0, its view's attributes
// follow in order): the form, or 0
// with the step that failed in *why.
HWND FillSearchForm(HWND mainFrame, const std::string &cls, ULONG field, const std::string &value, std::string *why);
// A document's window as a search opened it: the library object window, its
// display (the page viewer) and the display's page area, page indicator and
// status line.
struct DocumentView {
    HWND window = 0, display = 0, page = 0, indicator = 0, status = 0;
};
// Waits at most ms for a visible document window and its display.
bool WaitDocumentView(int ms, DocumentView *view);
// Waits at most ms until the window is hidden or gone.
bool WaitHidden(HWND h, int ms);
// Waits at most ms until the window's text is text.
bool WaitText(HWND h, const std::string &text, int ms);
// Types text into the entry field id of form in place of what it holds, as
// a person does who sees the form fill its fields once more just after the
// typing (a form rebuilt for another class writes its fields after its title
// shows, and may make them anew): the field is looked up again and the text
// typed again until the field keeps it for a moment, within ms. The field
// that kept it in *field when given.
bool TypeKept(HWND form, ULONG id, const std::string &text, int ms, HWND *field = nullptr);
// Waits at most ms until the page area shows a drawn page (white paper,
// not the grey sheet of a page being prepared), grabbing it into png; with
// unlike, a picture other than the one that file holds.
bool WaitPageDrawn(HWND page, const std::string &png, int ms, const std::string &unlike = {});

// A picture of the window as the display shows it (with its title bar) by
// the program KQZ_GRAB_TOOL names, else of the window alone by the driver,
// into the PNG file path, after the window's last paint reached the display;
// prints whether it was written.
bool ShootWindow(HWND h, const std::string &path);
// A picture of several windows as the display lays them out, the later ones
// on top (a dialog with the list it opened); with KQZ_GRAB_TOOL, of the last
// window as ShootWindow takes it.
bool ShootWindows(const std::vector<HWND> &windows, const std::string &path);

// A session of the library, as a second program of the workstation opens
// it: null with the library's code in *code when it is refused. A session of
// type 1 is a light one, as the administration program holds: it keeps no
// copy of the definitions, so each definition read goes to the library.
SIMSESSION *LogOnSession(const char *library, const std::string &user, const std::string &password,
                         LONG *code = nullptr, ULONG *extended = nullptr, ULONG sessionType = 0);
bool LogOffSession(SIMSESSION *session);
// The bytes of an item's part as a session reads them ("(not opened)" when
// it cannot be read).
std::string PartBytes(SIMSESSION *session, const std::string &item, ULONG part);
// A walk's second session of the library, beside the client's, as another
// program of the workstation reads what the client stored: logged on at its
// first use, off as it goes.
class SecondSession {
public:
    SecondSession(std::string library, std::string user, std::string password)
        : library_(std::move(library)), user_(std::move(user)), password_(std::move(password))
    {
    }
    ~SecondSession();
    SecondSession(const SecondSession &) = delete;
    SecondSession &operator=(const SecondSession &) = delete;
    // Null when the logon was refused.
    SIMSESSION *get();

private:
    std::string library_, user_, password_;
    SIMSESSION *session_ = nullptr;
};

// The main program's settings of a user as the configuration server holds
// them (its MAIN_REC for the library), read with the user's ticket on a
// session of that user.
struct MainSettings {
    uint32_t read = 0; // 0, or the configuration server's code
    uint32_t autoClose = 0;
    uint16_t consoleToc = 0;
    kqz::aucf::WindowSaveData place; // the main window's, as fractions of the screen
};
MainSettings ReadMainSettings(SIMSESSION *session, const char *configServer, const char *library,
                              const std::string &user);

// The message boxes and modal dialogs of the programs of the root, as the
// driver tells them: every ask is kept, so that a box is found by its number
// however many asks ago it showed.
class Boxes {
public:
    // Waits at most ms for an open box with the message number (a dialog:
    // with its window id); true with it in *box.
    bool WaitOpen(ULONG message, int ms, WDRVBOX *box);
    // Every box seen so far (a box still open is told once per ask).
    const std::vector<WDRVBOX> &Seen();
    // The message numbers of the message boxes (not the dialogs) seen, once each.
    std::vector<ULONG> MessageNumbers();

private:
    void Ask();
    std::vector<WDRVBOX> seen_;
};

} // namespace kqz::walk

#endif
