/*
 * Resource modules: dialogs, strings and bitmaps by numeric id.
 *
 * The source is a small text format (see kqzrc.cpp); the build checks it and
 * puts it into the module as the exported blob "KqzResources", with bitmap
 * files inlined. The layer reads the blob of a module handle by name.
 */
#ifndef KQZ_WINDOW_RESOURCE_H
#define KQZ_WINDOW_RESOURCE_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::win::res {

struct Control {
    uint32_t id;
    std::string cls; // "BUTTON", "STATIC", "ENTRYFIELD" or a registered class
    std::string text;
    int32_t x, y, cx, cy; // dialog units
    uint32_t style;
    // The control's creation data as 16-bit words; the dialog hands the control a block of
    // its size in bytes (the first word) followed by these words, as a control expects it.
    std::vector<uint16_t> ctlData;
};

struct Dialog {
    uint32_t id;
    std::string title;
    int32_t x, y, cx, cy;
    uint32_t style; // frame creation flags and window styles
    std::vector<Control> controls;
};

struct MenuEntry {
    uint16_t id;
    std::string text;
    uint16_t style; // MIS_*
    uint16_t attr;  // MIA_*
    std::vector<MenuEntry> submenu;
};

struct Menu {
    uint32_t id;
    std::vector<MenuEntry> items;
};

// Accelerator entries, help tables (window id -> subtable and extended help panel)
// and help subtables (control id -> panel).
struct AccelEntry {
    uint16_t fs, key, cmd;
};
struct HelpItem {
    uint16_t window, subtable, extPanel;
};

struct Table {
    std::map<uint32_t, Menu> menus;
    std::map<uint32_t, std::string> strings;
    std::map<uint32_t, Dialog> dialogs;
    std::map<uint32_t, std::string> bitmaps; // image file bytes
    std::map<uint32_t, std::vector<AccelEntry>> accels;
    std::map<uint32_t, std::vector<HelpItem>> helpTables;
    std::map<uint32_t, std::map<uint16_t, uint16_t>> helpSubTables;
    std::map<uint32_t, std::string> pointers; // image file bytes, like bitmaps
};

// Parses resource text; bitmaps are "BITMAP id LENGTH" then a newline and the raw bytes.
// With loadFile set, "BITMAP id "file"" is read through it (the compiler's form).
// Gives nothing and an error text (with the line) on a fault.
std::optional<Table> Parse(std::string_view text, std::string *error,
                           std::string (*loadFile)(const std::string &, bool *) = nullptr);

// Writes the table back in the blob's form.
std::string Serialize(const Table &t);

// The dialog unit in pixels.
constexpr int kDuX = 2;
constexpr int kDuY = 2;

} // namespace kqz::win::res

#endif
