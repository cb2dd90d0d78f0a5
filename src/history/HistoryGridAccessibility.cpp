// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryGridAccessibility.h"

#include "history/HistoryCard.h"
#include "history/HistoryGridView.h"
#include "history/HistoryListModel.h"

#include <QAccessible>
#include <QWidget>

namespace stillwick {
namespace {

// Presents the painted cards of a HistoryGridView to Qt's accessibility. install() registers
// cardsFactory(), which answers for a grid's viewport with a HistoryCardsAccessible; that list
// makes a HistoryCardAccessible when one is asked for and keeps its registered id in m_cards. A
// card holds only the grid and the capture's id and looks its row up in the model when needed, so
// it follows its capture through reordering and turns invalid once the capture leaves the list.
// Its actions go to the model or out through the grid's openRequested signal.
const QString kPlay = QStringLiteral("Play");
const QString kAnnotate = QStringLiteral("Annotate");
const QString kMoveToTrash = QStringLiteral("Move to Trash");

// One card: the capture it shows, found by its id in the grid's list.
class HistoryCardAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    HistoryCardAccessible(HistoryGridView* grid, const QUuid& id) : m_grid(grid), m_id(id) {}

    bool isValid() const override { return m_grid && row() >= 0; }
    // No QObject stands behind a card; it is known by the id it was registered with.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_grid && m_grid->window() ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        // The viewport and not the grid, since that is the object cardsFactory() answers for.
        return m_grid ? QAccessible::queryAccessibleInterface(m_grid->viewport()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text text) const override
    {
        const Capture* shown = capture();
        if (!shown)
            return {};
        switch (text) {
        case QAccessible::Name: {
            // What the card shows, in its order.
            QStringList parts{HistoryCard::title(*shown), HistoryCard::dateText(shown->createdAt)};
            if (const QString details = HistoryCard::detailLine(*shown); !details.isEmpty())
                parts << details;
            // All tags are read out, also those beyond the three the card has room for.
            parts << shown->tags;
            if (shown->isFavourite)
                parts << QStringLiteral("Favourite");
            return parts.join(QStringLiteral(", "));
        }
        case QAccessible::Description:
            return shown->kind == Capture::Kind::recording ? QStringLiteral("Recording") : QStringLiteral("Screenshot");
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // cardRect() already takes the scroll offset off, so mapping the corner is enough. A card
        // scrolled away gets a rectangle outside the viewport.
        const QRect card = m_grid->cardRect(row());
        return QRect(m_grid->viewport()->mapToGlobal(card.topLeft()), card.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Must come first: the grid may be gone here, and everything below uses it.
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = m_grid->model().selection().contains(m_id);
        const QRect card = m_grid->cardRect(row());
        // A card that is partly in view does not count as offscreen.
        if (!m_grid->viewport()->rect().intersects(card))
            state.offscreen = true;
        if (!m_grid->isVisible())
            state.invisible = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed because the class has two bases: the action base may lie at another
        // address than `this`, and a void pointer cannot correct that.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        const Capture* shown = capture();
        if (!shown)
            return {};
        // doAction() compares with these same strings, so a recording accepts "Play" and ignores
        // "Annotate", and a screenshot the other way round.
        return {pressAction(), openAction(*shown), kMoveToTrash};
    }
    QString localizedActionDescription(const QString& name) const override
    {
        if (name == pressAction())
            return QStringLiteral("Selects the capture");
        if (name == kPlay || name == kAnnotate)
            return QStringLiteral("Opens the capture");
        if (name == kMoveToTrash)
            return QStringLiteral("Moves the capture to the Trash");
        return {};
    }
    void doAction(const QString& name) override
    {
        const Capture* shown = capture();
        if (!shown)
            return;
        if (name == pressAction()) {
            // The same call as a click without Ctrl.
            m_grid->model().select(m_id, false);
        } else if (name == openAction(*shown)) {
            // A copy, because `shown` points into the model's list and a slot may change that list
            // while the signal is being delivered.
            const Capture opened = *shown;
            Q_EMIT m_grid->openRequested(opened);
        } else if (name == kMoveToTrash) {
            m_grid->model().trash(m_id);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    static QString openAction(const Capture& capture)
    {
        return capture.kind == Capture::Kind::recording ? kPlay : kAnnotate;
    }
    int row() const { return m_grid ? m_grid->model().row(m_id) : -1; }
    // The pointer leads into the model's vector and holds only until the list changes, so it is
    // looked up per call and not stored.
    const Capture* capture() const
    {
        const int at = row();
        return at < 0 ? nullptr : &m_grid->model().captures()[std::size_t(at)];
    }

    // Becomes null with the grid, so a card that outlives it reports itself invalid.
    QPointer<HistoryGridView> m_grid;
    QUuid m_id;
};

// Qt tries factories with the object's class name and then with those of its base classes. The
// viewport is a plain QWidget, so many unrelated widgets can come by here; null leaves them to
// others.
QAccessibleInterface* cardsFactory(const QString& key, QObject* object)
{
    if (key != QLatin1String("QWidget") || !object)
        return nullptr;
    auto* grid = qobject_cast<HistoryGridView*>(object->parent());
    // The parent alone does not decide: the scroll bars' containers are children of the grid too.
    if (!grid || object != grid->viewport())
        return nullptr;
    return new HistoryCardsAccessible(grid);
}

} // namespace

HistoryCardsAccessible::HistoryCardsAccessible(HistoryGridView* grid)
    : QAccessibleWidget(grid->viewport(), QAccessible::List), m_grid(grid)
{
}

// child() registered these cards with Qt, so they are deleted by id through Qt and not directly.
HistoryCardsAccessible::~HistoryCardsAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_cards))
        QAccessible::deleteAccessibleInterface(id);
}

void HistoryCardsAccessible::install()
{
    // Every grid's constructor calls install(); the static's initialiser runs once, however many
    // grids there are.
    static const bool installed = [] {
        QAccessible::installFactory(cardsFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

int HistoryCardsAccessible::childCount() const
{
    return m_grid ? int(m_grid->model().captures().size()) : 0;
}

QAccessibleInterface* HistoryCardsAccessible::child(int index) const
{
    if (!m_grid || index < 0 || index >= childCount())
        return nullptr;
    const QUuid id = m_grid->model().captures()[std::size_t(index)].id;
    auto it = m_cards.constFind(id);
    if (it != m_cards.cend()) {
        // Null when Qt no longer holds an element under this id. The insert below then replaces
        // the stale entry.
        if (QAccessibleInterface* card = QAccessible::accessibleInterface(*it))
            return card;
    }
    // Cards that left the list give their elements up with the next new one.
    for (auto held = m_cards.begin(); held != m_cards.end();) {
        if (m_grid->model().row(held.key()) < 0) {
            QAccessible::deleteAccessibleInterface(held.value());
            held = m_cards.erase(held);
        } else {
            ++held;
        }
    }
    auto* card = new HistoryCardAccessible(m_grid, id);
    // Registering hands the card over to Qt. Only the id is kept here, so the lookup above notices
    // when the element is gone.
    m_cards.insert(id, QAccessible::registerAccessibleInterface(card));
    return card;
}

// Finds the card by pointer among those held, then asks the model for its present row, so the
// index follows reordering. A capture that has left the list gives -1.
int HistoryCardsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!m_grid || !child)
        return -1;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return m_grid->model().row(it.key());
    }
    return -1;
}

// Takes screen coordinates. A point in a gap or margin hits no card and gives null.
QAccessibleInterface* HistoryCardsAccessible::childAt(int x, int y) const
{
    if (!m_grid)
        return nullptr;
    const int row = m_grid->rowAt(m_grid->viewport()->mapFromGlobal(QPoint(x, y)));
    return row < 0 ? nullptr : child(row);
}

QString HistoryCardsAccessible::text(QAccessible::Text text) const
{
    if (text == QAccessible::Name)
        return QStringLiteral("Captures");
    return QAccessibleWidget::text(text);
}

} // namespace stillwick
