/*
 * Draws every preview picture in code: each PreviewArt value maps to a series of painter calls on
 * a 32-unit grid, and Picture scales that grid onto a transparent square pixmap of the asked size.
 * PreviewIcon gathers such pixmaps at three sizes into one icon. PreviewCursor turns the 32-pixel
 * picture into a cursor with a hot spot chosen per tool. Pen and brush carry over between the
 * helper calls of one picture, so a later step can rely on what an earlier helper left set.
 */
#include "print/ui/PreviewArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qv {

namespace {

// Every picture is drawn on a 32 by 32 grid and scaled to its size.
constexpr int Grid = 32;

const QColor Ink(40, 40, 40);
const QColor Paper(255, 255, 255);
const QColor Accent(30, 90, 170);

// The handle is drawn before the lens, so the lens fill and outline are painted over the end that
// meets it; the plus is centred on (12,12), the same point PreviewCursor uses as the magnifier's
// hot spot.
void DrawMagnifier(QPainter& p) {
    p.setPen(QPen(Ink, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 19), QPointF(28, 28));
    p.setPen(QPen(Ink, 2.5));
    p.setBrush(QColor(225, 240, 255));
    p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
    p.setPen(QPen(Ink, 2));
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
    p.drawLine(QPointF(12, 8), QPointF(12, 16));
}

// All parts go into one path, and simplified() merges the overlaps into a single outline, so the
// stroke shows only the hand's contour. Each finger's height is 18 - top, so every finger ends at
// y 18; the first, starting at 5, is 13 tall and overlaps the palm, which starts at 13. The thumb
// is built around its own origin so the -40 degree turn pivots on its centre before it moves to
// (7,19).
void DrawHand(QPainter& p) {
    QPainterPath hand;
    // Four fingers, a thumb leaning out to the left, and the palm under them.
    const struct { double x, top; } fingers[] = {{9, 5}, {13.5, 3}, {18, 4}, {22.5, 7}};
    for (const auto& finger : fingers)
        hand.addRoundedRect(QRectF(finger.x, finger.top, 4.5, 18 - finger.top), 2.25, 2.25);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-2.25, -7, 4.5, 12), 2.25, 2.25);
    hand.addPath(QTransform().translate(7, 19).rotate(-40).map(thumb));
    hand.addRoundedRect(QRectF(9, 13, 18, 16), 5, 5);
    p.setPen(QPen(Ink, 1.6));
    p.setBrush(QColor(255, 236, 210));
    p.drawPath(hand.simplified());
    p.setPen(QPen(Ink, 1));
    // The merge erased the borders between the fingers, which lie at x 13.5, 18 and 22.5; these
    // lines draw them back.
    for (const double x : {13.5, 18.0, 22.5})
        p.drawLine(QPointF(x, 11), QPointF(x, 17));
}

void DrawSheet(QPainter& p, const QRectF& sheet) {
    p.setPen(QPen(Ink, 1.5));
    p.setBrush(Paper);
    p.drawRect(sheet);
}

// along is the direction scaled to 4 units and across is that turned a right angle, so each head
// is a triangle 4 units deep and 8 wide. For FitPage, (16,6) to (16,26) gives along (0,4) and
// across (-4,0), and the lower head is (16,26), (12,22), (20,22). from and to must differ, because
// the length divides.
void DrawDoubleArrow(QPainter& p, QPointF from, QPointF to) {
    p.setPen(QPen(Accent, 2));
    p.drawLine(from, to);
    const QPointF along = (to - from) / QLineF(from, to).length() * 4;
    const QPointF across(-along.y(), along.x());
    for (const auto& [tip, back] : {std::pair{to, -along}, std::pair{from, along}}) {
        const QPointF head[] = {tip, tip + back + across, tip + back - across};
        p.setBrush(Accent);
        p.drawPolygon(head, 3);
    }
}

