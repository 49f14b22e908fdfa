// The pure rules of the class exits: the file name and argument vector a
// parameter pattern gives, and which programs a handler record may start.
#include "uecc_plan.h"

#include "kqz/unique_fd.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool OwnedAlone(const struct stat &st)
{
    return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// An ELF file that is a shared library and not a program: of type ET_DYN
// without an interpreter (a position-independent program names one).
bool IsSharedLibrary(int fd)
{
    Elf64_Ehdr eh{};
    if (pread(fd, &eh, sizeof eh, 0) != static_cast<ssize_t>(sizeof eh))
        return false;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return false;
    if (eh.e_ident[EI_CLASS] != ELFCLASS64)
        return true; // nothing of ours runs another class; refuse it as not a program of ours
    if (eh.e_type == ET_EXEC)
        return false;
    if (eh.e_type != ET_DYN)
        return true;
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 || eh.e_phnum > 512)
        return true;
    for (unsigned k = 0; k < eh.e_phnum; ++k) {
        Elf64_Phdr ph{};
        if (pread(fd, &ph, sizeof ph, static_cast<off_t>(eh.e_phoff + k * sizeof ph)) !=
            static_cast<ssize_t>(sizeof ph))
            return true;
        if (ph.p_type == PT_INTERP)
            return false;
    }
    return true;
}

} // namespace

namespace kqz::uecc {

Command PlanArguments(std::string_view pattern, const std::string &stem, const std::string &extension)
{
    Command c;
    std::string ext = extension;
    std::string_view rest = pattern;
    bool hasPattern = !pattern.empty();
    // A leading "." names the file's extension: letters and digits only,
    // so that no record can put a separator or a dot into the file's name.
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        size_t n = 0;
        while (n < rest.size() && n < 3 && std::isalnum(static_cast<unsigned char>(rest[n])))
            ++n;
        if (n > 0)
            ext = std::string(rest.substr(0, n));
        const size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) {
            hasPattern = false;
            rest = {};
        } else {
            rest.remove_prefix(blank);
        }
    }
    c.file = stem + "." + ext;
    std::vector<std::string> words;
    for (size_t at = 0; at < rest.size();) {
        const size_t start = rest.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const size_t end = std::min(rest.find(' ', start), rest.size());
        words.emplace_back(rest.substr(start, end - start));
        at = end;
    }
    if (!hasPattern || words.empty()) {
        c.args.push_back(c.file);
        return c;
    }
    for (const char *marker : {"%s", "%S"}) {
        for (std::string &w : words) {
            const size_t at = w.find(marker);
            if (at == std::string::npos)
                continue;
            w.replace(at, 2, c.file);
            c.args = std::move(words);
            return c;
        }
    }
    c.args = std::move(words);
    c.args.push_back(c.file);
    return c;
}

bool ProgramMayRun(const char *pszProgram)
{
    if (!pszProgram || pszProgram[0] != '/')
        return false;
    const std::string path(pszProgram);
    const std::string dir = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
    struct stat ds {};
    if (stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode) || !OwnedAlone(ds))
        return false;
    kqz::UniqueFd fd(open(pszProgram, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat fs {};
    if (!fd || fstat(fd.Get(), &fs) != 0 || !S_ISREG(fs.st_mode) || !OwnedAlone(fs))
        return false;
    if (access(pszProgram, X_OK) != 0)
        return false;
    return !IsSharedLibrary(fd.Get());
}

} // namespace kqz::uecc
