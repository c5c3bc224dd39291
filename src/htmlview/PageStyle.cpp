/*
 * Builds the page's default text style and turns any TextStyle into the Qt font and character
 * format that text is measured and laid out with. DefaultTextStyle converts the defaults' point
 * size to pixels. FontOf and CharFormatOf both take their size from PixelSizeOf, so a measured
 * font and laid-out text agree on one whole-pixel size.
 */
#include "htmlview/PageStyle.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Rounds to the nearest whole pixel, never below 1: 0.4 gives 1, 12.5 gives 13, since lround
// rounds halves away from zero.
int PixelSizeOf(const TextStyle& style) {
    // Sub- and superscripts are made smaller by the text engine itself.
    return std::max(1, static_cast<int>(std::lround(style.pixelSize)));
}

} // namespace

TextStyle DefaultTextStyle(const PageDefaults& defaults) {
    TextStyle style;
    style.family = defaults.fontName;
    // A font size below one point is taken as one before conversion, so the style never starts
    // from zero or a negative size.
    style.pixelSize = std::max(1.0, defaults.fontSize) * PixelsPerPoint;
    style.basePixelSize = style.pixelSize;
    style.color = defaults.fontColor.rgba();
    return style;
}

QFont FontOf(const TextStyle& style) {
    QFont font(style.family);
    font.setPixelSize(PixelSizeOf(style));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    font.setStrikeOut(style.strikeOut);
    // Unhinted outlines measure the same at every resolution, so the screen layout prints as is.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QTextCharFormat CharFormatOf(const TextStyle& style) {
    QTextCharFormat format;
    format.setFontFamilies(QStringList{style.family});
    // Set as the FontPixelSize property with the same rounded value FontOf uses.
    format.setProperty(QTextFormat::FontPixelSize, PixelSizeOf(style));
    format.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(style.italic);
    format.setFontUnderline(style.underline);
    format.setFontStrikeOut(style.strikeOut);
    format.setFontHintingPreference(QFont::PreferNoHinting);
    format.setForeground(QColor::fromRgba(style.color));
    // Only Sub and Super change the vertical alignment; any other script keeps the format's
    // default.
    if (style.script == TextScript::Sub)
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    else if (style.script == TextScript::Super)
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    return format;
}

} // namespace qv
