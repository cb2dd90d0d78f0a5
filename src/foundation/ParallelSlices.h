// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>

namespace stillwick {

// Runs work(begin, end) over [0, count) in slices on the background pool and
// returns when all are done; a count of one slice or less runs on the
// calling thread. Long lists (a large history, its files on disk) are read,
// checked and encoded this way so that they do not wait on one core.
void forEachSlice(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work);

} // namespace stillwick
