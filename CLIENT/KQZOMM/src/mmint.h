// The mail manager's private header: the request block, the messages of the
// VIM thread's object window, the records the dialogs and the VIM thread
// share, and the operations of the messaging engine (binding, sending,
// receiving, the VIM thread, utilities).
//
// Every VIM call of the process runs on the one VIM thread: the dialogs and
// the send thread of an items request reach it only through the messages
// below, sent or posted to its object window (VimObjectWindow()).
//
// The second section ("windows and work") belongs to the dialogs, the item
// export, the receive processing and the containers.
#ifndef KQZ_MMINT_H
#define KQZ_MMINT_H

#include "kqzcomponents.h"
#include "kqzoem.h"
#include "kqzomm.h"
#include "kqzrqfr.h"

#include "kqz/vim.h"
#include "kqz/win.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

struct WBLISTENTRY;

namespace kqz::mm {

// ============================================================================
// The messaging engine
// ============================================================================

// Source names of the log entries: the binding and the rest of the module.
inline constexpr const char *kSourceVim = "mmovim";
inline constexpr const char *kSource = "kqzomm";

// ---- window messages of the module ----------------------------------------
// The frame's own (kqz::rq::kMailTraits): 33300 end, 33301 close now, 33302
// close when done, 33303 instance ended, 33306 start, 33307 ask close, 33308
// quit, 33312 to front, 33313 finish work.
inline constexpr ULONG kMsgEnd = 33300, kMsgCloseNow = 33301, kMsgCloseWhenDone = 33302, kMsgInstanceEnded = 33303,
                       kMsgStart = 33306, kMsgAskClose = 33307, kMsgQuit = 33308, kMsgToFront = 33312,
                       kMsgFinishWork = 33313;
// Progress of an item export or a receive (mp1 the progress or receive record), sent.
inline constexpr ULONG kMsgProgress = 33305;
// Per-item error prompt of the send thread: mp1 low word message, high word box style; mp2 item name. Sent.
inline constexpr ULONG kMsgItemError = 33310;
// A dialog to itself: put the focus on control mp1. Posted.
inline constexpr ULONG kMsgSetFocus = 33314;
// To the VIM object window (mp1 always the dialog):
inline constexpr ULONG kMsgSendItems = 33315;       // posted by the send thread, mp2 a SendItemsBlock
inline constexpr ULONG kMsgPrepareMessage = 33316;  // receive thread to the format dialog, mp1 a ReceiveRecord
inline constexpr ULONG kMsgInitSend = 33317;        // sent under LogonMutex(); answer: the result
inline constexpr ULONG kMsgSendMessage = 33319;     // posted, mp2 the reply message (kMsgSendMessageDone)
inline constexpr ULONG kMsgSendMessageDone = 33320; // to the message dialog, mp1 the result
inline constexpr ULONG kMsgInitReceive = 33321;     // sent under LogonMutex(); answer: the result
inline constexpr ULONG kMsgEndReceive = 33323;      // sent
inline constexpr ULONG kMsgEndReceiveDone = 33324;  // posted to the dialog, mp1 the result
inline constexpr ULONG kMsgRefreshMessages = 33325; // sent
inline constexpr ULONG kMsgRefreshMessagesDone = 33326;
inline constexpr ULONG kMsgRefreshAttachments = 33327;     // sent, mp2 the ReceiveRecord
inline constexpr ULONG kMsgRefreshAttachmentsDone = 33328; // mp1 the result, mp2 the ReceiveRecord
inline constexpr ULONG kMsgDeleteMessages = 33329;         // sent
inline constexpr ULONG kMsgDeleteMessagesDone = 33330;
inline constexpr ULONG kMsgSendItemsDone = 33331;    // to the items dialog, mp1 the result
inline constexpr ULONG kMsgUnknownRecipient = 33332; // VIM thread to a send dialog, sent, mp1 the name
inline constexpr ULONG kMsgLoadNames = 33333;        // posted, mp2 the list box's id

// ---- results (message numbers of the client message file) -----------------
inline constexpr ULONG kRcOk = 0, kRcNoMemory = 5001, kRcNoWindow = 5015, kRcVimFailed = 6975,
                       kRcInvalidPassword = 6976, kRcVimNotLoaded = 6977, kRcNotInitialised = 6978,
                       kRcLogonFailed = 6979, kRcAttachmentFailed = 6980, kRcSentToSelf = 6981, kRcLogonRefused = 6982,
                       kRcRecipientRefused = 6983, kRcUnknownRecipient = 2942, kRcWorkFile = 4493,
                       kRcMutexRequest = 6292, kRcMutexRelease = 6293, kRcStartFailed = 6936;
// Shown, never returned: only part of the address book could be loaded (insert: the count).
inline constexpr ULONG kMsgNamesPartial = 2943;
// Logged message numbers.
inline constexpr ULONG kLogWindow = 6500, kLogDialog = 6502, kLogRegister = 6511, kLogThread = 6516,
                       kLogSettings = 6540, kLogBadArgument = 6581, kLogNoMemory = 6599, kLogKernel = 6780,
                       kLogNoHelp = 6794;

// ---- resources -------------------------------------------------------------
inline constexpr ULONG kDlgLogon = 33000, kDlgSendMessage = 33020, kDlgSendItems = 33040, kDlgReceive = 33070;
// The logon dialog's controls.
inline constexpr ULONG kIdLogonNameLabel = 33002, kIdLogonName = 33003, kIdLogonPasswordLabel = 33004,
                       kIdLogonPassword = 33005, kIdLogonPathLabel = 33006, kIdLogonPath = 33007, kIdLogonOk = 33008,
                       kIdCancel = 2;
// The send dialogs' controls that the VIM thread reads.
inline constexpr ULONG kIdTo = 33022, kIdCc = 33024, kIdMsgSubject = 33026, kIdMsgPriority = 33028, kIdMsgNote = 33030,
                       kIdMsgSend = 33031, kIdItemsSubject = 33044, kIdItemsPriority = 33046, kIdItemsNote = 33054,
                       kIdItemsSend = 33055;
inline constexpr ULONG kIdMessages = 33079, kIdAttachments = 33103;
inline constexpr USHORT kStrCaption = 33200, kStrLogonTitle = 33201, kStrPriority0 = 33223, kStrPriority1 = 33224,
                        kStrPriority2 = 33225, kStrLabelRecipient = 33244, kStrLabelSender = 33246,
                        kStrLabelDate = 33247, kStrLabelTime = 33248, kStrLabelSubject = 33249,
                        kStrLabelPriority = 33250;
inline constexpr ULONG kLogonKeysHelpPanel = 10542;
// Saved window positions (client settings group 3000, item 3007).
inline constexpr USHORT kPosGroup = 3000, kPosItem = 3007;
inline constexpr USHORT kPosLogon = 46, kPosSendMessage = 47, kPosSendItems = 48, kPosProgress = 49, kPosReceive = 50,
                        kPosFormats = 51;
inline constexpr size_t kPosRecordSize = 43, kPosVertical = 14, kPosHorizontal = 18;

// ---- the binding -----------------------------------------------------------
inline constexpr size_t kLogonNameSize = 256, kLogonPasswordSize = 256, kLogonPathSize = 260;

// How much longer a text may grow in a translation: a character of one byte
// may take up to four in UTF-8.
inline constexpr size_t kTranslationGrowth = 4;
// The code page of a provider that does not tell its own.
inline constexpr uint32_t kInterfaceCodePage = 850;

// The process's VIM information block.
struct VimInfo {
    char providerName[VIM_PROVIDER_NAME_LEN] = {};
    uint16_t pathNeeded = 0, nameNeeded = 0, passwordNeeded = 0;
    VIMSES session = 0;
    HMODULE module = 0;
    // The provider's code page (VIMSEL_CODEPAGE); subjects and notes are
    // translated between it and the process's.
    uint32_t codePage = kInterfaceCodePage;
};

// The resolved entries of the VIM module (null until resolved).
struct VimEntries {
    PFNVIMINITIALIZE Initialize = nullptr;
    PFNVIMQUERYCAPABILITY QueryCapability = nullptr;
    PFNVIMGETDEFAULTSESSIONINFO GetDefaultSessionInfo = nullptr;
    PFNVIMOPENSESSION OpenSession = nullptr;
    PFNVIMGETENTITYNAME GetEntityName = nullptr;
    PFNVIMOPENMESSAGECONTAINER OpenMessageContainer = nullptr;
    PFNVIMCLOSEMESSAGECONTAINER CloseMessageContainer = nullptr;
    PFNVIMSTATUSTEXT StatusText = nullptr;
    PFNVIMCLOSESESSION CloseSession = nullptr;
    PFNVIMTERMINATE Terminate = nullptr;
    PFNVIMOPENADDRESSBOOK OpenAddressBook = nullptr;
    PFNVIMENUMERATEADDRESSBOOKENTRIES EnumerateAddressBookEntries = nullptr;
    PFNVIMCLOSEADDRESSBOOK CloseAddressBook = nullptr;
    PFNVIMCREATEMESSAGE CreateMessage = nullptr;
    PFNVIMSETMESSAGEHEADER SetMessageHeader = nullptr;
    PFNVIMSETMESSAGEITEM SetMessageItem = nullptr;
    PFNVIMSETMESSAGERECIPIENT SetMessageRecipient = nullptr;
    PFNVIMSENDMESSAGE SendMessage = nullptr;
    PFNVIMENUMERATEMESSAGES EnumerateMessages = nullptr;
    PFNVIMOPENMESSAGE OpenMessage = nullptr;
    PFNVIMENUMERATEMESSAGEITEMS EnumerateMessageItems = nullptr;
    PFNVIMGETMESSAGEITEM GetMessageItem = nullptr;
    PFNVIMCLOSEMESSAGE CloseMessage = nullptr;
    PFNVIMREMOVEMESSAGE RemoveMessage = nullptr;
    PFNVIMGETMESSAGEHEADER GetMessageHeader = nullptr;
};
VimEntries &Vim();

// Module state of the binding (VIM thread only, but for the logon name,
// which the dialogs read once a logon has happened).
struct BindingState {
    ULONG providerIsZentab = 0;
    char logonName[kLogonNameSize] = {};
    char logonPath[kLogonPathSize] = {};
    // The password lives only here and only for the session-open call; it
    // is cleared as soon as that call returns and never logged or traced.
    char logonPassword[kLogonPasswordSize] = {};
    uint16_t pathNeeded = 0, nameNeeded = 0, passwordNeeded = 0;
    VIMSES logonSession = 0;
    uint16_t badPasswords = 0;
};
BindingState &Binding();

ULONG MM_InitVIM(VimInfo **ppInfo);
ULONG MM_SetupVIMVectorTable(const char *module, VimInfo *info);
ULONG MM_GatherVIMCaps(VimInfo *info);
ULONG MM_TerminateVIM(VimInfo *info);
struct MailRequest;
ULONG MM_LogonToVIM(VimInfo *info, HWND owner, MailRequest *request);
ULONG MM_OpenSession(const char *path, const char *name, const char *password, VIMSES *session);
ULONG MM_OpenMessageContainer(VimInfo *info, const char *name, VIMMSGCONT *container);
ULONG MM_CloseMessageContainer(VimInfo *info, VIMMSGCONT container);
ULONG MM_MapVIMError(VIMSES session, VIMSTATUS status);
// A failing VIM call's log entry: 6581 with the call's name and the status,
// the mapped result as the entry's code.
void LogVim(uint32_t line, const char *call, VIMSTATUS status, ULONG mapped);
// The status mapping alone, on the low 16 bits.
ULONG MapVimStatus(VIMSTATUS status);
MRESULT MM_LogonDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- sending ---------------------------------------------------------------
inline constexpr USHORT kNamesNotLoaded = 0xFFFF;
struct NamePair {
    const char *address; // inside the table's pools
    const char *display;
};
// The address-book names of the process: written once by the VIM thread,
// before the first list box is filled and before the first split.
struct NameTable {
    std::atomic<USHORT> count{kNamesNotLoaded};
    NamePair *pairs = nullptr;
    ULONG capacity = 0;
    std::vector<char> addressPool, displayPool;
    size_t addressUsed = 0, displayUsed = 0;
    char separator = 0; // 0 until the names are loaded
    char separatorText[2] = {};
};
NameTable &Names();
// Empties the table: the next use loads the names anew (at the end of the
// messaging, whose user the names belonged to).
void ForgetNames();
inline constexpr ULONG kNamesFirstCapacity = 1024, kNamesBatch = 100;
inline constexpr size_t kAddressPoolSize = 262144, kDisplayPoolSize = 65536, kAddressSize = 256, kDisplayPartSize = 64;
// The candidates, in order; "$" when every one occurs in some address.
inline constexpr char kSeparators[] = {',', ';', '|', '+'};
inline constexpr char kLastSeparator = '$';
// The word of KQZ_DA_OPTS that selects the private address book.
inline constexpr const char *kOptsVariable = "KQZ_DA_OPTS";
inline constexpr const char *kPrivateBookWord = "PRIVATEADDRBOOK";

ULONG MM_QueryVIMPublicNames(VimInfo *info);
ULONG MM_FillNamesListBox(HWND dialog, ULONG listBox);
USHORT MM_GetNumOfNames();
const char *MM_GetAddressForName(const char *display);
// The recipient separator, loading the names first (on the VIM thread,
// through the object window, when called elsewhere) so that it exists
// before any field is split.
char RecipientSeparator();
void MM_TrimNameList(std::string &field);
// The names of a recipient field, leading blanks and separators skipped.
std::vector<std::string> SplitRecipients(const std::string &field, char separator);
ULONG MM_SendVIMNote(HWND dialog, VimInfo *info, const std::string &note, const std::string &subject, USHORT priority,
                     const std::string &to, const std::string &cc, USHORT fileCount, const char *const *files);
ULONG MM_SendMessage(HWND dialog, const std::string &note, const std::string &subject, USHORT priority,
                     const std::string &to, const std::string &cc);
ULONG MM_SendItems(HWND dialog, const std::string &note, const std::string &subject, USHORT priority,
                   const std::string &to, const std::string &cc, USHORT fileCount, const char *const *files);
ULONG MM_ShowUnknownRecipient(HWND dialog, const char *name);
// The recipient-error callback handed to VIMSendMessage: its context points
// at the sending dialog's window; sends kMsgUnknownRecipient with the name.
VIMSTATUS MM_SendCallback(void *context, VIMMSG msg, const VIMRECIPIENT *recipient, VIMSTATUS status, const char *text,
                          uint32_t reserved);
// The texts the send dialogs show for the three priorities (loaded by the
// dialogs when they start; the priority of a send is read back by its text).
struct SendTexts {
    std::mutex lock;
    std::string priority[3];
};
SendTexts &Texts();

// ---- receiving -------------------------------------------------------------
inline constexpr size_t kAttachNameSize = 260, kWorkPathSize = 260, kFormatTextSize = 260;
struct AttachmentNode {
    char name[kAttachNameSize] = {};
    char workFile[kWorkPathSize] = {};
    char formatText[kFormatTextSize] = {};
    ULONG formatKind = 0, formatCode = 0, formatSet = 0;
    AttachmentNode *next = nullptr;
};
struct ReceiveDate {
    uint8_t hours, minutes, seconds, hundredths, day, month;
    uint16_t year;
};
struct MessageRecord {
    const char *sender; // inside text
    char *text;         // subject, NUL, sender, NUL
    VIMREF ref;
    char *noteFile; // set by MM_ExtractNoteFile
    int16_t attachCount;
    AttachmentNode *attachments;
    ReceiveDate received;
    char dateText[30];
    char timeText[30];
    char priorityText[256];
    char recipient[128];
    ULONG unread;
};
struct InboxState {
    VIMMSGCONT container = 0;
    USHORT count = 0;
    MessageRecord *messages = nullptr;
};
inline constexpr USHORT kInboxFirstCapacity = 100;
inline constexpr uint32_t kNoteRetryExtra = 20000, kNotePiece = 32767;
// The inbox enumeration's attribute sizes.
inline constexpr uint32_t kInboxSender = 100, kInboxSubject = 150, kInboxDate = sizeof(VIMDATETIME),
                          kInboxRef = sizeof(VIMREF), kInboxPriority = 2, kInboxUnread = 2;

ULONG MM_QueryVIMMessages(HAB hab, HMODULE resource, VimInfo *info, VIMMSGCONT container, ULONG unreadOnly,
                          MessageRecord **messages, USHORT *count);
ULONG MM_ExtractMsgFiles(HAB hab, HMODULE resource, HWND owner, VimInfo *info, VIMMSGCONT container,
                         MessageRecord *message, const char *workDir);
ULONG MM_ExtractNoteFile(HAB hab, HMODULE resource, HWND owner, MessageRecord *message, const char *workDir,
                         const char *note, uint32_t length);
ULONG MM_RemoveVIMMessage(VimInfo *info, VIMMSGCONT container, MessageRecord *message);
void MM_FreeMsgList(MailRequest *request);
void MM_FreeAttachmentsForMsg(USHORT index, MailRequest *request);
// Frees one message array of count records (text blocks and attachments).
void FreeMessages(MessageRecord *messages, USHORT count);

// ---- the VIM thread ---------------------------------------------------------
inline constexpr const char *kVimObjectClass = "MailVIMObjectWindow";
inline constexpr ULONG kVimQueueSize = 120;

// The send-items block that passes with kMsgSendItems; the VIM thread frees
// it, its array and the names (XPlixAlloc'd, as the send thread makes them).
struct SendItemsBlock {
    char **files;
    ULONG replyMsg; // kMsgSendItemsDone
    USHORT count;
};

ULONG MM_InitMailEnvironment();
ULONG MM_MailInitialized();
ULONG MM_TermMailEnvironment();
void MM_VIMThreadProc(void *readyEvent);
MRESULT MM_VIMObjectWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void MM_SetVimUser(const MailRequest *request);
ULONG MM_InitSend(HWND dialog, MailRequest *request);
ULONG MM_InitReceive(HWND dialog, MailRequest *request);
ULONG MM_EndReceive(MailRequest *request);
// The object window of the running VIM thread (0 when none) and the process's block.
HWND VimObjectWindow();
VimInfo *TheVimInfo();
// Whether the caller runs on the VIM thread.
bool IsVimThread();
// Serialises the messaging logon across the dialogs of the process: hold it
// around kMsgInitSend and kMsgInitReceive.
std::mutex &LogonMutex();

// ---- utilities -------------------------------------------------------------
// The private work folder of one request: owner-only, under the root's WORK
// folder, named from the kernel's random source; removed with everything in
// it when the request ends (the destructor), whatever the outcome.
class WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    ~WorkFolder() { Remove(); }
    // Makes the folder (once); 0, or kRcWorkFile when it cannot be made.
    ULONG Make();
    // "\WORK\<name>\" in the kernel layer's form; empty until made.
    const std::string &Path() const { return path_; }
    // Removes the folder and its files; the folder may be made again.
    void Remove();

private:
    std::string path_;
};
inline constexpr const char *kWorkRoot = "\\WORK";

