// GIFT, the text format of question banks: items apart by blank lines, each an optional
// "::title::", the question text and one answer block in braces whose content tells the kind.

#include "common/Cp1251.h"
#include "exchange/BankReaders.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace qv {
namespace {

constexpr std::string_view CategoryMarker = "$CATEGORY:";
constexpr std::string_view BlankPlaceholder = "_____"; // where the block stood in the text

struct GiftItem {
    int Line = 0;
    std::string Text; // its lines joined by line feeds
};

bool IsCommentLine(std::string_view line) {
    return TrimmedText(line).starts_with("//");
}

// The items of the bank; comment lines are dropped and category lines reported.
std::vector<GiftItem> SplitItems(std::string_view text, std::vector<ImportNote>& notes) {
    std::vector<GiftItem> items;
    GiftItem item;
    const auto flush = [&] {
        if (!item.Text.empty())
            items.push_back(std::move(item));
        item = {};
    };
    for (const BankLine& line : SplitBankLines(text)) {
        const std::string_view trimmed = TrimmedText(line.Text);
        if (IsCommentLine(trimmed))
            continue;
        if (trimmed.starts_with(CategoryMarker)) {
            flush();
            notes.push_back({ImportNoteKind::Category, line.Number,
                             Utf8ToCp1251(TrimmedText(trimmed.substr(CategoryMarker.size())))});
            continue;
        }
        if (trimmed.empty()) {
            flush();
            continue;
        }
        if (item.Text.empty())
            item.Line = line.Number;
        else
            item.Text += '\n';
        item.Text += line.Text;
    }
    flush();
    return items;
}

// The first mark at or after from that no backslash escapes; from must not follow a backslash.
size_t FindUnescaped(std::string_view text, std::string_view mark, size_t from) {
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text.substr(i).starts_with(mark))
            return i;
    }
    return std::string_view::npos;
}

std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] != '\\' || next == '\0') {
            out += text[i];
        } else if (std::string_view("~=#{}:\\").find(next) != std::string_view::npos) {
            out += next;
            ++i;
        } else if (next == 'n') {
            out += '\n';
            ++i;
        } else {
            out += '\\'; // not an escape: the backslash is text
        }
    }
    return out;
}

// Takes a format marker ("[html]", "[moodle]", "[plain]", "[markdown]") off the start of the
// text; without one the text keeps the format given.
TextFormat TakeFormat(std::string_view& text, TextFormat format) {
    struct Marker {
        std::string_view name;
        TextFormat format;
    };
    static constexpr std::array<Marker, 4> Markers = {{{"[html]", TextFormat::Html},
                                                       {"[moodle]", TextFormat::Moodle},
                                                       {"[plain]", TextFormat::Plain},
                                                       {"[markdown]", TextFormat::Markdown}}};
    text = TrimmedText(text);
    for (const Marker& marker : Markers) {
        if (text.starts_with(marker.name)) {
            text = TrimmedText(text.substr(marker.name.size()));
            return marker.format;
        }
    }
    return format;
}

enum class BlockKind : std::uint8_t {
    Essay,
    Numerical,
    TrueFalse,
    Matching,
    MultipleChoice,
    ShortAnswer
};

// The text before its first feedback mark "#".
std::string_view BeforeFeedback(std::string_view text) {
    return text.substr(0, FindUnescaped(text, "#", 0));
}

// The block without its general feedback "####...", for which a base has no place: "{####...}"
// is an essay, not a number.
std::string_view WithoutGeneralFeedback(std::string_view block) {
    return block.substr(0, FindUnescaped(block, "####", 0));
}

bool IsTrueFalse(std::string_view head, bool& right) {
    if (head == "T" || head == "TRUE")
        right = true;
    else if (head == "F" || head == "FALSE")
        right = false;
    else
        return false;
    return true;
}

// The text with its HTML comments taken out; a comment left open runs to the end.
std::string WithoutHtmlComments(std::string_view text) {
    std::string out;
    for (size_t open = text.find("<!--"); open != std::string_view::npos;
         open = text.find("<!--")) {
        out += text.substr(0, open);
        const size_t close = text.find("-->", open + 4);
        text = close == std::string_view::npos ? std::string_view() : text.substr(close + 3);
    }
    out += text;
    return out;
}

// A "~" makes a block multiple choice whatever else it holds: an arrow in an answer
// ("~class Child -> Parent") does not make pairs of it. An arrow in an HTML comment never does.
BlockKind Classify(std::string_view block, bool& trueFalseRight) {
    const std::string_view trimmed = TrimmedText(block);
    if (trimmed.empty())
        return BlockKind::Essay;
    if (trimmed.front() == '#')
        return BlockKind::Numerical;
    if (IsTrueFalse(TrimmedText(BeforeFeedback(block)), trueFalseRight))
        return BlockKind::TrueFalse;
    if (FindUnescaped(block, "~", 0) != std::string_view::npos)
        return BlockKind::MultipleChoice;
    const std::string uncommented = WithoutHtmlComments(block);
    if (FindUnescaped(uncommented, "=", 0) != std::string_view::npos &&
        uncommented.find("->") != std::string::npos)
        return BlockKind::Matching;
    return BlockKind::ShortAnswer;
}

struct Choice {
    bool equals = false;          // "=" rather than "~"
    std::optional<double> weight; // "%n%"
    std::string_view text;        // raw, feedback included
};

