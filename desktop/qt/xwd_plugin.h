// The Qt image-format plug-in of X Window Dumps, over libxwdflt.so.1:
// QImage("a.xwd"), QImageReader and QImageWriter read and write dumps
// (format "xwd"). Built for Qt 5 and Qt 6 from this one source.
#ifndef XWD_QT_PLUGIN_H
#define XWD_QT_PLUGIN_H

#include <QImageIOHandler>
#include <QImageIOPlugin>

class XwdHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage *image) override;
    bool write(const QImage &image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    // The module's probe on the first bytes of `device`, which stay unread.
    static bool canRead(QIODevice *device);
};

class XwdPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "xwd.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};

#endif
