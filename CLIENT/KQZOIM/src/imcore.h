// The import manager's rules that need no window: the file-name mask of a
// typed path, what the path field's text means, which files the files list
// leaves out, the choices a settings record gives, and the course of one
// file's import with its roll-back.
#ifndef KQZ_IMCORE_H
#define KQZ_IMCORE_H

#include "kqz/dos_file.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::im {

// The longest path the dialog takes, in characters: the system's own limit
// less its terminator. A longer text is refused, never cut.
inline constexpr size_t kPathMax = CCHMAXPATH - 1;

// The mask of a typed path: the part after its last backslash when it holds
// a dot, else "*.*".
std::string DetermineFileNameMask(std::string_view text);

// Whether a file name matches a mask of '*' and '?', without regard to case;
// "*.*" matches every name, with a dot or without.
bool MaskMatches(std::string_view mask, std::string_view name);

// What the path field's text asks for.
enum class PathText {
    Refresh, // begins with a blank: a refresh of the lists is under way
    Typing,  // not yet a drive path ("C:\..."): left alone
    TooLong, // longer than a path may be: refused
    Path,    // a drive letter, a colon and a backslash, and the rest
};
PathText ClassifyPathText(std::string_view text);

// Whether the files list leaves the file out: some entry of the selected
// list (the heading excluded) contains its name, case counting.
bool NamedInSelected(std::string_view name, const std::vector<std::string> &selected);

// The choices of the dialog that a settings record carries, and the
// defaults of a user without one.
struct Choices {
    bool interchange = false;
    uint32_t contentClass = 1;
    bool addToBasket = true;
    std::string basketId; // empty: the first listed
    std::string path = "C:\\";
    bool operator==(const Choices &) const = default;
};
// The choices of a stored record (nullopt: absent or not valid, so the
// defaults hold).
std::optional<Choices> ChoicesFromRecord(const std::vector<uint8_t> &record);
// The record the choices store (valid flag set), the path's drive letter
// upper-cased. A path longer than the record's field is not cut: the record
// then holds no path, and the next opening takes the first-use folder.
std::vector<uint8_t> RecordFromChoices(Choices c);

// Where the dialog opens: the saved path when its directory still exists,
// else "C:\" (the first drive of the table when C is not one); the directory
// (cut after its last backslash) and the mask.
struct Opening {
    std::string directory;
    std::string mask;
};
Opening OpeningFor(const std::string &savedPath, const std::function<bool(const std::string &dir)> &exists,
                   char firstDrive);

// One item that a file's import made: its id and the id of the folder of
// the same file it was put into (empty for a top-level item).
struct Made {
    std::string itemId;
    std::string folderId;
};

// The library calls one file's import makes, so that the course can be
// followed without a library.
struct FileCalls {
    // Imports an interchange file: its code, and the items made (also after
    // a failure, those made before it).
    std::function<uint32_t(const std::string &path, std::vector<Made> *made)> importInterchange;
    // Stores a plain file as a new document: its code and its id.
    std::function<uint32_t(const std::string &path, std::string *itemId)> storePlain;
    std::function<uint32_t(const std::string &itemId)> addToBasket;
    std::function<void(const std::string &itemId)> deleteItem;
    // Whether a stop has been asked for (cancel or close-now).
    std::function<bool()> stopped;
};

// Imports one file: 0, or the failing call's code. A failure, or a stop
// asked for meanwhile, leaves nothing of the file's top-level items (nor of
// a failed interchange file's items at all); items that the interchange
// reader put into folders of the file stay when only a basket add failed.
uint32_t ImportFile(const FileCalls &calls, const std::string &path, bool interchange, bool toBasket);

} // namespace kqz::im

#endif
