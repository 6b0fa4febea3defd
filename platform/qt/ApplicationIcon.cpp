// SPDX-License-Identifier: MIT
#include "platform/qt/ApplicationIcon.h"

#include <QString>

// The icon's name in the theme and in the resources, given by the build (the
// package's name, under which cmake/Install.cmake installs the icon).
#ifndef TUMBLER_ICON_NAME
#error "TUMBLER_ICON_NAME is not defined: the build gives it to this file"
#endif

namespace tumbler {

QIcon ApplicationIcon() {
    const QString Name = QStringLiteral(TUMBLER_ICON_NAME);
    QIcon Icon = QIcon::fromTheme(Name);
    if (Icon.isNull()) Icon = QIcon(QStringLiteral(":/icons/") + Name + QStringLiteral(".svg"));
    return Icon;
}

} // namespace tumbler
