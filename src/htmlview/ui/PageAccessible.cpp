/*
 * Exposes a THtmlView page to Qt's accessibility. A factory gives each view a PageViewAccessible
 * pane, whose children are PageElementAccessible objects, one per node of the outline built from
 * the view's document. The pane rebuilds that outline lazily in Sync whenever the view's load
 * count differs from the one it was built for, deleting the element interfaces it registered for
 * the old page. Elements are registered with QAccessible on first request and hold only the pane
 * and a node index, so every answer reads the pane's current outline. The free functions at the
 * end turn the view's load, toggle and focus reports into reorder, state-change and focus events,
 * and do nothing while no accessibility client is active.
 */
#include "htmlview/ui/PageAccessible.h"

#include "htmlview/PageOutline.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/QtText.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace qv {
namespace {

// Declared ahead because each element keeps a reference to its pane and calls back into it.
class PageViewAccessible;

// One outline node as an accessible element; every answer is read from page_.Outline() at node_,
// and actions and states go through the view's object that the node stands for.
class PageElementAccessible final : public QAccessibleInterface,
                                    public QAccessibleActionInterface,
                                    public QAccessibleTextInterface {
public:
    PageElementAccessible(PageViewAccessible& page, int node) : page_(page), node_(node) {}

    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override;
    [[nodiscard]] QAccessibleInterface* parent() const override;
    [[nodiscard]] QAccessibleInterface* child(int index) const override;
    [[nodiscard]] int childCount() const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override;
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text, const QString&) override {}
    [[nodiscard]] QRect rect() const override;
    [[nodiscard]] QAccessible::Role role() const override;
    [[nodiscard]] QAccessible::State state() const override;
    // A node gets the action interface only when it maps to a control or image, and the text
    // interface only when IsReadable holds; any other interface type gives nullptr.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && HitOf(Node()))
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::TextInterface && IsReadable())
            return static_cast<QAccessibleTextInterface*>(this);
        return nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override;
    void doAction(const QString& name) override;
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The text a screen reader reviews word by word and line by line: the element's name. The
    // page has no caret or selection, and reading needs no place for each character.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    [[nodiscard]] int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    [[nodiscard]] int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // Slices the name; for a name "Yes", start 1 and end 3 give "es".
    [[nodiscard]] QString text(int start, int end) const override {
        return text(QAccessible::Name).mid(start, end - start);
    }
    [[nodiscard]] int characterCount() const override {
        return static_cast<int>(text(QAccessible::Name).size());
    }
    [[nodiscard]] QRect characterRect(int) const override { return {}; }
    [[nodiscard]] int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // Reports one attribute run spanning the whole name, from 0 to characterCount, with no
    // attributes in it.
    [[nodiscard]] QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

    [[nodiscard]] int NodeIndex() const { return node_; }
    // Elements that carry words of the page; a form's edit field has its own text.
    [[nodiscard]] bool IsReadable() const {
        // An empty name also makes the element unreadable, so interface_cast offers it no text
        // interface.
        return Node().role != OutlineRole::Edit && !text(QAccessible::Name).isEmpty();
    }
    [[nodiscard]] const OutlineNode& Node() const;
    // The view's object this element stands for, if it is one.
    [[nodiscard]] static std::optional<PageHit> HitOf(const OutlineNode& node) {
        // The control is checked first, so a node with both a control and an image maps to its
        // control.
        if (node.control >= 0)
            return PageHit{PageObjectKind::Control, node.control};
        if (node.image >= 0)
            return PageHit{PageObjectKind::Image, node.image};
        return std::nullopt;
    }

private:
    // The pane outlives its elements, because it deletes every one it registered when it rebuilds
    // or is destroyed.
    PageViewAccessible& page_;
    int node_;
};

