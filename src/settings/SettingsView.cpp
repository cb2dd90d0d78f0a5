// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsView.h"

#include "ui/SymbolIcon.h"
#include "settings/FormWidgets.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsTabs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace stillwick {

namespace {

int indexOf(SettingsTab tab)
{
    return int(tab);
}

// The strip of tab buttons: a hairline under it sets it apart from the page.
class TabStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.12f);
        painter.setPen(line);
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// A button whose action disables or hides it (a Save that empties its
// field, a row that gives way to progress or to what was found, a removed
// item) loses the keyboard, and Qt hands it to the next control of the
// form: what the user types next would change that control's setting. The
// keyboard goes back to the text field of the button's row instead, or to
// no control at all. Holds for every button of the window, whenever it was
// made.
class KeyboardKeeper : public QObject {
public:
    explicit KeyboardKeeper(QWidget* window) : QObject(window), m_window(window)
    {
        connect(qApp, &QApplication::focusChanged, this, &KeyboardKeeper::focusChanged);
    }

private:
    void focusChanged(QWidget* old, QWidget* now)
    {
        auto* button = qobject_cast<QAbstractButton*>(old);
        // Leaving the window, or opening a popup or a dialog over it, leaves
        // the button as it is.
        if (!button || !now || button->window() != m_window || now->window() != m_window)
            return;
        if (button->isEnabled() && button->isVisible())
            return;
        // The control Qt chose may give way too in the same change (a row
        // rebuilt): the first button's field is the one to go back to.
        if (m_pending)
            return;
        m_origin = rowField(button);
        // Qt is still handing the keyboard on; it is moved once that is done.
        m_pending = true;
        QMetaObject::invokeMethod(this, &KeyboardKeeper::settle, Qt::QueuedConnection);
    }

    void settle()
    {
        m_pending = false;
        const QPointer<QLineEdit> origin = std::exchange(m_origin, nullptr);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != m_window)
            return;
        if (origin && origin->isVisible() && origin->isEnabled())
            origin->setFocus(Qt::OtherFocusReason);
        else
            focus->clearFocus();
    }

    // The text field of the row `button` sits in, when the row has one: the
    // field its action takes its text from.
    static QLineEdit* rowField(QWidget* button)
    {
        for (QWidget* widget = button->parentWidget(); widget; widget = widget->parentWidget()) {
            if (auto* row = qobject_cast<Form::Row*>(widget)) {
                const QList<QLineEdit*> fields = row->findChildren<QLineEdit*>();
                return fields.size() == 1 ? fields.front() : nullptr;
            }
        }
        return nullptr;
    }

    QWidget* m_window;
    QPointer<QLineEdit> m_origin;
    bool m_pending = false;
};

} // namespace

SettingsView::SettingsView(SettingsServices services, QWidget* parent)
    : QWidget(parent),
      m_model(new SettingsModel(std::move(services), this)),
      m_tabs(new QButtonGroup(this)),
      m_stack(new QStackedWidget(this))
{
    setFixedSize(fixedSize);
    setWindowTitle(QStringLiteral("Settings"));
    m_model->setDialogParent(this);
    new KeyboardKeeper(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* strip = new TabStrip(this);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(8, 8, 8, 6);
    stripLayout->setSpacing(2);
    stripLayout->addStretch(1);
    m_tabs->setExclusive(true);
    for (const SettingsTab tab : allCases<SettingsTab>()) {
        auto* button = new QToolButton(strip);
        button->setObjectName(rawValue(tab));
        button->setText(tabTitle(tab));
        button->setAccessibleName(tabTitle(tab));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(22, 22));
        button->setMinimumWidth(70);
        button->setFocusPolicy(Qt::NoFocus);
        m_tabs->addButton(button, indexOf(tab));
        stripLayout->addWidget(button);
        m_buttons[size_t(indexOf(tab))] = button;
    }
    stripLayout->addStretch(1);
    layout->addWidget(strip);
    const QColor accent = palette().color(QPalette::Highlight);
    // Flat buttons; the chosen tab sits on a tint of the accent colour.
    strip->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 7px; padding: 4px 6px 3px 6px; }"
                                        "QToolButton:checked { background: rgba(%1, %2, %3, 36); }"
                                        "QToolButton:hover:!checked { background: rgba(128, 128, 128, 28); }")
                             .arg(accent.red())
                             .arg(accent.green())
                             .arg(accent.blue()));

    // A tab's page is made when it is first shown: opening the window builds
    // one page, not seven. What the pages show lives in the model and the
    // settings, so a page made later shows the same.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        auto* slot = new QWidget(m_stack);
        auto* slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        m_stack->addWidget(slot);
    }
    layout->addWidget(m_stack, 1);

    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { selectTab(SettingsTab(id)); });
    showTab(m_model->selectedTab());
    updateTabIcons();
}

