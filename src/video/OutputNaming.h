// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

namespace stillwick {

class PartialFile;

// How a finished export takes its name: exactly the output's, replacing
// what is there, or the first free one from it on (Demo.gif, Demo 2.gif …),
// chosen as the file is put in place so that it replaces nothing, not even a
// file that appeared while the export ran.
enum class OutputNaming { replace, firstFree };

// Puts the finished `partial` in place for `output` as `naming` says; where
// it went. Throws PartialFile::CommitError.
QUrl putInPlace(PartialFile& partial, const QUrl& output, OutputNaming naming);

} // namespace stillwick
