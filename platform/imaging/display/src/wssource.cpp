/*
 * The pages of a working set of DorvWS, as the display asks for them.
 *
 * The working-set module is loaded by name (with DorvENV, whose SimOpsFreeMem
 * gives back the blocks it hands out). Without it, or for a working set it
 * does not know, the display shows no pages. Its entries may be called from
 * any thread, so Decode runs on the display's worker as it is.
 */
#include "source.h"

#include "kqz/dos_proc.h"
#include "kqz/pages.h"
#include "kqz/sim_ws.h"
#include "simentry.h"

#include <cstring>
#include <memory>

namespace kqz::display {

namespace {

using kqz::imaging::Entry;

// Each caller fills a record of its own, so calls on several threads share none. This file decides
// by the entries' return codes and never reads the record back.
SIMRCHEAD Rc()
{
    return SIMRCHEAD{SIM_RC_STRUCT, 0};
}

// Owns both module handles together with the entries found in them. The entries are usable only
// while the modules are loaded, so one Entries is shared by the source and by the images it hands
// out, and the last holder to go unloads the modules.
struct Entries {
    HMODULE ws = 0, env = 0;
    PFNSIMWSQUERYOBJ query = nullptr;
    PFNSIMWSDELETEOBJ remove = nullptr;
    PFNSIMWSSETOBJ set = nullptr;
    PFNSIMWSLOADOBJ load = nullptr;
    PFNSIMWSFINDOBJ find = nullptr;
    PFNSIMWSQUERYPAGE page = nullptr;
    PFNSIMWSDECODEPAGE decode = nullptr;
    PFNSIMWSFREEPAGE freePage = nullptr;
    PFNSIMWSDECODEPAGEROWS decodeRows = nullptr; // may be missing: pages are then reduced whole
    PFNSIMWSREADPAGEBYTES bytes = nullptr;
    PFNSIMWSQUERYANNOTATIONS annotations = nullptr;
    PFNSIMOPSFREEMEM freeMem = nullptr;
    PFNSIMWSCREATEEVENT createEvent = nullptr;
    PFNSIMWSDELETEEVENT deleteEvent = nullptr;

    bool Load()
    {
        char fail[256] = {};
        // If the second module fails to load, the first handle stays set and the destructor frees
        // it, so there is nothing to undo here.
        if (DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &ws) != NO_ERROR ||
            DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env) != NO_ERROR)
            return false;
        query = Entry<PFNSIMWSQUERYOBJ>(ws, SIM_ENTRY_WSQUERYOBJ);
        remove = Entry<PFNSIMWSDELETEOBJ>(ws, SIM_ENTRY_WSDELETEOBJ);
        set = Entry<PFNSIMWSSETOBJ>(ws, SIM_ENTRY_WSSETOBJ);
        load = Entry<PFNSIMWSLOADOBJ>(ws, SIM_ENTRY_WSLOADOBJ);
        find = Entry<PFNSIMWSFINDOBJ>(ws, SIM_ENTRY_WSFINDOBJ);
        page = Entry<PFNSIMWSQUERYPAGE>(ws, SIM_ENTRY_WSQUERYPAGE);
        decode = Entry<PFNSIMWSDECODEPAGE>(ws, SIM_ENTRY_WSDECODEPAGE);
        freePage = Entry<PFNSIMWSFREEPAGE>(ws, SIM_ENTRY_WSFREEPAGE);
        decodeRows = Entry<PFNSIMWSDECODEPAGEROWS>(ws, SIM_ENTRY_WSDECODEROWS);
        bytes = Entry<PFNSIMWSREADPAGEBYTES>(ws, SIM_ENTRY_WSREADPAGE);
        annotations = Entry<PFNSIMWSQUERYANNOTATIONS>(ws, SIM_ENTRY_WSQUERYANNOTS);
        freeMem = Entry<PFNSIMOPSFREEMEM>(env, SIM_ENTRY_FREEMEM);
        createEvent = Entry<PFNSIMWSCREATEEVENT>(ws, SIM_ENTRY_WSCREATEEVENT);
        deleteEvent = Entry<PFNSIMWSDELETEEVENT>(ws, SIM_ENTRY_WSDELETEEVENT);
        // Only decodeRows is left out of this check, as DecodeTold tests it before use. The others
        // are called without a test, so an entry added above must be added here too.
        return createEvent && deleteEvent && query && remove && set && load && find && page && decode && freePage &&
               bytes && annotations && freeMem;
    }
    // A handle of 0 was never loaded, so this also cleans up after a Load that stopped halfway.
    ~Entries()
    {
        if (ws)
            DosFreeModule(ws);
        if (env)
            DosFreeModule(env);
    }
};

