#pragma once
// Text styles of the page view. Sizes are in pixels of 1/96 inch: a page is laid out once in
// these units and drawn at any resolution (screen, preview picture, printer) by scaling.

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextCharFormat>

namespace qv {

// The view's defaults for a document that sets nothing itself.
struct PageDefaults {
    QString fontName = QStringLiteral("Times New Roman");
    QString preFontName = QStringLiteral("Courier New");
    double fontSize = 12; // points
    QColor fontColor = Qt::black;
    QColor background = Qt::white;
    bool viewImages = true;
    // Where an image named by a bare file name is read when the current folder does not give it
    // (the program's own pictures, when they could not be written beside the page); empty: none.
    QString imageFallbackFolder;
};

inline constexpr double PixelsPerPoint = 96.0 / 72.0;

enum class TextScript : uint8_t { Normal, Sub, Super };

struct TextStyle {
    QString family;
    QString monoFamily; // for tt and code
    double pixelSize = 16;
    double basePixelSize = 16; // the document's default size, which font sizes are relative to
    int level = 3;             // the font size level 1-7 for big and small
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool preformatted = false;
    TextScript script = TextScript::Normal;
    QRgb color = 0xFF000000;

    bool operator==(const TextStyle&) const = default;
};

[[nodiscard]] TextStyle DefaultTextStyle(const PageDefaults& defaults);
[[nodiscard]] QFont FontOf(const TextStyle& style);
[[nodiscard]] QTextCharFormat CharFormatOf(const TextStyle& style);

struct HtmlNode;

// The style inside an inline element (b, i, u, font, big, tt, a ...), from the style around it.
[[nodiscard]] TextStyle ApplyInlineElement(const HtmlNode& element, TextStyle style);

} // namespace qv
