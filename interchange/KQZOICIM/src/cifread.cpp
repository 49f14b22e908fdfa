/*
 * The interchange reader: opens a file, reads its header into the context's
 * tables and each unit into records the context owns, and closes it.
 *
 * The file is outside input. Every element's length is checked against the
 * bytes left in the element that holds it (or in the file) before anything
 * is read or skipped, every kept text against its field and every count and
 * nesting level against the limits of kqzcif.h, so a damaged file ends the
 * call with a code and never makes the reader read past the file or write
 * past a record. A constructed element of indefinite length ends at its
 * end-of-contents pair, one of definite length at its last byte; elements
 * the reader does not know are skipped whole, either way.
 *
 * With WRITECIF set, each element read is traced as a line (CR LF) into a
 * file named after the interchange file. The first line that starts with
 * "Error" closes that trace and clears the process's switch, so tracing
 * ends for every file the process reads; the next open sets it again.
 */
#include "cifcommon.h"
#include "kqzcif.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kqz::cif {
namespace {

// Shared by every file the process has open and read together with the context's own fTrace: a
// line is written only while both are set. It is atomic because calls on different contexts may
// reach it from different threads.
std::atomic<bool> g_traceSwitch{false};

constexpr size_t kBufferSize = 64 * 1024;
constexpr int kMaxSkipDepth = 64; // unknown elements inside unknown elements
// The largest file offset a content part's record can name; PartAt refuses a part that starts
// beyond it.
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;
constexpr size_t kMinUnitText = 17;
constexpr size_t kFileTabSkip = 6;
// With at most four length bytes a definite length never exceeds 4294967295, so adding it to a
// 64-bit file position cannot wrap round.
constexpr size_t kMaxLengthBytes = 4;

// Thrown by Reader::Fail, and once by Header directly, and caught in the exported calls, which
// copy it into the caller's RCSTRUCT. It must not leave them, since their callers may be C. A code
// of 0 is used for "nothing went wrong" where one is kept in a variable.
struct CifError {
    USHORT code;
    ULONG param2 = 0;
};

// The bytes of the current unit's records; released whole.
class Records {
public:
    // Returns a block of its own for each call, so a pointer handed out stays good while the list
    // of blocks grows. A request for 0 bytes still gets one byte and therefore a pointer that is
    // not null.
    void *Alloc(size_t n)
    {
        blocks_.push_back(std::make_unique<uint8_t[]>(n ? n : 1)); // value-initialised: zeroed
        return blocks_.back().get();
    }
    // Gives zeroed memory without running a constructor, so T must be a plain C structure for
    // which all zero bytes are a valid empty state. Pointers and counts that the reader never
    // fills stay null and 0 because of this.
    template <class T>
    T *New()
    {
        return static_cast<T *>(Alloc(sizeof(T)));
    }
    // Copies the text with its terminator, which comes from the zeroed block and not from the
    // copy. With `min` the block is padded with zeros: a text of 2 bytes and a min of 17 gives a
    // 17-byte block whose last 15 bytes are zero.
    char *Text(const std::string &s, size_t min = 0)
    {
        char *p = static_cast<char *>(Alloc(std::max(s.size() + 1, min)));
        std::memcpy(p, s.data(), s.size());
        return p;
    }
    // Every pointer taken from here dies at once. The context's pCIU and apElements lead to such
    // records, so a caller of Clear has to reset them in the same step.
    void Clear() { blocks_.clear(); }

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

// The file, read through a buffer, with the position the reader stands at.
class Input {
public:
    // Borrows the FILE, which the context closes. The size is 0 until Refresh has run, and Peek
    // and Skip clamp their limit to it, so no byte can be read before the first Refresh.
    explicit Input(std::FILE *f) : f_(f), buf_(kBufferSize) {}

    // Takes the file's size again and empties the buffer, so that bytes read for an earlier call
    // are not served for a file that has changed since. The reader's own position is left where it
    // was, which lets Unit go on from the last call.
    void Refresh()
    {
        if (std::fseek(f_, 0, SEEK_END) == 0) {
            const long end = std::ftell(f_);
            size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
        bufLen_ = 0;
    }
    uint64_t Size() const { return size_; }
    uint64_t Pos() const { return pos_; }
    // Sets the position without any check; a position past the end is found by the next Peek or
    // Skip.
    void Seek(uint64_t pos) { pos_ = pos; }

    // Copies n bytes from the position without moving it; false past limit.
    bool Peek(void *out, size_t n, uint64_t limit)
    {
        // A limit taken from an element may lie beyond the file, so the smaller of the two counts.
        // The remaining room is then found by subtraction, after the test that pos_ is not past
        // the limit, so that the unsigned difference cannot wrap. With limit 100 and position 98,
        // two bytes pass and three fail.
        if (limit > size_)
            limit = size_;
        if (pos_ > limit || n > limit - pos_)
            return false;
        auto *dst = static_cast<uint8_t *>(out);
        uint64_t at = pos_;
        // Copies in as many steps as the buffer needs. With the buffer holding offsets 0 to 65535
        // and four bytes wanted from 65534, two are taken, the buffer is refilled from 65536 and
        // the other two follow. On a false answer `out` may already hold part of the bytes.
        while (n > 0) {
            if (at < bufStart_ || at >= bufStart_ + bufLen_) {
                // pos_ is the reader's position and the FILE's own is only a tool for filling the
                // buffer, so every refill seeks first. Peek can therefore leave pos_ alone however
                // much it loads.
                if (std::fseek(f_, static_cast<long>(at), SEEK_SET) != 0)
                    return false;
                bufStart_ = at;
                bufLen_ = std::fread(buf_.data(), 1, buf_.size(), f_);
                // Nothing came although the size promised bytes, as when the file shrank after
                // Refresh or the read failed. Without this test the loop would never advance.
                if (bufLen_ == 0)
                    return false;
            }
            const size_t off = static_cast<size_t>(at - bufStart_);
            const size_t take = std::min(n, bufLen_ - off);
            std::memcpy(dst, buf_.data() + off, take);
            dst += take;
            at += take;
            n -= take;
        }
        return true;
    }
    bool Read(void *out, size_t n, uint64_t limit)
    {
        if (!Peek(out, n, limit))
            return false;
        pos_ += n;
        return true;
    }
    // Moves past bytes without reading them, so passing over a content part of many megabytes
    // costs no more than passing over a short one.
    bool Skip(uint64_t n, uint64_t limit)
    {
        if (limit > size_)
            limit = size_;
        if (pos_ > limit || n > limit - pos_)
            return false;
        pos_ += n;
        return true;
    }

private:
    std::FILE *f_;
    std::vector<uint8_t> buf_;
    uint64_t bufStart_ = 0;
    size_t bufLen_ = 0;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
};

// One element's tag and length as read.
struct Tlv {
    uint8_t tag = 0;
    uint8_t lenByte = 0;
    // While this is set, `length` stays 0. Code that treats a length of 0 as an empty value has to
    // look at this flag first or be content to handle both alike.
    bool indefinite = false;
    uint64_t length = 0;
    uint64_t start = 0; // the first byte of the contents
    bool Constructed() const { return (tag & kConstructed) != 0; }
    // True when the length was written with 1, 2 or 4 length bytes after the length byte. Segments
    // uses it to tell content from other primitive elements inside the same wrapper.
    bool LongForm() const { return lenByte == kLenLong1 || lenByte == kLenLong2 || lenByte == kLenLong4; }
};

// The extent of a constructed element's contents.
struct Scope {
    bool indefinite = false;
    // For an indefinite element this is only the outer bound within which its end pair must be
    // found; for a definite one it is the exact end of the contents.
    uint64_t end = 0; // the definite end, or the end of the element that holds it
};

// What the reader keeps between calls besides the context's fields.
struct ReaderState {
    // The position in `in` carries the reading from one call to the next. Header stops just inside
    // the first unit and Unit just inside the following one, with the scopes kept here, so the
    // calls have to come in that order and the position must not be moved between them.
    explicit ReaderState(std::FILE *f) : in(f) {}
    Input in;
    Records records;
    CIUSTRUCT unit{};
    Scope units;              // the set of units
    bool unitPending = false; // a unit's start was read and its contents follow
    Scope unit_scope;
};

// The context holds the state as an untyped pointer; deleting it has to go through this cast, or
// the destructors that release the buffer and the records would not run.
ReaderState *StateOf(CIFCONTEXT *ctx)
{
    return static_cast<ReaderState *>(ctx->pRecords);
}

// May be called repeatedly, as the handle is cleared the first time. Clearing fTrace as well makes
// Line return before it formats anything.
void CloseTrace(CIFCONTEXT *ctx)
{
    if (ctx->hTrace)
        std::fclose(static_cast<std::FILE *>(ctx->hTrace));
    ctx->hTrace = nullptr;
    ctx->fTrace = 0;
}

void TraceText(CIFCONTEXT *ctx, const std::string &text)
{
    if (!g_traceSwitch.load() || !ctx->fTrace || !ctx->hTrace)
        return;
    auto *f = static_cast<std::FILE *>(ctx->hTrace);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    constexpr size_t kErrorWord = 5;
    // The test ignores case and looks at the start of the text only, so an indented line is never
    // taken for an error. A trace thus ends with its first error line, and a second error found in
    // the same call is not recorded.
    if (text.size() >= kErrorWord && strncasecmp(text.c_str(), "error", kErrorWord) == 0) {
        CloseTrace(ctx);
        g_traceSwitch.store(false);
    }
}

std::string Format(const char *fmt, va_list ap)
{
    char small[512];
    va_list copy;
    // vsnprintf uses up the argument list it is given, and a long line needs a second pass over
    // the same arguments. The first pass therefore works on a copy.
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return {};
    // The returned length leaves out the terminator, so 511 characters still fit the 512-byte
    // buffer, while 512 take the second pass with a buffer of 513 that is then cut back to 512.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    big.resize(static_cast<size_t>(n));
    return big;
}

// A trace line of bytes, each as "%#X ".
std::string ByteLine(std::string line, const std::string &bytes)
{
    char b[8];
    for (unsigned char c : bytes) {
        // The longest output is "0XFF " with its terminator, six bytes of the eight. A zero byte
        // prints as "0 ", because the # flag adds no prefix to zero.
        std::snprintf(b, sizeof b, "%#X ", c);
        line += b;
    }
    return line;
}

// The trace file's name: the interchange file's name with its extension
// (from the first dot of the file name) replaced by TXT, or by OUT when it
// starts with TX. Only the last component is searched, so a dot in a folder
// name never sends the trace into another folder.
std::string TraceName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find('.', base);
    if (dot == std::string::npos)
        return path + ".TXT";
    // Without the second extension a file named x.TXT would be given its own name for the trace,
    // and opening the trace truncates. So x.TXT is traced into x.OUT, while a.b.cif goes to a.TXT,
    // since everything from the first dot is replaced.
    const bool text = path.compare(dot, 3, ".TX") == 0;
    return path.substr(0, dot + 1) + (text ? "OUT" : "TXT");
}

// Made anew for each call on top of the state the context keeps, so nesting_ starts at 0 even
// after a call that ended in an exception. The constructor dereferences pRecords, so the exported
// calls test that pointer before they make a Reader.
class Reader {
public:
    explicit Reader(CIFCONTEXT *ctx) : ctx_(ctx), st_(*StateOf(ctx)), in_(st_.in) {}