// Stands in when there is no working set to ask, so that callers get a source with no pages
// instead of a null pointer.
class EmptySource final : public PageSource {
public:
    size_t Count() const override { return 0; }
    PageInfo Info(size_t) const override { return {}; }
    std::vector<Annotation> Annotations(uint32_t) const override { return {}; }
    Decoded Decode(uint32_t) const override { return {{}, QStringLiteral("There is no such page.")}; }
};

// A null text and an empty one both give the fallback. The text must end in a zero byte, since it
// is read as a C string.
QString Reason(const char *text, const char *fallback)
{
    return QString::fromUtf8(text && *text ? text : fallback);
}

// A decoded page as an image over the layer's own block, which goes back when the image goes
// (the module stays loaded until then): a page is not copied.
struct Held {
    std::shared_ptr<const Entries> e;
    SIMWSPIXELS *px;
};

// Qt calls this once the last image sharing the pixels is gone, on whichever thread drops it. The
// block goes back first and held is deleted after, because held may be the last to keep the module
// with freePage loaded.
void GiveBack(void *info)
{
    auto *held = static_cast<Held *>(info);
    auto rc = Rc();
    held->e->freePage(held->px, &rc);
    delete held;
}

// Null (the block still the caller's) when the block is not a page the display shows.
QImage ImageOf(SIMWSPIXELS *px, const std::shared_ptr<const Entries> &e)
{
    QImage::Format format;
    switch (px->ulFormat) {
    case SIMWS_PIX_BILEVEL: format = QImage::Format_Mono; break;
    case SIMWS_PIX_GREY8: format = QImage::Format_Grayscale8; break;
    case SIMWS_PIX_RGB32: format = QImage::Format_RGB32; break;
    default: return {};
    }
    // A width or height too large for an int turns negative here and is refused by the check
    // below.
    const int w = static_cast<int>(px->ulWidth), h = static_cast<int>(px->ulHeight);
    // The fewest bytes a row can take: a bilevel row of 2479 pixels needs (2479 + 7) / 8 = 310
    // bytes, an RGB32 row of the same width 2479 * 4 = 9916. The sums are done in 64 bits so that
    // a huge width cannot wrap to a small number.
    const uint64_t least = px->ulFormat == SIMWS_PIX_BILEVEL ? (uint64_t{px->ulWidth} + 7) / 8
                           : px->ulFormat == SIMWS_PIX_GREY8 ? uint64_t{px->ulWidth}
                                                             : uint64_t{px->ulWidth} * 4;
    // QImage takes the sizes on trust and would read past the block if they were wrong. So the
    // rows must be long enough for the width, and all of them together must lie within cbData.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || !px->pData || px->ulBytesPerLine < least ||
        static_cast<uint64_t>(px->ulBytesPerLine) * px->ulHeight > px->cbData)
        return {};
    auto *held = new Held{e, px};
    // The block is ours alone: the image may take it as its writable memory.
    QImage img(const_cast<uchar *>(px->pData), w, h, static_cast<qsizetype>(px->ulBytesPerLine), format, GiveBack,
               held);
    // No image took the block, so only the holder is deleted; px stays with the caller, who frees
    // it.
    if (img.isNull()) {
        delete held;
        return {};
    }
    if (format == QImage::Format_Mono)
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // 1 is black
    return img;
}

