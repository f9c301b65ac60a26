// Draws the window's pictures at build time: the side image (JPEG), the
// banner (PNG), the tray icon and the small tool images (PNG). Our own
// drawings, so the program ships no borrowed artwork.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Shared by the drawings so that they match; the dark one serves as sky, outline and text colour.
const QColor kTaxiYellow(0xF5, 0xC2, 0x1B);
const QColor kNight(0x1F, 0x2A, 0x44);

// Two rows of squares, each half the stripe's height. The caller picks a count that fits the
// width: a height of 16 gives squares of 8, and 23 of them reach 184, past the side image's 177.
void checkerStripe(QPainter& p, QRectF r, int squares)
{
    const qreal side = r.height() / 2;
    for (int i = 0; i < squares; ++i)
        for (int row = 0; row < 2; ++row)
            p.fillRect(QRectF(r.left() + i * side, r.top() + row * side, side, side),
                       (i + row) % 2 ? Qt::black : Qt::white);
}

// Painted from back to front: sky, buildings, road, stripe, name. The format has no alpha channel,
// which JPEG could not store anyway, and the sky covers every pixel, so no fill is needed first.
QImage sideImage()
{
    QImage img(177, 271, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 271);
    sky.setColorAt(0, kNight);
    sky.setColorAt(1, QColor(0x4A, 0x6F, 0xA5));
    p.fillRect(img.rect(), sky);
    // A row of lit windows, a road, and the taxi stripe.
    p.setPen(Qt::NoPen);
    for (int b = 0; b < 5; ++b) {
        // The tops run 120, 92, 64, 120, 92. Each building reaches below 200, where the road
        // painted later cuts it off.
        const QRectF building(b * 36 - 4, 120 - (b % 3) * 28, 32, 200);
        p.setBrush(QColor(0x14, 0x1C, 0x30));
        p.drawRect(building);
        // Steps of 9 across do not change the remainder by 3, so whole rows are dark: in the first
        // building x starts at 1, and rows 128 and 170 are dark while 142 and 156 are lit.
        for (int y = int(building.top()) + 8; y < 200; y += 14)
            for (int x = int(building.left()) + 5; x < building.right() - 6; x += 9)
                p.fillRect(QRectF(x, y, 4, 6), (x + y) % 3 ? QColor(0xFF, 0xE0, 0x8A) : QColor(0x2B, 0x36, 0x52));
    }
    p.fillRect(QRectF(0, 200, 177, 71), QColor(0x30, 0x30, 0x36));
    checkerStripe(p, QRectF(0, 226, 177, 16), 23);
    p.setPen(kTaxiYellow);
    QFont f("Liberation Sans");
    // Sized in pixels, not points, so the text fits its fixed box whatever the screen's
    // resolution.
    f.setPixelSize(22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 20, 177, 40), Qt::AlignCenter, "ORVANTA");
    return img;
}

QImage banner()
{
    QImage img(410, 108, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; the fill also keeps the area outside the rounded card
    // transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(1, 1, 408, 106), 14, 14);
    QLinearGradient g(0, 0, 410, 0);
    g.setColorAt(0, kTaxiYellow);
    g.setColorAt(1, QColor(0xFF, 0xE6, 0x80));
    p.fillPath(card, g);
    // Squares of 7, 54 of them, make 378 of the 382 pixels available.
    checkerStripe(p, QRectF(14, 80, 382, 14), 54);
    p.setPen(kNight);
    QFont f("Liberation Sans");
    f.setPixelSize(34);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 8, 410, 44), Qt::AlignCenter, "Velbo Morlek");
    f.setPixelSize(16);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRectF(0, 50, 410, 24), Qt::AlignCenter, "Orvanta ritkoppeling");
    return img;
}

QImage trayIcon()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kTaxiYellow);
    p.setPen(QPen(kNight, 2));
    // The pen is 2 wide and centred on the edge, so the ring spans 1 to 31 and is not clipped by
    // the 32-pixel image.
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(kNight);
    QFont f("Liberation Sans");
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, "O");
    return img;
}

// Entry 0: close; 2: hide to the tray; 4: show details.
QImage toolImage(int entry)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (entry == 0) {
        p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    } else if (entry == 2) {
        p.setPen(QPen(kNight, 2));
        p.drawLine(QPointF(8, 2), QPointF(8, 10));
        p.drawLine(QPointF(4, 7), QPointF(8, 11));
        p.drawLine(QPointF(12, 7), QPointF(8, 11));
        // A bar under the arrow, apart from its tip at 11.
        p.fillRect(QRectF(2, 13, 12, 2), kNight);
    } else {
        p.setPen(QPen(kNight, 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2, 3, 12, 10));
        p.fillRect(QRectF(2, 3, 12, 3), kTaxiYellow);
    }
    return img;
}

// The format is compared as text through QByteArray, since comparing two char pointers would
// compare addresses. JPEG gets quality 92; -1 leaves PNG at Qt's default.
bool save(const QImage& img, const QString& path, const char* format)
{
    if (img.save(path, format, format == QByteArray("JPG") ? 92 : -1))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

// Returns 2 for a missing argument and 1 when a picture could not be written, so a build step can
// stop on it. The output directory must exist, as saving does not create it.
int main(int argc, char* argv[])
{
    // Drawing text needs the application object, even though no window is opened.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_pictures OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The chain stops at the first failure, and the tool images below are then skipped too.
    bool ok = save(sideImage(), out.filePath("side.jpg"), "JPG") && save(banner(), out.filePath("banner.png"), "PNG")
           && save(trayIcon(), out.filePath("tray.png"), "PNG");
    for (int entry : {0, 2, 4})
        ok = ok && save(toolImage(entry), out.filePath(QString("tool%1.png").arg(entry)), "PNG");
    return ok ? 0 : 1;
}