SettingsView::~SettingsView() = default;

QString SettingsView::tabTitle(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("General");
    case SettingsTab::capture:
        return QStringLiteral("Capture");
    case SettingsTab::backgrounds:
        return QStringLiteral("Backgrounds");
    case SettingsTab::recording:
        return QStringLiteral("Recording");
    case SettingsTab::privacy:
        return QStringLiteral("Privacy");
    case SettingsTab::shortcuts:
        return QStringLiteral("Shortcuts");
    case SettingsTab::about:
        return QStringLiteral("About");
    }
    return {};
}

QString SettingsView::tabSymbol(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("gearshape");
    case SettingsTab::capture:
        return QStringLiteral("camera.viewfinder");
    case SettingsTab::backgrounds:
        return QStringLiteral("photo.on.rectangle");
    case SettingsTab::recording:
        return QStringLiteral("record.circle");
    case SettingsTab::privacy:
        return QStringLiteral("hand.raised");
    case SettingsTab::shortcuts:
        return QStringLiteral("keyboard");
    case SettingsTab::about:
        return QStringLiteral("info.circle");
    }
    return {};
}

QToolButton* SettingsView::tabButton(SettingsTab tab) const
{
    return m_buttons[size_t(indexOf(tab))];
}

Form::Page* SettingsView::page(SettingsTab tab) const
{
    Form::Page*& page = m_pages[size_t(indexOf(tab))];
    if (page)
        return page;
    switch (tab) {
    case SettingsTab::general:
        page = makeGeneralTab(*m_model);
        break;
    case SettingsTab::capture:
        page = makeCaptureTab(*m_model);
        break;
    case SettingsTab::backgrounds:
        page = makeBackgroundsTab(*m_model);
        break;
    case SettingsTab::recording:
        page = makeRecordingTab(*m_model);
        break;
    case SettingsTab::privacy:
        page = makePrivacyTab(*m_model);
        break;
    case SettingsTab::shortcuts:
        page = makeShortcutsTab(*m_model);
        break;
    case SettingsTab::about:
        page = makeAboutTab(*m_model);
        break;
    }
    QWidget* slot = m_stack->widget(indexOf(tab));
    slot->layout()->addWidget(page);
    return page;
}

SettingsTab SettingsView::currentTab() const
{
    return SettingsTab(m_stack->currentIndex());
}

void SettingsView::selectTab(SettingsTab tab)
{
    m_model->setSelectedTab(tab);
    showTab(tab);
}

void SettingsView::showTab(SettingsTab tab)
{
    page(tab);
    m_stack->setCurrentIndex(indexOf(tab));
    if (QAbstractButton* button = m_tabs->button(indexOf(tab)))
        button->setChecked(true);
    updateTabIcons();
}

void SettingsView::updateTabIcons()
{
    for (const SettingsTab tab : allCases<SettingsTab>()) {
        QToolButton* button = tabButton(tab);
        const QColor tint =
            button->isChecked() ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
        button->setIcon(QIcon(SymbolIcon::named(tabSymbol(tab)).pixmap(22, devicePixelRatioF(), tint)));
        QPalette text = button->palette();
        text.setColor(QPalette::ButtonText, tint);
        button->setPalette(text);
    }
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_model->refreshOnAppear();
    }
}

void SettingsView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateTabIcons();
    QWidget::changeEvent(event);
}

} // namespace stillwick
