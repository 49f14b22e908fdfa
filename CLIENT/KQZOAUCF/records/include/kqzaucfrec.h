/*
 * The client's stored settings records: where each lives in the configuration
 * store and the one encoder and one decoder of each.
 *
 * These bytes are a stored format that other programs read too (the settings
 * dump and copy programs), so every offset, width and reserved byte below is
 * part of it. Integers are little-endian, a boolean is 32 bits, a text is
 * NUL-terminated in a fixed field. The fields that held addresses of the
 * process that saved a record are written as zero and never read back.
 *
 * Every decoder takes the bytes received and refuses a record that is too
 * short (or, for the arrays, whose count runs past the bytes) before it
 * looks at a field; it never reads past the span it is given. Encoders write
 * exactly the record's size. Window-free: the administration programs link it.
 */
#ifndef KQZAUCFREC_H
#define KQZAUCFREC_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kqz::aucf {

// ---- where the records live -------------------------------------------------

// Group-name stems, each followed by the library server's name.
inline constexpr const char *kSettingsStem = "CNF_VARIABLE_DATA_FOR_";
inline constexpr const char *kPublicSearchStem = "CNF_PUB_SRCH_DATA_FOR_";
inline constexpr const char *kPrivateSearchStem = "CNF_PRV_SRCH_DATA_FOR_";
inline constexpr size_t kStemLen = 22;
// The store's limits on group and item names.
inline constexpr size_t kMaxGroupName = 30;
inline constexpr size_t kMaxItemName = 40;
// The longest server name whose group names the store accepts.
inline constexpr size_t kMaxServerName = kMaxGroupName - kStemLen;

// MAIN_REC's group is this fixed word and its item the settings name; every
// other record of the user has the settings name as group.
inline constexpr const char *kMainRecGroup = "MAIN_REC";
inline constexpr const char *kClassDataItem = "CLASS_DATA";
inline constexpr const char *kViewDataItem = "VIEW_DATA";
inline constexpr const char *kAttributeDataItem = "ATTRIBUTE_DATA";
inline constexpr const char *kViewWinDataItem = "VIEW_WIN_DATA";
inline constexpr const char *kScanWinDataItem = "SCAN_WIN_DATA";

// The stem followed by the server name; empty when the result would be longer
// than the store's group names.
std::string GroupName(const char *stem, const std::string &server);
// The item under which an attribute's value is stored: its id in hexadecimal,
// capitals, no leading zeros (26 -> "1A").
std::string AttributeItemName(uint16_t attrId);

// ---- small records ------------------------------------------------------------

inline constexpr size_t kFilterDataLen = 8;
struct FilterData {
    uint16_t suspend = 0; // 0: a set of flags
    uint32_t wip = 0;     // 2: work-in-process filters
    uint16_t type = 0;    // 6: filter type
    bool operator==(const FilterData &) const = default;
};

// The stored form of a window placement: fractions of the screen.
inline constexpr size_t kWindowSaveLen = 35;
struct WindowSaveData {
    uint8_t id = 0;            // 0
    uint8_t type = 0;          // 1
    uint32_t flags = 0;        // 2: placement flags
    float height = 0;          // 6: of the screen height
    float width = 0;           // 10: of the screen width
    float x = 0;               // 14: horizontal, of the screen width
    float y = 0;               // 18: vertical, of the screen height
    uint32_t insertBehind = 0; // 22
    uint32_t window = 0;       // 26
    uint8_t childOpen = 0;     // 30
    uint32_t windowFlags = 0;  // 31
    bool operator==(const WindowSaveData &) const = default;
};

// The form callers exchange: the window system's position record in pixels.
// The vertical position comes before the horizontal one here, the reverse of
// the stored form.
inline constexpr size_t kWindowPlacementLen = 43;
struct WindowPlacement {
    uint8_t id = 0;            // 0
    uint8_t type = 0;          // 1
    uint32_t flags = 0;        // 2: position record: flags
    int32_t cy = 0;            // 6: height
    int32_t cx = 0;            // 10: width
    int32_t y = 0;             // 14: vertical position
    int32_t x = 0;             // 18: horizontal position
    uint32_t insertBehind = 0; // 22
    uint32_t window = 0;       // 26
    uint32_t reserved1 = 0;    // 30: carries no value
    uint32_t reserved2 = 0;    // 34: carries no value
    uint8_t childOpen = 0;     // 38
    uint32_t windowFlags = 0;  // 39
    bool operator==(const WindowPlacement &) const = default;
};
// The conversions between the two forms, for a screen of the given size.
WindowSaveData ToStored(const WindowPlacement &p, int32_t screenCx, int32_t screenCy);
WindowPlacement FromStored(const WindowSaveData &s, int32_t screenCx, int32_t screenCy);

