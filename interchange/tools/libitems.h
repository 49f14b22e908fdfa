// What the interchange demonstration and its benchmark do with a library
// through the client interface: log on as the administrator, list a folder,
// read a document's content parts, run an export and a whole import (the
// definitions first, then the units after a new logon).
#ifndef KQZ_CIF_LIBITEMS_H
#define KQZ_CIF_LIBITEMS_H

#include "kqzapi.h"
#include "kqzcif.h"

#include <string>
#include <vector>

namespace kqz::cifdemo {

// The built-in administrator every session logs on as.
inline constexpr const char *kAdmin = "KQZADMIN";

// A session of the administrator, logged off when it goes.
class Session {
public:
    Session() = default;
    ~Session() { Logoff(); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // False with *why when the logon failed.
    bool Logon(const char *library, const char *program, const std::string &password, std::string *why);
    void Logoff();
    SIMSESSION *get() const { return h_; }
    // Gives back a block a call handed out.
    void Free(uintptr_t block) const;

private:
    SIMSESSION *h_ = nullptr;
};

// "Call: code (extended code)" for a failure's message.
std::string Failed(const char *call, LONG code, const RCSTRUCT &rc);

// The ids of the documents and folders a folder holds, in its order.
bool FolderItems(const Session &s, const std::string &folder, std::vector<std::string> &ids, std::string *why);
// A document's content parts, each read whole, by part number.
bool ContentParts(const Session &s, const std::string &item, std::vector<std::string> &parts, std::string *why);
// Opens, reads and closes one part: its bytes (size given by the part's
// listing, or by its query when 0).
bool ReadPart(const Session &s, const std::string &item, ULONG part, ULONG size, std::string &bytes, std::string *why);

// Qx3Export of the items into the file.
bool Export(const Session &s, const std::string &path, const std::vector<std::string> &items, std::string *why);

// One folder or document the import created.
struct Imported {
    ULONG number = 0, parent = 0;
    std::string item, folder;
};
// The whole import into a library: the definitions with creation, and when
// that created any (9401), a new logon, whose caches see them, and the
// units. The session is left logged on to the library.
bool Import(Session &s, const char *library, const char *program, const std::string &password, const std::string &path,
            std::vector<Imported> &table, std::string *why);

// The folders and documents a file carries (duplicates and file tabs left
// out), read with the reader: -1 when it cannot be read.
long CountItems(const std::string &path);

} // namespace kqz::cifdemo

#endif
