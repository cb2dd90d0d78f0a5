// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"
#include "settings/SettingsServices.h"

#include <QWidget>

#include <array>

class QButtonGroup;
class QStackedWidget;
class QToolButton;

namespace stillwick {

class SettingsModel;

namespace Form {
class Page;
}

// The settings window's content: seven tabs of grouped forms under a row of
// tab buttons, at a fixed 560 by 620. The stored tab shows when it opens,
// and choosing a tab stores it. Its state lives as long as it does.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{560, 620};

    explicit SettingsView(SettingsServices services, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsModel& model() const { return *m_model; }

    SettingsTab currentTab() const;
    void selectTab(SettingsTab tab);
    // The tab buttons' titles and symbols, in order.
    static QString tabTitle(SettingsTab tab);
    static QString tabSymbol(SettingsTab tab);
    QToolButton* tabButton(SettingsTab tab) const;
    // A tab's page, made now if it was not shown before.
    Form::Page* page(SettingsTab tab) const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showTab(SettingsTab tab);
    void updateTabIcons();

    SettingsModel* m_model;
    QButtonGroup* m_tabs;
    QStackedWidget* m_stack;
    std::array<QToolButton*, 7> m_buttons{};
    // Made on first use, by page().
    mutable std::array<Form::Page*, 7> m_pages{};
    bool m_appeared = false;
};

} // namespace stillwick
