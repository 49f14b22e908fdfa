/*
 * The desktop entries of an installation: freedesktop entries in an XDG
 * data layout under the root's DESKTOP/ folder, never outside the root.
 *
 *   DESKTOP/applications/<variable>.desktop          one per program icon
 *   DESKTOP/desktop-directories/<variable>.directory one per folder
 *   DESKTOP/menus/applications-merged/<top>.menu     the folders' menu
 *
 * An icon's title comes from the install variable that names it ("^", a
 * line break of an icon title, becomes a blank); its program is the root's
 * BIN/ program, started with KQZROOT naming the root. A desktop shows them
 * with XDG_DATA_DIRS (and, for the menu, XDG_CONFIG_DIRS) naming DESKTOP/.
 * Writing them again replaces what an earlier installation wrote; entries
 * of other programs beside them (the tool's folder and programs) are kept.
 */
#ifndef KQZ_DESKTOP_H
#define KQZ_DESKTOP_H

#include <functional>
#include <string>
#include <vector>

namespace kqz::desktop {

struct Icon {
    std::string variable; // the file's name and the title's variable
    std::string title;
    std::string program; // in the root's BIN/
};
struct Folder {
    std::string variable;
    std::string title;
    std::vector<Icon> icons;
    std::vector<Folder> folders;
};

// The title as a desktop shows it: "^" becomes a blank, blanks at the ends go.
std::string DisplayTitle(const std::string &title);
// A value of a desktop entry's key: its own escapes for what would end or change it.
std::string EntryValue(const std::string &s);
// A value of an Exec key that runs argv as it stands.
std::string ExecLine(const std::vector<std::string> &argv);

// Writes the folder tree's entries under root/DESKTOP, replacing what an
// earlier installation wrote there and keeping other programs' entries;
// false (and the earlier entries left) when they cannot be written.
bool WriteEntries(const std::string &root, const Folder &top);

// The installation's own tree: its folders and icons with the titles the
// install variables give (an icon without a title is left out).
Folder InstallationFolder(const std::function<std::string(const char *)> &title);

} // namespace kqz::desktop

#endif
