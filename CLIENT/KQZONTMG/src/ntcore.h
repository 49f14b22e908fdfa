// The note form's rules that need no window: the mode an opening gets, the
// entry banner, the stored form of the text and its limits, what a save
// does, and the search of Find.
#ifndef KQZ_NTCORE_H
#define KQZ_NTCORE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kqz::nt {

inline constexpr size_t kPaneLimit = 64511;   // characters a pane's text may hold
inline constexpr size_t kStoredLimit = 65511; // bytes a stored note may hold
inline constexpr size_t kBannerRoom = 100;    // what an append-only entry leaves for its banner
inline constexpr uint16_t kPrivEditFreely = 159;
inline constexpr uint32_t kOpenReadOnly = 0x0001;                      // the open request's flag
inline constexpr uint32_t kDisableAppend = 0x80, kDisableRead = 0x100; // the owner's disable flags

enum class Mode { Free, AppendOnly, ReadOnly };
Mode DecideMode(uint32_t openFlags, uint32_t disableFlags, bool mayEditFreely);

// The heading of a new entry: a line end, 29 asterisks, the date, the time
// and the user between blanks, 29 asterisks and a line end; line ends are
// single line feeds, as the edit control keeps them.
std::string MakeBanner(std::string_view date, std::string_view time, std::string_view user);

// The stored form of a pane's text: every line end as CR LF.
std::string ToStored(std::string_view text);
// What a stored note shows: NUL bytes as blanks, CR LF as one line end.
std::string FromStored(std::string_view bytes);

// The entry pane's limit in append-only mode, given the log's length.
size_t EntryLimit(size_t logLength);

enum class SaveAction { Nothing, Write, Delete };
struct SaveState {
    Mode mode = Mode::Free;
    bool newNote = true;
    bool partOpen = false;
    bool logChanged = false, logEmpty = true;
    bool entryChanged = false;
};
SaveAction DecideSave(const SaveState &s);

// The bytes a save stores: in free editing (or for a new note) the log,
// preceded by the banner for a new note in append-only mode; in append-only
// mode the old text, the banner and the entry. Nothing when the result
// would pass kStoredLimit: a note is never cut.
struct Compose {
    Mode mode = Mode::Free;
    bool newNote = true;
    std::string_view log, banner, entry; // pane texts, line ends as line feeds
};
std::optional<std::string> ComposeNote(const Compose &c);

// The first match of pattern at or after from, in ASCII letters without
// regard to case unless matchCase; npos when none.
size_t FindText(std::string_view text, size_t from, std::string_view pattern, bool matchCase);

} // namespace kqz::nt

#endif
