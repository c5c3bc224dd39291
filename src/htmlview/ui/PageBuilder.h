#pragma once
// Turns a document tree into the blocks of a page: runs of rich content become Qt text
// documents built through a text cursor (with check boxes and images as inline objects); plain
// tables that stand in the body's flow become grid tables, and so do runs of the body's
// paragraphs that hold only styled text (a question page's heading), laid out as paragraphs.

#include "htmlview/HtmlTree.h"
#include "htmlview/ui/GridTable.h"
#include "htmlview/ui/PageBlock.h"
#include "htmlview/ui/PageObjects.h"
#include "htmlview/ui/PageStyle.h"

#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextListFormat>

#include <memory>
#include <optional>
#include <vector>

class QTextList;

namespace qv {

class PageBuilder final {
public:
    PageBuilder(const HtmlDocument& document, const PageDefaults& defaults, PageObjects& objects,
                ImageReader& images, InlineObjectHandler& handler,
                std::vector<std::unique_ptr<PageBlock>>& blocks, double textWidth = -1);

    void Build(const TextStyle& bodyStyle);

private:
    struct ListState {
        QTextListFormat format;
        QTextList* list = nullptr;
    };
    struct Context {
        Qt::Alignment align = Qt::AlignLeft;
        double indent = 0; // left margin from block quotes and definitions
        int listDepth = 0;
        ListState* list = nullptr;
        int tableDepth = 0; // tables around, in Qt's layout
        bool preformatted = false;
    };

    void BodyChildren(int32_t body);
    [[nodiscard]] int32_t PlainParagraphs(int32_t first,
                                          std::vector<GridTable::Paragraph>& paragraphs,
                                          bool& endsAtTable) const;
    void Children(int32_t index, const TextStyle& style, const Context& context);
    void Element(int32_t index, const TextStyle& style, const Context& context);
    void BlockElement(int32_t index, const TextStyle& style, const Context& context, double margin);
    void Heading(int32_t index, const TextStyle& style, const Context& context, int level);
    void List(int32_t index, const TextStyle& style, const Context& context);
    void ListItem(int32_t index, const TextStyle& style, const Context& context);
    void HorizontalRule(int32_t index, const TextStyle& style, const Context& context);
    void Table(int32_t index, const TextStyle& style, const Context& context);
    void AddGridTable(int32_t index, const TextStyle& style, Qt::Alignment align);
    void FlowTable(int32_t index, const TextStyle& style, const Context& context);
    void FlatTable(int32_t index, const TextStyle& style, const Context& context);
    void Image(int32_t index, const TextStyle& style, const Context& context);
    void Control(int32_t index, const TextStyle& style, const Context& context);
    [[nodiscard]] bool InLink(int32_t index) const;

    void StartFlow();
    void OpenDocument();
    void FinishFlow();
    void StartBlock(const QTextBlockFormat& format, const TextStyle& style);
    void EndBlock();
    void EnsureBlock(const Context& context, const TextStyle& style);
    void UseStyle(const TextStyle& style);
    void Flush();
    void AddText(const std::string& text, const TextStyle& style, const Context& context);
    void AddBreak(const TextStyle& style, const Context& context);
    void CountWordCharacter();
    [[nodiscard]] bool ContinueLongBlock();
    void AddObject(const QTextCharFormat& format, const TextStyle& style, const Context& context);
    void AddFloat(const QTextCharFormat& format, FloatSide side, const TextStyle& style,
                  const Context& context);
    void CollapseEmptyBlocks();
    [[nodiscard]] QTextBlockFormat ContextFormat(const Context& context) const;

    const HtmlDocument& html_;
    const PageDefaults& defaults_;
    PageObjects& objects_;
    ImageReader& images_;
    InlineObjectHandler& handler_;
    std::vector<std::unique_ptr<PageBlock>>& blocks_;
    TextStyle bodyStyle_;
    double textWidth_; // of the laid-out documents; -1 unknown

    std::unique_ptr<QTextDocument> document_;
    QTextCursor cursor_;
    bool flowHasContent_ = false;
    bool blockUsed_ = false;      // the current block holds content
    bool blockOpen_ = false;      // inline content may go into the current block
    bool lineHasContent_ = false; // a blank now would separate words
    bool pendingSpace_ = false;
    int wordLength_ = 0;     // characters since the last break opportunity
    int blockLength_ = 0;    // characters in the current block
    bool longWords_ = false; // the flow holds a word broken up for its length
    QString buffer_;         // text waiting to be inserted in bufferFormat_
    TextStyle bufferStyle_;
    QTextCharFormat bufferFormat_;
    bool bufferStyleValid_ = false;
    bool cellStart_ = false; // the cursor is in a table cell's first block
    std::optional<TextStyle> cellBlockStyle_;
};

} // namespace qv
