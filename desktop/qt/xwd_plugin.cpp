/*
 * Bridges Qt's image I/O to the xwdflt C library, which parses and encodes the dumps. Reading
 * takes the rest of the device into memory, and decode fills a QImage row by row through the
 * copyRow callback. Writing describes the QImage as an xwdflt_picture, has encode build the whole
 * dump in memory, and only then hands the bytes to the device. The probe and the size query only
 * peek, so a later read starts at the same place.
 */
#include "xwd_plugin.h"

#include <QImage>
#include <QIODevice>
#include <QVariant>
#include <QVector>

#include <errno.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <xwdflt.h>

namespace {

// Bytes the module's probe tells a dump by.
constexpr int PROBE_BYTES = 8;

// One xwdflt_file, closed with its owner.
class XwdFile {
public:
    // A failed open is kept as a null handle, so users test get() before they call the library.
    XwdFile(const QByteArray &bytes)
    {
        if (xwdflt_open_memory(bytes.constData(), (size_t)bytes.size(), &file_) != XWDFLT_OK)
            file_ = nullptr;
    }
    // Two copies would close the same handle twice.
    XwdFile(const XwdFile &) = delete;
    XwdFile &operator=(const XwdFile &) = delete;
    ~XwdFile() { xwdflt_close(file_); }
    xwdflt_file *get() const { return file_; }

private:
    xwdflt_file *file_ = nullptr;
};

struct RowTarget {
    QImage *image;
    uint32_t rows;
};

// Called by xwdflt_decode_rows for each row. The destination is looked up by scanLine because
// QImage pads its lines to 4 bytes: an indexed row of 5 pixels occupies 8 bytes.
int copyRow(void *user, uint32_t y, const uint8_t *row, size_t bytes)
{
    RowTarget *t = static_cast<RowTarget *>(user);
    memcpy(t->image->scanLine((int)y), row, bytes);
    t->rows = y + 1u;
    return 0;
}

// The picture of a dump: palette pictures as Indexed8 with their colours,
// the others as RGBX8888; the window's name as the text "Title", its
// place as the offset.
bool decode(const QByteArray &bytes, QImage *image)
{
    XwdFile f(bytes);
    xwdflt_info info;
    if (f.get() == nullptr || xwdflt_describe(f.get(), &info) != XWDFLT_OK)
        return false;
    // QImage takes int sizes; a width of 0x80000000 would turn negative in the cast below.
    if (info.width > (uint32_t)INT32_MAX || info.height > (uint32_t)INT32_MAX)
        return false;
    // This one flag picks both the QImage format and the decoder's pixel format. The two must
    // agree, since copyRow copies bytes without converting them.
    const bool indexed = info.palette_size > 0u;
    QImage picture((int)info.width, (int)info.height, indexed ? QImage::Format_Indexed8 : QImage::Format_RGBX8888);
    if (picture.isNull())
        return false;
    if (indexed) {
        // Room for 256 colours of 3 bytes; colour 2 sits at bytes 6 to 8.
        uint8_t rgb[768];
        uint32_t count = 0;
        if (xwdflt_palette(f.get(), rgb, &count) != XWDFLT_OK)
            return false;
        QVector<QRgb> colours((int)count);
        for (uint32_t i = 0; i < count; i++)
            colours[(int)i] = qRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        picture.setColorTable(colours);
    }
    RowTarget target = {&picture, 0u};
    // A failure here drops the rows copied so far. *image is assigned only at the end, so the
    // caller's picture stays as it was.
    if (xwdflt_decode_rows(f.get(), indexed ? XWDFLT_INDEX8 : XWDFLT_RGBA8, copyRow, &target) != XWDFLT_OK)
        return false;
    if (info.window_name[0] != '\0')
        picture.setText(QStringLiteral("Title"), QString::fromUtf8(info.window_name));
    picture.setOffset(QPoint(info.window_x, info.window_y));
    *image = picture;
    return true;
}

// The module writes files: an anonymous one in memory, whose bytes are
// then the caller's.
bool encode(const xwdflt_picture &picture, int depth, QByteArray *out)
{
    int fd = memfd_create("xwd-write", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    char path[64];
    // Gives the library a path to the open descriptor: descriptor 7 becomes /proc/self/fd/7. The
    // descriptor must stay open until the bytes are read back.
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    bool ok = xwdflt_write_path(path, &picture, XWDFLT_X11, depth) == XWDFLT_OK;
    char block[65536];
    off_t at = 0;
    while (ok) {
        ssize_t n = pread(fd, block, sizeof block, at);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a success, a negative count a failure. A dump of 70000
        // bytes arrives as 65536, then 4464, then 0.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        out->append(block, (int)n);
        at += n;
    }
    close(fd);
    return ok;
}

} // namespace

bool XwdHandler::canRead(QIODevice *device)
{
    if (device == nullptr)
        return false;
    const QByteArray first = device->peek(PROBE_BYTES);
    if (first.size() < PROBE_BYTES)
        return false;
    // The module's probe: on the first bytes alone, a dump ends too soon
    // (XWDFLT_EREAD) and anything else is not one (XWDFLT_EFORMAT).
    XwdFile f(first);
    xwdflt_info info;
    return f.get() != nullptr && xwdflt_describe(f.get(), &info) != XWDFLT_EFORMAT;
}

bool XwdHandler::canRead() const
{
    if (!canRead(device()))
        return false;
    setFormat("xwd");
    return true;
}

bool XwdHandler::read(QImage *image)
{
    return decode(device()->readAll(), image);
}

bool XwdHandler::write(const QImage &image)
{
    if (image.isNull())
        return false;
    xwdflt_picture picture = {};
    picture.width = (uint32_t)image.width();
    picture.height = (uint32_t)image.height();
    QImage source;
    QByteArray palette;
    int depth;
    const QImage::Format format = image.format();
    if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8) {
        // Palette pictures keep their colours, in as few bits as hold them.
        source = image.convertToFormat(QImage::Format_Indexed8);
        const QVector<QRgb> colours = source.colorTable();
        if (colours.isEmpty())
            return false;
        for (QRgb c : colours) {
            palette.append((char)qRed(c));
            palette.append((char)qGreen(c));
            palette.append((char)qBlue(c));
        }
        // 2 colours give depth 1, 3 to 16 give 4, and 17 or more give 8. The pixels handed over
        // stay one byte each whatever the depth.
        depth = colours.size() <= 2 ? 1 : colours.size() <= 16 ? 4 : 8;
        picture.pixels = XWDFLT_INDEX8;
        // Taken after the last append, which may move the buffer. The palette and source are
        // declared outside the branches because picture only points into them until encode
        // returns.
        picture.palette = reinterpret_cast<const uint8_t *>(palette.constData());
        picture.palette_size = (uint32_t)colours.size();
    } else if (format == QImage::Format_Grayscale8) {
        // Entry i of the palette is the grey (i, i, i), so the grey bytes serve as indexes
        // unchanged.
        source = image;
        for (int i = 0; i < 256; i++)
            palette.append(QByteArray(3, (char)i));
        depth = 8;
        picture.pixels = XWDFLT_INDEX8;
        picture.palette = reinterpret_cast<const uint8_t *>(palette.constData());
        picture.palette_size = 256u;
    } else {
        source = image.convertToFormat(QImage::Format_RGBX8888);
        depth = 24;
        picture.pixels = XWDFLT_RGBA8;
    }
    picture.data = source.constBits();
    picture.stride = (size_t)source.bytesPerLine();
    // Collected in full first, so a failed encode leaves the device unwritten.
    QByteArray bytes;
    if (!encode(picture, depth, &bytes))
        return false;
    return device()->write(bytes) == bytes.size();
}

