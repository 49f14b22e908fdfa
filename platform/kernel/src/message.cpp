/*
 * Message files: DosGetMessage over the files kqzmsgc compiles.
 *
 * A file is read whole, checked (see msgfile.h) and kept per path; it is read
 * again when the file at that path changes (another inode, size or time of
 * change), so a message file replaced while a program runs is picked up.
 * Only the files used last are kept (kCachedFiles), so a program that names
 * many paths does not grow without end.
 *
 * A message file is an installation file (kqz/instfile.h): a FIFO or device
 * in its place is refused at once (ERROR_MR_UN_ACC_MSGF), and one larger than
 * any message file is damaged. A file that cannot be used is reported in the
 * caller's buffer by a text that names it.
 */
#include "kqz/dos_nls.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"

#include "msgfile.h"
#include "proc_internal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kqz::msgfile::Catalog;

// Message files used last that are kept read; the largest one a program may have.
constexpr size_t kCachedFiles = 16;
constexpr size_t kMaxMessageFile = 16u << 20;

struct Cached {
    uint64_t lastUse;
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
    std::shared_ptr<const Catalog> catalog;

    bool Same(const struct stat &st) const
    {
        return dev == st.st_dev && ino == st.st_ino && size == st.st_size && mtime.tv_sec == st.st_mtim.tv_sec &&
               mtime.tv_nsec == st.st_mtim.tv_nsec;
    }
};

struct MessageCache {
    std::mutex lock;
    std::map<std::string, Cached> files;
    uint64_t uses = 0;

    void Keep(const std::string &path, Cached entry)
    {
        entry.lastUse = ++uses;
        files.insert_or_assign(path, std::move(entry));
        if (files.size() <= kCachedFiles)
            return;
        auto oldest = files.begin();
        for (auto it = files.begin(); it != files.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        files.erase(oldest);
    }
};

MessageCache &Cache()
{
    static kqz::NoDestroy<MessageCache> cache;
    return *cache;
}

APIRET FileCode(kqz::InstFileStatus status)
{
    switch (status) {
    case kqz::InstFileStatus::Ok: return NO_ERROR;
    case kqz::InstFileStatus::NotFound: return ERROR_FILE_NOT_FOUND;
    case kqz::InstFileStatus::TooLarge: return ERROR_MR_INV_MSGF_FORMAT;
    case kqz::InstFileStatus::NotRegular:
    case kqz::InstFileStatus::Unreadable: break;
    }
    return ERROR_MR_UN_ACC_MSGF;
}

APIRET OpenCatalog(const std::string &path, std::shared_ptr<const Catalog> &out)
{
    struct stat st;
    kqz::InstFileStatus status;
    kqz::UniqueFd fd(kqz::OpenInstallationFile(path.c_str(), &st, &status));
    if (!fd)
        return FileCode(status);

    MessageCache &c = Cache();
    std::lock_guard lk(c.lock);
    auto it = c.files.find(path);
    if (it != c.files.end() && it->second.Same(st)) {
        it->second.lastUse = ++c.uses;
        out = it->second.catalog;
        return NO_ERROR;
    }
    std::vector<uint8_t> bytes;
    if (APIRET rc = FileCode(kqz::ReadOpenedInstallationFile(fd.Get(), kMaxMessageFile, bytes)))
        return rc;
    auto catalog = kqz::msgfile::Load(std::move(bytes));
    if (!catalog)
        return ERROR_MR_INV_MSGF_FORMAT;
    out = std::make_shared<const Catalog>(std::move(*catalog));
    c.Keep(path, Cached{0, st.st_dev, st.st_ino, st.st_size, st.st_mtim, out});
    return NO_ERROR;
}

// What the caller's buffer says of a message file that cannot be used.
std::string FileProblem(APIRET rc, const std::string &path)
{
    switch (rc) {
    case ERROR_MR_INV_MSGF_FORMAT: return "The message file " + path + " is damaged.\r\n";
    case ERROR_MR_UN_ACC_MSGF: return "The message file " + path + " cannot be read.\r\n";
    default: return {};
    }
}

// "%1".."%9" become the inserts; a number beyond the inserts given, and
// "%%", are left as written.
void AppendWithInserts(std::string &out, std::string_view text, const char *const *table, ULONG count)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == '%') {
                out += "%%";
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9' && static_cast<ULONG>(next - '0') <= count) {
                const char *insert = table[next - '1'];
                out += insert ? insert : "";
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
}

ULONG Deliver(std::string_view text, char *buf, ULONG cb)
{
    ULONG n = static_cast<ULONG>(std::min<size_t>(text.size(), cb));
    if (n)
        std::memcpy(buf, text.data(), n);
    return n;
}

} // namespace

extern "C" APIRET DosGetMessage(const char *const *pTable, ULONG cTable, char *pBuf, ULONG cbBuf, ULONG msgnumber,
                                const char *pszFile, ULONG *pcbMsg)
{
    if (cTable > 9)
        return ERROR_MR_INV_IVCOUNT;
    if (!pcbMsg || (!pBuf && cbBuf) || !pszFile || !*pszFile || (!pTable && cTable))
        return ERROR_INVALID_PARAMETER;
    *pcbMsg = 0;

    std::string path;
    if (std::strchr(pszFile, '/')) {
        path = pszFile;
    } else {
        char found[PATH_MAX];
        if (KqzFindRootFile("", pszFile, found, sizeof found) != NO_ERROR)
            return ERROR_FILE_NOT_FOUND;
        path = found;
    }
    std::shared_ptr<const Catalog> catalog;
    if (APIRET rc = OpenCatalog(path, catalog)) {
        *pcbMsg = Deliver(FileProblem(rc, path), pBuf, cbBuf);
        return rc;
    }

    const kqz::msgfile::IndexRecord *rec = catalog->Find(msgnumber);
    if (!rec) {
        *pcbMsg = Deliver("**NOFORMAT**", pBuf, cbBuf);
        return ERROR_MR_MID_NOT_FOUND;
    }
    std::string msg;
    if (rec->type == 'E' || rec->type == 'W') {
        char head[16];
        std::snprintf(head, sizeof head, "%s%04u%c: ", catalog->prefix.c_str(), msgnumber, rec->type);
        msg = head;
    }
    if (rec->type != '?') {
        AppendWithInserts(msg, catalog->Text(*rec), pTable, cTable);
        if (rec->type != 'P')
            msg += "\r\n"; // a prompt keeps the cursor on its line
    }
    *pcbMsg = Deliver(msg, pBuf, cbBuf);
    return NO_ERROR;
}
