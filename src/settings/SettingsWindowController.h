// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"
#include "settings/SettingsServices.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace stillwick {

class SettingsView;

// The one settings window of the app. It is made when it is opened and
// closed for good when the user closes it, so that what it shows besides the
// stored settings starts afresh each time. Main thread.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    explicit SettingsWindowController(SettingsServices services, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Opens the window (on `tab`, else on the stored tab) or brings the open
    // one forward, in front and with the keyboard.
    void show(std::optional<SettingsTab> tab = std::nullopt);
    // The open window; null while none is.
    SettingsView* view() const;

private:
    SettingsServices m_services;
    QPointer<SettingsView> m_view;
};

} // namespace stillwick
