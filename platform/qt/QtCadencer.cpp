// SPDX-License-Identifier: MIT
#include "platform/qt/QtCadencer.h"

namespace tumbler {

TQtCadencer::TQtCadencer(QObject* Parent, TClock Clock) : QObject(Parent), TGLCadencer(std::move(Clock)) {
    // A zero interval makes the timer fire each time the event loop has handled its pending
    // events, so Progress() runs once per pass.
    FTimer.setInterval(0);
    connect(&FTimer, &QTimer::timeout, this, [this] { Progress(); });
}

void TQtCadencer::EnabledChanged() {
    if (Enabled())
        FTimer.start();
    else
        FTimer.stop();
}

} // namespace tumbler
