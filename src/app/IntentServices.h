// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppServices.h"
#include "automation/AppIntents.h"

namespace stillwick {

class CommandRouter;

namespace workspace {
class ClipboardChangeCount;
}

// What the app's actions for scripts read: the clipboard through `clipboard`
// (which must outlive them), and the defaults, the history, the search index
// and the redactor of `services`; redacted copies go into the private
// temporary folder.
AppIntents::Services intentServices(const AppServices& services, workspace::ClipboardChangeCount& clipboard);

// The capture commands the actions drive: the router's screenshot, text,
// colour and recording flows and its coordinator's last capture. Each does
// nothing once the router is gone.
AppIntents::Commands intentCommands(CommandRouter& router);

} // namespace stillwick
