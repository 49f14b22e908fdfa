/*
 * The tool's desktop folder and its six program entries, freedesktop entries
 * in the root's DESKTOP/ layout beside the installation's own (kqzdesktop.h):
 *
 *   DESKTOP/desktop-directories/WP_KELVO2.directory  the folder
 *   DESKTOP/menus/applications-merged/WP_KELVO2.menu the folder's menu
 *   DESKTOP/applications/WP_*.desktop                 one per program
 *
 * A folder entry that is there is kept, only its icon set again; the
 * program entries are written whole each time, each replacing its earlier
 * one in one step. Nothing outside the root's DESKTOP/ is written.
 */
#ifndef KQZ_TOOLINST_DESKTOP_H
#define KQZ_TOOLINST_DESKTOP_H

#include <string>

namespace kqz::toolinst {

struct ToolTitles {
    std::string folder, console, errorLog, dump, messageLog, start, stop;
};

struct ToolDesktop {
    std::string root;  // the root's host folder
    std::string drive; // the target drive text, "C:"
    ToolTitles titles;
    std::string dumpFolder;       // drive paths: where the dump formatter starts
    std::string messageLogFolder; // and where the message log formatter starts
};

constexpr const char *kToolFolderId = "WP_KELVO2";

// Writes the folder and program entries; false when one could not be
// written (those written before stay).
bool WriteToolDesktop(const ToolDesktop &d);

} // namespace kqz::toolinst

#endif