// The pane for the whole view; its children are the outline's top-level nodes, and it owns the
// registry ids of every element made so far.
class PageViewAccessible final : public QAccessibleWidget {
public:
    explicit PageViewAccessible(THtmlView* view)
        : QAccessibleWidget(view, QAccessible::Pane), view_(view) {
        // Builds the outline for the page shown now, so the first questions need no rebuild.
        Sync();
    }
    // Deleting the registered elements here keeps none of them holding a reference to a destroyed
    // pane.
    ~PageViewAccessible() override { DropElements(); }

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        const QString text = QAccessibleWidget::text(kind);
        // Falls back to a fixed name when the widget itself has none.
        if (kind == QAccessible::Name && text.isEmpty())
            return QString::fromUtf8("Страница");
        return text;
    }
    [[nodiscard]] int childCount() const override {
        // Sync runs first, so a reader asking after a new page load sees that page even before
        // PageAccessibleLoaded runs.
        Sync();
        return static_cast<int>(outline_.top.size());
    }
    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        return Element(outline_.top[static_cast<size_t>(index)]);
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        // Interfaces that are not page elements cannot be children and give -1.
        const auto* element = dynamic_cast<const PageElementAccessible*>(child);
        if (!element)
            return -1;
        Sync();
        for (size_t i = 0; i < outline_.top.size(); ++i)
            if (outline_.top[i] == element->NodeIndex())
                return static_cast<int>(i);
        return -1;
    }
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override {
        // Tests the top-level elements in order and returns the first whose screen rectangle holds
        // the point; rect() gives text elements the whole viewport.
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* element = child(i); element->rect().contains(x, y))
                return element;
        return nullptr;
    }
    [[nodiscard]] QAccessibleInterface* focusChild() const override {
        Sync();
        const int node = FocusNode();
        return node >= 0 ? Element(node) : nullptr;
    }

    // The element that has the focus: the view's marked object, else where reading starts.
    [[nodiscard]] int FocusNode() const {
        if (!view_)
            return -1;
        // A marked object that no outline node stands for gives -1 from NodeOf, so there is then
        // no focus child.
        if (const auto hit = view_->FocusedObject())
            return NodeOf(*hit);
        return outline_.readingStart;
    }
    [[nodiscard]] int NodeOf(const PageHit& hit) const {
        // Linear scan; the first node whose control or image equals the hit wins.
        for (size_t i = 0; i < outline_.nodes.size(); ++i)
            if (PageElementAccessible::HitOf(outline_.nodes[i]) == hit)
                return static_cast<int>(i);
        return -1;
    }

    // Makes an element on first request and registers it, after which Qt holds it until
    // deleteAccessibleInterface; a node index out of range, such as -1, gives nullptr.
    [[nodiscard]] QAccessibleInterface* Element(int node) const {
        if (node < 0 || static_cast<size_t>(node) >= ids_.size())
            return nullptr;
        // A reference into the mutable ids_, so the new id is stored for later calls.
        auto& id = ids_[static_cast<size_t>(node)];
        if (id == 0)
            id = QAccessible::registerAccessibleInterface(
                new PageElementAccessible(const_cast<PageViewAccessible&>(*this), node));
        return QAccessible::accessibleInterface(id);
    }

    // The elements follow the page the view shows; those of an earlier page are dropped.
    void Sync() const {
        // builtFor_ starts at ~0U, so the first call builds unless the load count happens to equal
        // that value.
        if (!view_ || builtFor_ == view_->LoadCount())
            return;
        // Called from const Qt overrides, hence the casts to change the cached outline.
        auto& self = const_cast<PageViewAccessible&>(*this);
        // Old elements are deleted before the outline they index is replaced.
        self.DropElements();
        self.outline_ = OutlineOf(view_->Document());
        // One id slot per outline node, all 0 until Element registers one.
        self.ids_.assign(outline_.nodes.size(), 0);
        self.builtFor_ = view_->LoadCount();
    }

    [[nodiscard]] THtmlView* View() const { return view_; }
    [[nodiscard]] const PageOutline& Outline() const { return outline_; }

private:
    void DropElements() {
        // Only slots holding an id were registered; 0 marks a node never asked for.
        for (const QAccessible::Id id : ids_)
            if (id != 0)
                QAccessible::deleteAccessibleInterface(id);
        ids_.clear();
    }

    QPointer<THtmlView> view_;
    unsigned builtFor_ = ~0U; // the view's load count when the outline was built
    PageOutline outline_;
    mutable std::vector<QAccessible::Id> ids_; // 0: not made yet
};