// "%50%", "%-33.3%" at the start of the text: the weight, and the text moves past it.
std::optional<double> TakeWeight(std::string_view& text) {
    const std::string_view trimmed = TrimmedText(text);
    if (!trimmed.starts_with('%'))
        return std::nullopt;
    const size_t close = trimmed.find('%', 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view number = trimmed.substr(1, close - 1);
    double weight = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), weight);
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    text = trimmed.substr(close + 1);
    return weight;
}

std::vector<Choice> SplitChoices(std::string_view block) {
    std::vector<Choice> choices;
    size_t start = std::string_view::npos;
    const auto close = [&](size_t end) {
        if (start == std::string_view::npos)
            return;
        Choice choice;
        choice.equals = block[start] == '=';
        choice.text = block.substr(start + 1, end - start - 1);
        choice.weight = TakeWeight(choice.text);
        choices.push_back(choice);
    };
    for (size_t i = 0; i < block.size(); ++i) {
        if (block[i] == '\\') {
            ++i;
        } else if (block[i] == '~' || block[i] == '=') {
            close(i);
            start = i;
        }
    }
    close(block.size());
    return choices;
}

class GiftReader final {
public:
    explicit GiftReader(std::string_view text) {
        for (const GiftItem& item : SplitItems(text, bank_.Notes))
            ReadItem(item);
    }

    [[nodiscard]] ImportedBank Result() { return std::move(bank_); }

private:
    void Note(ImportNoteKind kind, std::string_view detailUtf8 = {}) {
        bank_.Notes.push_back({kind, line_, Utf8ToCp1251(detailUtf8)});
    }

    void ReadItem(const GiftItem& item) {
        line_ = item.Line;
        const std::string_view text = item.Text;
        size_t pos = static_cast<size_t>(TrimmedText(text).data() - text.data());
        if (text.substr(pos).starts_with("::")) {
            const size_t titleEnd = FindUnescaped(text, "::", pos + 2);
            if (titleEnd == std::string_view::npos)
                return Note(ImportNoteKind::Unreadable, "название «::» не закрыто");
            pos = titleEnd + 2;
        }
        const size_t open = FindUnescaped(text, "{", pos);
        if (open == std::string_view::npos)
            return Note(ImportNoteKind::Description);
        const size_t close = FindUnescaped(text, "}", open + 1);
        if (close == std::string_view::npos)
            return Note(ImportNoteKind::Unreadable, "нет закрывающей скобки «}»");
        if (FindUnescaped(text, "{", close + 1) != std::string_view::npos)
            return Note(ImportNoteKind::Unreadable, "больше одного блока ответов в скобках");
        ReadQuestion(text.substr(pos, open - pos),
                     WithoutGeneralFeedback(text.substr(open + 1, close - open - 1)),
                     text.substr(close + 1));
    }

    void ReadQuestion(std::string_view before, std::string_view block, std::string_view after) {
        bool trueFalseRight = false;
        const BlockKind kind = Classify(block, trueFalseRight);
        switch (kind) {
        case BlockKind::Essay:
            return Note(ImportNoteKind::Essay);
        case BlockKind::Numerical:
            return Note(ImportNoteKind::Numerical);
        case BlockKind::Matching:
            return Note(ImportNoteKind::Matching);
        case BlockKind::ShortAnswer:
            return Note(ImportNoteKind::ShortAnswer);
        case BlockKind::TrueFalse:
        case BlockKind::MultipleChoice:
            break;
        }
        const TextFormat format = TakeFormat(before, TextFormat::Moodle);
        markdown_ = format == TextFormat::Markdown;
        ImportedQuestion& question = bank_.Questions.emplace_back();
        question.Line = line_;
        question.Text = TextToHtml(Unescape(QuestionText(before, after)), format);
        if (kind == BlockKind::TrueFalse) {
            question.Answers = {{"Верно", trueFalseRight}, {"Неверно", !trueFalseRight}};
        } else {
            ReadChoices(block, format, question);
        }
        if (markdown_)
            Note(ImportNoteKind::Markdown);
    }

    // The text around the block; a block inside the text leaves a blank to fill in.
    static std::string QuestionText(std::string_view before, std::string_view after) {
        std::string text(TrimmedText(before));
        if (IsBlankText(after))
            return text;
        if (!text.empty())
            text += ' ';
        text += BlankPlaceholder;
        text += ' ';
        text += TrimmedText(after);
        return text;
    }

    // With "=" answers in the block only they are right, and a "~" answer with a positive weight
    // is partial credit, which a base cannot give; without "=", a positive weight makes an
    // answer right.
    void ReadChoices(std::string_view block, TextFormat questionFormat,
                     ImportedQuestion& question) {
        const std::vector<Choice> choices = SplitChoices(block);
        const bool hasEquals =
            std::ranges::any_of(choices, [](const Choice& choice) { return choice.equals; });
        for (const Choice& choice : choices) {
            std::string_view text = BeforeFeedback(choice.text);
            const TextFormat format = TakeFormat(text, questionFormat);
            markdown_ = markdown_ || format == TextFormat::Markdown;
            const std::string unescaped = Unescape(text);
            const bool positive = choice.weight && *choice.weight > 0;
            // An answer without text is left out when the base is written: nothing to say of it.
            if (!choice.equals && hasEquals && positive && !IsBlankText(unescaped))
                Note(ImportNoteKind::PartialCredit, unescaped);
            question.Answers.push_back(
                {TextToHtml(unescaped, format), choice.equals || (!hasEquals && positive)});
        }
    }

    ImportedBank bank_;
    int line_ = 0;
    bool markdown_ = false;
};

} // namespace

ImportedBank ReadGift(std::string_view utf8) {
    return GiftReader(utf8).Result();
}

} // namespace qv