inline constexpr size_t kPrintDialogLen = 62;
inline constexpr size_t kPrintDialogFlags = 14;
struct PrintDialogData {
    // saved, image, index, note, history, current history, all history, table
    // of contents, contents, annotations, highlight, page notes, notes on
    // page, notes on separate page: booleans at 0, 4, ..., 52.
    std::array<uint32_t, kPrintDialogFlags> flags{};
    uint16_t imageType = 0; // 56
    uint16_t fromPage = 0;  // 58
    uint16_t toPage = 0;    // 60
    bool operator==(const PrintDialogData &) const = default;
};

inline constexpr size_t kScanInfoLen = 348;
inline constexpr size_t kScanWorkBasketLen = 80;
inline constexpr size_t kScanDescriptionLen = 256;
struct ScanInfoData {
    int32_t contentClass = 0;  // 0
    uint32_t bypass = 0;       // 4
    uint32_t fileroomOnly = 0; // 8
    std::string workBasket;    // 12: 80 bytes
    std::string description;   // 92: 256 bytes
    bool operator==(const ScanInfoData &) const = default;
};

inline constexpr size_t kUidTextLen = 17; // 16 characters and the NUL
inline constexpr size_t kImportDialogLen = 333;
inline constexpr size_t kImportDirectoryLen = 300;
struct ImportDialogData {
    uint32_t saved = 0;       // 0
    uint32_t cifFormat = 0;   // 4
    int32_t contentClass = 0; // 8
    uint32_t addToBasket = 0; // 12
    std::string workBasketId; // 16: 17 bytes
    std::string directory;    // 33: 300 bytes
    bool operator==(const ImportDialogData &) const = default;
};

inline constexpr size_t kSendMessageLen = 6;
struct SendMessageData {
    uint32_t saved = 0;    // 0
    uint16_t priority = 0; // 4
    bool operator==(const SendMessageData &) const = default;
};

inline constexpr size_t kSendMailLen = 18;
struct SendMailData {
    uint32_t saved = 0;              // 0
    uint16_t priority = 0;           // 4
    uint32_t cifFormat = 0;          // 6
    uint32_t includeNote = 0;        // 10
    uint32_t includeAnnotations = 0; // 14
    bool operator==(const SendMailData &) const = default;
};

inline constexpr size_t kReceiveMailLen = 39;
struct ReceiveMailData {
    uint32_t saved = 0;        // 0
    uint16_t formatType = 0;   // 4
    int32_t contentClass = 0;  // 6
    uint32_t addToBasket = 0;  // 10
    std::string workBasketId;  // 14: 17 bytes
    uint32_t saveAsFolder = 0; // 31
    uint32_t unreadOnly = 0;   // 35
    bool operator==(const ReceiveMailData &) const = default;
};

// ---- MAIN_REC ------------------------------------------------------------------

inline constexpr size_t kMainRecLen = 4497;
inline constexpr size_t kWindowSlots = 51; // indexes 0 to 50
inline constexpr size_t kZOrderKinds = 5;  // search, list, folder, document, work
inline constexpr size_t kZOrderLen = 301;
inline constexpr size_t kDefaultPopLen = 256;
struct MainRec {
    std::string workBasketId;                           // 0: 17 (3001)
    uint32_t browseMode = 0;                            // 17 (3002)
    uint32_t fileroomBrowseMode = 0;                    // 21 (3003)
    uint32_t workQueueView = 0;                         // 25 (3004)
    FilterData addSearchFilter;                         // 29 (3005)
    FilterData selectFilter;                            // 37 (3006)
    std::array<WindowSaveData, kWindowSlots> windows{}; // 45: 51 x 35 (3007)
    uint32_t autoClose = 0;                             // 1832 (3008)
    uint16_t consoleToc = 0;                            // 1836: 2 of its 4 bytes (3009)
    uint16_t defaultClass = 0;                          // 1840 (3010)
    FilterData fileroomFilter;                          // 1856 (3011)
    uint32_t scale = 0;                                 // 1864 (3012)
    uint32_t basketCounts = 0;                          // 1868 (3019)
    std::string defaultPop;                             // 1872: 256 (3022)
    std::array<std::string, kZOrderKinds> zOrder{};     // 2128: 5 x 301 (3020)
    std::string scannerBasketId;                        // 3633: 17 (3015)
    std::string importBasketId;                         // 3650: 17 (3016)
    PrintDialogData print;                              // 3667 (3024)
    ScanInfoData scan;                                  // 3729 (3026)
    ImportDialogData import;                            // 4077 (3027)
    uint16_t viewWinSize = 0;                           // 4414 (3028)
    uint16_t scanWinSize = 0;                           // 4420 (3029)
    SendMessageData sendMessage;                        // 4422 (3030)
    SendMailData sendMail;                              // 4428 (3031)
    ReceiveMailData receiveMail;                        // 4446 (3032)
    bool operator==(const MainRec &) const = default;
};
// A user without stored settings: all zero but each window placement's
// child-open byte, which is 1.
MainRec DefaultMainRec();

