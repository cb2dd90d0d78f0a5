// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsTabs.h"
#include "settings/TabSupport.h"
#include "shortcuts/ShortcutRecorder.h"

namespace stillwick {

// Builds the settings page with one recorder row for each global shortcut, in the order of the
// enum's case table. Each recorder reads and writes the model's defaults itself, so the page needs
// no update code.
Form::Page* makeShortcutsTab(SettingsModel& model, QWidget* parent)
{
    auto* page = new Form::Page(parent);
    Form::Section* section = page->addSection(
        QStringLiteral("Shortcuts"),
        QStringLiteral("Click a shortcut, then type the new combination. It needs Ctrl, Super or Alt."));
    for (const GlobalShortcut shortcut : allCases<GlobalShortcut>()) {
        auto* row = section->add(new Form::Row(title(shortcut)));
        // The raw name identifies the row even if its displayed title changes.
        row->setObjectName(rawValue(shortcut));
        auto* recorder = new ShortcutRecorder(shortcut, model.defaults(), row);
        recorder->setBeep(model.services().beep);
        row->addControl(recorder);
    }
    return page;
}

} // namespace stillwick
