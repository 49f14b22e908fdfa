/*
 * What the interchange reader and writer share: the element tags, the type
 * of each system attribute, big-endian integers and the translation of texts
 * between the file's code page and the process's.
 *
 * Translation: the process's code page is the one the kernel layer reports
 * first (850 when it reports none). A double-byte process page other than
 * UTF-8 translates nothing. The file's side is the file's code page when the
 * layer can convert it, else 500 (also for a file without a CCSID). Equal
 * pages translate nothing; otherwise a whole text goes through the layer's
 * converter and every 0xFF byte of the result becomes 0x0A, and a note's text
 * is translated in runs between the bytes 00, 0D and 0A, which stay as they
 * are.
 */
#ifndef KQZ_CIFCOMMON_H
#define KQZ_CIFCOMMON_H

#include "kqzcif.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kqz::cif {

// Tags, as whole bytes.
constexpr uint8_t kTagEnd = 0x00;
constexpr uint8_t kTagBool = 0x01;
constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagOctets = 0x04;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagSet = 0x31;
constexpr uint8_t kTagDuplicate = 0x33;
constexpr uint8_t kTagCcsid = 0x42;
constexpr uint8_t kTagNumber = 0x44;
constexpr uint8_t kTagAttrNumber = 0x4B;
constexpr uint8_t kTagText = 0x4C;
constexpr uint8_t kTagTimestamp = 0x4D; // also private data
constexpr uint8_t kTagLanguage = 0x4E;
constexpr uint8_t kTagFile = 0x60;
constexpr uint8_t kTagUnit = 0x61;
constexpr uint8_t kTagFolder = 0x65;
constexpr uint8_t kTagFileTab = 0x66;
constexpr uint8_t kTagDocument = 0x67;
constexpr uint8_t kTagEventSet = 0x68;
constexpr uint8_t kTagNoteSet = 0x69;
constexpr uint8_t kTagAttrSet = 0x6A;
constexpr uint8_t kTagContext0 = 0x80; // level, ids, RTN, primitive content
constexpr uint8_t kTagContext1 = 0x81; // types, note texts, user values
constexpr uint8_t kTagContext2 = 0x82; // names, CNEW
constexpr uint8_t kTagContext3 = 0x83; // descriptions, EXPTOK, CRPL
constexpr uint8_t kTagProc = 0x88;
constexpr uint8_t kTagUnitDesc = 0x89;
constexpr uint8_t kTagCons0 = 0xA0; // content, note attribute set
constexpr uint8_t kTagCons1 = 0xA1; // source, single value, relation set, content wrapper
constexpr uint8_t kTagCons2 = 0xA2; // sink, value group
constexpr uint8_t kTagCons4 = 0xA4; // attribute definitions, required ids
constexpr uint8_t kTagCons5 = 0xA5; // class definitions, optional ids
constexpr uint8_t kTagCons6 = 0xA6; // sub-attributes, CINST
constexpr uint8_t kTagSetOfValues = 0xAA;
constexpr uint8_t kTagAltText = 0xAC;

constexpr uint8_t kConstructed = 0x20;
constexpr uint8_t kLenIndefinite = 0x80;
constexpr uint8_t kLenLong1 = 0x81;
constexpr uint8_t kLenLong2 = 0x82;
constexpr uint8_t kLenLong4 = 0x84;
constexpr uint8_t kShortMax = 0x7F;

// The file's level, 80 02 01 01.
constexpr uint8_t kLevel[4] = {kTagContext0, 0x02, 0x01, 0x01};
// The value group of index data.
constexpr uint8_t kGroupIndexData = 200;
// A note's content class, written as note attribute 6.
constexpr uint8_t kNoteContentClass = 43;
constexpr uint8_t kNoteAttrTimestamp = 1;
constexpr uint8_t kNoteAttrUser = 2;
constexpr uint8_t kNoteAttrDesc = 3;
constexpr uint8_t kNoteAttrClass = 6;
constexpr std::string_view kNoNoteText = "NOTE HAD NO CONTENT";

constexpr ULONG kCodePageMask = 0xFFF;
constexpr ULONG kFallbackFilePage = 500;
constexpr ULONG kFallbackProcessPage = 850;
constexpr ULONG kDoubleBytePages = 900;

// Types of system attribute values.
enum SysType : int {
    kBool = 1,
    kInt = 2,
    kOcts = 4,
    kObid = 6,
    kEnum = 10,
    kOkvc = 12,
    kTs = 13,
    kSeq = 15,
    kSetType = 17,
    kEol = 99,
};
SysType SystemAttrType(unsigned number);

// User attribute types the writer writes, and the one written as an integer.
constexpr USHORT kUserInteger = 4;
bool UserTypeWritten(USHORT type);

// Big-endian integers of 1, 2 or 4 bytes.
bool IntegerWidth(uint64_t n);
uint32_t ReadBigEndian(const uint8_t *p, size_t n);
void AppendBigEndian(std::string &out, uint32_t value, size_t n);
// The native-order integer of width n (1, 2 or 4) at p.
uint32_t ReadNative(const void *p, size_t n);
void WriteNative(void *p, uint32_t value, size_t n);

// Which translation a direction takes.
struct Translation {
    bool active = false;
    ULONG from = 0;
    ULONG to = 0;
};
// From the file's code page into the process's, and back.
Translation FileToProcess(ULONG filePage);
Translation ProcessToFile(ULONG filePage);
// The process's code page as a file would carry it.
ULONG ProcessCodePage();

// Translates a whole text or a note's text; false when the text holds bytes
// its code page does not have.
bool TranslateText(const Translation &t, std::string_view in, std::string &out);
bool TranslateNote(const Translation &t, std::string_view in, std::string &out);

// A reader's context with its three tables, as kqzcif.h leaves them to the
// caller after the close (also when the open failed); null is nothing.
inline void FreeReaderContext(CIFCONTEXT *ctx)
{
    if (!ctx)
        return;
    std::free(ctx->pHeaderTexts);
    std::free(ctx->pAttrTable);
    std::free(ctx->pClassTable);
    std::free(ctx);
}

} // namespace kqz::cif

#endif