bool PageElementAccessible::isValid() const {
    // The QPointer turns null once the view is destroyed, which makes every element invalid.
    return page_.View() != nullptr;
}

const OutlineNode& PageElementAccessible::Node() const {
    return page_.Outline().nodes[static_cast<size_t>(node_)];
}

QWindow* PageElementAccessible::window() const {
    return page_.window();
}

QAccessibleInterface* PageElementAccessible::parent() const {
    const int parent = Node().parent;
    // A negative parent marks a top-level node, whose parent is the pane itself.
    return parent < 0 ? static_cast<QAccessibleInterface*>(&page_) : page_.Element(parent);
}

QAccessibleInterface* PageElementAccessible::child(int index) const {
    const auto& children = Node().children;
    if (index < 0 || static_cast<size_t>(index) >= children.size())
        return nullptr;
    return page_.Element(children[static_cast<size_t>(index)]);
}

int PageElementAccessible::childCount() const {
    return static_cast<int>(Node().children.size());
}

int PageElementAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* element = dynamic_cast<const PageElementAccessible*>(child);
    const auto& children = Node().children;
    // A null element stops the loop at once and gives -1.
    for (size_t i = 0; element && i < children.size(); ++i)
        if (children[i] == element->NodeIndex())
            return static_cast<int>(i);
    return -1;
}

QString PageElementAccessible::text(QAccessible::Text kind) const {
    if (kind != QAccessible::Name)
        return {};
    const OutlineNode& node = Node();
    THtmlView* view = page_.View();
    // An image button is named by the view's spoken form of its image's alt text; an image index
    // out of range or an empty spoken name falls back to the node's name.
    if (view && node.role == OutlineRole::Button && node.image >= 0 &&
        static_cast<size_t>(node.image) < view->Images().size()) {
        const QString spoken =
            view->SpokenImageName(view->Images()[static_cast<size_t>(node.image)].info.alt);
        if (!spoken.isEmpty())
            return spoken;
    }
    return Utf8ToQString(node.name);
}