    // Starts from the beginning of the file each time, resets the tables and ends just inside the
    // first unit. It may throw CIF_RC_MISSING after everything has been set up; any other code
    // means that the header is not usable.
    void Header();
    // Reads the unit whose start tag is already behind the position, then looks ahead for the next
    // one so that it can set fMore. A failure in that look ahead fails the call, even though the
    // unit itself was read.
    void Unit();
    CIFHEADERSTRUCT *BuildHeader();

private:
    // ---- trace
    void Line(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // Tested before the text is built, so an untraced read pays nothing for formatting. The
        // caller's arguments are evaluated all the same, and some callers rely on that.
        if (!g_traceSwitch.load() || !ctx_->fTrace)
            return;
        va_list ap;
        va_start(ap, fmt);
        TraceText(ctx_, Format(fmt, ap));
        va_end(ap);
    }
    bool Tracing() const { return g_traceSwitch.load() && ctx_->fTrace; }
    // Ends the call from any depth by an exception. A message that starts with "Error" also closes
    // the trace; passing null leaves the trace open, for the places where a line has already said
    // what was found.
    [[noreturn]] void Fail(USHORT code, const char *msg, ULONG param2 = 0)
    {
        if (msg)
            TraceText(ctx_, msg);
        throw CifError{code, param2};
    }

    // ---- elements
    Tlv Head(uint64_t limit, const char *msg);
    // Reads nothing: the position stays at the first byte of the contents. An indefinite element
    // inherits the end of its holder, while a definite one that starts at 120 with length 30 ends
    // at 150, which Head has already checked against the holder.
    Scope Open(const Tlv &t, const Scope &outer) const
    {
        if (t.indefinite)
            return {true, outer.end};
        return {false, t.start + t.length};
    }
    bool More(const Scope &s);
    void Close(const Scope &s, const char *delimiter, const char *msg);
    std::string Value(const Tlv &t, const char *msg, size_t max = CIF_MAX_TEXT);
    uint32_t Integer(const Tlv &t, const char *msg);
    std::string Text(const Tlv &t, const char *msg);
    void TextInto(const Tlv &t, char *field, size_t size, const char *msg);
    void Drop(const Tlv &t, const Scope &outer, int depth = 0);
    void DropRest(const Scope &s);
    void SkipContents(const Tlv &t, uint64_t limit, const char *msg);

    // ---- header
    void SourceSink(const Tlv &t, const Scope &outer, bool source);
    void AttrDefs(const Tlv &t, const Scope &outer);
    void ClassDefs(const Tlv &t, const Scope &outer);
    void ClassIds(const Tlv &t, const Scope &outer, bool required, CIFCLASSENTRY &entry);
    void SubAttrs(const Tlv &t, const Scope &outer);
    void AltText(const Tlv &t, const Scope &outer);

    // ---- units
    void Relations(const Tlv &t, const Scope &outer);
    void Element(const Tlv &t, const Scope &outer, ULONG parent);
    CIUITEMSTRUCT *NewElement();
    void Item(const Tlv &t, const Scope &outer, ULONG parent, CIUITEMSTRUCT *item);
    void Contents(const Tlv &t, const Scope &outer, ULONG parent, int depth = 0);
    void FileTab(const Tlv &t, const Scope &outer, ULONG parent);
    void NoteSet(const Tlv &t, const Scope &outer, CIUITEMSTRUCT *item);
    void Note(const Tlv &t, const Scope &outer, CIUITEMSTRUCT *item, CIUNOTESETSTRUCT *set);
    void NoteAttr(const Tlv &t, const Scope &outer, CIUNOTESTRUCT *note);
    void AttrSet(const Tlv &t, const Scope &outer, CIUITEMSTRUCT *item);
    std::vector<CIFATTRVALSTRUCT *> AttrList(const Tlv &t, const Scope &outer, const char *delimiter);
    void SingleValue(const Tlv &t, const Scope &outer, std::vector<CIFATTRVALSTRUCT *> &vals);
    void Group(const Tlv &t, const Scope &outer, std::vector<CIFATTRVALSTRUCT *> &vals);
    void Content(const Tlv &t, const Scope &outer, std::vector<CIUOBJECTSTRUCT *> &parts);
    void Segments(const Tlv &t, const Scope &outer, std::vector<CIUOBJECTSTRUCT *> &parts, CIUOBJECTSTRUCT *first);
    void WrappedPart(const Tlv &t, const Scope &outer, std::vector<CIUOBJECTSTRUCT *> &parts);
    CIUOBJECTSTRUCT *NewPart(std::vector<CIUOBJECTSTRUCT *> &parts);
    void PartAt(CIUOBJECTSTRUCT *part, const Tlv &t, uint64_t limit, const char *msg);
    CIFATTRVALSTRUCT **AttrArray(const std::vector<CIFATTRVALSTRUCT *> &vals);

