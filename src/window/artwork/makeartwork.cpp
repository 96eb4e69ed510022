// Draws the window's banner and icon, and the icon again at 128 pixels for desktop menus. The
// committed banner.jpg, icon.png and icon-128.png are its output; scripts/artwork runs it again
// after a change here.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

const QColor ember(0xe8, 0x8a, 0x2c);
const QColor rust(0x7a, 0x3b, 0x16);
const QColor soot(0x1e, 0x17, 0x12);
const QColor paper(0xf1, 0xe8, 0xd6);

// The banner: the program's name on a dark, heated metal plate, with faint log lines behind it.
QImage banner() {
    QImage image(282, 54, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient plate(0, 0, 0, 54);
    plate.setColorAt(0.0, rust.darker(160));
    plate.setColorAt(0.5, soot);
    plate.setColorAt(1.0, rust.darker(200));
    p.fillRect(image.rect(), plate);

    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    for (int y = 6; y < 54; y += 6) {
        for (int x = 4 + (y * 7) % 23; x < 282; x += 41 + (x + y) % 17) {
            p.drawLine(x, y, x + 12 + (x * y) % 19, y);
        }
    }

    QRadialGradient glow(48, 27, 60);
    glow.setColorAt(0.0, QColor(ember.red(), ember.green(), ember.blue(), 70));
    glow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.fillRect(image.rect(), glow);

    QFont title("DejaVu Sans", 1, QFont::Black);
    title.setPixelSize(30);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    QPainterPath name;
    name.addText(12, 36, title, "TALVO");
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawPath(name.translated(2, 2));
    QLinearGradient metal(0, 12, 0, 38);
    metal.setColorAt(0.0, QColor(0xff, 0xd9, 0x8a));
    metal.setColorAt(0.55, ember);
    metal.setColorAt(1.0, rust);
    p.setBrush(metal);
    p.setPen(QPen(soot, 1));
    p.drawPath(name);

    QFont caption("DejaVu Sans", 1, QFont::Bold);
    caption.setPixelSize(11);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(caption);
    p.setPen(paper);
    p.drawText(QRect(140, 12, 136, 16), Qt::AlignLeft | Qt::AlignVCenter, "SERVER LOG");
    p.setPen(ember);
    p.drawText(QRect(140, 27, 136, 16), Qt::AlignLeft | Qt::AlignVCenter, "UTILITY");

    p.setPen(QPen(ember, 1));
    p.drawLine(140, 45, 270, 45);
    p.setPen(QPen(ember.darker(130), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, 281, 53));
    return image;
}

// The icon: a sheet of log lines under a magnifying glass, on the banner's ember. It is drawn
// on a 32-pixel grid and scaled, so the larger size for desktop menus is the same picture.
QImage icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    QLinearGradient tile(0, 0, 0, 32);
    tile.setColorAt(0.0, ember);
    tile.setColorAt(1.0, rust);
    p.setPen(QPen(soot, 1));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 6, 6);

    p.setPen(QPen(soot, 1));
    p.setBrush(paper);
    p.drawRect(QRectF(6.5, 4.5, 15, 20));
    p.setPen(QPen(soot, 1.5));
    for (int y = 9; y <= 21; y += 4) {
        p.drawLine(QPointF(9, y), QPointF(19, y));
    }

    p.setPen(QPen(soot, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(23, 23), QPointF(28.5, 28.5));
    p.setPen(QPen(soot, 2));
    p.setBrush(QColor(255, 255, 255, 120));
    p.drawEllipse(QPointF(19.5, 19.5), 5.5, 5.5);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const bool saved = banner().save(folder.filePath("banner.jpg"), "JPG", 92) &&
                       icon(32).save(folder.filePath("icon.png"), "PNG") &&
                       icon(128).save(folder.filePath("icon-128.png"), "PNG");
    if (!saved) {
        std::fprintf(stderr, "could not write the artwork into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
