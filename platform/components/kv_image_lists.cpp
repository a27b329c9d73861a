/*
 * Draws the numbered pictures in code and hands them out as cached icons. imageIcon maps any
 * number without a picture of its own to the fallback key -1. On the first request for a key it
 * draws the icon at 16, 24 and 32 pixels and keeps it in a function-local hash for later calls.
 * LoadupAllTheImageLists fills that cache ahead of time. The master object puts an icon on a
 * button and stores the asked number in the button's "imageNumber" property.
 */
#include "kv_image_lists.h"

#include <QAbstractButton>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

// This is the single master that controls reach by name; it has no data of its own.
const TToolImageListMaster Tool_imagelist_master;

namespace kv {

namespace {

// Each icon gets one pixmap per size listed here, all drawn from the same 32-unit picture.
constexpr int kSizes[] = { 16, 24, 32 };
// This is the cache key of the fallback picture. No image number is negative, so it cannot collide
// with a real one.
constexpr int kFallback = -1;

// Every picture is drawn on a 32 x 32 grid and scaled to the wanted size.
void drawPicture(QPainter& p, int number)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Any number not handled below, including kFallback, draws the grey square.
    switch (number) {
    case ImageAnalyse: { // three bars of a chart
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 120, 200));
        p.drawRect(QRectF(5, 16, 6, 12));
        p.setBrush(QColor(230, 150, 40));
        p.drawRect(QRectF(13, 8, 6, 20));
        p.setBrush(QColor(70, 160, 80));
        p.drawRect(QRectF(21, 12, 6, 16));
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.drawLine(QPointF(3, 29), QPointF(29, 29));
        break;
    }
    case ImageCopy: { // two overlapping sheets
        p.setPen(QPen(QColor(70, 70, 70), 1.5));
        p.setBrush(QColor(235, 235, 235));
        p.drawRect(QRectF(4, 4, 16, 20));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(12, 9, 16, 20));
        break;
    }
    case ImageEdit: { // a pencil
        // The pencil is drawn along the x axis around the origin, then turned by -45 degrees about
        // the grid centre.
        p.translate(16, 16);
        p.rotate(-45);
        p.setPen(QPen(QColor(80, 60, 30), 1.2));
        p.setBrush(QColor(240, 190, 60));
        p.drawRect(QRectF(-10, -3.5, 18, 7));
        p.setBrush(QColor(230, 140, 140));
        p.drawRect(QRectF(8, -3.5, 4, 7));
        p.setBrush(QColor(245, 220, 180));
        p.drawPolygon(QPolygonF({ QPointF(-10, -3.5), QPointF(-15, 0), QPointF(-10, 3.5) }));
        break;
    }
    case ImageResults: { // a sheet with lines of text
        p.setPen(QPen(QColor(70, 70, 70), 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 18, 26));
        p.setPen(QPen(QColor(60, 110, 190), 2));
        // The loop draws lines at y 9, 14 and 19; the next value, 24, is past 23.
        for (int y = 9; y <= 23; y += 5)
            p.drawLine(QPointF(10, y), QPointF(22, y));
        break;
    }
    case ImageCompute: { // a green tick
        QPainterPath tick;
        tick.moveTo(5, 17);
        tick.lineTo(13, 25);
        tick.lineTo(27, 8);
        p.setPen(QPen(QColor(40, 150, 60), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
        break;
    }
    case ImageHelp: { // a blue disc with a question mark
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 110, 200));
        p.drawEllipse(QRectF(3, 3, 26, 26));
        QFont f;
        f.setBold(true);
        f.setPixelSize(20);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case ImageStop: { // a red octagon with a white bar
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            static const double xs[] = { 11, 21, 28, 28, 21, 11, 4, 4 };
            static const double ys[] = { 4, 4, 11, 21, 28, 28, 21, 11 };
            octagon << QPointF(xs[i], ys[i]);
        }
        p.setPen(QPen(QColor(140, 20, 20), 1));
        p.setBrush(QColor(210, 40, 40));
        p.drawPolygon(octagon);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 14, 14, 4));
        break;
    }
    case ImageFind: { // a magnifying glass
        p.setPen(QPen(QColor(60, 60, 60), 3));
        p.setBrush(QColor(200, 225, 250));
        p.drawEllipse(QRectF(4, 4, 17, 17));
        p.setPen(QPen(QColor(90, 60, 30), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        break;
    }
    default: { // neutral fallback: a grey rounded square
        p.setPen(QPen(QColor(110, 110, 110), 1.5));
        p.setBrush(QColor(200, 200, 200));
        p.drawRoundedRect(QRectF(5, 5, 22, 22), 4, 4);
        break;
    }
    }
}

QIcon drawIcon(int number)
{
    QIcon icon;
    for (int size : kSizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        // This scales the 32-unit grid to the pixmap. At 24 pixels the factor is 0.75, so grid
        // point 28 lands at 21.
        p.scale(size / 32.0, size / 32.0);
        drawPicture(p, number);
        // Painting ends before addPixmap, so the pixmap is complete when the icon takes it.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QHash<int, QIcon>& iconCache()
{
    // The cache is built on first use and entries are never removed, so each key is drawn at most
    // once.
    static QHash<int, QIcon> cache;
    return cache;
}

} // namespace

QList<int> imageNumbers()
{
    return { ImageAnalyse, ImageCopy, ImageEdit, ImageResults, ImageCompute, ImageHelp, ImageStop,
        ImageFind };
}

bool hasImage(int number)
{
    // The list is rebuilt on each call and searched linearly through its eight entries.
    return imageNumbers().contains(number);
}

QIcon imageIcon(int number)
{
    // An unknown number such as 5 shares the -1 entry with every other unknown number, so only one
    // fallback icon is ever drawn.
    const int key = hasImage(number) ? number : kFallback;
    auto& cache = iconCache();
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, drawIcon(key));
    return *it;
}

} // namespace kv

void LoadupAllTheImageLists()
{
    for (int number : kv::imageNumbers())
        kv::imageIcon(number);
    // This draws the fallback under key -1, which has no picture of its own and so maps to
    // kFallback.
    kv::imageIcon(-1);
}

void TToolImageListMaster::SetImagesAndNumberForButton(QAbstractButton* button, int number) const
{
    // A null button is ignored: it gets no icon and no property.
    if (!button)
        return;
    button->setIcon(kv::imageIcon(number));
    // The asked number is stored, not the cache key. A button showing the fallback for 5 therefore
    // still reports 5.
    button->setProperty("imageNumber", number);
}