// ---- the arrays ------------------------------------------------------------------
// Each element holds the entries back to back; the first entry's count field
// holds the number of entries minus one, the others 0.

inline constexpr size_t kClassDataLen = 307;
inline constexpr size_t kFormOrderLen = 301;
struct ClassData {
    uint16_t classId = 0;     // 0: the key
    uint16_t folderClass = 0; // 2: folder-add class
    std::string formOrder;    // 4: 301
    bool operator==(const ClassData &) const = default;
};

inline constexpr size_t kViewDataLen = 309;
inline constexpr size_t kListLayoutLen = 301;
struct ViewData {
    uint16_t viewId = 0;        // 0: the key
    std::string listLayout;     // 2: 301
    uint16_t sortField = 0;     // 303
    uint16_t sortDirection = 0; // 305
    bool operator==(const ViewData &) const = default;
};

inline constexpr size_t kAttributeDataLen = 14;
struct AttributeData {
    uint16_t attrId = 0;    // 0: the key
    uint16_t valueSize = 0; // 6: bytes of the value element
    bool operator==(const AttributeData &) const = default;
};

// The number of entries a first entry announces (its count field plus one),
// from the bytes of at least one entry; nullopt when fewer bytes came.
std::optional<size_t> ClassDataCount(std::span<const uint8_t> b);
std::optional<size_t> ViewDataCount(std::span<const uint8_t> b);
std::optional<size_t> AttributeDataCount(std::span<const uint8_t> b);

// ---- saved searches ----------------------------------------------------------------

inline constexpr uint16_t kSearchEndMarker = 54321;
// The length word and the end marker.
inline constexpr size_t kSavedSearchMinLen = 6;
// The length word of a saved search at the start of b; nullopt when b holds
// fewer than its 4 bytes.
std::optional<uint32_t> SavedSearchLength(std::span<const uint8_t> b);
// A whole saved search: its length word is within b, at least the minimum,
// and its last word is the end marker.
bool SavedSearchComplete(std::span<const uint8_t> b);

// ---- the codecs ------------------------------------------------------------------------

std::array<uint8_t, kFilterDataLen> Encode(const FilterData &r);
std::array<uint8_t, kWindowSaveLen> Encode(const WindowSaveData &r);
std::array<uint8_t, kWindowPlacementLen> Encode(const WindowPlacement &r);
std::array<uint8_t, kPrintDialogLen> Encode(const PrintDialogData &r);
std::array<uint8_t, kScanInfoLen> Encode(const ScanInfoData &r);
std::array<uint8_t, kImportDialogLen> Encode(const ImportDialogData &r);
std::array<uint8_t, kSendMessageLen> Encode(const SendMessageData &r);
std::array<uint8_t, kSendMailLen> Encode(const SendMailData &r);
std::array<uint8_t, kReceiveMailLen> Encode(const ReceiveMailData &r);
std::vector<uint8_t> Encode(const MainRec &r);
std::vector<uint8_t> Encode(const std::vector<ClassData> &r);
std::vector<uint8_t> Encode(const std::vector<ViewData> &r);
std::vector<uint8_t> Encode(const std::vector<AttributeData> &r);

// Each takes the record from the first bytes of b; nullopt when b is shorter.
std::optional<FilterData> DecodeFilterData(std::span<const uint8_t> b);
std::optional<WindowSaveData> DecodeWindowSaveData(std::span<const uint8_t> b);
std::optional<WindowPlacement> DecodeWindowPlacement(std::span<const uint8_t> b);
std::optional<PrintDialogData> DecodePrintDialogData(std::span<const uint8_t> b);
std::optional<ScanInfoData> DecodeScanInfoData(std::span<const uint8_t> b);
std::optional<ImportDialogData> DecodeImportDialogData(std::span<const uint8_t> b);
std::optional<SendMessageData> DecodeSendMessageData(std::span<const uint8_t> b);
std::optional<SendMailData> DecodeSendMailData(std::span<const uint8_t> b);
std::optional<ReceiveMailData> DecodeReceiveMailData(std::span<const uint8_t> b);
std::optional<MainRec> DecodeMainRec(std::span<const uint8_t> b);
// The whole array: nullopt when b is shorter than the entries its first entry
// announces. An empty span is an empty array.
std::optional<std::vector<ClassData>> DecodeClassData(std::span<const uint8_t> b);
std::optional<std::vector<ViewData>> DecodeViewData(std::span<const uint8_t> b);
std::optional<std::vector<AttributeData>> DecodeAttributeData(std::span<const uint8_t> b);

} // namespace kqz::aucf

#endif
