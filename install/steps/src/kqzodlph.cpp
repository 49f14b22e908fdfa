/*
 * KQZODLPH: the installed-package check. The root's SYSTEM/KQZOINCK.DAT
 * names the package installed (plain text, no line end, at most 50 bytes
 * read). When it is there, the package being installed (QJVIPKGNAME, from
 * the pool only) is compared with it and KQZPACKAGE becomes "MATCH" or
 * "NOMATCH"; when it is not, the package's name is written to
 * SYSTEM/KQZOINCK.TMP, which the installer turns into the record after a
 * successful installation.
 *
 * Unattended ("YES" in any case, by its first three letters) messages are
 * recorded in the error log; attended, the first is shown in a box owned by
 * the installer's window, the message followed by a file name where one is
 * named, and the program shows no more.
 *
 * Exit codes: 0 (record written, a match, or unattended a removal without
 * match); 24 (attended: no match, or the record unreadable); 8940
 * (unattended: no match, or the record unreadable); 8962 (no system folder,
 * the record not written, or the window system not started attended).
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqzinstep.h"
#include "kqzvarpool.h"

namespace {

namespace step = kqz::instep;

constexpr int kExitOk = 0;
constexpr int kExitNoMatchAttended = 24;
constexpr int kExitNoMatch = 8940;
constexpr int kExitCannotRun = 8962;

constexpr uint32_t kMsgNoSystemFolder = 8937;
constexpr uint32_t kMsgRecord = 8938;
constexpr uint32_t kMsgNoPackageName = 8939;
constexpr uint32_t kMsgNoMatch = 8940;
constexpr uint32_t kMsgRemoving = 8960;
constexpr ULONG kStrCaption = 1;

constexpr const char *kDataFile = "KQZOINCK.DAT";
constexpr const char *kNewFile = "KQZOINCK.TMP";
constexpr size_t kRecordBytes = 50;
constexpr uint32_t kNameBuffer = 50;   // a name of up to 49 characters
constexpr uint32_t kActionBuffer = 10; // an action of up to 9 characters

class PackageCheck {
public:
    explicit PackageCheck(step::StepFrame &frame) : frame_(frame) {}

    void Message(uint32_t number, const char *file = nullptr)
    {
        if (frame_.nonInteractive) {
            step::RecordMessage(number);
            return;
        }
        if (shown_)
            return; // an attended run shows one message at most
        shown_ = true;
        std::string text = step::FetchMessage(number);
        if (file)
            text += std::string(" ") + file;
        std::string caption = step::LoadResourceString(frame_, kStrCaption);
        WinMessageBox(HWND_DESKTOP, frame_.owner, text.c_str(), caption.c_str(), number,
                      MB_OK | MB_ERROR | MB_MOVEABLE);
    }

    // The package name from the pool itself; empty when it gives none.
    std::string PackageName()
    {
        char name[kNameBuffer];
        uint32_t cb = sizeof name;
        return getvar("QJVIPKGNAME", name, &cb) == QJV_VAR_IN_POOL ? std::string(name) : std::string();
    }

    bool Compare(const std::string &dataFile)
    {
        kqz::InstFileStatus why = kqz::InstFileStatus::Ok;
        int fd = kqz::OpenInstallationFile(dataFile.c_str(), nullptr, &why);
        if (fd < 0)
            return false;
        std::string name = PackageName();
        if (name.empty()) {
            close(fd);
            Message(kMsgRecord, kDataFile);
            return false;
        }
        char buf[kRecordBytes];
        ssize_t n = read(fd, buf, sizeof buf);
        close(fd);
        std::string recorded(buf, n > 0 ? static_cast<size_t>(n) : 0);
        if (recorded == name) {
            putvar("KQZPACKAGE", "MATCH");
            return true;
        }
        putvar("KQZPACKAGE", "NOMATCH");
        char action[kActionBuffer];
        uint32_t cb = sizeof action;
        if (getvar("QJVIACTION", action, &cb) != QJV_VAR_MISSING && std::strcmp(action, "DELETE") == 0) {
            Message(kMsgRemoving);
            return frame_.nonInteractive;
        }
        Message(kMsgNoMatch);
        return false;
    }

    // 0, or the exit code of a record that could not be made.
    int Create(const std::string &newFile)
    {
        int fd = kqz::OpenInstallationOutput(newFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return kExitOk; // nothing made, and nothing lost
        std::string name = PackageName();
        if (name.empty()) {
            close(fd);
            // An empty new record would become an empty record of the installation.
            unlink(newFile.c_str());
            Message(kMsgNoPackageName);
            return kExitCannotRun;
        }
        bool ok = write(fd, name.data(), name.size()) == static_cast<ssize_t>(name.size());
        ok = close(fd) == 0 && ok;
        if (!ok) {
            unlink(newFile.c_str());
            Message(kMsgRecord, kDataFile);
            return kExitCannotRun;
        }
        return kExitOk;
    }

private:
    step::StepFrame &frame_;
    bool shown_ = false;
};

} // namespace

int main()
{
    step::StartOptions options;
    options.resourceModule = nullptr; // its caption is its own
    options.anyCaseYes = true;
    step::StepFrame frame;
    if (uint32_t rc = step::StartStep(options, frame))
        return static_cast<int>(rc);
    PackageCheck check(frame);

    const char *root = std::getenv("KQZROOT");
    if (!root || !*root) {
        check.Message(kMsgNoSystemFolder);
        return kExitCannotRun;
    }
    std::string system = std::string(root) + "/SYSTEM";
    std::string dataFile = system + "/" + kDataFile, newFile = system + "/" + kNewFile;
    struct stat st {};
    if (lstat(dataFile.c_str(), &st) == 0) {
        if (!check.Compare(dataFile))
            return frame.nonInteractive ? kExitNoMatch : kExitNoMatchAttended;
        return kExitOk;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        if (KqzMakeOwnerFolder(system.c_str()) != 0) {
            check.Message(kMsgRecord, kDataFile);
            return kExitCannotRun;
        }
        return check.Create(newFile);
    }
    check.Message(kMsgRecord, kDataFile);
    return kExitCannotRun;
}