    CIFCONTEXT *ctx_;
    ReaderState &st_;
    Input &in_;
    ULONG nesting_ = 0;
};

// Reads a tag and its length and leaves the position at the first byte of the contents. The limit
// is the end of the enclosing scope. Callers must then consume the element completely, by Value,
// Drop or Open with Close, before they ask for the next head.
Tlv Reader::Head(uint64_t limit, const char *msg)
{
    Tlv t;
    uint8_t pair[2];
    if (!in_.Read(pair, 2, limit))
        Fail(CIF_RC_TRUNCATED, msg);
    t.tag = pair[0];
    t.lenByte = pair[1];
    if (t.lenByte == kLenIndefinite) {
        t.indefinite = true;
    } else if (t.lenByte > kLenIndefinite) {
        // The low bits of the length byte say how many length bytes follow. The bytes 82 01 2C
        // therefore give n = 2 and a length of 1 * 256 + 44 = 300. A count above four would
        // overrun `bytes`, so it is refused before the read.
        const size_t n = t.lenByte & kShortMax;
        uint8_t bytes[kMaxLengthBytes];
        if (n > kMaxLengthBytes)
            Fail(CIF_RC_INVALID, "Error - invalid length of length");
        if (!in_.Read(bytes, n, limit))
            Fail(CIF_RC_TRUNCATED, msg);
        t.length = ReadBigEndian(bytes, n);
    } else {
        t.length = t.lenByte;
    }
    t.start = in_.Pos();
    // This check is what lets Value allocate and Open compute an end without further tests. The
    // start is compared first so that the subtraction cannot wrap: with a limit of 100 and a start
    // of 96, a length of 4 passes and 5 fails.
    if (!t.indefinite && (t.start > std::min(limit, in_.Size()) || t.length > std::min(limit, in_.Size()) - t.start))
        Fail(CIF_RC_TRUNCATED, msg);
    return t;
}

// Says whether another element follows in the scope, without moving the position. The end pair of
// an indefinite scope is left for Close to consume, so every loop on More is followed by a Close
// on the same scope.
bool Reader::More(const Scope &s)
{
    if (!s.indefinite)
        return in_.Pos() < s.end;
    uint8_t pair[2];
    // Answering false here would end the loop as if the element were complete. With true the
    // caller goes on to Head, which needs the same two bytes, fails on them and reports the
    // message that fits the place.
    if (!in_.Peek(pair, 2, s.end))
        return true; // the next read reports the missing end
    return !(pair[0] == kTagEnd && pair[1] == kTagEnd);
}

void Reader::Close(const Scope &s, const char *delimiter, const char *msg)
{
    if (s.indefinite) {
        uint8_t pair[2];
        if (!in_.Read(pair, 2, s.end) || pair[0] != kTagEnd || pair[1] != kTagEnd)
            Fail(CIF_RC_TRUNCATED, msg);
        if (delimiter)
            Line("%s", delimiter);
    } else if (in_.Pos() != s.end) {
        // Children are bounded by this end, so a loop on More arrives here exactly at it. The test
        // catches callers that read a fixed number of elements and leave bytes over.
        Fail(CIF_RC_TRUNCATED, msg);
    }
}

// Must be called while the position is still at the start of the contents. The length is tested
// against `max` before the string is made, so a large length in the file cannot cause a large
// allocation.
std::string Reader::Value(const Tlv &t, const char *msg, size_t max)
{
    if (t.indefinite)
        Fail(CIF_RC_INVALID, "Error - length of value is indefinite");
    if (t.length > max)
        Fail(CIF_RC_LIMIT, "Error - value longer than this reader keeps");
    std::string v(static_cast<size_t>(t.length), '\0');
    if (!in_.Read(v.data(), v.size(), t.start + t.length))
        Fail(CIF_RC_TRUNCATED, msg ? msg : "Error - missing value data after a tag");
    return v;
}

// Takes the value as big-endian, in whatever width up to four bytes the file used: 01 2C gives
// 300. Longer values are refused rather than cut.
uint32_t Reader::Integer(const Tlv &t, const char *msg)
{
    if (t.length > sizeof(uint32_t))
        Fail(CIF_RC_INVALID, "Error - integer value longer than four bytes");
    const std::string v = Value(t, msg);
    return ReadBigEndian(reinterpret_cast<const uint8_t *>(v.data()), v.size());
}

// Converts by the code page in force at this moment, so the CCSID element has to be read before
// the texts it applies to. A failed conversion ends the call and does not keep partial text.
std::string Reader::Text(const Tlv &t, const char *msg)
{
    const std::string raw = Value(t, msg);
    std::string out;
    if (!TranslateText(FileToProcess(ctx_->ulCodePage), raw, out))
        Fail(CIF_RC_INVALID, "Error - text holds bytes its code page does not have");
    return out;
}

void Reader::TextInto(const Tlv &t, char *field, size_t size, const char *msg)
{
    const std::string s = Text(t, msg);
    // The field must also hold the terminator, so a field of N bytes takes at most N - 1 bytes of
    // text, counted after the conversion.
    if (s.size() >= size)
        Fail(CIF_RC_LIMIT, "Error - text longer than its field");
    std::memcpy(field, s.data(), s.size());
    field[s.size()] = '\0';
}

void Reader::SkipContents(const Tlv &t, uint64_t limit, const char *msg)
{
    if (!in_.Skip(t.length, limit))
        Fail(CIF_RC_TRUNCATED, msg);
}

// Reads and drops an element: a value's bytes go to the trace, a
// constructed element is skipped whole.
void Reader::Drop(const Tlv &t, const Scope &outer, int depth)
{
    if (!t.indefinite) {
        // A value is read only if a trace wants its bytes. One longer than CIF_MAX_TEXT is skipped
        // even then, because Value would refuse it, and turning the trace on must not make a file
        // fail that is otherwise read.
        if (!t.Constructed() && Tracing() && t.length <= CIF_MAX_TEXT) {
            TraceText(ctx_, ByteLine("The following value data is ignored: ", Value(t, nullptr)));
            return;
        }
        // A constructed element of definite length also lands here and is passed over by its
        // length, without a look at what it holds. Only indefinite ones have to be walked to find
        // their end.
        SkipContents(t, t.start + t.length, "Error - missing value data after a tag");
        return;
    }
    // Each level is a recursive call, so the depth is bounded to keep a long run of nested
    // indefinite elements from using up the stack.
    if (depth >= kMaxSkipDepth)
        Fail(CIF_RC_LIMIT, "Error - elements nested too deep");
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv c = Head(s.end, "Error - missing data after delimiter");
        Drop(c, s, depth + 1);
    }
    Close(s, nullptr, "Error - missing data after delimiter");
}

void Reader::DropRest(const Scope &s)
{
    while (More(s))
        Drop(Head(s.end, "Error - missing data after delimiter"), s);
}

// ---------------------------------------------------------------- header

void Reader::Header()
{
    CIFHEADERTEXTS *texts = ctx_->pHeaderTexts;
    // The call may be repeated on the same context, so texts, counts and the pending unit of an
    // earlier read are cleared first. A header built earlier points into these texts and changes
    // with them.
    std::memset(texts, 0, sizeof *texts);
    ctx_->pAttrTable->ulCount = 0;
    ctx_->pClassTable->ulCount = 0;
    ctx_->ulCodePage = 0;
    st_.unitPending = false;
    in_.Refresh();
    in_.Seek(0);
    const uint64_t end = in_.Size();
    // The file element is treated as open-ended up to the file's last byte whatever length it
    // states; a definite length is read and traced below but not used as a bound.
    const Scope file{true, end};

    uint8_t pair[2];
    if (!in_.Read(pair, 2, end))
        Fail(CIF_RC_TRUNCATED, nullptr);
    Line("CIF Start Tag");
    if (pair[0] != kTagFile)
        Fail(CIF_RC_NOT_CIF, "Error - first byte not valid");
    if (pair[1] > kLenIndefinite) {
        Line("Length of length tag");
        const size_t n = pair[1] & kShortMax;
        uint8_t bytes[kMaxLengthBytes];
        if (n > kMaxLengthBytes || !in_.Read(bytes, n, end))
            Fail(CIF_RC_TRUNCATED, "Error - invalid length of length");
        Line("      Length of length = %u", ReadBigEndian(bytes, n));
    }
    uint8_t level[sizeof kLevel];
    if (!in_.Read(level, sizeof level, end))
        Fail(CIF_RC_TRUNCATED, "Error - level missing");
    Line("Level tag");
    if (std::memcmp(level, kLevel, sizeof level) != 0)
        Fail(CIF_RC_LEVEL, "Error - Incorrect level");
    Line("     Level = %x", level[0]);

    bool source = false;
    // The elements before the set of units may come in any order, and the tag of that set ends the
    // loop. Each case has to leave the position just behind its element, because the bottom of the
    // loop reads the next head from there. `next` is the message if that head is cut off, so it
    // names the element just finished.
    Tlv t = Head(end, "Error - Identifier missing");
    Line("Identifier and length indicator");
    while (t.tag != kTagSet) {
        if (t.indefinite)
            Line("Length of next tag is indefinite");
        const char *next = "Error - missing data after note text";
        switch (t.tag) {
        case kTagCcsid: {
            Line("CCSID tag");
            const uint32_t ccsid = Integer(t, nullptr);
            Line("     CCSID (1 Byte) = %d", static_cast<int>(ccsid));
            texts->ulCCSID = ccsid;
            // Put into force at once, so that the texts that follow are converted by it. The
            // writer places this element ahead of the language for that reason; until it is read
            // the page is 0.
            ctx_->ulCodePage = ccsid & kCodePageMask;
            break;
        }
        case kTagLanguage: {
            Line("Language Tag");
            const std::string lang = Text(t, nullptr);
            // The limit applies to the converted text, and szLanguage is written only after the
            // check.
            if (lang.size() > CIF_MAX_LANGUAGE)
                Fail(CIF_RC_LIMIT, "Error - language longer than three characters");
            std::memcpy(texts->szLanguage, lang.data(), lang.size());
            texts->szLanguage[lang.size()] = '\0';
            break;
        }
        case kTagTimestamp:
            Line("Private Data tag");
            Drop(t, file);
            break;
        case kTagContext3:
            Line("EXPTOK - ignored in this release");
            if (t.indefinite)
                Fail(CIF_RC_INVALID, "Error - length of value is indefinite");
            Drop(t, file);
            break;
        case kTagCons1:
            source = true;
            SourceSink(t, file, true);
            next = "Error - missing data after SOURCE";
            break;
        case kTagCons2:
            SourceSink(t, file, false);
            next = "Error - missing data after SINK";
            break;
        case kTagCons4:
            AttrDefs(t, file);
            next = "Error - missing data after delimiter";
            break;
        case kTagCons5:
            ClassDefs(t, file);
            next = "Error - missing delimiter for class defs tag";
            break;
        case kTagCons6:
            SubAttrs(t, file);
            next = "Error - missing delimiter for start of subattrs tag";
            break;
        default:
            Drop(t, file);
            next = "Error - missing data after delimiter";
            break;
        }
        t = Head(end, next);
    }
    st_.units = Open(t, file);
    // Collects the two findings that do not stop the header from being delivered. They are thrown
    // only at the end, when the tables and the position are complete. If both apply, the later one
    // replaces the first, so the caller sees kTagSet and not kTagCons1 as the second parameter.
    CifError missing{0};
    if (!source) {
        TraceText(ctx_, "Error - SOURCE data missing.");
        missing = {CIF_RC_MISSING, kTagCons1};
    }
    Line("Set of CIUs tag");
    constexpr const char *kNoUnitData = "Error - data missing after CIU tag";
    uint8_t first[2];
    if (!in_.Peek(first, sizeof first, st_.units.end))
        Fail(CIF_RC_TRUNCATED, kNoUnitData);
    // A set with no units answers this too, since its end pair is not a unit tag. unitPending then
    // stays false, and a following call for a unit fails at once. If only SOURCE is absent, the
    // units can still be read.
    if (first[0] != kTagUnit) {
        // The header is built and returned all the same; what follows is no
        // unit, so nothing more of it is read (not its length, which may be
        // anything, nor its contents), and the context is good only for its
        // close.
        TraceText(ctx_, "Error - missing Start of CIU tag");
        missing = {CIF_RC_MISSING, kTagSet};
    } else {
        const Tlv u = Head(st_.units.end, kNoUnitData);
        Line("   Start of CIU tag");
        // The start tag is consumed here and the scope stored, so Unit begins directly with the
        // contents.
        st_.unitPending = true;
        st_.unit_scope = Open(u, st_.units);
    }
    if (missing.code)
        throw missing;
}

// Stricter than the other header parts: exactly two texts, type then identifier, with nothing
// skipped between or after them. The same code serves both ends and picks the field by `source`.
void Reader::SourceSink(const Tlv &t, const Scope &outer, bool source)
{
    CIFHEADERTEXTS *texts = ctx_->pHeaderTexts;
    Line(source ? "Source Tag" : "Sink Tag");
    const Scope s = Open(t, outer);
    const char *badType = source ? "Error - Incorrect SOURCE type data" : "Error - Incorrect SINK type data";
    const char *badId = source ? "Error - Incorrect SOURCE ID data" : "Error - Incorrect SINK ID data";
    const char *delim = source ? "Error - missing delimiter after SOURCE" : "Error - missing delimiter after SINK";
    Tlv e = Head(s.end, "Error - missing value data after a tag");
    if (e.tag != kTagText)
        Fail(CIF_RC_SOURCE_SINK, badType);
    TextInto(e, source ? texts->szSourceType : texts->szSinkType, CIF_HEADER_TEXT_SIZE, nullptr);
    Line(source ? "     Source Type = %s" : "     Sink Type = %s", source ? texts->szSourceType : texts->szSinkType);
    e = Head(s.end, "Error - missing value data after a tag");
    if (e.tag != kTagText)
        Fail(CIF_RC_SOURCE_SINK, badId);
    if (source)
        TextInto(e, texts->szSourceId, CIF_SOURCE_ID_SIZE, nullptr);
    else
        TextInto(e, texts->szSinkId, CIF_HEADER_TEXT_SIZE, nullptr);
    Line(source ? "     Source ID = %s" : "     Sink ID = %s", source ? texts->szSourceId : texts->szSinkId);
    // Done here and not by Close because leftover elements answer CIF_RC_SOURCE_SINK in this
    // place, while Close would report them as truncation.
    if (s.indefinite) {
        uint8_t pair[2];
        if (!in_.Read(pair, 2, s.end))
            Fail(CIF_RC_TRUNCATED, delim);
        if (pair[0] != kTagEnd || pair[1] != kTagEnd)
            Fail(CIF_RC_SOURCE_SINK, delim);
        Line(source ? "Source Indefinite length delimiter" : "Sink Indefinite length delimiter");
    } else if (in_.Pos() != s.end) {
        Fail(CIF_RC_SOURCE_SINK, delim);
    }
}

// Fills the context's table in file order. An entry becomes visible only when the count goes up,
// after its end has been read, so a definition that fails halfway is not counted.
void Reader::AttrDefs(const Tlv &t, const Scope &outer)
{
    Line("Set of ATTDEFS tag");
    CIFATTRTABLE *table = ctx_->pAttrTable;
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv d = Head(s.end, "Error - missing data after ATTDEF tag");
        if (d.tag != kTagSequence) {
            Drop(d, s);
            continue;
        }
        Line("     ATTRDEF tag");
        if (d.indefinite)
            Line("        Indefinite length attrdef");
        // The import's code for a header of too many definitions, which it
        // could never see otherwise: the table holds no more.
        if (table->ulCount >= CIF_MAX_ATTR_DEFS)
            Fail(CIF_RC_ATTR_DEFS, "Error - more attribute definitions than this reader keeps");
        CIFATTRENTRY &entry = table->aEntries[table->ulCount];
        // The table is used again by a repeated header read, so an entry may still hold a name or
        // type from before that this definition does not bring.
        std::memset(&entry, 0, sizeof entry);
        const Scope ds = Open(d, s);
        if (!More(ds))
            Fail(CIF_RC_TRUNCATED, "Error - missing attribute ID length");
        // The first element is taken as the identifier whatever its tag; the elements after it may
        // come in any order.
        const Tlv id = Head(ds.end, "Error - missing attribute ID length");
        entry.usId = static_cast<USHORT>(Integer(id, "Error - missing attribute ID length"));
        Line("        ATTRIBUTE ID = %d", entry.usId);
        while (More(ds)) {
            const Tlv e = Head(ds.end, "Error - missing data after attribute type");
            switch (e.tag) {
            case kTagContext1:
                Line("        Attribute Type tag");
                entry.usType = static_cast<USHORT>(Integer(e, "Error - missing data after attribute type tag"));
                Line("             Type = %d", entry.usType);
                break;
            case kTagContext2:
                Line("        Attribute Name tag");
                TextInto(e, entry.szName, sizeof entry.szName, nullptr);
                Line("             Attribute Name = %s", entry.szName);
                break;
            case kTagContext3:
                Line("        Attribute Desc tag");
                TextInto(e, entry.szDescription, sizeof entry.szDescription, nullptr);
                Line("             Attribute Desc = %s", entry.szDescription);
                break;
            case 0x84:
            case 0x85:
            case 0x86:
            case 0x88:
            case 0x89:
            case 0x90:
            case 0x91:
            case 0x92: {
                // These tags are known by name to the trace alone. Their values are dropped, so
                // nothing about them reaches the caller.
                static const struct {
                    uint8_t tag;
                    const char *line;
                } kIgnored[] = {
                    {0x84, "        Length of value minimum tag"}, {0x85, "        Length of value maximum tag"},
                    {0x86, "        Length of value fixed tag"},   {0x88, "        Value minimum tag"},
                    {0x89, "        Value maximum tag"},           {0x90, "        Number - minimum tag"},
                    {0x91, "        Number - maximum tag"},        {0x92, "        Number - fixed tag"},
                };
                for (const auto &k : kIgnored)
                    if (k.tag == e.tag)
                        Line("%s", k.line);
                Drop(e, ds);
                break;
            }
            case kTagSetOfValues: {
                Line("        Set of values tag");
                if (e.indefinite)
                    Line("          Indefinite length for set of values");
                const Scope vs = Open(e, ds);
                while (More(vs))
                    Drop(Head(vs.end, "Error - missing data after value in set tag"), vs);
                Close(vs, "          Delimiter for set of values", "Error - missing data after delimiter");
                break;
            }
            case kTagAltText: AltText(e, ds); break;
            default: Drop(e, ds); break;
            }
        }
        Close(ds, "        Delimiter for attrdef", "Error - missing data after delimiter");
        ++table->ulCount;
    }
    Close(s, "Delimiter for set of ATTDEFS", "Error - missing data after delimiter");
}

