// The page view as a screen reader's interfaces show it, without a desktop: elements named and
// placed in page order, ticks through the accessible action, tables as rows of cells, and the
// elements of a page gone with it.

#include "common/Cp1251.h"
#include "htmlview_support.h"

#include "../data/html/protocol_fixture.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

namespace qv {
namespace {

const char* const QuestionPage = "<table><tr><td>Дисциплина: Физика<td>Пользователь: Иванов</table>"
                                 "<h2>Что измеряют в джоулях?</h2><table>"
                                 "<tr><td><input type=checkbox name=ans value=1><td>работу"
                                 "<tr><td><input type=checkbox name=ans value=2><td>силу</table>";

QAccessibleInterface* Page(THtmlView& view) {
    return QAccessible::queryAccessibleInterface(&view);
}

// Role and name of each element at the top of the page.
std::vector<std::pair<QAccessible::Role, QString>> TopElements(QAccessibleInterface* page) {
    std::vector<std::pair<QAccessible::Role, QString>> elements;
    for (int i = 0; i < page->childCount(); ++i)
        elements.emplace_back(page->child(i)->role(), page->child(i)->text(QAccessible::Name));
    return elements;
}

TEST(PageAccessible, AnswersAreCheckBoxesTickedThroughTheirAction) {
    THtmlView view;
    view.resize(500, 400);
    view.LoadFromString(Utf8ToCp1251(QuestionPage));
    QAccessibleInterface* page = Page(view);
    ASSERT_NE(page, nullptr);
    using R = QAccessible::Role;
    const std::vector<std::pair<R, QString>> expected = {
        {R::Table, {}},
        {R::Heading, QString::fromUtf8("Что измеряют в джоулях?")},
        {R::CheckBox, QString::fromUtf8("работу")},
        {R::CheckBox, QString::fromUtf8("силу")}};
    EXPECT_EQ(TopElements(page), expected);
    EXPECT_EQ(page->focusChild(), page->child(1)); // reading starts at the question

    QSignalSpy clicks(&view, &THtmlView::ObjectClick);
    QAccessibleInterface* answer = page->child(3);
    EXPECT_TRUE(answer->state().checkable);
    EXPECT_FALSE(answer->state().checked);
    answer->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks.count(), 1); // the station hears of it as of a click
    EXPECT_TRUE(view.Controls()[1].checked);
    EXPECT_FALSE(view.Controls()[0].checked);
    EXPECT_TRUE(answer->state().checked);
    EXPECT_EQ(page->focusChild(), answer); // the focus mark went with the tick
    EXPECT_EQ(answer->parent(), page);
    EXPECT_EQ(page->indexOfChild(answer), 3);

    // A new page drops the old page's elements.
    const QAccessible::Id old = QAccessible::uniqueId(answer);
    view.LoadFromString(Utf8ToCp1251("<h1>Результаты</h1>"));
    EXPECT_EQ(page->childCount(), 1);
    EXPECT_EQ(QAccessible::accessibleInterface(old), nullptr);
    view.Clear(); // and so does a cleared view
    EXPECT_EQ(page->childCount(), 0);
}

// A screen reader reviews the question by words, not only hears its name.
TEST(PageAccessible, QuestionAndAnswersAreReadableAsText) {
    THtmlView view;
    view.resize(500, 400);
    view.LoadFromString(Utf8ToCp1251(QuestionPage));
    QAccessibleInterface* page = Page(view);
    QAccessibleTextInterface* question = page->child(1)->textInterface();
    ASSERT_NE(question, nullptr);
    const QString heading = QString::fromUtf8("Что измеряют в джоулях?");
    EXPECT_EQ(question->characterCount(), heading.size());
    EXPECT_EQ(question->text(0, question->characterCount()), heading);
    int start = -1;
    int end = -1;
    EXPECT_EQ(question->textAtOffset(5, QAccessible::WordBoundary, &start, &end).trimmed(),
              QString::fromUtf8("измеряют"));
    EXPECT_EQ(start, 4);
    EXPECT_EQ(question->textAtOffset(5, QAccessible::LineBoundary, &start, &end), heading);
    ASSERT_NE(page->child(3)->textInterface(), nullptr);
    EXPECT_EQ(page->child(3)->textInterface()->text(0, 5), QString::fromUtf8("силу"));
    // The table around the discipline has no words of its own.
    EXPECT_EQ(page->child(0)->textInterface(), nullptr);
}

// Tab puts the focus mark on the first answer; the arrows then move it and stop at either end;
// Space ticks the marked answer. The accessible focus goes with the mark.
TEST(PageAccessible, ArrowsMoveTheFocusMarkThroughTheAnswers) {
    THtmlView view;
    view.resize(500, 400);
    view.LoadFromString(Utf8ToCp1251(QuestionPage));
    const auto marked = [&view] { return view.FocusedObject() ? view.FocusedObject()->index : -1; };
    EXPECT_EQ(marked(), -1);
    const struct {
        Qt::Key key;
        int marked;
    } steps[] = {{Qt::Key_Down, -1}, {Qt::Key_Tab, 0}, {Qt::Key_Down, 1},
                 {Qt::Key_Down, 1},  {Qt::Key_Up, 0},  {Qt::Key_Up, 0}};
    for (const auto& step : steps) {
        QTest::keyClick(&view, step.key);
        EXPECT_EQ(marked(), step.marked) << step.key;
    }
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(view.Controls()[0].checked);
    EXPECT_EQ(Page(view)->focusChild()->text(QAccessible::Name), QString::fromUtf8("работу"));
}

TEST(PageAccessible, ProtocolReadsAsRowsOfCells) {
    THtmlView view;
    view.resize(800, 600);
    view.LoadFromString(fixture::ProtocolPage(3));
    QAccessibleInterface* page = Page(view);
    QAccessibleInterface* table = nullptr;
    for (int i = 0; i < page->childCount() && !table; ++i)
        if (page->child(i)->role() == QAccessible::Table)
            table = page->child(i);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->childCount(), 4); // the heading row and three attempts
    QAccessibleInterface* row = table->child(1);
    EXPECT_EQ(row->role(), QAccessible::Row);
    ASSERT_EQ(row->childCount(), 7);
    EXPECT_EQ(row->child(0)->role(), QAccessible::Cell);
    EXPECT_FALSE(row->child(0)->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(table->child(0)->child(0)->text(QAccessible::Name),
              QString::fromUtf8("Тестируемый(ая)"));
}

} // namespace
} // namespace qv
