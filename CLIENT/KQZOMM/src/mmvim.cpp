// The messaging binding: the VIM module loaded by name with its entries
// resolved by their upper-case names, VIM's start and end for the process,
// the provider's capabilities, the session (with the logon dialog when the
// provider needs a logon field), the inbox container, and every VIM status
// turned into one of the module's results with the provider's own text in
// the log.
#include "mmint.h"

#include "kqzaumsg.h"
#include "kqzautrace.h"

#include "kqz/dos_proc.h"

#include <cstring>
#include <iterator>
#include <type_traits>

namespace kqz::mm {

namespace {

// A resolved entry goes to its slot of VimEntries.
template <auto Member>
void Store(PFN pfn)
{
    using Fn = std::remove_reference_t<decltype(Vim().*Member)>;
    // The slot is chosen at compile time, so each instance has the same plain signature and fits
    // the table below. The address passes through void (*)() on its way to the slot's own function
    // type.
    Vim().*Member = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(pfn));
}

// One row of the entry table. Rows with resolve 0 have no store function, so store may be called
// only where resolve is 1.
struct EntrySlot {
    ULONG resolve; // 1: resolved at load
    void (*store)(PFN);
    const char *name;
};

// Every entry of the VIM module the binding knows; only the flagged ones
// are resolved, and only those are ever called.
const EntrySlot kEntries[] = {
    {0, nullptr, "VIMADDGROUPMEMBER"},
    {1, Store<&VimEntries::CloseAddressBook>, VIM_ENTRY_CLOSEADDRESSBOOK},
    {1, Store<&VimEntries::CloseMessage>, VIM_ENTRY_CLOSEMESSAGE},
    {1, Store<&VimEntries::CloseMessageContainer>, VIM_ENTRY_CLOSEMESSAGECONTAINER},
    {0, nullptr, "VIMCLOSEMESSAGEITEM"},
    {1, Store<&VimEntries::CloseSession>, VIM_ENTRY_CLOSESESSION},
    {0, nullptr, "VIMCREATEADDRESSBOOKENTRY"},
    {0, nullptr, "VIMCREATEDERIVEDMAILMESSAGE"},
    {1, Store<&VimEntries::CreateMessage>, VIM_ENTRY_CREATEMESSAGE},
    {0, nullptr, "VIMENUMERATEABENTRYATTRNAMES"},
    {1, Store<&VimEntries::EnumerateAddressBookEntries>, VIM_ENTRY_ENUMERATEADDRESSBOOKENTRIES},
    {0, nullptr, "VIMENUMERATEADDRESSBOOKS"},
    {0, nullptr, "VIMENUMERATEGROUPMEMBERS"},
    {0, nullptr, "VIMENUMERATEMESSAGEHEADERATTRS"},
    {1, Store<&VimEntries::EnumerateMessageItems>, VIM_ENTRY_ENUMERATEMESSAGEITEMS},
    {0, nullptr, "VIMENUMERATEMESSAGERECIPIENTS"},
    {1, Store<&VimEntries::EnumerateMessages>, VIM_ENTRY_ENUMERATEMESSAGES},
    {0, nullptr, "VIMENUMERATEMSGATTRVALUES"},
    {0, nullptr, "VIMEXTRACTMESSAGE"},
    {0, nullptr, "VIMGETABENTRYATTRIBUTES"},
    {0, nullptr, "VIMGETABENTRYNAMEDATTRIBUTES"},
    {0, nullptr, "VIMGETCURRENTSUBTREE"},
    {1, Store<&VimEntries::GetDefaultSessionInfo>, VIM_ENTRY_GETDEFAULTSESSIONINFO},
    {1, Store<&VimEntries::GetEntityName>, VIM_ENTRY_GETENTITYNAME},
    {1, Store<&VimEntries::GetMessageHeader>, VIM_ENTRY_GETMESSAGEHEADER},
    {1, Store<&VimEntries::GetMessageItem>, VIM_ENTRY_GETMESSAGEITEM},
    {1, Store<&VimEntries::Initialize>, VIM_ENTRY_INITIALIZE},
    {0, nullptr, "VIMMARKMESSAGEASREAD"},
    {0, nullptr, "VIMMATCHADDRESSBOOK"},
    {1, Store<&VimEntries::OpenAddressBook>, VIM_ENTRY_OPENADDRESSBOOK},
    {0, nullptr, "VIMOPENEXTRACTEDMESSAGE"},
    {1, Store<&VimEntries::OpenMessage>, VIM_ENTRY_OPENMESSAGE},
    {1, Store<&VimEntries::OpenMessageContainer>, VIM_ENTRY_OPENMESSAGECONTAINER},
    {0, nullptr, "VIMOPENMESSAGEITEM"},
    {0, nullptr, "VIMOPENNESTEDMESSAGE"},
    {1, Store<&VimEntries::OpenSession>, VIM_ENTRY_OPENSESSION},
    {1, Store<&VimEntries::QueryCapability>, VIM_ENTRY_QUERYCAPABILITY},
    {0, nullptr, "VIMQUERYNEWMESSAGES"},
    {0, nullptr, "VIMQUERYUNREADMAILCOUNT"},
    {0, nullptr, "VIMREADMESSAGEITEM"},
    {0, nullptr, "VIMREMOVEADDRESSBOOKENTRY"},
    {0, nullptr, "VIMREMOVEGROUPMEMBER"},
    {1, Store<&VimEntries::RemoveMessage>, VIM_ENTRY_REMOVEMESSAGE},
    {1, Store<&VimEntries::SendMessage>, VIM_ENTRY_SENDMESSAGE},
    {0, nullptr, "VIMSETABENTRYATTRIBUTES"},
    {0, nullptr, "VIMSETABENTRYNAMEDATTRIBUTES"},
    {0, nullptr, "VIMSETCURRENTSUBTREE"},
    {1, Store<&VimEntries::SetMessageHeader>, VIM_ENTRY_SETMESSAGEHEADER},
    {1, Store<&VimEntries::SetMessageItem>, VIM_ENTRY_SETMESSAGEITEM},
    {1, Store<&VimEntries::SetMessageRecipient>, VIM_ENTRY_SETMESSAGERECIPIENT},
    {1, Store<&VimEntries::StatusText>, VIM_ENTRY_STATUSTEXT},
    {1, Store<&VimEntries::Terminate>, VIM_ENTRY_TERMINATE},
    {0, nullptr, "VIMVERIFYMESSAGESIGNATURE"},
};
// Adding or removing a row means changing this number too.
static_assert(std::size(kEntries) == 53, "the binding knows 53 entries of the VIM module");

// The status mapping, on the low 16 bits.
struct StatusRow {
    uint16_t status;
    ULONG result;
};
// Searched from the top by MapVimStatus. Several statuses may share one result, as the three
// recipient errors do; a status without a row becomes kRcVimFailed.
constexpr StatusRow kStatusMap[] = {
    {VIMSTS_SUCCESS, kRcOk},
    {VIMSTS_INSUFFICIENT_MEMORY, kRcNoMemory},
    {VIMSTS_NOT_INITIALIZED, kRcVimNotLoaded},
    {VIMSTS_INVALID_PASSWORD, kRcInvalidPassword},
    {VIMSTS_RECIPIENT_REFUSED, kRcRecipientRefused},
    {VIMSTS_RECIPIENT_AMBIGUOUS, kRcRecipientRefused},
    {VIMSTS_NO_ADDRESS, kRcRecipientRefused},
    {VIMSTS_NO_RECIPIENTS, kRcUnknownRecipient},
};

void Trace(int16_t kind, const char *name)
{
    if (lDATrace)
        XDATrace(kind, name);
}

} // namespace