// Works like AttrDefs with the class table, and hands the two lists of attribute numbers to
// ClassIds.
void Reader::ClassDefs(const Tlv &t, const Scope &outer)
{
    CIFCLASSTABLE *table = ctx_->pClassTable;
    const Scope s = Open(t, outer);
    uint8_t probe[2];
    // Asks for two bytes even before the loop, so a set of definite length 0 is refused here,
    // whereas an empty indefinite set passes thanks to its end pair. The writer leaves the element
    // out altogether when there are no classes.
    if (!in_.Peek(probe, 2, s.end))
        Fail(CIF_RC_TRUNCATED, "Error - missing set of class defs tag");
    Line("Set of Class Defs tag");
    while (More(s)) {
        const Tlv d = Head(s.end, "Error - missing set of class defs tag");
        if (d.tag != kTagSequence) {
            Drop(d, s);
            continue;
        }
        Line("     Class Def tag");
        if (d.indefinite)
            Line("        Indefinite Class Def tag");
        if (table->ulCount >= CIF_MAX_CLASS_DEFS)
            Fail(CIF_RC_LIMIT, "Error - more class definitions than this reader keeps");
        CIFCLASSENTRY &entry = table->aEntries[table->ulCount];
        std::memset(&entry, 0, sizeof entry);
        const Scope cs = Open(d, s);
        if (!More(cs))
            Fail(CIF_RC_TRUNCATED, "Error - missing class type tag and length data");
        const Tlv id = Head(cs.end, "Error - missing class type tag and length data");
        Line("        Class Type and length tag");
        entry.usId = static_cast<USHORT>(Integer(id, "Error - missing class type tag and length data"));
        Line("          Type = %d", entry.usId);
        while (More(cs)) {
            const Tlv e = Head(cs.end, "Error - missing delimiter for a class def tag");
            switch (e.tag) {
            case kTagContext2:
                Line("        Class Name tag");
                TextInto(e, entry.szName, sizeof entry.szName, nullptr);
                Line("           Class Name = %s", entry.szName);
                break;
            case kTagContext3:
                Line("        Class Desc tag");
                TextInto(e, entry.szDescription, sizeof entry.szDescription, nullptr);
                Line("           Class desc = %s", entry.szDescription);
                break;
            case kTagAltText: AltText(e, cs); break;
            case kTagCons4: ClassIds(e, cs, true, entry); break;
            case kTagCons5: ClassIds(e, cs, false, entry); break;
            default: Drop(e, cs); break;
            }
        }
        Close(cs, "          Delimiter for a class def tag", "Error - missing delimiter for a class def tag");
        ++table->ulCount;
    }
    Close(s, "Delimiter for set of class defs", "Error - missing delimiter for class defs tag");
}

void Reader::ClassIds(const Tlv &t, const Scope &outer, bool required, CIFCLASSENTRY &entry)
{
    Line(required ? "        Set of Required attributes tag" : "        Set of Optional attributes tag");
    if (t.indefinite)
        Line(required ? "           Indefinite length for Required attributes tag"
                      : "           Indefinite length for Optional attributes tag");
    const char *missing = required ? "Error - missing data after start of required attributes tag"
                                   : "Error - missing start of optional attributes tag";
    // References into the entry let one loop serve both lists. The count is checked before each
    // store, and a second list of the same kind in one class adds to the first rather than
    // replacing it.
    USHORT &count = required ? entry.usRequired : entry.usOptional;
    USHORT *ids = required ? entry.ausRequired : entry.ausOptional;
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv e = Head(s.end, missing);
        if (e.tag != kTagContext0) {
            Drop(e, s);
            continue;
        }
        Line(required ? "           Required attribute tag" : "           Optional attribute tag");
        if (count >= CIF_MAX_CLASS_ATTRS)
            Fail(CIF_RC_LIMIT, "Error - more attributes in a class than this reader keeps");
        ids[count] = static_cast<USHORT>(Integer(e, missing));
        Line(required ? "           Required Attribute = %d" : "                 Attribute ID = %d", ids[count]);
        ++count;
    }
    Close(s,
          required ? "           Delimiter for Set of Required attributes tag"
                   : "           Delimiter for set of Optional attribute tag",
          required ? "Error - missing delimiter for start of required attributes"
                   : "Error - missing delimiter for set of optional attributes tag");
}

// Reads the set only to move past it and trace it; no number is kept.
void Reader::SubAttrs(const Tlv &t, const Scope &outer)
{
    Line("Start of SUBATTRS tag");
    if (t.indefinite)
        Line("     Indefinite length set of SUBATTRS tag");
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv e = Head(s.end, "Error - missing data after set of subattrs tag");
        if (e.tag != kTagContext0) {
            Drop(e, s);
            continue;
        }
        Line("    SUBATTR tag");
        const std::string v = Value(e, "Error - missing data after subattr tag");
        // Shows the first byte alone. The cast to an unsigned type keeps a byte such as F0 from
        // printing as a negative number: it appears as 240.
        Line("            ID = %d", v.empty() ? 0 : static_cast<uint8_t>(v[0]));
    }
    Close(s, "     Delimiter for set of SUBATTRS tag", "Error - missing delimiter for start of subattrs tag");
}

// Walks alternate texts of attributes and classes without keeping any of them. Strings are traced
// as they stand in the file, with no code page conversion.
void Reader::AltText(const Tlv &t, const Scope &outer)
{
    Line("        Alternate Text Tag - ignored in this release");
    if (t.indefinite)
        Line("           Indefinite alternate text length");
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv d = Head(s.end, "Error - missing data after attribute alternate text tag");
        if (d.tag != kTagSequence) {
            Drop(d, s);
            continue;
        }
        if (d.indefinite)
            Line("           Indefinite start of alternate text length");
        Line("           Alternate text definition tag");
        const Scope ds = Open(d, s);
        while (More(ds)) {
            const Tlv e = Head(ds.end, "Error - missing delimiter for start of alternate text tag");
            switch (e.tag) {
            case kTagCcsid: {
                Line("           Alternate text CCSID tag");
                const std::string v = Value(e, "Error - missing attribute alternate text CCSID after tag");
                Line("           Alternate text CCSID tag");
                Line("           Alternate text CCSID  = %d", v.empty() ? 0 : static_cast<uint8_t>(v[0]));
                break;
            }
            case kTagLanguage:
                Line("           Alternate text language tag");
                // The call to Value among the arguments is also what moves the position past the
                // element. It must run whether or not a trace is open, so this line cannot be made
                // conditional on Tracing without leaving the reader in the middle of the element.
                Line("          Alternate text language = %s",
                     Value(e, "Error - missing attribute alternate text language after tag").c_str());
                break;
            case kTagContext2:
                Line("           Alternate text name tag");
                Line("          Alternate text name  = %s",
                     Value(e, "Error - missing attribute alternate text name data").c_str());
                break;
            case kTagContext3:
                Line("           Alternate text desc tag");
                Line("          Alternate text description = %s",
                     Value(e, "Error - missing attribute alternate text description").c_str());
                break;
            default: Drop(e, ds); break;
            }
        }
        Close(ds, "           Delimiter for indefinite length alternate text tag",
              "Error - missing delimiter in alternate text tag");
    }
    Close(s, "          Delimiter for alternate text tag", "Error - missing delimiter in alternate text tag");
}

CIFHEADERSTRUCT *Reader::BuildHeader()
{
    const CIFATTRTABLE *attrs = ctx_->pAttrTable;
    const CIFCLASSTABLE *classes = ctx_->pClassTable;
    // Counting at least one entry of each kind keeps both array pointers inside the block when a
    // table is empty. With 3 attributes and no class, room is made for 3 and 1, and ulClassDefs
    // still says 0.
    const size_t nAttrs = std::max<size_t>(attrs->ulCount, 1);
    const size_t nClasses = std::max<size_t>(classes->ulCount, 1);
    const size_t attrOff = sizeof(CIFHEADERSTRUCT);
    const size_t classOff = attrOff + nAttrs * sizeof(CIFATTRDEFSTRUCT);
    // Structure and both arrays share one block from calloc. The reader keeps no pointer to it
    // once it has been handed over, so it does not change or release it later.
    auto *block = static_cast<uint8_t *>(std::calloc(1, classOff + nClasses * sizeof(CIFCLASSDEFSTRUCT)));
    if (!block)
        Fail(CIF_RC_NO_MEMORY, "Error - allocating memory for the CIF Header pointer");
    auto *h = reinterpret_cast<CIFHEADERSTRUCT *>(block);
    CIFHEADERTEXTS *texts = ctx_->pHeaderTexts;
    // The strings are not copied: the header points into the context's texts and tables. They stay
    // as they are until the next header read on this context clears or overwrites them.
    h->ulCCSID = texts->ulCCSID;
    h->pszLanguage = texts->szLanguage;
    h->pszSourceType = texts->szSourceType;
    h->pszSourceId = texts->szSourceId;
    h->pszSinkType = texts->szSinkType;
    h->pszSinkId = texts->szSinkId;
    h->ulAttrDefs = attrs->ulCount;
    h->pAttrDefs = reinterpret_cast<CIFATTRDEFSTRUCT *>(block + attrOff);
    for (ULONG i = 0; i < attrs->ulCount; ++i) {
        CIFATTRENTRY &e = ctx_->pAttrTable->aEntries[i];
        h->pAttrDefs[i] = {e.usId, e.usType, e.szName, e.szDescription};
    }
    h->ulClassDefs = classes->ulCount;
    h->pClassDefs = reinterpret_cast<CIFCLASSDEFSTRUCT *>(block + classOff);
    for (ULONG i = 0; i < classes->ulCount; ++i) {
        CIFCLASSENTRY &e = ctx_->pClassTable->aEntries[i];
        CIFCLASSDEFSTRUCT &d = h->pClassDefs[i];
        d.usClassId = e.usId;
        d.pszName = e.szName;
        d.pszDescription = e.szDescription;
        d.ulRequired = e.usRequired;
        d.ulOptional = e.usOptional;
        // Copies the full array and not just the used entries. The rest is zero, because ClassDefs
        // clears an entry before filling it.
        std::memcpy(d.ausRequired, e.ausRequired, sizeof d.ausRequired);
        std::memcpy(d.ausOptional, e.ausOptional, sizeof d.ausOptional);
    }
    return h;
}