bool XwdHandler::supportsOption(ImageOption option) const
{
    return option == Size;
}

QVariant XwdHandler::option(ImageOption option) const
{
    if (option != Size || device() == nullptr)
        return QVariant();
    // The fixed header, window name, colour map and first row are enough
    // for the module to describe the picture; the device is not moved.
    const QByteArray bytes = device()->peek(1 << 20);
    XwdFile f(bytes);
    xwdflt_info info;
    if (f.get() == nullptr || xwdflt_describe(f.get(), &info) != XWDFLT_OK || info.width > (uint32_t)INT32_MAX ||
        info.height > (uint32_t)INT32_MAX)
        return QVariant();
    return QSize((int)info.width, (int)info.height);
}

QImageIOPlugin::Capabilities XwdPlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    // A named format is answered without looking at the device. Only an empty name leads to the
    // probe, which can add CanRead but not CanWrite.
    if (format == "xwd")
        return Capabilities(CanRead | CanWrite);
    if (!format.isEmpty())
        return Capabilities();
    Capabilities c;
    if (device != nullptr && device->isReadable() && XwdHandler::canRead(device))
        c |= CanRead;
    return c;
}

QImageIOHandler *XwdPlugin::create(QIODevice *device, const QByteArray &format) const
{
    // The caller owns the new handler.
    QImageIOHandler *handler = new XwdHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("xwd") : format);
    return handler;
}