// Logs a failed VIM call with the low 16 bits of its status in decimal, and the module's own
// result as the return code. A status of 0x0001000C is logged as "12".
void LogVim(uint32_t line, const char *call, VIMSTATUS status, ULONG mapped)
{
    const std::string code = std::to_string(status & 0xFFFFu);
    DALogError(kSourceVim, static_cast<uint16_t>(line), kLogBadArgument, mapped, DA_TEXT_CALL_FAILED, call,
               code.c_str(), nullptr);
}

// The one table of resolved entries, filled by MM_SetupVIMVectorTable. It is reset when the set-up
// fails and when VIM ends, so no slot keeps an address in a module that has been freed.
VimEntries &Vim()
{
    static VimEntries entries;
    return entries;
}

// The one binding state. MM_LogonToVIM and the logon dialog exchange their fields through it, and
// MM_LogoffMailSystem resets it.
BindingState &Binding()
{
    static BindingState state;
    return state;
}

// Only the low 16 bits are compared, so whatever the provider puts in the upper half does not
// affect the result.
ULONG MapVimStatus(VIMSTATUS status)
{
    const auto low = static_cast<uint16_t>(status & 0xFFFFu);
    for (const StatusRow &row : kStatusMap)
        if (row.status == low)
            return row.result;
    return kRcVimFailed;
}