ULONG MM_StartMailDlg(HWND object, rq::RequestHead *request, HWND *dialog);
void MM_EnableFirstGroupPB(HWND dialog, ULONG button, ULONG next, bool enable);
void MM_ShowControlWindows(HWND hwnd, bool show);
ULONG MM_GetSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT key);
ULONG MM_PutSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT key);
// Grows *array (XPlixAlloc'd) from oldCount to newCount elements of size
// bytes, zero-filling the new ones; 0, or kRcNoMemory with the old array kept.
ULONG MM_ReallocBuffer(ULONG oldCount, ULONG newCount, ULONG size, void **array);
// Makes a new empty work file in dir (ending in a backslash) and writes its
// full path (kWorkPathSize bytes); 0, or kRcWorkFile and an empty path.
ULONG MM_GenerateWorkFileName(HWND owner, const char *dir, char *path);
inline constexpr ULONG kWorkFileLast = 99999999;

// Copies a zero-terminated text into a field of size bytes, cut to fit.
inline void CopyText(char *field, size_t size, const char *text)
{
    const size_t n = text ? strnlen(text, size - 1) : 0;
    std::memcpy(field, text ? text : "", n);
    field[n] = 0;
}

// Log entries of the module; call names the failing call (inserts: the call
// and the code).
void Log(const char *source, uint32_t line, ULONG msg, ULONG rc, const char *call = nullptr);
std::string LoadText(HMODULE resource, USHORT id);

