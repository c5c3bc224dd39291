/*
 * Builds the text styles of the page view. DefaultTextStyle turns the view's defaults from points
 * into pixels, and ApplyInlineElement derives the style inside each inline element from the style
 * around it. FontOf and CharFormatOf turn a style into a QFont or a QTextCharFormat.
 * ApplyInlineElement takes the style by value and returns a changed copy, so each nesting level
 * gets its own style and the outer one stays as it was.
 */
#include "htmlview/ui/PageStyle.h"

#include "htmlview/HtmlTree.h"
#include "htmlview/HtmlValues.h"
#include "platform/QtText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Rounds to the nearest whole pixel, never below 1: 16.6 gives 17 and 0.3 gives 1.
int PixelSizeOf(const TextStyle& style) {
    // Sub- and superscripts are made smaller by the text engine itself.
    return std::max(1, static_cast<int>(std::lround(style.pixelSize)));
}

} // namespace

TextStyle DefaultTextStyle(const PageDefaults& defaults) {
    TextStyle style;
    style.family = defaults.fontName;
    style.monoFamily = defaults.preFontName;
    // A font size below 1 point counts as 1. The default 12 pt gives 12 × 96/72 = 16 px.
    style.pixelSize = std::max(1.0, defaults.fontSize) * PixelsPerPoint;
    // Later size changes from big, small and font scale this document default, not the current
    // size, so nested changes do not compound.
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
    format.setProperty(QTextFormat::FontPixelSize, PixelSizeOf(style));
    format.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(style.italic);
    format.setFontUnderline(style.underline);
    format.setFontStrikeOut(style.strikeOut);
    format.setFontHintingPreference(QFont::PreferNoHinting);
    format.setForeground(QColor::fromRgba(style.color));
    if (style.script == TextScript::Sub)
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    else if (style.script == TextScript::Super)
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    return format;
}

TextStyle ApplyInlineElement(const HtmlNode& element, TextStyle style) {
    // Clamping keeps the level within 1 to 7, so big at level 7 stays 7. The size is then
    // recomputed from basePixelSize for the new level.
    const auto setLevel = [&style](int level) {
        style.level = std::clamp(level, 1, 7);
        style.pixelSize = style.basePixelSize * HtmlFontSizeFactor(style.level);
    };
    switch (element.tag) {
    case HtmlTag::B:
    case HtmlTag::Strong:
        style.bold = true;
        break;
    case HtmlTag::I:
    case HtmlTag::Em:
        style.italic = true;
        break;
    case HtmlTag::U:
        style.underline = true;
        break;
    case HtmlTag::S:
    case HtmlTag::Strike:
        style.strikeOut = true;
        break;
    case HtmlTag::Tt:
    case HtmlTag::Code:
        style.family = style.monoFamily;
        break;
    case HtmlTag::Big:
        setLevel(style.level + 1);
        break;
    case HtmlTag::Small:
        setLevel(style.level - 1);
        break;
    case HtmlTag::Sub:
        style.script = TextScript::Sub;
        break;
    case HtmlTag::Sup:
        style.script = TextScript::Super;
        break;
    case HtmlTag::A:
        // An anchor without href keeps the style around it.
        if (element.HasAttribute("href")) {
            style.underline = true;
            style.color = 0xFF0000EE;
        }
        break;
    case HtmlTag::Font:
        if (const std::string* face = element.Attribute("face"); face != nullptr && !face->empty())
            style.family = Utf8ToQString(*face).section(QLatin1Char(','), 0, 0).trimmed();
        if (const auto level = ParseHtmlFontSize(element.AttributeOr("size", "")))
            setLevel(*level);
        if (const auto color = ParseHtmlColor(element.AttributeOr("color", "")))
            style.color = 0xFF000000 | *color;
        break;
    case HtmlTag::Unknown:
        // Tags without their own HtmlTag value are matched by name.
        if (element.name == "cite" || element.name == "var" || element.name == "dfn")
            style.italic = true;
        else if (element.name == "kbd" || element.name == "samp")
            style.family = style.monoFamily;
        else if (element.name == "ins")
            style.underline = true;
        else if (element.name == "del")
            style.strikeOut = true;
        break;
    default:
        break;
    }
    return style;
}

} // namespace qv
