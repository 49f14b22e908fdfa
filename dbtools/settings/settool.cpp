// The settings programs' shared part; see kqzsettool.h.
#include "kqzsettool.h"

#include "kqzapi.h"
#include "kqzaucfrec.h"

#include "kqz/dos_nls.h"
#include "kqz/instfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <iterator>
#include <string_view>

namespace kqz::settool {

namespace {

constexpr const char *kMessageFile = "KQZOUTMS.MSG";
constexpr size_t kLogonNameLen = 8;
constexpr size_t kMessageMax = 1024;

// Takes the text up to the first line end and wipes what came after it.
std::string FirstLine(std::vector<uint8_t> &bytes)
{
    size_t n = 0;
    while (n < bytes.size() && bytes[n] != '\n' && bytes[n] != '\r' && bytes[n] != 0)
        ++n;
    std::string line(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    explicit_bzero(bytes.data(), bytes.size());
    return line;
}

} // namespace

bool ParseOptions(int argc, char **argv, bool takesLibrary, AdminOptions *o, int *first, std::string *why)
{
    int i = 1;
    while (i < argc) {
        const std::string_view a = argv[i];
        std::string *slot = nullptr;
        if (a == "-U")
            slot = &o->admin;
        else if (a == "-P")
            slot = &o->passwordFile;
        else if (a == "-L" && takesLibrary)
            slot = &o->library;
        else
            break;
        if (i + 1 >= argc) {
            *why = std::string("the option ") + std::string(a) + " needs a value";
            return false;
        }
        if (!slot->empty()) {
            *why = std::string("the option ") + std::string(a) + " is given twice";
            return false;
        }
        *slot = argv[i + 1];
        if (slot->empty()) {
            *why = std::string("the option ") + std::string(a) + " needs a value";
            return false;
        }
        i += 2;
    }
    *first = i;
    return true;
}

bool ReadPassword(const std::string &file, std::string *password, std::string *why)
{
    std::vector<uint8_t> bytes;
    if (file == "-") {
        std::string line;
        if (!std::getline(std::cin, line) || line.empty()) {
            *why = "no password on standard input";
            return false;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        bytes.assign(line.begin(), line.end());
        explicit_bzero(line.data(), line.size());
    } else {
        InstFileStatus st = InstFileStatus::Ok;
        struct stat info {};
        const int fd = OpenInstallationFile(file.c_str(), &info, &st);
        if (fd < 0) {
            *why = "the password file named by -P cannot be read";
            return false;
        }
        // A password others may read or change is no secret of the
        // administrator's: such a file is refused before it is read.
        if (info.st_uid != geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            close(fd);
            *why = "the password file named by -P must be the caller's and readable by nobody else";
            return false;
        }
        st = ReadOpenedInstallationFile(fd, kMaxPasswordFile, bytes);
        close(fd);
        if (st != InstFileStatus::Ok) {
            *why = "the password file named by -P cannot be read";
            return false;
        }
    }
    *password = FirstLine(bytes);
    if (password->empty()) {
        *why = "the password file holds no password";
        return false;
    }
    return true;
}

void MakeRandomLogonName(char *name)
{
    static bool seeded = false;
    if (!seeded) {
        std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid()));
        seeded = true;
    }
    for (size_t i = 0; i < kLogonNameLen; ++i)
        name[i] = static_cast<char>('A' + (std::rand() % 32768) / 2048);
    name[kLogonNameLen] = 0;
}

const char *CnfBuiltInText(APIRET code)
{
    struct Text {
        APIRET code;
        const char *text;
    };
    static const Text kTexts[] = {
        {9100, "A list manager request was not successful."},
        {9101, "The list manager server did not complete initialization."},
        {9102, "Termination failed."},
        {9103, "The KQZROOT environment variable is not defined in the system configuration file."},
        {9104, "The computer ID is not defined or the communications product is not active."},
        {9105, "The session handle is not valid."},
        {9106, "The list handle is not valid."},
        {9107, "The element handle is not valid."},
        {9110, "The user name is not valid."},
        {9116, "The list name is not valid."},
        {9120, "The request is not valid."},
        {LM_RC_NO_LIST, "The list was not found."},
        {LM_RC_NO_ELEMENT, "The element was not found."},
        {9124, "The element is in use.  The element must be free before your function can be completed."},
        {9125, "A communications problem occurred."},
        {9126, "No more memory is available to continue."},
        {9127, "Duplicate key."},
        {9128, "The application cannot discard a list that another application is using."},
        {9129, "No more disk space is available."},
        {9130, "File access failure."},
        {9135, "The list is already open."},
        {9136, "A duplicate sign-on ID exists."},
        {9139, "A severe internal error occurred."},
    };
    for (const Text &t : kTexts)
        if (t.code == code)
            return t.text;
    return "Unknown error.";
}

void ShowCnfError(APIRET code, const char *operation)
{
    char buf[kMessageMax];
    ULONG n = 0;
    const char *inserts[] = {operation};
    if (DosGetMessage(inserts, 1, buf, sizeof buf, code, kMessageFile, &n) == NO_ERROR) {
        std::fwrite(buf, 1, n, stderr);
        return;
    }
    std::fprintf(stderr, "KQZ%4uA: %s: %s\n", static_cast<unsigned>(code), operation, CnfBuiltInText(code));
}

std::string SettingsItem(const std::string &server)
{
    if (server.empty() || server.size() > aucf::kMaxServerName)
        return {};
    return aucf::GroupName(aucf::kSettingsStem, server);
}

// ---- the administrator's session ----------------------------------------------

TicketCalls DefaultTicketCalls()
{
    return TicketCalls{Qx3GetConfigTicket, CnfPresentTicket};
}

AdminSession::~AdminSession()
{
    if (cnf_)
        CnfLogoff(cnf_);
    if (library_) {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        ZarUdiLogoff(library_, nullptr, &rc);
    }
    explicit_bzero(&ticket_, sizeof ticket_);
}

bool AdminSession::LogOnLibrary(const std::string &library, const std::string &admin, std::string *password,
                                std::string *why)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG r = ZarUdiLogon(library.c_str(), nullptr, admin.c_str(), password->c_str(), nullptr, nullptr, nullptr, 0,
                               nullptr, &rc);
    explicit_bzero(password->data(), password->size());
    password->clear();
    if (r != 0) {
        *why = "the logon of " + admin + " to " + library + " failed with " + std::to_string(r);
        return false;
    }
    library_ = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    if (rc.ulParam2) {
        RCSTRUCT f{};
        f.ulStruct = RCSTRUCT_STRUCT;
        ZarUdiFree(library_, reinterpret_cast<void *>(rc.ulParam2), &f);
    }
    if (!FetchTicket()) {
        *why = "the library gives " + admin + " no configuration ticket";
        return false;
    }
    CNFTICKETFIELDS f{};
    const bool users = CnfDecodeTicket(ticket_.abTicket, sizeof ticket_.abTicket, &f) == NO_ERROR &&
                       (f.flRights & CNF_RIGHT_USERS) != 0;
    explicit_bzero(&f, sizeof f);
    if (!users) {
        *why = admin + " may not read other users' settings";
        return false;
    }
    return true;
}