// ---------------------------------------------------------------- units

void Reader::Unit()
{
    // The counters and apElements refer to the previous unit's records, which are released a few
    // lines below. Everything the caller got from the last unit becomes invalid at this point, so
    // it has to be used or copied before the next call.
    ctx_->ulElements = 0;
    ctx_->ulRelations = 0;
    ctx_->ulFolderDepth = 0;
    std::memset(ctx_->apElements, 0, sizeof ctx_->apElements);
    st_.records.Clear();
    st_.unit = CIUSTRUCT{};
    ctx_->pCIU = &st_.unit;
    in_.Refresh();
    if (!st_.unitPending)
        Fail(CIF_RC_TRUNCATED, "Error - missing data after start of CIU tag");
    // Cleared before the contents are read, so that a unit which fails cannot be started again
    // from the middle: later calls then answer CIF_RC_TRUNCATED until the header is read again.
    st_.unitPending = false;
    CIUSTRUCT &u = st_.unit;
    const Scope us = st_.unit_scope;
    while (More(us)) {
        const Tlv t = Head(us.end, "Error - missing data after start of CIU tag");
        switch (t.tag) {
        case kTagCcsid:
            Line("     CIU CCSID tag");
            u.ulCCSID = Integer(t, nullptr);
            // Replaces the header's code page for the texts that follow. It stays in force after
            // this unit, until another CCSID element or a new header read sets a different one.
            ctx_->ulCodePage = u.ulCCSID & kCodePageMask;
            break;
        case kTagTimestamp:
            Line("     CIU Private data tag");
            Drop(t, us);
            break;
        case kTagLanguage:
            Line("     CIU Language tag");
            // Tested here to give the language its own code; Value would answer CIF_RC_INVALID for
            // an indefinite length.
            if (t.indefinite)
                Fail(CIF_RC_SOURCE_SINK, "Error - CIU language length is invalid");
            u.pszLanguage = st_.records.Text(Text(t, nullptr), kMinUnitText);
            break;
        case kTagContext0: {
            Line("     CIU RTN tag");
            const std::string v = Value(t, "Error - missing CIU RTN data");
            if (v.empty())
                Fail(CIF_RC_TRUNCATED, "Error - missing CIU RTN data");
            // Only the first byte counts, and it is taken as unsigned. The empty value has been
            // refused above, so reading it is within bounds.
            u.ulRTN = static_cast<uint8_t>(v[0]);
            break;
        }
        case kTagProc:
            Line("     CIU PROC tag");
            u.pszProc = st_.records.Text(Text(t, nullptr), kMinUnitText);
            Line("         Proc = %s", u.pszProc);
            break;
        case kTagUnitDesc:
            Line("     CIU Desc tag");
            u.pszDesc = st_.records.Text(Text(t, nullptr), kMinUnitText);
            Line("         Desc = %s", u.pszDesc);
            break;
        case kTagCons1: Relations(t, us); break;
        case kTagFolder:
        case kTagDocument:
        case kTagDuplicate:
        // Parent 0 marks an element at the top of the unit, outside any folder.
        case kTagFileTab: Element(t, us, 0); break;
        default: Drop(t, us); break;
        }
    }
    Close(us, nullptr, "Error - missing data after processing a folder or document");
    // What follows: the next unit, or the end of the set of units.
    const Scope &set = st_.units;
    // Elements of other kinds between two units are dropped. On finding a unit the call returns
    // with the position inside it; otherwise the set is closed, fMore stays 0 and a further call
    // for a unit fails.
    while (More(set)) {
        const Tlv t = Head(set.end, "Error - missing data after processing a folder or document");
        if (t.tag == kTagUnit) {
            Line("   Start of CIU tag");
            st_.unitPending = true;
            st_.unit_scope = Open(t, set);
            u.fMore = 1;
            return;
        }
        Drop(t, set);
    }
    Close(set, nullptr, "Error - missing data after processing a folder or document");
}

// Keeps the entries in file order in apRelation, each with its tag. Depending on the tag an entry
// carries no data, a number, one string or two. An unknown tag is dropped and takes no place in
// the array.
void Reader::Relations(const Tlv &t, const Scope &outer)
{
    Line("     CIU CREL tag");
    if (t.indefinite)
        Line("         Indefinite CREL tag");
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv e = Head(s.end, "Error - missing data after CIU CREL tag");
        const char *name = nullptr;
        switch (e.tag) {
        case CIF_REL_CRPL: name = "          CRPL tag"; break;
        case CIF_REL_CINSF: name = "          CINSF tag"; break;
        case CIF_REL_CINSD: name = "          CINSD tag"; break;
        case CIF_REL_CMOD: name = "          CMOD tag"; break;
        case CIF_REL_CNEW:
        case CIF_REL_CMEM:
        case CIF_REL_CINST: break;
        default: Drop(e, s); continue;
        }
        if (ctx_->ulRelations >= CIF_MAX_RELATIONS)
            Fail(CIF_RC_LIMIT, "Error - more relation entries in a unit than this reader keeps");
        auto *rel = st_.records.New<CIURELSTRUCT>();
        st_.unit.apRelation[ctx_->ulRelations++] = rel;
        rel->ulTag = e.tag;
        const Scope es = Open(e, s);
        // The writer puts this entry out with length 0, which gives an empty scope; whatever
        // another writer may have placed inside is dropped.
        if (e.tag == CIF_REL_CNEW) {
            Line("          CNEW tag");
            DropRest(es);
        } else if (e.tag == CIF_REL_CMEM) {
            Line("          CMEM tag");
            // An indefinite element has length 0 as well, so it is refused here together with an
            // empty one.
            if (e.length == 0)
                Fail(CIF_RC_TRUNCATED, "Error - missing CIU CMEM data");
            rel->ulMember = Integer(e, "Error - missing CIU CMEM data");
            Line("            UID = %d", static_cast<int>(rel->ulMember));
            // Integer has read the value to its last byte, so there is no scope left to close.
            continue;
        } else if (e.tag == CIF_REL_CINST) {
            Line("          CINST tag");
            const Tlv a = Head(es.end, "Error - missing CIU CINST string2 length data");
            rel->pszString1 = st_.records.Text(Text(a, nullptr));
            Line("            String1 = %s", rel->pszString1);
            const Tlv b = Head(es.end, "Error - missing CIU CINST string2 length data");
            rel->pszString2 = st_.records.Text(Text(b, nullptr));
            Line("            String2 = %s", rel->pszString2);
            DropRest(es);
        } else {
            Line("%s", name);
            const Tlv a = Head(es.end, "Error - missing data after tag within CIU CREL");
            rel->pszString1 = st_.records.Text(Text(a, nullptr));
            Line("            String = %s", rel->pszString1);
            DropRest(es);
        }
        Close(es, nullptr, "Error - missing data after CIU CREL");
    }
    Close(s, "         Delimiter for CREL tag", "Error - missing data after CIU CREL");
}

// Records the element in two ways, by index in apElements and through pNext from the one before.
// The list is flat and in the order of reading. A folder numbered 1 that holds document 2 gives
// two neighbours in the list, and the tree is found again through ulParent, which is 1 for the
// document.
CIUITEMSTRUCT *Reader::NewElement()
{
    if (ctx_->ulElements >= CIF_MAX_ELEMENTS)
        Fail(CIF_RC_LIMIT, "Error - more elements in a unit than this reader keeps");
    auto *item = st_.records.New<CIUITEMSTRUCT>();
    if (ctx_->ulElements > 0)
        ctx_->apElements[ctx_->ulElements - 1]->pNext = item;
    else
        st_.unit.pFirstItem = item;
    ctx_->apElements[ctx_->ulElements++] = item;
    return item;
}

// Enters the record before the contents are read, so a folder stands ahead of everything inside
// it. An exception leaves nesting_ raised, which does no harm because the Reader ends with the
// call.
void Reader::Element(const Tlv &t, const Scope &outer, ULONG parent)
{
    // A document inside 40 folders is one level deeper than the folders.
    if (nesting_ > CIF_MAX_NESTING)
        Fail(CIF_RC_LIMIT, "Error - elements nested deeper than this reader keeps");
    CIUITEMSTRUCT *item = NewElement();
    ++nesting_;
    switch (t.tag) {
    case kTagDuplicate: {
        Line("      Duplicate (item reference) tag");
        item->ulParent = parent;
        if (parent)
            Line("        Parent = %d", static_cast<int>(parent));
        // Length 0 also stands for an indefinite length, and neither carries a number to refer to.
        if (t.length == 0)
            Fail(CIF_RC_TRUNCATED, "Error - missing duplicate item UID");
        item->ulItemNumber = Integer(t, "Error - missing duplicate item UID");
        Line("      Duplicate UID = %d", static_cast<int>(item->ulItemNumber));
        break;
    }
    case kTagFileTab: FileTab(t, outer, parent); break;
    default: Item(t, outer, parent, item); break;
    }
    --nesting_;
}

// The tab has no number that its contents could name, so they get the folder around the tab as
// their parent. The tab's own record stays in the list with its other fields zero.
void Reader::FileTab(const Tlv &t, const Scope &outer, ULONG parent)
{
    const Scope s = Open(t, outer);
    if (!in_.Skip(kFileTabSkip, s.end))
        Fail(CIF_RC_TRUNCATED, "Error - missing data after CIU CMEM data");
    const Tlv c = Head(s.end, "Error - missing data after CIU CMEM data");
    if (c.tag != kTagSet)
        Fail(CIF_RC_INVALID, "Error - Incorrect level");
    const Scope cs = Open(c, s);
    while (More(cs)) {
        const Tlv e = Head(cs.end, "Error - missing data after CIU CMEM data");
        if (e.tag == kTagDuplicate || e.tag == kTagFolder || e.tag == kTagDocument || e.tag == kTagFileTab)
            Element(e, cs, parent);
        else
            Drop(e, cs);
    }
    Close(cs, "          Delimiter for set of file tab contents", "Error - missing data after delimiter");
    // Anything behind the contents is passed over, so that Close finds the end of the tab.
    DropRest(s);
    Close(s, "          Delimiter for set of file tab", "Error - missing data after delimiter");
}

