// SPDX-License-Identifier: MIT
#pragma once
// The icon of every window of the programs: the one the install puts into
// the icon theme, or the copy built into the program when no theme has it.

#include <QIcon>

namespace tumbler {

// The icon theme's icon of the package's name (the desktop's look for it,
// found where the install put it), else the program's built-in copy (a run
// from the build tree, or an install into a prefix the desktop does not
// search). Needs the application object.
QIcon ApplicationIcon();

} // namespace tumbler