// Maps the status like MapVimStatus, and also logs the provider's own text if there is a session
// to ask with. Callers without a session pass 0 and get the mapping alone.
ULONG MM_MapVIMError(VIMSES session, VIMSTATUS status)
{
    if (session != 0 && Vim().StatusText) {
        char text[VIM_STATUS_TEXT_LEN] = {};
        char ext[VIM_STATUS_TEXT_LEN] = {};
        const VIMSTATUS s = Vim().StatusText(session, status, sizeof text, text, sizeof ext, ext);
        if (s == VIMSTS_SUCCESS) {
            Trace(DATRACE_TEXT, text);
            Trace(DATRACE_TEXT, ext);
            const std::string insert = std::string("VIMStatusText: ") + text + " " + ext;
            DALogError(kSourceVim, static_cast<uint16_t>(__LINE__), kLogBadArgument, status & 0xFFFFu,
                       DA_TEXT_NO_INSERTS, insert.c_str(), nullptr);
        } else {
            // A failure of VIMStatusText itself is mapped with MapVimStatus and not with this
            // function, which would ask for the text again and could recurse without end.
            LogVim(__LINE__, "VIMStatusText", s, MapVimStatus(s));
        }
    }
    return MapVimStatus(status);
}

// Fills the table completely or leaves it empty: one missing entry resets the slots already
// stored. The module itself stays loaded then, and the caller frees it.
ULONG MM_SetupVIMVectorTable(const char *module, VimInfo *info)
{
    Trace(DATRACE_ENTER, "MM_SetupVIMVectorTable");
    char failName[65] = {};
    HMODULE handle = 0;
    if (const APIRET rc = DosLoadModule(failName, sizeof failName, module, &handle); rc != NO_ERROR) {
        Log(kSourceVim, __LINE__, kRcVimNotLoaded, rc, "DosLoadModule");
        return kRcVimNotLoaded;
    }
    // Stored before the entries are resolved, so that MM_InitVIM finds the handle to free if one
    // of them is missing.
    info->module = handle;
    for (const EntrySlot &e : kEntries) {
        if (e.resolve != 1)
            continue;
        PFN pfn = nullptr;
        // Ordinal 0 asks for the entry by name. A null address counts as a failure even when the
        // call reports success.
        if (const APIRET rc = DosQueryProcAddr(handle, 0, e.name, &pfn); rc != NO_ERROR || !pfn) {
            Log(kSourceVim, __LINE__, kRcVimNotLoaded, rc, e.name);
            Vim() = VimEntries{};
            return kRcVimNotLoaded;
        }
        e.store(pfn);
    }
    Trace(DATRACE_EXIT, "MM_SetupVIMVectorTable");
    return kRcOk;
}

// A failed query does not stop the start. Its field is zeroed, which reads as an empty provider
// name or as a logon field that is not needed, and the function still returns kRcOk.
ULONG MM_GatherVIMCaps(VimInfo *info)
{
    struct Cap {
        uint32_t selector;
        uint16_t size;
        void *buffer;
        const char *what;
    };
    const Cap caps[] = {
        {VIMSEL_PROVIDER_NAME, sizeof info->providerName, info->providerName, "VIMQueryCapability(72)"},
        {VIMSEL_NAME_NEEDED, sizeof info->nameNeeded, &info->nameNeeded, "VIMQueryCapability(54)"},
        {VIMSEL_PASSWORD_NEEDED, sizeof info->passwordNeeded, &info->passwordNeeded, "VIMQueryCapability(68)"},
        {VIMSEL_PATH_NEEDED, sizeof info->pathNeeded, &info->pathNeeded, "VIMQueryCapability(69)"},
    };
    for (const Cap &c : caps) {
        if (const VIMSTATUS s = Vim().QueryCapability(c.selector, c.size, c.buffer); s != VIMSTS_SUCCESS) {
            std::memset(c.buffer, 0, c.size);
            LogVim(__LINE__, c.what, s, MapVimStatus(s));
        }
    }
    // The provider may fill the whole buffer, so the last byte is set to zero before the name is
    // used as a string.
    info->providerName[sizeof info->providerName - 1] = 0;
    // The provider's code page, for the translations of subjects and notes;
    // a provider that does not tell keeps the interface's own.
    uint32_t cp = 0;
    if (Vim().QueryCapability(VIMSEL_CODEPAGE, sizeof cp, &cp) == VIMSTS_SUCCESS && cp != 0)
        info->codePage = cp;
    return kRcOk;
}

