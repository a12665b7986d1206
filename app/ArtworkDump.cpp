// paginor-artwork OUTPUT_FOLDER: writes the window's pictures, as the Qt
// window draws them, for the Windows window's resources: <number>.png for
// every picture (32-bit with alpha) and paginor.ico with the icon at the
// usual sizes. Run with QT_QPA_PLATFORM=offscreen.
#include "app/Artwork.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <vector>

namespace {

// Every picture number of the window.
const int kPictures[] = {141, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156,
                         157, 158, 159, 160, 161, 162, 163, 164, 165, 189, 191, 192, 193, 194, 197, 218};

// Appends the low size bytes of value, least significant byte first, whatever the byte order of
// the machine. With value 0x0102 and size 2 the bytes are 02 01. The icon header and its directory
// are built with it.
void PutLittle(QByteArray& bytes, quint32 value, int size)
{
    for (int byte = 0; byte < size; ++byte)
        bytes.append(static_cast<char>((value >> (8 * byte)) & 0xff));
}

// An icon file whose images are PNG pictures, as Windows reads them.
bool WriteIcon(const QString& path, const QIcon& icon)
{
    const std::vector<int> sides{16, 20, 24, 32, 40, 48, 64, 256};
    std::vector<QByteArray> images;
    for (int side : sides) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // An icon may hand back a smaller pixmap than was asked for, so it is scaled to exactly
        // the side that the directory entry will declare.
        if (!icon.pixmap(side, side).toImage().scaled(side, side).save(&buffer, "PNG"))
            return false;
        images.push_back(png);
    }
    QByteArray file;
    PutLittle(file, 0, 2);
    PutLittle(file, 1, 2);
    PutLittle(file, static_cast<quint32>(sides.size()), 2);
    // The first image starts after the 6-byte header and one 16-byte entry per image: with 8 sides
    // that is 6 + 128 = 134.
    quint32 offset = 6 + 16 * static_cast<quint32>(sides.size());
    for (std::size_t index = 0; index < sides.size(); ++index) {
        const int side = sides[index];
        // Width and height have one byte each, and the format reads 0 as 256.
        file.append(static_cast<char>(side >= 256 ? 0 : side));
        file.append(static_cast<char>(side >= 256 ? 0 : side));
        file.append('\0');
        file.append('\0');
        PutLittle(file, 1, 2);
        PutLittle(file, 32, 2);
        PutLittle(file, static_cast<quint32>(images[index].size()), 4);
        PutLittle(file, offset, 4);
        // Offsets add up in the order of sides, so the images must be appended below in that same
        // order.
        offset += static_cast<quint32>(images[index].size());
    }
    for (const QByteArray& image : images)
        file.append(image);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size() && out.flush();
}

} // namespace

// Exit code 2 means wrong arguments, 1 a folder or file that could not be made, 0 success. The
// first failure ends the run, and pictures written before it stay.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: paginor-artwork OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "paginor-artwork: cannot make %s\n", argv[1]);
        return 1;
    }
    for (int id : kPictures) {
        // A number without a picture gives a null image, which stays null through the conversion
        // and is caught by the test below.
        const QImage picture = SkinPicture(id).toImage().convertToFormat(QImage::Format_ARGB32);
        const QString path = out.filePath(QStringLiteral("%1.png").arg(id));
        if (picture.isNull() || !picture.save(path, "PNG")) {
            std::fprintf(stderr, "paginor-artwork: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    if (!WriteIcon(out.filePath(QStringLiteral("paginor.ico")), WindowIcon())) {
        std::fputs("paginor-artwork: cannot write paginor.ico\n", stderr);
        return 1;
    }
    return 0;
}