void Reader::Item(const Tlv &t, const Scope &outer, ULONG parent, CIUITEMSTRUCT *item)
{
    const bool folder = t.tag == kTagFolder;
    if (t.indefinite)
        Line("    Indefinite length item");
    Line(folder ? "      Folder" : "      Document");
    if (parent)
        Line("        Parent = %d", static_cast<int>(parent));
    item->ulKind = folder ? CIF_KIND_FOLDER : CIF_KIND_DOCUMENT;
    item->ulParent = parent;
    if (folder) {
        // Bounds the index into aulFolderStack. The count in Element does not do this job, as it
        // also takes in documents and tabs and allows one level more.
        if (ctx_->ulFolderDepth >= CIF_MAX_NESTING)
            Fail(CIF_RC_LIMIT, "Error - folders nested deeper than this reader keeps");
        // The number is not known yet; the slot holds 0 until the number element has been read.
        ctx_->aulFolderStack[ctx_->ulFolderDepth++] = 0;
    }
    std::vector<CIUOBJECTSTRUCT *> parts;
    const Scope s = Open(t, outer);
    bool inContent = false;
    while (More(s)) {
        const Tlv e = Head(s.end, "Error - missing data after item tag");
        const bool content = e.tag == kTagContext0 || e.tag == kTagCons0 || e.tag == kTagCons1;
        if (content && !inContent)
            Line("        Document Content:");
        // Remembers the kind of the previous element so that a run of content elements gets one
        // heading in the trace. Another element between two of them makes the heading appear
        // again.
        inContent = content;
        switch (e.tag) {
        case kTagNumber:
            Line("        Item UID tag");
            item->ulItemNumber = Integer(e, nullptr);
            Line("        ID = %lu", static_cast<unsigned long>(item->ulItemNumber));
            if (folder)
                ctx_->aulFolderStack[ctx_->ulFolderDepth - 1] = item->ulItemNumber;
            break;
        case kTagCcsid:
            Line("        Item CCSID tag");
            Drop(e, s);
            break;
        case kTagLanguage:
            Line("        Item Language tag");
            Drop(e, s);
            break;
        case kTagTimestamp:
            Line("        Item Private Data tag");
            Drop(e, s);
            break;
        case kTagEventSet:
            Line("        Item Event Set tag");
            Drop(e, s);
            break;
        case kTagNoteSet: NoteSet(e, s, item); break;
        case kTagAttrSet: AttrSet(e, s, item); break;
        case kTagSet:
            Line("        Folder Contents:");
            // The contents take the item's number as their parent at this moment, so the number
            // element has to come first, as the writer puts it. Before that the value is still 0,
            // the mark of the top level.
            Contents(e, s, item->ulItemNumber);
            break;
        case kTagContext0:
        case kTagCons0:
        case kTagCons1: Content(e, s, parts); break;
        default: Drop(e, s); break;
        }
    }
    Close(s, "    Delimiter for Indefinite length item", "Error - delimiter missing for indefinite length item");
    // Undone on the normal path only; after a failure the next call to Unit sets the depth back to
    // 0.
    if (folder)
        --ctx_->ulFolderDepth;
    // The number of parts is known only now, so they are collected in a vector and the pointers
    // are copied into a block that lives as long as the unit. Without parts, ppParts stays null.
    if (!parts.empty()) {
        auto **pp = static_cast<CIUOBJECTSTRUCT **>(st_.records.Alloc(parts.size() * sizeof(CIUOBJECTSTRUCT *)));
        for (size_t i = 0; i < parts.size(); ++i)
            pp[i] = parts[i];
        item->ppParts = pp;
        item->ulParts = static_cast<ULONG>(parts.size());
    }
}

void Reader::Contents(const Tlv &t, const Scope &outer, ULONG parent, int depth)
{
    // A set directly inside a set is read as more contents of the same folder. Such levels do not
    // pass through Element and are not counted by nesting_, so they need this bound of their own.
    if (depth >= kMaxSkipDepth)
        Fail(CIF_RC_LIMIT, "Error - elements nested too deep");
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv e = Head(s.end, "Error - missing data after processing a folder or document");
        if (e.tag == kTagSet)
            Contents(e, s, parent, depth + 1);
        else if (e.tag == kTagDuplicate || e.tag == kTagFolder || e.tag == kTagDocument || e.tag == kTagFileTab)
            Element(e, s, parent);
        else
            Drop(e, s);
    }
    Close(s, nullptr, "Error - missing data after processing a folder or document");
}

void Reader::NoteSet(const Tlv &t, const Scope &outer, CIUITEMSTRUCT *item)
{
    Line("        Item Note set tag");
    if (t.indefinite)
        Line("        Indefinite length Item Note set tag");
    // An item has one note set record. If the file brings a second set, its notes are added behind
    // those of the first, and the limit on notes holds for both together.
    if (!item->pNoteSet)
        item->pNoteSet = st_.records.New<CIUNOTESETSTRUCT>();
    CIUNOTESETSTRUCT *set = item->pNoteSet;
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv e = Head(s.end, "Error - missing data after item note set tag.");
        switch (e.tag) {
        case kTagNumber:
            Line("               Note UID tag");
            set->ulNoteSetNumber = Integer(e, nullptr);
            Line("                    UID = %d", static_cast<int>(set->ulNoteSetNumber));
            break;
        case kTagCcsid:
            Line("               Note CCSID tag");
            Drop(e, s);
            break;
        case kTagLanguage:
            Line("          Item Note Lang tag");
            Drop(e, s);
            break;
        case kTagTimestamp:
            Line("          Item Note Private data tag");
            Drop(e, s);
            break;
        case kTagSequence: {
            Line("               Note Sequence tag");
            if (e.indefinite)
                Line("               Indefinite Note Sequence tag");
            const Scope qs = Open(e, s);
            while (More(qs)) {
                const Tlv n = Head(qs.end, "Error - missing data after item note seq tag");
                if (n.tag == kTagSequence)
                    Note(n, qs, item, set);
                else
                    Drop(n, qs);
            }
            Close(qs, "               Delimiter for indefinite length Note sequence",
                  "Error - missing delimiter for note sequence");
            break;
        }
        default: Drop(e, s); break;
        }
    }
    Close(s, "        Delimiter for Indefinite length Item Note set tag", "Error - missing delimiter for note set");
}

void Reader::Note(const Tlv &t, const Scope &outer, CIUITEMSTRUCT *item, CIUNOTESETSTRUCT *set)
{
    Line("                 Note tag");
    if (t.indefinite)
        Line("                 Indefinite length Note tag");
    if (set->ulNotes >= CIF_MAX_NOTES)
        Fail(CIF_RC_LIMIT, "Error - more notes for an item than this reader keeps");
    // Notes live in a fixed array inside the set, so the limit above is also the bound of this
    // index. The item's count is kept equal to the set's.
    CIUNOTESTRUCT *note = &set->aNotes[set->ulNotes++];
    item->ulNotes = set->ulNotes;
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv e = Head(s.end, "Error - missing data after note tag");
        if (e.tag == kTagCons0) {
            Line("                 Note Attribute set tag");
            if (e.indefinite)
                Line("                 Indefinite length Note attr set");
            const Scope as = Open(e, s);
            while (More(as)) {
                const Tlv a = Head(as.end, "Error - missing data after note attribute tag");
                if (a.tag == kTagCons1)
                    NoteAttr(a, as, note);
                else
                    Drop(a, as);
            }
            Close(as, "                 Delimiter for indefinite length Note attribute set",
                  "Error - missing delimiter for note attribute set");
        } else if (e.tag == kTagContext1) {
            if (e.indefinite)
                Fail(CIF_RC_INVALID, "Error - length of value is indefinite");
            // Empty content is handed on as null with length 0, which also clears what an earlier
            // content element of the same note may have left.
            if (e.length > 0) {
                Line("              Note Content length = %lu", static_cast<unsigned long>(e.length));
                Line("              Note Content offset = %lu", static_cast<unsigned long>(e.start));
                const std::string raw = Value(e, "Error - missing data for a note");
                std::string text;
                if (!TranslateNote(FileToProcess(ctx_->ulCodePage), raw, text))
                    Fail(CIF_RC_INVALID, "Error - text holds bytes its code page does not have");
                // Value has limited the bytes in the file, but the conversion may change their
                // number, so the result is measured again.
                if (text.size() > CIF_MAX_TEXT)
                    Fail(CIF_RC_LIMIT, "Error - value longer than this reader keeps");
                note->pContent = st_.records.Text(text);
                // The stored text has a terminator behind it that this length does not count.
                note->ulContentLength = static_cast<ULONG>(text.size());
            } else {
                note->pContent = nullptr;
                note->ulContentLength = 0;
            }
        } else {
            Drop(e, s);
        }
    }
    Close(s, "                 Delimiter for indefinite length note", "Error - missing delimiter for note");
}

// Expects the attribute's number first and its value second. The table supplies the trace line and
// the message for a value that is cut off; a number it does not hold is traced as UNKNOWN, and the
// value is dropped.
void Reader::NoteAttr(const Tlv &t, const Scope &outer, CIUNOTESTRUCT *note)
{
    Line("                   Note Attribute tag");
    if (t.indefinite)
        Line("                 Indefinite length Note attribute");
    const Scope s = Open(t, outer);
    const Tlv n = Head(s.end, "Error - missing  note attribute type data");
    const uint32_t number = Integer(n, "Error - missing  note attribute type data");
    static const struct {
        uint32_t number;
        const char *line;
        const char *missing;
    } kTypes[] = {
        {kNoteAttrTimestamp, "                Type = TS", "Error - missing note TS attribute length data"},
        {kNoteAttrUser, "                Type = UserID", "Error - missing note UserID attribute length data"},
        {kNoteAttrDesc, "                Type = Desc", "Error - missing note desc attribute length data"},
        {kNoteAttrClass, "                Type = CC", "Error - missing note CC attribute length data"},
    };
    const char *line = "                Type = UNKNOWN";
    const char *missing = "Error - missing note CC attribute length data";
    for (const auto &k : kTypes)
        if (k.number == number) {
            line = k.line;
            missing = k.missing;
        }
    Line("%s", line);
    if (!More(s))
        Fail(CIF_RC_TRUNCATED, missing);
    const Tlv v = Head(s.end, missing);
    if (number == kNoteAttrTimestamp) {
        const std::string ts = Text(v, nullptr);
        if (ts.size() >= CIF_TIMESTAMP_SIZE)
            Fail(CIF_RC_LIMIT, "Error - note time stamp longer than 30 characters");
        std::memcpy(note->szTimestamp, ts.data(), ts.size());
        note->szTimestamp[ts.size()] = '\0';
        Line("                Value = %s", note->szTimestamp);
    } else if (number == kNoteAttrUser || number == kNoteAttrDesc) {
        const std::string text = Text(v, nullptr);
        char *&field = number == kNoteAttrUser ? note->pszUserId : note->pszDescription;
        // Set to null first, so an empty value leaves null rather than a pointer to an empty
        // string, also when the attribute occurs twice.
        field = nullptr;
        if (!text.empty()) {
            field = st_.records.Text(text);
            Line("                Value = %s", field);
        }
    } else {
        Drop(v, s);
    }
    DropRest(s);
    Close(s, "                 Delimiter for indefinite length Note attribute",
          "Error - missing delimiter for note attribute");
}

CIFATTRVALSTRUCT **Reader::AttrArray(const std::vector<CIFATTRVALSTRUCT *> &vals)
{
    // One entry more than there are values, left zero by Alloc, so the array ends with a null
    // pointer and is itself not null even when it is empty.
    auto **pp = static_cast<CIFATTRVALSTRUCT **>(st_.records.Alloc((vals.size() + 1) * sizeof(CIFATTRVALSTRUCT *)));
    for (size_t i = 0; i < vals.size(); ++i)
        pp[i] = vals[i];
    return pp;
}

