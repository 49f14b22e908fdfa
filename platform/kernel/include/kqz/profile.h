/*
 * Kernel layer: profiles, the keyed text files of an installation, without
 * any window system.
 *
 * A profile is text: "[application]" lines, each followed by "key=value"
 * lines of that application. Every other line (a comment, a blank line, a
 * line before the first application, a line without "=") is kept as it
 * stands and written back where it was; so is the order of everything. A
 * line may end in LF or CR LF; a line written anew ends as the profile's
 * first line does. Keys and applications match exactly (case counts); of two
 * entries with one key the first answers.
 *
 * A profile is read as an installation file (kqz/instfile.h): only a regular
 * file, opened without waiting, at most kProfileMaxBytes. A write replaces
 * the file whole: the new text goes to a new file beside it (its name plus
 * ".new" and the writer's process id, never through a link put there),
 * which is then renamed over the old one, so a reader sees the old profile
 * or the new one, never half of one. A profile that cannot be read is never
 * written over.
 *
 * The read-only attribute is the file's write permission: a profile without
 * the owner's write permission is not written (ProfileStatus::ReadOnly); a
 * caller that must change it clears the attribute first and gives it back
 * afterwards. A profile written keeps its permissions, less any write
 * permission of group and others; a new one is owner-only (0600).
 *
 * A path is the host's path of the file, or a path of the root's drives
 * ("X:\ZYR\PRB.INI", kqz/dos_file.h), which never leaves its drive.
 */
#ifndef KQZ_PROFILE_H
#define KQZ_PROFILE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos_base.h"

namespace kqz {

inline constexpr size_t kProfileMaxBytes = 1024 * 1024;

enum class ProfileStatus {
    Ok,
    NotFound,    // no such profile: it reads as empty, and a write makes it
    NotRegular,  // a FIFO, device or folder in its place: never read or written
    TooLarge,    // more than kProfileMaxBytes, read or to be written
    Unreadable,  // the system refused to read it, or the path is no valid one
    ReadOnly,    // the profile is read-only (no write permission for its owner)
    BadEntry,    // an application, key or value that would not read back as written
    WriteFailed, // the new file could not be made, written or renamed into place
};

// Words for a log line: "the profile could not be written: " + this.
KQZAPI const char *ProfileProblem(ProfileStatus status);

// The text of one profile, every line kept.
class KQZAPI ProfileText {
public:
    static ProfileText Parse(std::string_view text);
    // The text to write back: the lines read, changed where written.
    std::string Text() const;

    std::optional<std::string> Query(std::string_view app, std::string_view key) const;
    // Replaces the first entry of the key in place, else adds one after the
    // application's last entry, else adds the application at the end. BadEntry
    // for an empty application or one holding a line end or NUL, a key holding
    // "=", a line end or NUL or beginning with "[", a value holding a line end
    // or NUL; the text is then unchanged.
    ProfileStatus Set(std::string_view app, std::string_view key, std::string_view value);
    // Removes every entry of the key; an application left without any line
    // loses its "[application]" line too. False when there was none.
    bool Remove(std::string_view app, std::string_view key);
    // Removes every part of the text headed by the application, the lines of
    // it that are no entries included. False when there was none.
    bool RemoveApplication(std::string_view app);

    // The applications that hold an entry, and the keys of one, each once, in
    // the order they first appear.
    std::vector<std::string> Applications() const;
    std::vector<std::string> Keys(std::string_view app) const;

private:
    struct Line {
        enum Kind { Other, Header, Entry } kind = Other;
        std::string text; // without its line end
        bool crlf = false;
        size_t eq = 0; // Entry: where the "=" is
        std::string_view Name() const;
        std::string_view Value() const;
    };
    std::vector<Line> lines_;
    bool crlf_ = false; // how new lines end
    // The application each line belongs to ("" before the first).
    template <typename F>
    void Walk(F &&f) const;
};

// Reads the profile at path (NotFound leaves out empty).
KQZAPI ProfileStatus ReadProfile(const char *path, ProfileText &out);
// Replaces the profile at path with text, as the rules above say.
KQZAPI ProfileStatus WriteProfile(const char *path, const ProfileText &text);

// A profile opened by path. Every call reads the file afresh and every change
// is written at once, so two programs working on one profile see each other's
// entries as the window layer's profile calls do.
class KQZAPI ProfileFile {
public:
    // Ok or NotFound (the first write makes it); any other answer means the
    // profile cannot be used, and the object stays closed.
    ProfileStatus Open(const char *path);
    bool IsOpen() const { return !path_.empty(); }
    const std::string &Path() const { return path_; }

    // The value, or nullopt when the entry or a readable profile is missing.
    std::optional<std::string> Query(std::string_view app, std::string_view key) const;
    ProfileStatus Write(std::string_view app, std::string_view key, std::string_view value);
    ProfileStatus Delete(std::string_view app, std::string_view key);
    ProfileStatus DeleteApplication(std::string_view app);
    std::vector<std::string> Applications() const;
    std::vector<std::string> Keys(std::string_view app) const;

private:
    template <typename F>
    ProfileStatus Change(F &&f);
    std::string path_;
};

} // namespace kqz

#endif