// The layer's colours are 0xRRGGBB: 0xFFFF00 gives 255, 255, 0, which is yellow. Bits above the
// low 24 are ignored.
QColor Colour(ULONG rgb)
{
    return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

// Turns the display's questions into calls of the layer's entries. After construction only Watch
// changes a member, so the const methods, Decode among them, share no changing state of this
// object.
class WsSource final : public PageSource {
public:
    WsSource(std::shared_ptr<Entries> e, uint32_t ws) : e_(std::move(e)), ws_(ws) {}
    // The event is deleted in the body, while e_ still keeps the module loaded; members are
    // released only afterwards.
    ~WsSource() override
    {
        if (event_) {
            auto rc = Rc();
            e_->deleteEvent(event_, &rc);
        }
    }

    // One event serves the source for its whole life: once event_ is set, a further call does
    // nothing, even with another window or message.
    void Watch(uint32_t hwnd, uint32_t msg) override
    {
        auto rc = Rc();
        if (!event_)
            e_->createEvent(ws_, 1, SIMWS_EVENT_CHANGED | SIMWS_EVENT_ADDED | SIMWS_EVENT_DELETED | SIMWS_EVENT_ANNOT,
                            1, nullptr, hwnd, msg, &event_, &rc);
    }

    // A failed query counts as no pages.
    size_t Count() const override
    {
        ULONG n = 0;
        auto rc = Rc();
        return e_->query(ws_, 0, SIMWS_Q_PAGES, &n, &rc) == SIM_RC_OK ? n : 0;
    }
    // Two steps: the position in the set is turned into a page object, then that object is asked
    // for its details.
    PageInfo Info(size_t index) const override
    {
        ULONG page = 0;
        auto rc = Rc();
        if (e_->find(0, SIMWS_FIND_PAGE, ws_, static_cast<ULONG>(index), ws_, &page, &rc) != SIM_RC_OK || !page)
            return {};
        SIMWSPAGEINFO info{};
        info.ulStruct = sizeof info;
        // A page that is found but does not tell its details keeps its place in the set and is
        // given as displayable, so that Decode gets to say what is wrong with it.
        if (e_->page(page, &info, &rc) != SIM_RC_OK)
            return {page, 0, true};
        return {page, info.ulClass, info.ulDisplayable != 0, info.hDocument};
    }
    // The records come as one block. Each is copied into the display's own form, so the block can
    // be given back before returning.
    std::vector<Annotation> Annotations(uint32_t object) const override
    {
        ULONG count = 0;
        SIMWSANNOT *records = nullptr;
        auto rc = Rc();
        std::vector<Annotation> out;
        if (e_->annotations(object, &count, &records, &rc) != SIM_RC_OK || !records)
            return out;
        for (ULONG i = 0; i < count; ++i) {
            const SIMWSANNOT &a = records[i];
            Annotation n;
            // A kind that is neither highlight nor line is shown as a note.
            n.kind = a.ulKind == SIMWS_ANNOT_HIGHLIGHT ? Annotation::Kind::Highlight
                     : a.ulKind == SIMWS_ANNOT_LINE    ? Annotation::Kind::Line
                                                       : Annotation::Kind::Note;
            n.rect = QRect(a.lX, a.lY, a.lCx, a.lCy);
            n.colour = Colour(a.ulColour);
            // strnlen stops at the end of the array, so a text that fills it without a closing
            // zero is not read beyond it.
            n.text = QString::fromUtf8(a.szText, static_cast<qsizetype>(strnlen(a.szText, sizeof a.szText)));
            n.handle = a.hAnnot;
            out.push_back(std::move(n));
        }
        e_->freeMem(records, &rc);
        return out;
    }
    Decoded Decode(uint32_t object) const override { return DecodeTold(object, nullptr); }
    Decoded DecodeRows(uint32_t object, PageRows &rows) const override
    {
        // Told may already have ended the rows by the time this returns, so PageRows has to bear a
        // second End for the same page.
        Decoded d = DecodeTold(object, &rows);
        rows.End(); // also when the layer never told any
        return d;
    }
    // Does the work of both Decode and DecodeRows; rows is null when nobody wants rows during the
    // decode. The page's source decides the way: TIFF pages are decoded by the layer, image pages
    // are read as bytes and decoded by the display, and others yield only a reason.
    Decoded DecodeTold(uint32_t object, PageRows *rows) const
    {
        SIMWSPAGEINFO info{};
        info.ulStruct = sizeof info;
        auto rc = Rc();
        if (e_->page(object, &info, &rc) != SIM_RC_OK)
            return {{}, QStringLiteral("There is no such page.")};
        // Reason reads this as a C string, so it is closed here whatever the layer wrote.
        info.szReason[SIMWS_REASON_MAX - 1] = '\0';
        switch (info.ulSource) {
        case SIMWS_PAGE_TIFF: {
            SIMWSPIXELS *px = nullptr;
            char reason[SIMWS_REASON_MAX] = {};
            // Without decodeRows the page is decoded whole and Told is never called; DecodeRows
            // then ends the rows itself.
            const ULONG code = rows && e_->decodeRows
                                   ? e_->decodeRows(object, Told, rows, &px, reason, sizeof reason, &rc)
                                   : e_->decode(object, &px, reason, sizeof reason, &rc);
            if (code != SIM_RC_OK || !px)
                return {{}, Reason(reason, "The page is damaged and cannot be shown.")};
            // From here the block has one owner: on success the image, which returns it through
            // GiveBack, and on failure this method, which frees it just below.
            QImage img = ImageOf(px, e_);
            if (img.isNull()) {
                e_->freePage(px, &rc);
                return {{}, QStringLiteral("The page cannot be shown.")};
            }
            return {img, {}};
        }
        case SIMWS_PAGE_IMAGE: {
            SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 0, SIMWS_PART_MAX, nullptr};
            if (e_->bytes(object, &block, &rc) != SIM_RC_OK || !block.pData)
                return {{}, QStringLiteral("The page cannot be read.")};
            // The bytes are copied so that the layer's block is returned before decoding, whatever
            // the decoding then yields.
            const std::string bytes(static_cast<const char *>(block.pData), block.ulLength);
            e_->freeMem(block.pData, &rc);
            return DecodeImageBytes(bytes);
        }
        default: return {{}, Reason(info.szReason, "The page cannot be shown.")};
        }
    }

    bool RemovePage(uint32_t page) override
    {
        auto rc = Rc();
        return e_->remove(page, SIMWS_DEL_OBJECT, &rc) == SIM_RC_OK;
    }
    bool AddAnnotation(uint32_t page, const Annotation &a) override
    {
        // A new annotation goes in as the layer's annotation bytes, loaded onto the page.
        const SIMWSANNOT rec = Record(a);
        pages::Annotation p;
        // The cast needs SIMWS_ANNOT_ values and pages::AnnotationKind to use the same numbers.
        // Going through Record gives a new annotation the same text limit and colour form as a
        // changed one.
        p.kind = static_cast<pages::AnnotationKind>(rec.ulKind);
        p.x = rec.lX;
        p.y = rec.lY;
        p.cx = rec.lCx;
        p.cy = rec.lCy;
        p.colour = rec.ulColour;
        p.text = rec.szText;
        std::string bytes = pages::EncodeAnnotations({p});
        if (bytes.empty())
            return false;
        // The block only points into bytes, which must live until load returns.
        SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 0, static_cast<ULONG>(bytes.size()), bytes.data()};
        ULONG added = 0;
        auto rc = Rc();
        return e_->load(SIMWS_LOAD_ANNOT, SIMWS_CLASS_TIFF, SIMWS_WHERE_APPEND, page, nullptr, SIMWS_SRC_MEMORY, &block,
                        &added, nullptr, &rc) == SIM_RC_OK;
    }
    // The handle alone names the annotation, so no page is needed. A handle of 0 belongs to an
    // annotation the layer does not have yet and is refused without a call.
    bool ChangeAnnotation(const Annotation &a) override
    {
        const SIMWSANNOT rec = Record(a);
        auto rc = Rc();
        return a.handle && e_->set(a.handle, SIMWS_SET_ANNOT, &rec, &rc) == SIM_RC_OK;
    }
    bool DeleteAnnotation(uint32_t handle) override
    {
        auto rc = Rc();
        return handle && e_->remove(handle, SIMWS_DEL_OBJECT, &rc) == SIM_RC_OK;
    }
    bool ReplacePage(uint32_t page, const std::string &bytes) override
    {
        SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 0, static_cast<ULONG>(bytes.size()), const_cast<char *>(bytes.data())};
        auto rc = Rc();
        // The size is tested before the call, so a length the cast to ULONG might have cut never
        // reaches the layer.
        return bytes.size() <= SIMWS_PART_MAX && e_->set(page, SIMWS_SET_PAGE, &block, &rc) == SIM_RC_OK;
    }
    // The signatures contain a zero byte, so their length of 4 is given to compare; as plain C
    // strings they would end early. Data shorter than 4 bytes is not taken for TIFF.
    bool AddPages(const std::string &bytes) override
    {
        SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 0, static_cast<ULONG>(bytes.size()), const_cast<char *>(bytes.data())};
        // A TIFF file is of the layer's TIFF class; the layer knows other images by their bytes.
        const bool tiff =
            bytes.size() >= 4 && (bytes.compare(0, 4, "II*\0", 4) == 0 || bytes.compare(0, 4, "MM\0*", 4) == 0);
        ULONG added = 0;
        auto rc = Rc();
        return bytes.size() <= SIMWS_PART_MAX &&
               e_->load(SIMWS_LOAD_OBJECT, tiff ? SIMWS_CLASS_TIFF : 0, SIMWS_WHERE_APPEND, ws_, nullptr,
                        SIMWS_SRC_MEMORY, &block, &added, nullptr, &rc) == SIM_RC_OK;
    }