// x is the triangle's left edge whichever way it points; it is 10 wide with its tip at mid-height
// 16, and its base spans 7 to 25, the same span as DrawBar, so bar and triangle line up in First
// and Last.
void DrawTriangle(QPainter& p, double x, bool pointsRight) {
    const double tip = pointsRight ? x + 10 : x;
    const double base = pointsRight ? x : x + 10;
    const QPointF corners[] = {{tip, 16}, {base, 7}, {base, 25}};
    p.setPen(QPen(Ink, 1));
    p.setBrush(Accent);
    p.drawPolygon(corners, 3);
}

void DrawBar(QPainter& p, double x) {
    p.setPen(Qt::NoPen);
    p.setBrush(Accent);
    p.drawRect(QRectF(x, 7, 3, 18));
}

// No default case: a value not listed leaves the pixmap transparent. Print's grey body is stroked
// with the ink pen that DrawSheet left set.
void Draw(QPainter& p, PreviewArt art) {
    switch (art) {
    case PreviewArt::Grid:
        DrawSheet(p, QRectF(4, 4, 24, 24));
        p.setPen(QPen(QColor(150, 150, 150), 1));
        for (const double at : {10.0, 16.0, 22.0}) {
            p.drawLine(QPointF(at, 4), QPointF(at, 28));
            p.drawLine(QPointF(4, at), QPointF(28, at));
        }
        break;
    case PreviewArt::Zoom:
        DrawMagnifier(p);
        break;
    case PreviewArt::Hand:
        DrawHand(p);
        break;
    case PreviewArt::FitPage:
        DrawSheet(p, QRectF(8, 2, 16, 28));
        DrawDoubleArrow(p, QPointF(16, 6), QPointF(16, 26));
        break;
    case PreviewArt::FitWidth:
        DrawSheet(p, QRectF(2, 6, 28, 22));
        DrawDoubleArrow(p, QPointF(6, 17), QPointF(26, 17));
        break;
    case PreviewArt::Print:
        DrawSheet(p, QRectF(9, 3, 14, 12));
        p.setBrush(QColor(200, 200, 205));
        p.drawRoundedRect(QRectF(3, 13, 26, 11), 2, 2);
        DrawSheet(p, QRectF(9, 20, 14, 9));
        p.setPen(QPen(Accent, 2));
        p.drawPoint(QPointF(25, 16.5));
        break;
    case PreviewArt::First:
        DrawBar(p, 7);
        DrawTriangle(p, 11, false);
        break;
    case PreviewArt::Previous:
        DrawTriangle(p, 10, false);
        break;
    case PreviewArt::Next:
        DrawTriangle(p, 12, true);
        break;
    case PreviewArt::Last:
        DrawTriangle(p, 11, true);
        DrawBar(p, 22);
        break;
    case PreviewArt::GoTo:
        DrawSheet(p, QRectF(12, 3, 16, 24));
        DrawDoubleArrow(p, QPointF(3, 15), QPointF(20, 15));
        break;
    }
}

// The scale is size / 32, so at 16 pixels every coordinate and pen width is halved; antialiasing
// blends the resulting half-pixel edges instead of snapping them.
QPixmap Picture(PreviewArt art, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(static_cast<double>(size) / Grid, static_cast<double>(size) / Grid);
    Draw(painter, art);
    return pixmap;
}

} // namespace

// Qt picks the nearest of the 16, 24 and 32 pixel pictures for each place the icon appears.
QIcon PreviewIcon(PreviewArt art) {
    QIcon icon;
    for (const int size : {16, 24, 32})
        icon.addPixmap(Picture(art, size));
    return icon;
}

QCursor PreviewCursor(PreviewArt tool) {
    // The magnifier points with the middle of its lens, the hand with its palm.
    const QPoint hotSpot = tool == PreviewArt::Zoom ? QPoint(12, 12) : QPoint(16, 16);
    return QCursor(Picture(tool, Grid), hotSpot.x(), hotSpot.y());
}

} // namespace qv