// Objects have their own boxes; text is placed at the view as a whole.
QRect PageElementAccessible::rect() const {
    THtmlView* view = page_.View();
    if (!view)
        return {};
    // The viewport in screen coordinates; objects' boxes are translated by its corner.
    const QRect viewport(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
    const auto hit = HitOf(Node());
    if (!hit)
        return viewport;
    const QRect box = hit->kind == PageObjectKind::Control ? view->ControlRect(hit->index)
                                                           : view->ImageRect(hit->index);
    // An empty object box gives the whole viewport, as text nodes get.
    return box.isEmpty() ? viewport : box.translated(viewport.topLeft());
}

QAccessible::Role PageElementAccessible::role() const {
    switch (Node().role) {
    case OutlineRole::Heading:
        return QAccessible::Heading;
    case OutlineRole::Text:
        return QAccessible::StaticText;
    case OutlineRole::CheckBox:
        return QAccessible::CheckBox;
    case OutlineRole::Radio:
        return QAccessible::RadioButton;
    case OutlineRole::Button:
        return QAccessible::Button;
    case OutlineRole::Edit:
        return QAccessible::EditableText;
    case OutlineRole::Link:
        return QAccessible::Link;
    case OutlineRole::Table:
        return QAccessible::Table;
    case OutlineRole::Row:
        return QAccessible::Row;
    case OutlineRole::Cell:
        return QAccessible::Cell;
    }
    // Reached only by a role value outside the enumerators listed.
    return QAccessible::StaticText;
}

QAccessible::State PageElementAccessible::state() const {
    QAccessible::State state;
    THtmlView* view = page_.View();
    if (!view)
        return state;
    const OutlineNode& node = Node();
    const bool readingStart = node_ == page_.Outline().readingStart;
    // The reading start is focusable even when it stands for no object, so a reader can land on
    // it.
    state.focusable = HitOf(node).has_value() || readingStart;
    state.focused = view->hasFocus() && page_.FocusNode() == node_;
    state.readOnly = !HitOf(node);
    if (node.role == OutlineRole::CheckBox || node.role == OutlineRole::Radio) {
        state.checkable = true;
        const auto& controls = view->Controls();
        // A control index of -1 becomes the largest size_t here, fails the check and reads as
        // unchecked.
        state.checked = static_cast<size_t>(node.control) < controls.size() &&
                        controls[static_cast<size_t>(node.control)].checked;
    }
    return state;
}

QStringList PageElementAccessible::actionNames() const {
    switch (Node().role) {
    case OutlineRole::CheckBox:
    case OutlineRole::Radio:
        return {toggleAction(), setFocusAction()};
    case OutlineRole::Edit:
        return {setFocusAction()};
    default:
        // Nodes without an object also list press, but doAction returns without effect for them.
        return {pressAction(), setFocusAction()};
    }
}

void PageElementAccessible::doAction(const QString& name) {
    THtmlView* view = page_.View();
    const auto hit = HitOf(Node());
    if (!view || !hit)
        return;
    if (name == setFocusAction()) {
        // The view takes keyboard focus before it marks the object, so the mark is set on a
        // focused view.
        view->setFocus(Qt::OtherFocusReason);
        view->FocusObject(*hit);
    } else if (name == toggleAction() || name == pressAction()) {
        // Toggle and press both activate the object; the view decides what activation does.
        view->ActivateObject(*hit);
    }
}

PageViewAccessible* AccessibleOf(THtmlView& view) {
    // With no accessibility client active, no pane is asked for or made.
    if (!QAccessible::isActive())
        return nullptr;
    // The cast gives null when the interface for the view did not come from PageViewFactory.
    return dynamic_cast<PageViewAccessible*>(QAccessible::queryAccessibleInterface(&view));
}

void SendFocus(PageViewAccessible& page) {
    THtmlView* view = page.View();
    // Focus events are sent only while the view itself has the keyboard focus.
    if (!view || !view->hasFocus())
        return;
    // A FocusNode of -1 makes Element return nullptr, and then no event is sent.
    if (QAccessibleInterface* element = page.Element(page.FocusNode())) {
        QAccessibleEvent event(element, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

QAccessibleInterface* PageViewFactory(const QString& className, QObject* object) {
    // Matches the view by its class name and checks that it is a widget before the static_cast.
    if (className == QLatin1String("qv::THtmlView") && object && object->isWidgetType())
        return new PageViewAccessible(static_cast<THtmlView*>(object));
    return nullptr;
}

} // namespace

void InstallPageAccessibility() {
    // A function-local static runs its initializer once, so repeated calls install the factory
    // only once.
    static const bool installed = [] {
        QAccessible::installFactory(PageViewFactory);
        return true;
    }();
    (void)installed;
}

void PageAccessibleLoaded(THtmlView& view) {
    PageViewAccessible* page = AccessibleOf(view);
    if (!page)
        return;
    // Rebuilds the outline for the new page before the reorder event makes readers ask again.
    page->Sync();
    QAccessibleEvent reorder(&view, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
    SendFocus(*page);
}

void PageAccessibleToggled(THtmlView& view, int control) {
    PageViewAccessible* page = AccessibleOf(view);
    if (!page)
        return;
    // NodeOf gives -1 for a control no node stands for, and Element then returns nullptr.
    if (QAccessibleInterface* element =
            page->Element(page->NodeOf({PageObjectKind::Control, control}))) {
        QAccessible::State changed;
        // Marks which state changed, not its new value; readers ask state() for that.
        changed.checked = true;
        QAccessibleStateChangeEvent event(element, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// Sends focus to whatever FocusNode now names, the marked object or else the reading start.
void PageAccessibleFocusMoved(THtmlView& view) {
    if (PageViewAccessible* page = AccessibleOf(view))
        SendFocus(*page);
}

} // namespace qv
