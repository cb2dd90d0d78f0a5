// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/FormWidgets.h"

namespace stillwick {

class SettingsModel;

// The seven tabs of the settings window, each a page of grouped sections
// over the window's model and the stored settings.
Form::Page* makeGeneralTab(SettingsModel& model, QWidget* parent = nullptr);
Form::Page* makeCaptureTab(SettingsModel& model, QWidget* parent = nullptr);
Form::Page* makeBackgroundsTab(SettingsModel& model, QWidget* parent = nullptr);
Form::Page* makeRecordingTab(SettingsModel& model, QWidget* parent = nullptr);
Form::Page* makePrivacyTab(SettingsModel& model, QWidget* parent = nullptr);
Form::Page* makeShortcutsTab(SettingsModel& model, QWidget* parent = nullptr);
Form::Page* makeAboutTab(SettingsModel& model, QWidget* parent = nullptr);

} // namespace stillwick