private:
    // The layer's rows of a bilevel page, as they are decoded, to the display's reducer.
    static void Told(void *ctx, const SIMWSPIXELS *px, ULONG rows)
    {
        // ctx is the PageRows that DecodeTold handed to decodeRows.
        auto *to = static_cast<PageRows *>(ctx);
        // The end is told by the row count alone, without looking at px. Other calls must pass the
        // same kind of bounds as in ImageOf, and rows may not exceed the height. A call that fails
        // them is dropped, which loses only the early rows, since the whole page still comes from
        // DecodeTold.
        if (rows == SIMWS_ROWS_END)
            to->End();
        else if (px && px->ulFormat == SIMWS_PIX_BILEVEL && px->pData && px->ulWidth <= static_cast<ULONG>(kMaxSide) &&
                 px->ulHeight <= static_cast<ULONG>(kMaxSide) && rows <= px->ulHeight &&
                 static_cast<uint64_t>(px->ulBytesPerLine) * px->ulHeight <= px->cbData &&
                 px->ulBytesPerLine >= (px->ulWidth + 7) / 8)
            to->Rows(px->pData, static_cast<qsizetype>(px->ulBytesPerLine),
                     QSize(static_cast<int>(px->ulWidth), static_cast<int>(px->ulHeight)), static_cast<int>(rows));
    }

    // The reverse of the loop in Annotations. The handle is not part of the record;
    // ChangeAnnotation passes it beside it.
    static SIMWSANNOT Record(const Annotation &a)
    {
        SIMWSANNOT r{};
        r.ulStruct = sizeof r;
        r.ulKind = a.kind == Annotation::Kind::Highlight ? SIMWS_ANNOT_HIGHLIGHT
                   : a.kind == Annotation::Kind::Line    ? SIMWS_ANNOT_LINE
                                                         : SIMWS_ANNOT_NOTE;
        r.lX = a.rect.x();
        r.lY = a.rect.y();
        r.lCx = a.rect.width();
        r.lCy = a.rect.height();
        // QColor::rgb puts the alpha in the top byte, so opaque yellow is 0xFFFFFF00 and goes to
        // the layer as 0xFFFF00.
        r.ulColour = a.colour.rgb() & 0xffffffu;
        // The limit counts UTF-8 bytes, not characters. One byte is kept back, and as the record
        // starts zeroed, that byte closes the text.
        const QByteArray text = a.text.toUtf8().left(SIMWS_ANNOT_TEXT_MAX - 1);
        std::memcpy(r.szText, text.constData(), static_cast<size_t>(text.size()));
        return r;
    }

    std::shared_ptr<Entries> e_; // also held by the pages it decoded, until they go
    uint32_t ws_;
    // 0 while nothing is watched; the destructor deletes an event only when this is set.
    ULONG event_ = 0;
};

} // namespace

// Never returns null. A working set of 0 is turned away before any module is loaded, and after a
// failed Load the Entries goes at return and frees what it had loaded.
std::unique_ptr<PageSource> WorkingSetSource(uint32_t workingSet)
{
    auto e = std::make_unique<Entries>();
    if (!workingSet || !e->Load())
        return std::make_unique<EmptySource>();
    return std::make_unique<WsSource>(std::move(e), workingSet);
}

} // namespace kqz::display
