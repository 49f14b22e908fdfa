// The bind list of a library server (BIND/<server>.BSP): one writer for the
// jobber and the creation tool.
#include "kqzlibdb.h"

#include "kqz/kqzroot.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace kqz::libdb {
namespace {

// The server's own packages, the first without "+".
constexpr const char *kOwnPackages[] = {"KQZOLLI1.bnd", "KQZOLLI2.bnd", "KQZOLLI3.bnd", "KQZOLLI4.bnd", "KQZOLLQ1.bnd",
                                        "KQZOLLQ2.bnd", "KQZOLLQ3.bnd", "KQZOLLQ4.bnd", "KQZOLLUQ.bnd"};

bool WriteAllTo(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool IsServerFileName(std::string_view server)
{
    if (server.empty() || server.size() > 35)
        return false;
    for (char c : server) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '$' || c == '#' || c == '@' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::string BindListPath(std::string_view server)
{
    return std::string(KqzRootDir()) + "/BIND/" + std::string(server) + ".BSP";
}

std::string ModuleDirectory(std::string_view server)
{
    return std::string(KqzRootDir()) + "/" + std::string(server) + "/DLL/";
}

std::string BindListText(const std::vector<std::string> &moduleBindFiles)
{
    std::string text;
    for (const char *p : kOwnPackages) {
        if (!text.empty())
            text += '+';
        text += p;
        text += '\n';
    }
    for (const std::string &f : moduleBindFiles)
        text += "+" + f + "\n";
    return text;
}

BindListRc WriteBindList(std::string_view server, const std::string &text, bool onlyIfMissing)
{
    if (!IsServerFileName(server))
        return BindListRc::kNotCreated;
    const std::string path = BindListPath(server);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (onlyIfMissing && std::filesystem::exists(path, ec))
        return BindListRc::kOk;
    const std::string temp = path + "." + std::to_string(::getpid()) + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return BindListRc::kNotCreated;
    const bool written = WriteAllTo(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        return BindListRc::kNotWritten;
    }
    if (onlyIfMissing) {
        // A jobber's list made meanwhile stays.
        if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
            ::unlink(temp.c_str());
            return BindListRc::kNotWritten;
        }
        ::unlink(temp.c_str());
        return BindListRc::kOk;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return BindListRc::kNotWritten;
    }
    return BindListRc::kOk;
}

} // namespace kqz::libdb
