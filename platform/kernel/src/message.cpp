/*
 * Message files: DosGetMessage over the files kqzmsgc compiles.
 *
 * A file is read whole, checked (see msgfile.h) and kept per path; it is read
 * again when the file at that path changes (another inode, size or time of
 * change), so a message file replaced while a program runs is picked up.
 */
#include "kqz/dos_nls.h"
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

struct Cached {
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
};

MessageCache &Cache()
{
    static kqz::NoDestroy<MessageCache> cache;
    return *cache;
}

APIRET OpenCatalog(const std::string &path, std::shared_ptr<const Catalog> &out)
{
    kqz::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_MR_UN_ACC_MSGF;
    struct stat st;
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ERROR_MR_UN_ACC_MSGF;

    MessageCache &c = Cache();
    std::lock_guard lk(c.lock);
    auto it = c.files.find(path);
    if (it != c.files.end() && it->second.Same(st)) {
        out = it->second.catalog;
        return NO_ERROR;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd.Get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ERROR_MR_UN_ACC_MSGF;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    auto catalog = kqz::msgfile::Load(std::move(bytes));
    if (!catalog)
        return ERROR_MR_INV_MSGF_FORMAT;
    out = std::make_shared<const Catalog>(std::move(*catalog));
    c.files[path] = Cached{st.st_dev, st.st_ino, st.st_size, st.st_mtim, out};
    return NO_ERROR;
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
    if (APIRET rc = OpenCatalog(path, catalog))
        return rc;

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
