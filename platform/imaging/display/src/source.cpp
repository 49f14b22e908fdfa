/*
 * Image bytes into pixels with Qt's readers, bounded before anything is allocated.
 */
#include "source.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <atomic>

namespace kqz::display {

namespace {

// Null stands for the default, WorkingSetSource. Being atomic, it can be set on one thread while
// MakeSource reads it on another.
std::atomic<SourceFactory> factory{nullptr};

} // namespace

Decoded DecodeImageBytes(const std::string &bytes)
{
    // Borrows the caller's bytes without copying, so they must stay unchanged until the reader is
    // finished.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMiB);
    reader.setAutoTransform(false); // a turn is the user's view setting, never the file's
    if (!reader.canRead())
        return {{}, QStringLiteral("The page is not an image this display can read.")};
    const QSize size = reader.size();
    // Some formats don't give their size before decoding; for those, the allocation limit and the
    // side check after reading apply instead.
    if (size.isValid()) {
        // Widened before multiplying, at four bytes a pixel: 12000 x 12000 passes the side limit
        // but needs 576,000,000 bytes, over the 536,870,912 allowed.
        const uint64_t bytesNeeded = static_cast<uint64_t>(size.width()) * static_cast<uint64_t>(size.height()) * 4u;
        if (size.width() > kMaxSide || size.height() > kMaxSide || bytesNeeded >= kMaxDecodedBytes)
            return {
                {},
                QStringLiteral("The page is too large to show (%1 x %2 pixels).").arg(size.width()).arg(size.height())};
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {{}, QStringLiteral("The page is damaged and cannot be shown.")};
    if (image.width() > kMaxSide || image.height() > kMaxSide)
        return {{}, QStringLiteral("The page is too large to show.")};
    return {image, {}};
}

void SetSourceFactory(SourceFactory f)
{
    factory.store(f);
}

std::unique_ptr<PageSource> MakeSource(uint32_t workingSet)
{
    // Loaded once, so the pointer tested is the one called.
    SourceFactory f = factory.load();
    return f ? f(workingSet) : WorkingSetSource(workingSet);
}

} // namespace kqz::display
