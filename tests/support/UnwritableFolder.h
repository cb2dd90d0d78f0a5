// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace stillwick::test {

// Makes a folder refuse new entries, also for root (tests here often run as
// root, which ignores permission bits): immutable where the process may set
// that, else read-only. False when neither worked.
bool makeUnwritable(const QString& folder);
// Undoes makeUnwritable, so the temporary folder can be removed.
void makeWritable(const QString& folder);

} // namespace stillwick::test