// ============================================================================
// Windows and work: the dialogs, the item export, the receive processing and
// the containers (their section; the engine above reads only what it names).
// ============================================================================

// Receive record (kMsgPrepareMessage, forwarded with kMsgRefreshAttachments).
struct ReceiveRecord {
    USHORT position;
    USHORT remaining;
    ULONG firstPass;
    char subject[1025];
    char sender[256];
    USHORT listIndex; // the message's position in the message list
    char workDir[kWorkPathSize];
};

// Results and logged messages of the windows and the work.
inline constexpr ULONG kLogLibrary = 6506, kRcNoInbox = 6994;

// One attribute of the document class received items get, and its value.
inline constexpr size_t kAttrValueSize = 28; // 27 characters and a NUL
struct AttrSlot {
    USHORT id = 0;
    USHORT type = 0;
    char value[kAttrValueSize] = {};
};

// The fields of the windows and the work that the engine does not use.
struct MailUiFields {
    MailUiFields() = default;
    MailUiFields(const MailUiFields &) = delete;
    MailUiFields &operator=(const MailUiFields &) = delete;
    // What a request's block still holds when it goes (the dialogs free
    // the library's blocks, which need the session, when they end).
    ~MailUiFields()
    {
        EM_FreeItemList(expanded);
        EM_FreeFileList(workingFiles);
        EM_FreeFileList(workFiles);
    }
    // Sending items: the caller's items (17 bytes each), the items to
    // export once folders were expanded, the handler records, the export
    // options, the work files made, and the rights of the user and of the
    // class last checked.
    USHORT itemCount = 0;
    std::vector<char> itemIds;
    USHORT expandedCount = 0;
    EM_ITEMNODE *expanded = nullptr;
    struct CONTENTCLASSHANDLER *handlers = nullptr;
    ULONG handlerCount = 0;
    USHORT done = 0;
    ULONG interchange = 1, includeNote = 0, includeAnnotations = 0;
    EM_FILENODE *workingFiles = nullptr;
    ULONG userBase = 0, userNotes = 0, userAnnotations = 0;
    USHORT lastClass = 0;
    char *privString = nullptr;
    ULONG classBase = 0, classNotes = 0, classAnnotations = 0;
    // The button chosen at the last prompt of the worker thread.
    SHORT answer = 0;
    std::atomic<HWND> progress{0};
    // The worker thread of the request, so that a dialog going away waits
    // for it to see the cancel flag and end before the lists are freed.
    TID worker = 0;