void Reader::AttrSet(const Tlv &t, const Scope &outer, CIUITEMSTRUCT *item)
{
    Line("        Item Set of attributes tag");
    if (t.indefinite)
        Line("        Indefinite length attribute set tag");
    std::vector<CIFATTRVALSTRUCT *> vals;
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv e = Head(s.end, "Error - missing data after attribute set tag");
        if (e.indefinite)
            Line("             Indefinite length Set of attributes tag");
        switch (e.tag) {
        case kTagCcsid:
            Line("             Attribute CCSID tag");
            Drop(e, s);
            break;
        case kTagNumber:
            Line("             Attribute UID tag");
            Drop(e, s);
            break;
        case kTagTimestamp:
            Line("             Attribute private data tag");
            Drop(e, s);
            break;
        case kTagLanguage:
            Line("             Attribute language tag");
            Drop(e, s);
            break;
        // The result is assigned, so if a set holds several lists the last one is what the item
        // gets.
        case kTagSet: vals = AttrList(e, s, "             Delimiter for Set of attributes"); break;
        default: Drop(e, s); break;
        }
    }
    Close(s, "        Delimiter for Indefinite length attribute set",
          "Error - missing Delimiter for Indefinite length attribute set");
    item->ppAttrs = AttrArray(vals);
    item->ulAttrs = static_cast<ULONG>(vals.size());
}

// Serves items and wrapped parts alike; a part passes null for the delimiter, and no line is
// traced at its end. The values belong to the unit's records, and the vector returned holds only
// pointers to them.
std::vector<CIFATTRVALSTRUCT *> Reader::AttrList(const Tlv &t, const Scope &outer, const char *delimiter)
{
    Line("             Start of attributes tag");
    std::vector<CIFATTRVALSTRUCT *> vals;
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv e = Head(s.end, "Error -  missing data after attribute set tag");
        if ((e.tag == kTagCons1 || e.tag == kTagCons2) && e.indefinite)
            Line("             Indefinite length Start of attributes tag");
        if (e.tag == kTagCons1)
            SingleValue(e, s, vals);
        else if (e.tag == kTagCons2)
            Group(e, s, vals);
        else
            Drop(e, s);
    }
    Close(s, delimiter, "Error - missing Delimiter for Set of attributes");
    return vals;
}

// The number comes first and decides through SystemAttrType how the next element is read. The
// record joins the list once its value has been read, and any further elements are dropped.
void Reader::SingleValue(const Tlv &t, const Scope &outer, std::vector<CIFATTRVALSTRUCT *> &vals)
{
    Line("                Single value attribute tag");
    const Scope s = Open(t, outer);
    const Tlv n = Head(s.end, "Error - missing attribute length data");
    const uint32_t number = Integer(n, "Error - missing attribute length data");
    // usAttrId has 16 bits. Without this test 65537 would be stored as attribute 1.
    if (number > 0xFFFF)
        Fail(CIF_RC_INVALID, "Error - attribute number out of range");
    Line("                   Attribute ID = %d", static_cast<int>(number));
    const Tlv v = Head(s.end, "Error - missing data after attribute data");
    Line("                   Length = %lu", static_cast<unsigned long>(v.length));
    auto *val = st_.records.New<CIFATTRVALSTRUCT>();
    val->ulKind = CIF_VALUE_SYSTEM;
    val->usAttrId = static_cast<USHORT>(number);
    const SysType type = SystemAttrType(number);
    switch (type) {
    case kBool:
    case kInt:
    case kEnum: {
        Line(type == kBool  ? "                   Type = BOOL"
             : type == kInt ? "                   Type = INT"
                            : "                   Type = ENUM");
        // Has to come before the test for length 0: an indefinite value also shows length 0 and
        // would otherwise be taken for NULL.
        if (v.indefinite)
            Fail(CIF_RC_INVALID, "Error - length of value is indefinite");
        if (v.length == 0) {
            Line("                   Value = NULL");
            break;
        }
        if (!IntegerWidth(v.length))
            Fail(CIF_RC_INVALID, "Error - integer value of a width other than 1, 2 or 4 bytes");
        const uint32_t x = Integer(v, "Error - missing data after attribute data");
        val->ulLength = static_cast<ULONG>(v.length);
        val->pValue = st_.records.Alloc(val->ulLength);
        // The width in the file is kept. The bytes 01 2C are read as 300, and the value is stored
        // in two bytes with ulLength 2, so the caller must go by ulLength and not assume four
        // bytes.
        WriteNative(val->pValue, x, val->ulLength);
        Line("                   Value = %d", v.length == sizeof(uint32_t) ? static_cast<int>(x) : static_cast<int>(x));
        break;
    }
    case kOcts: {
        Line("                   Type = OCTS");
        std::string bytes;
        if (v.Constructed()) {
            // Another writer's form: the bytes inside one inner element.
            const Scope os = Open(v, s);
            if (More(os)) {
                const Tlv inner = Head(os.end, "Error - missing data after attribute data");
                bytes = Value(inner, "Error - missing data after attribute data");
            }
            DropRest(os);
            Close(os, nullptr, "Error - missing data after attribute data");
        } else {
            bytes = Value(v, "Error - missing data after attribute data");
        }
        val->ulLength = static_cast<ULONG>(bytes.size());
        // Even an empty value gets a pointer here, with ulLength 0. The zero byte that Text adds
        // behind the value is not counted.
        val->pValue = st_.records.Text(bytes);
        uint32_t first = 0;
        // For the trace only: at most the first four bytes are shown as a number. `first` starts
        // at 0, so a shorter value leaves the remaining bytes defined.
        std::memcpy(&first, bytes.data(), std::min(bytes.size(), sizeof first));
        Line("                   Value = %d", static_cast<int>(first));
        break;
    }
    case kOkvc:
    case kTs: {
        Line(type == kOkvc ? "                   Type = OKVC" : "                   Type = TS");
        const std::string text = Text(v, "Error - missing data after attribute data");
        if (!text.empty()) {
            val->pValue = st_.records.Text(text);
            val->ulLength = static_cast<ULONG>(text.size());
        }
        Line("                   Value = %s", text.c_str());
        break;
    }
    default: {
        static const struct {
            SysType type;
            const char *line;
        } kRefused[] = {
            {kObid, "                   Type = OBID"},
            {kSeq, "                   Type = SEQ"},
            {kSetType, "                   Type = SET"},
            {kEol, "                   Type = EOL"},
        };
        for (const auto &k : kRefused)
            if (k.type == type)
                Line("%s", k.line);
        // A type that cannot be carried ends the whole call, which is why the writer leaves such
        // values out. There is no message, so the trace keeps its last line naming the type and is
        // not closed by an error line.
        Fail(CIF_RC_INVALID, nullptr);
    }
    }
    vals.push_back(val);
    DropRest(s);
    Close(s, "              Delimiter for Start of attributes tag",
          "Error - missing Delimiter for Start of attributes tag");
}

// Only the group of index data is kept, and each attribute in it becomes a record of kind
// CIF_VALUE_USER in the same list as the system values.
void Reader::Group(const Tlv &t, const Scope &outer, std::vector<CIFATTRVALSTRUCT *> &vals)
{
    Line("                Multi value attribute tag");
    const Scope s = Open(t, outer);
    const Tlv g = Head(s.end, "Error - missing length of attribute data");
    const uint32_t group = Integer(g, "Error - missing attribute ID data");
    if (group != kGroupIndexData) {
        // A group of another kind still has to be read to its end, or the next head would be taken
        // from its middle.
        DropRest(s);
        Close(s, "              Delimiter for Start of attributes tag",
              "Error - missing Delimiter for Start of attributes tag");
        return;
    }
    while (More(s)) {
        const Tlv u = Head(s.end, "Error - missing data after Index data attribute tag");
        if (u.tag != kTagSet) {
            Drop(u, s);
            continue;
        }
        Line("                Set of User defined attributes tag");
        if (u.indefinite)
            Line("                Indefinite length Set of User defined attributes tag");
        const Scope us = Open(u, s);
        while (More(us)) {
            const Tlv a = Head(us.end, "Error - missing data after index data attribute tag");
            if (a.tag != kTagSequence) {
                Drop(a, us);
                continue;
            }
            Line("                     Attribute tag");
            if (a.indefinite)
                Line("                     Indefinite length Attribute tag");
            const Scope as = Open(a, us);
            const Tlv id = Head(as.end, "Error - missing attribute ID tag");
            const uint32_t number = Integer(id, "Error - missing attribute ID tag");
            if (number > 0xFFFF)
                Fail(CIF_RC_INVALID, "Error - attribute number out of range");
            Line("                     Attribute ID = %d", static_cast<int>(number));
            const Tlv v = Head(as.end, "Error - missing note UserID attribute length data");
            Line("                     Length = %lu", static_cast<unsigned long>(v.length));
            // The file does not say whether a user value is a number or a text, as the writer puts
            // both under the same tag. The bytes are therefore kept as they stand, without
            // conversion: 300 written in two bytes arrives as 01 2C.
            const std::string bytes = Value(v, "Error - missing note UserID attribute length data");
            auto *val = st_.records.New<CIFATTRVALSTRUCT>();
            val->ulKind = CIF_VALUE_USER;
            val->usAttrId = static_cast<USHORT>(number);
            val->ulLength = static_cast<ULONG>(bytes.size());
            if (!bytes.empty()) {
                val->pValue = st_.records.Text(bytes);
                Line("%s", ByteLine("                     Attribute Value = ", bytes).c_str());
            } else {
                Line("                     Attribute Value = NULL");
            }
            vals.push_back(val);
            DropRest(as);
            Close(as, "                     Delimiter for Attribute tag",
                  "Error - missing Delimiter for Attribute tag");
        }
        Close(us, "                Delimiter for Set of User defined attributes tag",
              "Error - missing Delimiter for Set of User defined attributes tag");
    }
    Close(s, "              Delimiter for Start of attributes tag",
          "Error - missing Delimiter for Start of attributes tag");
}

CIUOBJECTSTRUCT *Reader::NewPart(std::vector<CIUOBJECTSTRUCT *> &parts)
{
    auto *p = st_.records.New<CIUOBJECTSTRUCT>();
    parts.push_back(p);
    return p;
}

// Notes where the bytes of a part lie and moves past them; content itself is not loaded. The
// length needs no test, since Head accepts at most four length bytes, but the start may lie beyond
// what ulOffset can hold.
void Reader::PartAt(CIUOBJECTSTRUCT *part, const Tlv &t, uint64_t limit, const char *msg)
{
    if (t.indefinite)
        Fail(CIF_RC_INVALID, "Error - length of value is indefinite");
    if (t.start > kMaxOffset)
        Fail(CIF_RC_LIMIT, "Error - content part beyond four gigabytes into the file");
    part->ulLength = static_cast<ULONG>(t.length);
    part->ulOffset = static_cast<ULONG>(t.start);
    SkipContents(t, limit, msg);
}

// Content comes in three forms: a single primitive element, which is one part, a run of segments,
// and a wrapper whose sequences may each bring attributes with their content.
void Reader::Content(const Tlv &t, const Scope &outer, std::vector<CIUOBJECTSTRUCT *> &parts)
{
    if (t.tag == kTagContext0) {
        CIUOBJECTSTRUCT *part = NewPart(parts);
        PartAt(part, t, outer.end, "Error - missing beginning of object part");
        Line("          Content length = %lu", static_cast<unsigned long>(part->ulLength));
        Line("          Content offset = %lu", static_cast<unsigned long>(part->ulOffset));
        return;
    }
    if (t.tag == kTagCons0) {
        Segments(t, outer, parts, nullptr);
        return;
    }
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv p = Head(s.end, "Error - missing data after ATTDEF tag");
        if (p.tag == kTagSequence)
            WrappedPart(p, s, parts);
        else
            Drop(p, s);
    }
    Close(s, nullptr, "Error - missing data after object data");
}

