// A Qt program that reads and writes pictures the way Qt programs do, for
// the desktop suite (built against Qt 5 and Qt 6; the plug-ins come from
// QT_PLUGIN_PATH):
//
//   qt_check formats               the formats and MIME types Qt reads and writes
//   qt_check read FILE OUT.ppm     QImageReader on a file (its name and bytes)
//   qt_check sniff FILE OUT.ppm    QImageReader on a nameless device (bytes only)
//   qt_check write IN OUT KIND     IN read by Qt, made KIND (rgb32, argb32,
//                                  indexed8, mono, grey8), written by QImageWriter
//                                  in the format "xwd"
//
// `read` and `sniff` print lines format=, size=, title=, offset= and
// announced= (the size before the read) and write the decode as a PPM; an error prints Qt's words and exits 1.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>
#include <cstring>

namespace {

int fail(const QString &what)
{
    std::fprintf(stderr, "qt_check: %s\n", what.toUtf8().constData());
    return 1;
}

bool writePpm(const QImage &image, const char *path)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QFile out(QString::fromLocal8Bit(path));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QStringLiteral("P6\n%1 %2\n255\n").arg(rgb.width()).arg(rgb.height()).toLatin1());
    for (int y = 0; y < rgb.height(); y++)
        out.write(reinterpret_cast<const char *>(rgb.constScanLine(y)), qint64(rgb.width()) * 3);
    return out.error() == QFileDevice::NoError;
}

int read(QImageReader &reader, const char *out)
{
    const QByteArray format = reader.format();
    const QSize announced = reader.size();
    QImage image;
    if (!reader.read(&image))
        return fail(reader.errorString());
    std::printf("format=%s\nsize=%dx%d\ntitle=%s\noffset=%d,%d\nannounced=%dx%d\n", format.constData(), image.width(),
                image.height(), image.text(QStringLiteral("Title")).toUtf8().constData(), image.offset().x(),
                image.offset().y(), announced.width(), announced.height());
    return writePpm(image, out) ? 0 : fail(QStringLiteral("cannot write the PPM"));
}

QImage::Format formatOf(const char *kind)
{
    static const struct {
        const char *name;
        QImage::Format format;
    } kinds[] = {{"rgb32", QImage::Format_RGB32}, {"argb32", QImage::Format_ARGB32},
                 {"indexed8", QImage::Format_Indexed8}, {"mono", QImage::Format_Mono},
                 {"grey8", QImage::Format_Grayscale8}};
    for (const auto &k : kinds)
        if (std::strcmp(k.name, kind) == 0)
            return k.format;
    return QImage::Format_Invalid;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "formats") == 0) {
        for (const QByteArray &f : QImageReader::supportedImageFormats())
            std::printf("read %s\n", f.constData());
        for (const QByteArray &f : QImageReader::supportedMimeTypes())
            std::printf("read-mime %s\n", f.constData());
        for (const QByteArray &f : QImageWriter::supportedImageFormats())
            std::printf("write %s\n", f.constData());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "read") == 0) {
        QImageReader reader(QString::fromLocal8Bit(argv[2]));
        return read(reader, argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "sniff") == 0) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::ReadOnly))
            return fail(file.errorString());
        QByteArray bytes = file.readAll();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return read(reader, argv[3]);
    }
    if (argc == 5 && std::strcmp(argv[1], "write") == 0) {
        QImage image(QString::fromLocal8Bit(argv[2]));
        const QImage::Format format = formatOf(argv[4]);
        if (image.isNull() || format == QImage::Format_Invalid)
            return fail(QStringLiteral("cannot read %1, or no format %2").arg(QString::fromLocal8Bit(argv[2]),
                                                                              QString::fromLocal8Bit(argv[4])));
        QImageWriter writer(QString::fromLocal8Bit(argv[3]), "xwd");
        if (!writer.write(image.convertToFormat(format)))
            return fail(writer.errorString());
        return 0;
    }
    return fail(QStringLiteral("usage: qt_check formats | read FILE OUT.ppm | sniff FILE OUT.ppm | write IN OUT KIND"));
}