    // Receiving.
    std::atomic<ULONG> formatCancel{0};
    USHORT selectedCount = 0;
    USHORT indexClass = 6;
    std::vector<AttrSlot> attrs;
    std::vector<ATTRLISTSTRUCT> attrList; // points into attrs
    bool hasStamp = false;
    USHORT stampPos = 0;
    CONTENTCLASSINFO *classes = nullptr; // from Qx3ListContentClasses
    ULONG classCount = 0;
    ULONG formatClass = 1;
    struct WBLISTENTRY *baskets = nullptr; // from GetListOfWorkbaskets
    ULONG basketCount = 0;
    std::string basketId, basketName;
    SHORT formatChoice = 2; // 1 interchange, 2 a content class, 3 by the file's name
    bool addToBasket = true, folderPerMessage = true;
    EM_FILENODE *workFiles = nullptr; // extracted from the messages
    ULONG refreshError = 0;
    std::atomic<HWND> formatDialog{0};
    HEV event = 0;
};

// Small helpers of the dialogs.
inline void EnableControl(HWND d, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(d, id), on ? TRUE : FALSE);
}
inline bool IsChecked(HWND d, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(d, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}
inline void SetChecked(HWND d, ULONG id, bool on)
{
    WinSendDlgItemMsg(d, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}
// Waits, taking the request thread's messages meanwhile (the worker sends
// to the request's windows), until the request's worker thread has ended;
// nudge, when given, is called between looks (to wake a worker that waits).
void WaitForWorker(MailRequest *request, void (*nudge)(MailRequest *));

// The item-list helpers' context of the module (traces "MM_", logs of
// "Qx3SendItems").
const EM_LISTCONTEXT *ListContext();

// The dialogs' procedures (MM_StartMailDlg loads them).
MRESULT MM_SendMessageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT MM_SendItemsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT MM_ReceiveDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Containers, run by the VIM object window on its thread.
ULONG MM_RefreshMessagesCnr(HWND dialog, ULONG container, MailRequest *request);
ULONG MM_RefreshAttachmentsCnr(HWND dialog, ULONG container, MailRequest *request, ReceiveRecord *record);
ULONG MM_DeleteSelectedMessages(HWND dialog, ULONG container, MailRequest *request);
// Deletes each work file of the array, frees the names and the array.
void MM_DeleteWorkingFiles(HWND owner, char **files, USHORT count);

// ============================================================================
// The request block
// ============================================================================
struct MailRequest : rq::RequestHead, MailUiFields {
    // Sending and receiving: 1 while the request's worker thread runs, and
    // the stop asked by the user or by a close-now.
    std::atomic<ULONG> working{0};
    std::atomic<ULONG> cancel{0};
    // Receiving: the unread filter handed to the inbox query, and the open
    // inbox (made by MM_InitReceive, ended by MM_EndReceive).
    ULONG unreadFilter = 1;
    InboxState *inbox = nullptr;
    // The request's private work folder.
    WorkFolder work;
};

MailRequest *RequestOf(HWND dialog);

} // namespace kqz::mm

#endif