// The content of an A0: a run of 04 segments, each a part of its own, or one
// element with a long-form length. first, when given, takes the first part.
void Reader::Segments(const Tlv &t, const Scope &outer, std::vector<CIUOBJECTSTRUCT *> &parts, CIUOBJECTSTRUCT *first)
{
    const Scope s = Open(t, outer);
    bool firstSegment = true;
    while (More(s)) {
        const Tlv c = Head(s.end, "Error - missing beginning of object part");
        // A segment is taken by its tag whatever the form of its length; other primitive elements
        // count as content only with a long-form length.
        if (c.tag == kTagOctets || (!c.Constructed() && c.LongForm())) {
            CIUOBJECTSTRUCT *part = first ? first : NewPart(parts);
            // The part handed in is used once, so the segments after the first get records of
            // their own.
            first = nullptr;
            PartAt(part, c, s.end, "Error - missing data after indefinite length object");
            if (c.tag == kTagOctets) {
                part->fSegmented = 1;
                // Three segments in one run are marked 1, 0, 0, so a caller can put them together
                // again and see where a new run begins.
                part->fFirstSegment = firstSegment ? 1 : 0;
                firstSegment = false;
                Line("          Constructed Content length = %lu", static_cast<unsigned long>(part->ulLength));
                Line("          Constructed Content offset = %lu", static_cast<unsigned long>(part->ulOffset));
            } else {
                Line("          Part Content length = %lu", static_cast<unsigned long>(part->ulLength));
                Line("          Part Content offset = %lu", static_cast<unsigned long>(part->ulOffset));
            }
        } else {
            Drop(c, s);
        }
    }
    Close(s, nullptr, "Error - missing data after indefinite length object");
}

void Reader::WrappedPart(const Tlv &t, const Scope &outer, std::vector<CIUOBJECTSTRUCT *> &parts)
{
    // Made before anything is read, because the attribute list stands ahead of the content and
    // needs a part to belong to.
    CIUOBJECTSTRUCT *part = NewPart(parts);
    bool filled = false;
    const Scope s = Open(t, outer);
    while (More(s)) {
        const Tlv c = Head(s.end, "Error - missing data after object data");
        if (c.tag == kTagSet) {
            const std::vector<CIFATTRVALSTRUCT *> vals = AttrList(c, s, nullptr);
            part->ppAttrs = AttrArray(vals);
            part->ulAttrs = static_cast<ULONG>(vals.size());
            // The writer closes a part's attribute list with one pair more
            // than its nesting needs, before the part's content.
            uint8_t look[3];
            // Without this step More would take the extra pair for the end of the part, and the
            // content would be lost. Three bytes are looked at because the pair alone could be the
            // true end; only when a content tag follows is it skipped. So 00 00 A0 is passed over
            // up to the A0, while 00 00 before another tag is left for Close.
            if (s.indefinite && c.indefinite && in_.Peek(look, sizeof look, s.end) && look[0] == kTagEnd &&
                look[1] == kTagEnd && (look[2] == kTagCons0 || look[2] == kTagContext0))
                in_.Skip(2, s.end);
        } else if (c.tag == kTagContext0) {
            // Content after the first gets a new part, which has no attributes of its own; those
            // read before stay with the first part.
            CIUOBJECTSTRUCT *p = filled ? NewPart(parts) : part;
            filled = true;
            PartAt(p, c, s.end, "Error - missing data after object data");
            Line("          Sub document Content length = %lu", static_cast<unsigned long>(p->ulLength));
            Line("          Sub document Content offset = %lu", static_cast<unsigned long>(p->ulOffset));
        } else if (c.tag == kTagCons0) {
            Segments(c, s, parts, filled ? nullptr : part);
            filled = true;
        } else {
            Drop(c, s);
        }
    }
    Close(s, nullptr, "Error - missing delimiter for indefinite length of object");
}

// ulParam1 is set to 0, so a caller cannot pick up a pointer from an earlier call. A failure that
// does return a pointer has to store it after this.
void SetError(RCSTRUCT *pRC, const CifError &e)
{
    pRC->ulRC = e.code;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = e.param2;
}

} // namespace
} // namespace kqz::cif

using namespace kqz::cif;

extern "C" {

// The context is returned in ulParam1 even when the open fails, except when it could not be
// allocated. On success only ulParam1 is written, so the result has to be judged by the return
// value and not by ulRC.
KQZAPI LONG Qx3OpenImportCIF(const char *pszPath, RCSTRUCT *pRC)
{
    auto *ctx = static_cast<CIFCONTEXT *>(std::calloc(1, sizeof(CIFCONTEXT)));
    if (!ctx) {
        SetError(pRC, {CIF_RC_NO_MEMORY});
        return CIF_RC_NO_MEMORY;
    }
    // The writer's calls accept a context only with a depth of 0 or more. Its hFile is of another
    // type than the FILE kept here, so this value keeps an import context from being used for
    // export.
    ctx->lDepth = -1;
    auto fail = [&](USHORT code) {
        SetError(pRC, {code});
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(ctx);
        return static_cast<LONG>(code);
    };
    if (!pszPath || !*pszPath)
        return fail(CIF_RC_NO_NAME);
    if (std::strlen(pszPath) > CIF_MAX_PATH)
        return fail(CIF_RC_INVALID);
    std::FILE *f = std::fopen(pszPath, "rb");
    if (!f)
        return fail(CIF_RC_FILE);
    ctx->hFile = f;
    // Whether the variable exists is what counts; an empty value also turns tracing on. An open
    // without it turns tracing off for the files already open.
    g_traceSwitch.store(std::getenv("WRITECIF") != nullptr);
    if (g_traceSwitch.load()) {
        const std::string name = TraceName(pszPath);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A trace that cannot be created is no error: the file is then read without one.
        if (fd >= 0) {
            ctx->hTrace = ::fdopen(fd, "wb");
            if (!ctx->hTrace)
                ::close(fd);
        }
        ctx->fTrace = ctx->hTrace ? 1 : 0;
    }
    // The message is written before the trace is closed. hFile ends up null, so every later call
    // on this context answers CIF_RC_NOT_OPEN. Deleting the state is fine even if it was never
    // made, as delete accepts null.
    auto closeAll = [&](USHORT code, const char *msg) {
        if (msg)
            TraceText(ctx, msg);
        std::fclose(f);
        ctx->hFile = nullptr;
        CloseTrace(ctx);
        delete StateOf(ctx);
        ctx->pRecords = nullptr;
        return fail(code);
    };
    ctx->pHeaderTexts = static_cast<CIFHEADERTEXTS *>(std::calloc(1, sizeof(CIFHEADERTEXTS)));
    ctx->pAttrTable = static_cast<CIFATTRTABLE *>(std::calloc(1, sizeof(CIFATTRTABLE)));
    ctx->pClassTable = static_cast<CIFCLASSTABLE *>(std::calloc(1, sizeof(CIFCLASSTABLE)));
    ctx->pRecords = new (std::nothrow) ReaderState(f);
    if (!ctx->pHeaderTexts || !ctx->pAttrTable || !ctx->pClassTable || !ctx->pRecords)
        return closeAll(CIF_RC_NO_MEMORY, "Error - allocating memory for the CIF Header parts");
    // Looks at the first two bytes at once, so an empty or foreign file is refused by the open and
    // not by the first read. Input keeps its own position, so this read does not disturb it.
    uint8_t first[2];
    if (std::fread(first, 1, sizeof first, f) != sizeof first)
        return closeAll(CIF_RC_TRUNCATED, nullptr);
    if (first[0] != kTagFile)
        return closeAll(CIF_RC_NOT_CIF, "Error - first byte not valid");
    std::rewind(f);
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(ctx);
    return 0;
}

KQZAPI LONG Qx3ReadImportHeader(CIFCONTEXT *pCtx, RCSTRUCT *pRC)
{
    if (!pCtx || !pCtx->hFile || !pCtx->pRecords) {
        SetError(pRC, {CIF_RC_NOT_OPEN});
        return CIF_RC_NOT_OPEN;
    }
    Reader r(pCtx);
    CifError missing{0};
    try {
        r.Header();
    } catch (const CifError &e) {
        // CIF_RC_MISSING is the one code that comes with a complete header. The call goes on to
        // build it and returns both the pointer and the code, so a caller must not take every code
        // other than 0 to mean that there is no header.
        if (e.code != CIF_RC_MISSING) {
            SetError(pRC, e);
            return e.code;
        }
        missing = e;
    } catch (const std::bad_alloc &) {
        SetError(pRC, {CIF_RC_NO_MEMORY});
        return CIF_RC_NO_MEMORY;
    }
    try {
        // Reading the header has moved the position back to the first unit. Records of a unit read
        // before are released, together with the context's pointers to them.
        StateOf(pCtx)->records.Clear();
        pCtx->pCIU = nullptr;
        pCtx->ulElements = 0;
        std::memset(pCtx->apElements, 0, sizeof pCtx->apElements);
        CIFHEADERSTRUCT *h = r.BuildHeader();
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(h);
        if (missing.code) {
            pRC->ulRC = missing.code;
            pRC->ulParam2 = missing.param2;
            return missing.code;
        }
        return 0;
    } catch (const CifError &e) {
        SetError(pRC, e);
        return e.code;
    }
}

KQZAPI LONG Qx3ReadImportCIU(CIFCONTEXT *pCtx, RCSTRUCT *pRC)
{
    if (!pCtx || !pCtx->hFile || !pCtx->pRecords) {
        SetError(pRC, {CIF_RC_NOT_OPEN});
        return CIF_RC_NOT_OPEN;
    }
    try {
        Reader r(pCtx);
        r.Unit();
        // The unit belongs to the context and lasts until the next unit or header is read or the
        // file is closed. The caller must not free it.
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(pCtx->pCIU);
        return 0;
    } catch (const CifError &e) {
        SetError(pRC, e);
        return e.code;
    } catch (const std::bad_alloc &) {
        SetError(pRC, {CIF_RC_NO_MEMORY});
        return CIF_RC_NO_MEMORY;
    }
}

KQZAPI LONG Qx3CloseImportCIF(CIFCONTEXT *pCtx, RCSTRUCT *pRC)
{
    if (!pCtx) {
        SetError(pRC, {CIF_RC_NOT_OPEN});
        return CIF_RC_NOT_OPEN;
    }
    // Runs before CloseTrace, which clears fTrace. A context without a trace leaves the switch
    // alone.
    if (pCtx->fTrace && g_traceSwitch.load())
        g_traceSwitch.store(false);
    CloseTrace(pCtx);
    // After a failed open or a first close there is no file left, and the call says so. The
    // context must still exist for this test, and the call itself releases neither the context nor
    // the tables the header's strings point into.
    if (!pCtx->hFile) {
        SetError(pRC, {CIF_RC_NOT_OPEN});
        return CIF_RC_NOT_OPEN;
    }
    std::fclose(static_cast<std::FILE *>(pCtx->hFile));
    pCtx->hFile = nullptr;
    // Releases the buffer and all records of the last unit, so the pointers to them in the context
    // are cleared next.
    delete StateOf(pCtx);
    pCtx->pRecords = nullptr;
    pCtx->pCIU = nullptr;
    pCtx->ulElements = 0;
    std::memset(pCtx->apElements, 0, sizeof pCtx->apElements);
    return 0;
}

} // extern "C"
