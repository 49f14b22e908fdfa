/*
 * The fax spool's folders and the records it keeps beside each fax file.
 *
 * FAX/OUT/ holds the faxes to send: NAME.TIF with its control record NAME.CTL
 * (number, page count, time), which is written last, so that a fax is seen
 * only once its file is complete. A fax no line answers keeps its file, and
 * its control record is renamed NAME.UND. FAX/IN/ holds the received faxes:
 * NAME.TIF with its receipt record NAME.RCV (number, pages, time, the line
 * it came in on, and, once a route exit kept it, that exit and the work
 * basket). Records are written into a new file and renamed into place.
 *
 * Names are made by the spool (letters and digits, at most 12), never taken
 * from outside.
 */
#ifndef KQZ_FAXSPOOL_H
#define KQZ_FAXSPOOL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kqz::fax {

// ---- the control record of an outgoing fax (NAME.CTL) ---------------------------

inline constexpr size_t kCtlLen = 64;
inline constexpr uint32_t kCtlMagic = 0x434F5846; // "FXOC"
inline constexpr size_t kCtlOffMagic = 0;
inline constexpr size_t kCtlOffNumber = 4;
inline constexpr size_t kCtlNumberLen = 21;
inline constexpr size_t kCtlOffPages = 28;
inline constexpr size_t kCtlOffTime = 32; // seconds since 1970, UTC

struct ControlRecord {
    std::string number;
    uint32_t pages = 0;
    int64_t time = 0;
    bool operator==(const ControlRecord &) const = default;
};

bool EncodeControl(const ControlRecord &c, std::vector<uint8_t> &out);
std::optional<ControlRecord> DecodeControl(std::span<const uint8_t> in);

// ---- the receipt record of a received fax (NAME.RCV) ----------------------------

inline constexpr size_t kRcvLen = 128;
inline constexpr uint32_t kRcvMagic = 0x4E495846; // "FXIN"
inline constexpr size_t kRcvOffMagic = 0;
inline constexpr size_t kRcvOffNumber = 4;
inline constexpr size_t kRcvNumberLen = 21;
inline constexpr size_t kRcvOffPages = 28;
inline constexpr size_t kRcvOffTime = 32;
inline constexpr size_t kRcvOffLine = 40;
inline constexpr size_t kRcvLineLen = 11;
inline constexpr size_t kRcvOffExit = 51;
inline constexpr size_t kRcvExitLen = 13;
inline constexpr size_t kRcvOffBasket = 64;
inline constexpr size_t kRcvBasketLen = 41;

struct ReceiptRecord {
    std::string number;
    uint32_t pages = 0;
    int64_t time = 0;
    std::string line;
    std::string keptFor; // the exit that kept the fax (its file name); empty until then
    std::string basket;  // the work basket the exit was asked to put it into
    bool operator==(const ReceiptRecord &) const = default;
};

bool EncodeReceipt(const ReceiptRecord &r, std::vector<uint8_t> &out);
std::optional<ReceiptRecord> DecodeReceipt(std::span<const uint8_t> in);

// ---- folders and files ----------------------------------------------------------

inline constexpr char kFaxExt[] = ".TIF";
inline constexpr char kCtlExt[] = ".CTL";
inline constexpr char kUndeliveredExt[] = ".UND";
inline constexpr char kRcvExt[] = ".RCV";
inline constexpr size_t kRecordMaxBytes = 4096;

struct SpoolDirs {
    std::string out; // <root>/FAX/OUT
    std::string in;  // <root>/FAX/IN
    std::string lines;
    std::string routes;
};
// The folders under root (made owner-only by MakeSpoolDirs).
SpoolDirs SpoolDirsOf(const std::string &root);
bool MakeSpoolDirs(const SpoolDirs &d);

// Creates a new empty fax file dir/NAME.TIF exclusively and owner-only; its
// NAME in *name and its full name in *path. false when none could be made.
bool CreateFaxFile(const std::string &dir, std::string *name, std::string *path);

// Writes bytes as dir/NAME+ext through a new owner-only file renamed into place.
bool WriteRecordFile(const std::string &dir, const std::string &name, const char *ext,
                     const std::vector<uint8_t> &bytes);
// Reads dir/NAME+ext (a regular file, bounded).
std::optional<std::vector<uint8_t>> ReadRecordFile(const std::string &dir, const std::string &name, const char *ext);

// The NAMEs in dir that have a file NAME+ext, in name order.
std::vector<std::string> NamesWith(const std::string &dir, const char *ext);

// Copies the regular file from into the new fax file at to (which exists).
bool CopyFaxFile(const std::string &from, const std::string &to);

// Whether name is a name the spool makes.
bool SpoolName(const std::string &name);

// Loads the module name (a plain module name, never a path) from the root's
// module folder, only when its file may be trusted (*refused tells when it may
// not), else from the build's; 0 when it cannot be loaded.
uint32_t LoadExitModule(const std::string &name, bool *refused = nullptr);

// The number of pages of a TIFF file; nullopt when it is no readable TIFF.
std::optional<uint32_t> TiffPages(const std::string &path);

} // namespace kqz::fax

#endif
