// The desktop entries of an installation (see kqzdesktop.h).
#include "kqzdesktop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "kqz/kqzroot.h"
#include "kqzinstparse.h"

namespace kqz::desktop {
namespace {

namespace fs = std::filesystem;

// These names are relative to the root and serve both sides: the writer creates files under them,
// and KeepOthers scans the entries in place under them. If one changes, entries written earlier
// under the old name are no longer found, neither replaced nor carried over.
constexpr const char *kFolder = "DESKTOP";
constexpr const char *kApplications = "applications";
constexpr const char *kDirectories = "desktop-directories";
constexpr const char *kMenus = "menus/applications-merged";
// Every entry of the installation carries this category, which its menu includes.
constexpr const char *kCategory = "X-Quillmere";

// Works in one pass over the input, so the ampersand of an added escape is not escaped again:
// a<b&c becomes a&lt;b&amp;c. Quotes stay as they are, because the results are used only as
// element text, not inside attributes.
std::string XmlText(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// The list runs parent first, so "/menus" gets its own step before the merged folder inside it.
// The first, empty part stands for base itself. The first failure ends the work and leaves the
// folders made so far to the caller, which removes the whole tree.
bool MakeFolders(const std::string &base)
{
    std::string path;
    for (const std::string &part : {std::string(), std::string("/") + kApplications, std::string("/") + kDirectories,
                                    std::string("/menus"), std::string("/") + kMenus}) {
        path = base + part;
        if (KqzMakeOwnerFolder(path.c_str()) != 0)
            return false;
    }
    return true;
}

// The two paths differ on purpose: base is the folder being filled, which WriteEntries later
// renames, while root is what goes into the entries' text. No entry may mention base, or it would
// point to a folder that is gone after the swap.
struct Writer {
    std::string root, base;

    bool Icon(const desktop::Icon &icon, const std::string &category)
    {
        std::string program = root + "/BIN/" + icon.program;
        std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
        text += "Name=" + EntryValue(DisplayTitle(icon.title)) + "\n";
        // Two layers of escaping, in this order: ExecLine quotes for the command line, then
        // EntryValue escapes for the key file. A "$" in the root first becomes \$ and then \\$; a
        // reader undoes them in reverse.
        text += "Exec=" + EntryValue(ExecLine({"env", "KQZROOT=" + root, program})) + "\n";
        text += "Path=" + EntryValue(root + "/BIN") + "\n";
        text += "Terminal=false\n";
        // OwnProgram recognises an entry by the general category standing first on this line, so
        // the order matters. The second category ties the icon to its one folder.
        text += "Categories=" + std::string(kCategory) + ";" + category + ";\n";
        return inst::WriteInstallText(base + "/" + kApplications + "/" + icon.variable + ".desktop", text);
    }

    // The folder's directory entry and its icons' entries; its menu into menu.
    bool Folder(const desktop::Folder &f, std::string &menu, const std::string &indent)
    {
        std::string text = "[Desktop Entry]\nType=Directory\nVersion=1.0\n";
        std::string name = DisplayTitle(f.title);
        // A title that is empty or holds only carets and blanks would leave the folder nameless,
        // so its variable is shown instead.
        text += "Name=" + EntryValue(name.empty() ? f.variable : name) + "\n";
        if (!inst::WriteInstallText(base + "/" + kDirectories + "/" + f.variable + ".directory", text))
            return false;
        // Each folder has a category of its own, made from its variable. A subfolder's icons
        // therefore appear there and not in the parent as well.
        std::string category = std::string(kCategory) + "-" + f.variable;
        menu += indent + "<Menu>\n";
        menu += indent + "  <Name>" + XmlText(f.variable) + "</Name>\n";
        menu += indent + "  <Directory>" + XmlText(f.variable) + ".directory</Directory>\n";
        menu += indent + "  <Include><Category>" + XmlText(category) + "</Category></Include>\n";
        for (const auto &i : f.icons)
            if (!Icon(i, category))
                return false;
        // Subfolders are nested inside the still open Menu element, two blanks deeper. On failure
        // the menu text is left incomplete, which does no harm as the caller then never writes it.
        for (const auto &sub : f.folders)
            if (!Folder(sub, menu, indent + "  "))
                return false;
        menu += indent + "</Menu>\n";
        return true;
    }
};

constexpr size_t kEntryMax = 64 * 1024;

std::string EntryText(const fs::path &path)
{
    std::string text;
    // An entry that cannot be read, or is refused for its size, yields empty text. Neither
    // ownership test finds its mark in that, so the file counts as another program's and is kept.
    return inst::ReadInstallText(path.c_str(), kEntryMax, false, text) == inst::TextStatus::Ok ? text : std::string();
}

// Whether a program entry is one of the installation's: every one it writes
// names the installation's category first.
bool OwnProgram(const std::string &text)
{
    return text.find("\nCategories=" + std::string(kCategory) + ";") != std::string::npos;
}

// Whether a menu is the installation's: its folders include the
// installation's categories. The folder entries it names are its too.
bool OwnMenu(const std::string &text, std::vector<std::string> &directories)
{
    // Must match the Include line that Writer::Folder produces, up to the dash before the folder's
    // variable.
    if (text.find("<Category>" + std::string(kCategory) + "-") == std::string::npos)
        return false;
    const std::string open = "<Directory>", close = "</Directory>";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        at += open.size();
        const size_t end = text.find(close, at);
        if (end == std::string::npos)
            break;
        directories.push_back(text.substr(at, end - at));
    }
    return true;
}

// Copies into the new folder every entry of the old one that an earlier
// installation did not write (the tool's folder and programs, say): a new
// installation replaces its own entries, not another program's.
bool KeepOthers(const std::string &old, const std::string &fresh)
{
    std::error_code ec;
    std::vector<std::string> ownDirectories;
    std::vector<fs::path> keep;
    // Menus have to be scanned first: directory entries carry no category, so the third loop knows
    // the installation's own only from the names OwnMenu collects here.
    for (const fs::directory_entry &e : fs::directory_iterator(old + "/" + kMenus, ec))
        if (e.is_regular_file() && !OwnMenu(EntryText(e.path()), ownDirectories))
            keep.push_back(fs::path(kMenus) / e.path().filename());
    for (const fs::directory_entry &e : fs::directory_iterator(old + "/" + kApplications, ec))
        if (e.is_regular_file() && !OwnProgram(EntryText(e.path())))
            keep.push_back(fs::path(kApplications) / e.path().filename());
    for (const fs::directory_entry &e : fs::directory_iterator(old + "/" + kDirectories, ec))
        if (e.is_regular_file() && std::find(ownDirectories.begin(), ownDirectories.end(),
                                             e.path().filename().string()) == ownDirectories.end())
            keep.push_back(fs::path(kDirectories) / e.path().filename());
    for (const fs::path &k : keep) {
        const fs::path to = fs::path(fresh) / k;
        if (fs::exists(to, ec))
            continue; // the installation's new entry of that name stands
        if (!fs::copy_file(fs::path(old) / k, to, ec))
            return false;
    }
    return true;
}

} // namespace

std::string EntryValue(const std::string &s)
{
    // The backslash is escaped too, otherwise a literal backslash followed by n in a value would
    // be read back as a line break.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string DisplayTitle(const std::string &title)
{
    std::string out = title;
    for (char &c : out)
        if (c == '^')
            c = ' ';
    // Trimming comes after the replacement, so carets at the ends go as well: "^Set^up " becomes
    // "Set up". A title of nothing else gives an empty string.
    size_t b = out.find_first_not_of(' '), e = out.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

std::string ExecLine(const std::vector<std::string> &argv)
{
    std::string out;
    for (const auto &a : argv) {
        if (!out.empty())
            out += ' ';
        // Quoted, with the characters that stay special inside quotes escaped;
        // "%" would be a field code.
        out += '"';
        for (char c : a) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                out += '\\';
            out += c;
            if (c == '%')
                out += '%';
        }
        out += '"';
    }
    return out;
}

bool WriteEntries(const std::string &root, const Folder &top)
{
    std::string target = root + "/" + kFolder;
    // Written beside the entries in place and swapped in whole: a failure
    // leaves the earlier installation's entries as they were.
    std::string fresh = target + ".new", old = target + ".old";
    std::error_code ec;
    // Leftovers of an interrupted run are cleared first; a rename onto a folder that is not empty
    // would fail.
    fs::remove_all(fresh, ec);
    fs::remove_all(old, ec);
    Writer w{root, fresh};
    std::string menu = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
                       "<Menu>\n  <Name>Applications</Name>\n";
    bool ok = MakeFolders(fresh) && w.Folder(top, menu, "  ");
    menu += "</Menu>\n";
    ok = ok && inst::WriteInstallText(fresh + "/" + kMenus + "/" + top.variable + ".menu", menu);
    // Runs after the new entries are written, since KeepOthers lets an existing file in the new
    // folder win over an old one of the same name.
    ok = ok && (!fs::exists(target, ec) || KeepOthers(target, fresh));
    if (!ok) {
        fs::remove_all(fresh, ec);
        return false;
    }
    bool hadOld = fs::exists(target, ec);
    if (hadOld && rename(target.c_str(), old.c_str()) != 0) {
        fs::remove_all(fresh, ec);
        return false;
    }
    if (rename(fresh.c_str(), target.c_str()) != 0) {
        // The earlier entries were already moved aside, so they are moved back before giving up.
        if (hadOld)
            rename(old.c_str(), target.c_str());
        fs::remove_all(fresh, ec);
        return false;
    }
    fs::remove_all(old, ec);
    return true;
}

Folder InstallationFolder(const std::function<std::string(const char *)> &title)
{
    // Each icon's variable and the program of the root's BIN/ that it starts.
    struct Row {
        const char *variable, *program;
        bool utility;
    };
    // Several rows start the same program, such as KQZOLMLM, so the variable names the entry's
    // file and must be unique in this table.
    static constexpr Row kIcons[] = {
        {"KQZSHUTICON", "KQZOLIIK", false},  {"KQZISOICON", "KQZOLIIS", false},
        {"KQZLMICON", "KQZOLMLM", false},    {"KQZLMRICON", "KQZOLMLR", false},
        {"KQZNTGICON", "KQZOUTNG", true},    {"KQZSAICON", "KQZOSA", false},
        {"KQZDBICON", "KQZOSAUT", true},     {"KQZSCUICON", "KQZNETCF", true},
        {"KQZLSICON", "KQZOLLMN", false},    {"KQZLSDBICON", "KQZOLLDB", true},
        {"KQZLSBINDICON", "KQZOLBND", true}, {"KQZLSVERICON", "DBVERIFY", true},
        {"KQZOSICON", "KQZOLBMN", false},    {"KQZOSDBICON", "kqzobjdbcreate", true},
        {"KQZOSBINDICON", "KQZOOBND", true}, {"KQZOSSMSICON", "KQZSMSRV", false},
        {"KQZDMICON", "KQZOINDM", true},     {"KQZOSRCICON", "KQZOLBRC", false},
        {"KQZCSICON", "KQZOLMLM", false},    {"KQZCSRFICON", "KQZOLMLR", false},
        {"KQZDAICON", "KQZOIMG", false},     {"KQZFAXICON", "KQZOFXBP", false},
        {"KQZOSMIGRICON", "KQZOINFX", true},
    };
    Folder top{"KQZTOPFOLDER", title("KQZTOPFOLDER"), {}, {}};
    Folder utilities{"KQZUTILFOLDER", title("KQZUTILFOLDER"), {}, {}};
    for (const Row &r : kIcons) {
        std::string t = title(r.variable);
        if (DisplayTitle(t).empty())
            continue;
        (r.utility ? utilities : top).icons.push_back(Icon{r.variable, t, r.program});
    }
    // Without any titled utility the subfolder is dropped, so no empty menu appears; the top
    // folder is returned even when it has no icons.
    if (!utilities.icons.empty())
        top.folders.push_back(std::move(utilities));
    return top;
}

} // namespace kqz::desktop
