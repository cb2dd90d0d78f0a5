// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <functional>

namespace stillwick {

// Gives back the resident pages of mapped files that the process has only
// read, such as the code and constant tables of libraries that are not in
// use for a while. They stay in the system's file cache, and a page comes
// back by itself (from that cache) the next time it is touched.
//
// Only mappings that cannot be written and hold no page of the process's own
// are touched: a private mapping whose pages were written once (as the
// loader does to relocated tables before making them read-only) keeps all
// its pages, so that nothing is ever lost. `matches` is given the path of
// each mapped file. Returns the kilobytes that were resident in the
// mappings given back.
qint64 dropReadOnlyFilePages(const std::function<bool(QStringView path)>& matches);

} // namespace stillwick
