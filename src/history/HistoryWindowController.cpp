// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryWindowController.h"

#include "foundation/UserDefaults.h"
#include "history/HistoryStore.h"
#include "ui/CloseKeys.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace stillwick {

// Builds the history window on the first show() and reuses it afterwards, because closing only
// hides it. Moves and resizes of the visible window reach the event filter, which restarts a short
// timer, and when that fires the frame goes to the settings as text. makeWindow() takes only the
// width and height back from that text.
const QString HistoryWindowController::frameAutosaveName = QStringLiteral("StillwickHistory");

HistoryWindowController::HistoryWindowController(HistoryStore& store, HistoryIndexer* indexer, SearchIndex& index,
                                                 HistoryView::Actions actions, UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_indexer(indexer),
      m_index(index),
      m_actions(std::move(actions)),
      m_defaults(defaults)
{
    m_saveFrame.setSingleShot(true);
    m_saveFrame.setInterval(400);
    connect(&m_saveFrame, &QTimer::timeout, this, &HistoryWindowController::saveFrame);
}

HistoryWindowController::~HistoryWindowController()
{
    // The window has no parent, so it has to be deleted here. The view is its child and goes with
    // it.
    delete m_window;
}

QString HistoryWindowController::frameKey()
{
    return QStringLiteral("NSWindow Frame ") + frameAutosaveName;
}

void HistoryWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(QStringLiteral("Stillwick History"));
    window->setObjectName(frameAutosaveName);
    // Closing only hides it: the view keeps its state for the next show.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new HistoryView(m_store, m_indexer, m_index, m_actions, window);
    layout->addWidget(m_view);
    // Ctrl+W closes it, as it closes the app's other windows.
    addCloseKeys(window, [window] { window->close(); });

    // The size it had last, else the described one; the place is the
    // middle of the screen whenever it is made.
    QSize size(defaultWidth, defaultHeight);
    const QStringList frame = m_defaults.stringForKey(frameKey()).split(QLatin1Char(' '));
    // "100 80 940 640" gives 940 by 640 from parts 2 and 3. With fewer parts the default stays,
    // and a part that is no number reads as 0 and is refused below.
    if (frame.size() >= 4) {
        const QSize saved(frame.at(2).toInt(), frame.at(3).toInt());
        if (saved.width() > 0 && saved.height() > 0)
            size = saved;
    }
    window->resize(size.expandedTo(window->minimumSizeHint()));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // In a room of 1920 by 1040 at 0,0 the centre is 959,519, which puts a 940 by 640 window
        // at 490,200.
        const QRect room = screen->availableGeometry();
        QRect placed(QPoint(), window->size());
        placed.moveCenter(room.center());
        window->move(placed.topLeft());
    }
    window->installEventFilter(this);
    m_window = window;
}

void HistoryWindowController::show()
{
    if (!m_window)
        makeWindow();
    m_store.pruneMissing();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_view->focusForOpening();
}

bool HistoryWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Starting a running timer begins its 400 ms again, so a drag is saved once, after its last
    // event. The event itself is passed on.
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        && m_window->isVisible())
        m_saveFrame.start();
    return QObject::eventFilter(watched, event);
}

void HistoryWindowController::saveFrame() const
{
    if (!m_window)
        return;
    // The frame as "x y width height", the way a frame is written out.
    const QRect frame = m_window->geometry();
    // geometry() leaves out the title bar, just as resize() does, so the size does not grow each
    // time it is restored.
    const QString text =
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    if (m_defaults.stringForKey(frameKey()) != text)
        m_defaults.setString(frameKey(), text);
}

} // namespace stillwick