bool AdminSession::LogOn(const AdminOptions &o, const std::string &library, const char *self)
{
    std::string why, password;
    if (o.admin.empty() || o.passwordFile.empty())
        why = "the options -U and -P are needed";
    else if (ReadPassword(o.passwordFile, &password, &why))
        LogOnLibrary(library, o.admin, &password, &why);
    if (!why.empty())
        std::fprintf(stderr, "%s: %s\n", self, why.c_str());
    return why.empty();
}

bool AdminSession::FetchTicket()
{
    explicit_bzero(&ticket_, sizeof ticket_);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    haveTicket_ = library_ && calls_.get(library_, &ticket_, &rc) == 0;
    return haveTicket_;
}

APIRET AdminSession::Present()
{
    APIRET rc = calls_.present(cnf_, &ticket_);
    if (rc == LM_RC_BAD_TICKET && FetchTicket())
        rc = calls_.present(cnf_, &ticket_);
    return rc;
}

APIRET AdminSession::Open(const char *server, const char *name)
{
    if (!haveTicket_)
        return LM_RC_BAD_TICKET;
    APIRET rc = CnfLogon(server, name, 0, &cnf_);
    if (rc != NO_ERROR) {
        cnf_ = nullptr;
        return rc;
    }
    rc = Present();
    if (rc != NO_ERROR) {
        CnfLogoff(cnf_);
        cnf_ = nullptr;
    }
    return rc;
}

APIRET AdminSession::Close()
{
    if (!cnf_)
        return NO_ERROR;
    const APIRET rc = CnfLogoff(cnf_);
    cnf_ = nullptr;
    return rc;
}

template <typename Call>
APIRET AdminSession::Retried(Call call)
{
    APIRET rc = call();
    if (rc == LM_RC_BAD_TICKET && FetchTicket() && calls_.present(cnf_, &ticket_) == NO_ERROR)
        rc = call();
    return rc;
}

APIRET AdminSession::Read(const std::string &list, const std::string &group, const std::string &item, size_t n,
                          std::vector<uint8_t> *out)
{
    out->clear();
    return Retried([&]() -> APIRET {
        ULONG count = 0;
        void *records = nullptr;
        APIRET rc = CnfReadData(cnf_, list.c_str(), group.c_str(), item.c_str(), static_cast<ULONG>(n), 0, &count,
                                &records, nullptr);
        if (rc == NO_ERROR) {
            if (count >= 1 && records) {
                const auto *p = static_cast<const uint8_t *>(records) + sizeof(CNFRECORD);
                out->assign(p, p + n);
            } else {
                rc = LM_RC_NO_ELEMENT;
            }
        }
        CnfFree(&records);
        return rc;
    });
}

APIRET AdminSession::Write(const std::string &list, const std::string &group, const std::string &item,
                           const std::vector<uint8_t> &data)
{
    return Retried([&] {
        return CnfWriteData(cnf_, list.c_str(), group.c_str(), item.c_str(), data.data(),
                            static_cast<ULONG>(data.size()), 0, nullptr);
    });
}

APIRET AdminSession::Query(const std::string &list, std::vector<std::pair<std::string, std::string>> *pairs)
{
    pairs->clear();
    return Retried([&] {
        ULONG count = 0;
        void *block = nullptr;
        const APIRET rc = CnfQueryData(cnf_, list.c_str(), "ALL", "ALL", &count, &block);
        if (rc == NO_ERROR && block) {
            const auto *p = static_cast<const CNFRECORD *>(block);
            for (ULONG i = 0; i < count; ++i)
                pairs->emplace_back(std::string(p[i].szGroup, strnlen(p[i].szGroup, sizeof p[i].szGroup)),
                                    std::string(p[i].szItem, strnlen(p[i].szItem, sizeof p[i].szItem)));
        }
        CnfFree(&block);
        return rc;
    });
}

} // namespace kqz::settool
