// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsView.h"

#include "quickaccess/SymbolIcon.h"
#include "settings/FormWidgets.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsTabs.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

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
