// The tool's desktop folder and program entries (see desktop.h).
#include "desktop.h"

#include <cstdio>
#include <vector>

#include "drivepath.h"
#include "kqz/hostpath.h"
#include "kqz/kqzroot.h"
#include "kqzdesktop.h"
#include "kqzinstparse.h"

namespace kqz::toolinst {
namespace {

constexpr const char *kDesktop = "/DESKTOP";
constexpr const char *kApplications = "/applications";
constexpr const char *kDirectories = "/desktop-directories";
constexpr const char *kMenus = "/menus";
constexpr const char *kMerged = "/menus/applications-merged";
constexpr size_t kEntryMax = 64 * 1024;

std::string Category()
{
    return std::string("X-") + kToolFolderId;
}

// The host path of a drive path; the drive path itself when its drive is
// not there (an entry then names what the system would).
std::string Host(const std::string &path)
{
    std::string host;
    return kqz::HostPathOf(path.c_str(), host, false) == 0 ? host : path;
}

// Written beside the entry and renamed over it: a reader sees the old entry
// or the new one.
bool WriteEntry(const std::string &path, const std::string &text)
{
    std::string fresh = path + ".new";
    if (!inst::WriteInstallText(fresh, text))
        return false;
    if (std::rename(fresh.c_str(), path.c_str()) != 0) {
        std::remove(fresh.c_str());
        return false;
    }
    return true;
}

// The folder entry's text: an entry that is there keeps every line but its
// icon.
std::string FolderEntry(const std::string &path, const std::string &title, const std::string &icon)
{
    std::string old;
    const std::string iconLine = "Icon=" + desktop::EntryValue(icon);
    if (inst::ReadInstallText(path.c_str(), kEntryMax, false, old) == inst::TextStatus::Ok &&
        old.starts_with("[Desktop Entry]")) {
        std::string text;
        bool placed = false;
        size_t pos = 0;
        while (pos < old.size()) {
            size_t end = old.find('\n', pos);
            std::string line = old.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end == std::string::npos ? old.size() : end + 1;
            if (line.starts_with("Icon=")) {
                if (!placed)
                    text += iconLine + "\n";
                placed = true;
                continue;
            }
            text += line + "\n";
        }
        if (!placed)
            text += iconLine + "\n";
        return text;
    }
    return "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=" + desktop::EntryValue(desktop::DisplayTitle(title)) +
           "\n" + iconLine + "\n";
}

struct Program {
    const char *id;
    const std::string *title;
    const char *program;  // in X:\ZYR
    const char *argument; // or null
    std::string startIn;  // a drive path
    bool terminal;        // a program that prints for a person to read
};

} // namespace

bool WriteToolDesktop(const ToolDesktop &d)
{
    const std::string base = d.root + kDesktop;
    for (const char *sub : {"", kApplications, kDirectories, kMenus, kMerged})
        if (KqzMakeOwnerFolder((base + sub).c_str()) != 0)
            return false;
    const std::string zyr = d.drive.substr(0, 1) + ":\\ZYR";

    const std::string folderPath = base + kDirectories + "/" + kToolFolderId + ".directory";
    if (!WriteEntry(folderPath, FolderEntry(folderPath, d.titles.folder, Host(zyr + "\\PRBFOLD.ICO"))))
        return false;
    std::string menu = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
                       "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n";
    menu += std::string("    <Name>") + kToolFolderId + "</Name>\n";
    menu += std::string("    <Directory>") + kToolFolderId + ".directory</Directory>\n";
    menu += "    <Include><Category>" + Category() + "</Category></Include>\n  </Menu>\n</Menu>\n";
    if (!WriteEntry(base + kMerged + "/" + kToolFolderId + ".menu", menu))
        return false;

    const std::string data = zyr + "\\SYSTEM\\PRB";
    const Program programs[] = {
        {"WP_PRB_OFF", &d.titles.stop, "PRB.EXE", "OFF", data, false},
        {"WP_PRB_ON", &d.titles.start, "PRB.EXE", "ON", data, false},
        {"WP_PRBCONS", &d.titles.console, "PRBCONS.EXE", nullptr, data, true},
        {"WP_SYSLOG", &d.titles.errorLog, "SYSLOGPM.EXE", nullptr, zyr + "\\SYSTEM", true},
        {"WP_PRBDF", &d.titles.dump, "PRBDF.EXE", nullptr, d.dumpFolder, true},
        {"WP_PRBMSGF", &d.titles.messageLog, "MSGLOGF.EXE", nullptr, d.messageLogFolder, true},
    };
    for (const Program &p : programs) {
        std::vector<std::string> argv = {"env", "KQZROOT=" + d.root, Host(ProgramPath(zyr + "\\" + p.program))};
        if (p.argument)
            argv.emplace_back(p.argument);
        std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
        text += "Name=" + desktop::EntryValue(desktop::DisplayTitle(*p.title)) + "\n";
        text += "Exec=" + desktop::EntryValue(desktop::ExecLine(argv)) + "\n";
        text += "Path=" + desktop::EntryValue(Host(p.startIn)) + "\n";
        text += std::string("Terminal=") + (p.terminal ? "true" : "false") + "\n";
        text += "Categories=" + Category() + ";\n";
        if (!WriteEntry(base + kApplications + "/" + p.id + ".desktop", text))
            return false;
    }
    return true;
}

} // namespace kqz::toolinst