// Loads the module, starts VIM and then asks for the capabilities, which needs both. *ppInfo is
// written only on success; each failure undoes the steps before it, so the caller has nothing to
// release.
ULONG MM_InitVIM(VimInfo **ppInfo)
{
    Trace(DATRACE_ENTER, "MM_InitVIM");
    auto *info = new (std::nothrow) VimInfo;
    if (!info) {
        Log(kSourceVim, __LINE__, kLogNoMemory, kRcNoMemory);
        return kRcNoMemory;
    }
    if (const ULONG r = MM_SetupVIMVectorTable(VIM_MODULE, info); r != kRcOk) {
        // The handle is zero when the load itself failed, and set when only an entry was missing.
        if (info->module)
            DosFreeModule(info->module);
        delete info;
        return r;
    }
    if (const VIMSTATUS s = Vim().Initialize(); s != VIMSTS_SUCCESS) {
        const ULONG r = MM_MapVIMError(0, s);
        LogVim(__LINE__, "VIMInitialize", s, r);
        // The slots point into the module, so they are cleared before it is freed.
        Vim() = VimEntries{};
        DosFreeModule(info->module);
        delete info;
        return r;
    }
    MM_GatherVIMCaps(info);
    // Needs the provider name, so it comes after the capabilities. If that query failed, the name
    // is empty and the flag becomes 0.
    Binding().providerIsZentab = std::strcmp(info->providerName, "ZENTAB") == 0 ? 1 : 0;
    *ppInfo = info;
    Trace(DATRACE_EXIT, "MM_InitVIM");
    return kRcOk;
}

// Ends things in the reverse order of their start: session, VIM, entry table, module, flag, info.
// A failing step is logged and the rest goes on, so the result is kRcOk in each case. The info is
// deleted here, and the caller must drop its pointer.
ULONG MM_TerminateVIM(VimInfo *info)
{
    Trace(DATRACE_ENTER, "MM_TerminateVIM");
    // Without an info or with the flag already cleared, there is nothing to end: the call is
    // logged and nothing is touched.
    if (!info || !MM_MailInitialized()) {
        Log(kSourceVim, __LINE__, kLogBadArgument, kRcNotInitialised);
        return kRcOk;
    }
    if (info->session != 0) {
        if (const VIMSTATUS s = Vim().CloseSession(info->session); s != VIMSTS_SUCCESS)
            LogVim(__LINE__, "VIMCloseSession", s, MapVimStatus(s));
        info->session = 0;
    }
    if (const VIMSTATUS s = Vim().Terminate(); s != VIMSTS_SUCCESS)
        LogVim(__LINE__, "VIMTerminate", s, MapVimStatus(s));
    Vim() = VimEntries{};
    if (info->module) {
        if (const APIRET rc = DosFreeModule(info->module); rc != NO_ERROR)
            Log(kSourceVim, __LINE__, kLogKernel, rc, "DosFreeModule");
        info->module = 0;
    }
    // Takes the init mutex, so the caller must not hold it. From here on, functions that check
    // MM_MailInitialized refuse to call VIM.
    MM_TermMailEnvironment();
    delete info;
    Trace(DATRACE_EXIT, "MM_TerminateVIM");
    return kRcOk;
}

ULONG MM_OpenSession(const char *path, const char *name, const char *password, VIMSES *session)
{
    if (!MM_MailInitialized()) {
        Log(kSourceVim, __LINE__, kLogBadArgument, kRcNotInitialised);
        return kRcNotInitialised;
    }
    // The provider's text is UTF-8, as the client's: the strings pass as typed.
    const VIMSTATUS s = Vim().OpenSession(path, name, password, VIM_VERSION, VIM_CHARSET, session);
    if (s != VIMSTS_SUCCESS) {
        *session = 0;
        // There is no session yet to ask for the provider's text, so 0 is passed and the status is
        // only mapped.
        const ULONG r = MM_MapVIMError(0, s);
        LogVim(__LINE__, "VIMOpenSession", s, r);
        return r;
    }
    return kRcOk;
}

// Needs an open session in info, which is also used to fetch the provider's text when the open
// fails. The caller owns the container and gives it back through MM_CloseMessageContainer.
ULONG MM_OpenMessageContainer(VimInfo *info, const char *name, VIMMSGCONT *container)
{
    if (!MM_MailInitialized()) {
        Log(kSourceVim, __LINE__, kLogBadArgument, kRcNotInitialised);
        return kRcNotInitialised;
    }
    if (const VIMSTATUS s = Vim().OpenMessageContainer(info->session, name, container); s != VIMSTS_SUCCESS) {
        const ULONG r = MM_MapVIMError(info->session, s);
        LogVim(__LINE__, "VIMOpenMessageContainer", s, r);
        return r;
    }
    return kRcOk;
}

ULONG MM_CloseMessageContainer(VimInfo *info, VIMMSGCONT container)
{
    if (!MM_MailInitialized()) {
        Log(kSourceVim, __LINE__, kLogBadArgument, kRcNotInitialised);
        return kRcNotInitialised;
    }
    if (const VIMSTATUS s = Vim().CloseMessageContainer(container); s != VIMSTS_SUCCESS) {
        const ULONG r = MM_MapVIMError(info->session, s);
        LogVim(__LINE__, "VIMCloseMessageContainer", s, r);
        return r;
    }
    return kRcOk;
}

// Keeps a session that still answers. Otherwise it fetches the provider's default name and path
// and, if the provider needs a logon field, runs the logon dialog, which leaves the new session in
// the binding state. The request may be null; the dialog then loads from resource 0.
ULONG MM_LogonToVIM(VimInfo *info, HWND owner, MailRequest *request)
{
    Trace(DATRACE_ENTER, "MM_LogonToVIM");
    if (!MM_MailInitialized()) {
        Log(kSourceVim, __LINE__, kLogBadArgument, kRcNotInitialised);
        return kRcNotInitialised;
    }
    if (info->session != 0) {
        VIMENTITYNAME probe{};
        const VIMSTATUS s = Vim().GetEntityName(info->session, &probe);
        // A provider without this call answers VIMSTS_UNSUPPORTED, which says nothing about the
        // session, so that alone does not count as lost.
        bool lost = s != VIMSTS_SUCCESS && s != VIMSTS_UNSUPPORTED;
        if (!lost) {
            VIMMSGCONT inbox = 0;
            // The second test opens the container and closes it at once. Only a failed open marks
            // the session as lost; a failed close is logged and the session is kept.
            if (Vim().OpenMessageContainer(info->session, nullptr, &inbox) == VIMSTS_SUCCESS) {
                if (const VIMSTATUS c = Vim().CloseMessageContainer(inbox); c != VIMSTS_SUCCESS)
                    LogVim(__LINE__, "VIMCloseMessageContainer", c, MM_MapVIMError(info->session, c));
            } else {
                lost = true;
            }
        }
        if (!lost) {
            Trace(DATRACE_EXIT, "MM_LogonToVIM");
            return kRcOk;
        }
        // Zero marks that there is no session, and the call goes on to a new logon.
        info->session = 0;
    }
    BindingState &b = Binding();
    // Cleared so that nothing from an earlier logon remains, above all an old session, which would
    // pass for a new one if the dialog is cancelled.
    std::memset(b.logonName, 0, sizeof b.logonName);
    std::memset(b.logonPassword, 0, sizeof b.logonPassword);
    std::memset(b.logonPath, 0, sizeof b.logonPath);
    b.logonSession = 0;
    const VIMSTATUS s = Vim().GetDefaultSessionInfo(sizeof b.logonPath, b.logonPath, sizeof b.logonName, b.logonName);
    // A provider without defaults is no error: name and path start out empty. Other failures end
    // the logon here.
    if (s == VIMSTS_UNSUPPORTED) {
        b.logonName[0] = b.logonPath[0] = 0;
    } else if (s != VIMSTS_SUCCESS) {
        const ULONG r = MM_MapVIMError(0, s);
        LogVim(__LINE__, "VIMGetDefaultSessionInfo", s, r);
        return r;
    }
    // Both buffers are closed with a zero in case the provider filled them to the last byte.
    b.logonName[sizeof b.logonName - 1] = 0;
    b.logonPath[sizeof b.logonPath - 1] = 0;
    if (!info->nameNeeded && !info->passwordNeeded && !info->pathNeeded) {
        Trace(DATRACE_EXIT, "MM_LogonToVIM");
        return kRcOk;
    }
    b.nameNeeded = info->nameNeeded;
    b.passwordNeeded = info->passwordNeeded;
    b.pathNeeded = info->pathNeeded;
    // The dialog is modal and runs its own message loop on this thread, so the call returns only
    // once it is dismissed. The request is passed as RequestHead *, the type RequestOf reads back.
    WinDlgBox(HWND_DESKTOP, owner, MM_LogonDlgProc, request ? request->resource : 0, kDlgLogon,
              static_cast<rq::RequestHead *>(request));
    // Whatever the dialog did, the password is not kept.
    std::memset(b.logonPassword, 0, sizeof b.logonPassword);
    // The outcome is judged by the session alone, not by the dialog's return value: if it is still
    // 0, the logon has failed.
    info->session = b.logonSession;
    Trace(DATRACE_EXIT, "MM_LogonToVIM");
    return info->session == 0 ? kRcLogonFailed : kRcOk;
}

} // namespace kqz::mm
