// SPDX-License-Identifier: MIT
#pragma once
// The cadencer driven by the Qt event loop: while enabled, a zero-interval
// timer calls Progress() once per pass of the loop, as often as the loop
// allows (the cmASAP mode).

#include "platform/scene/Cadencer.h"

#include <QObject>
#include <QTimer>

namespace tumbler {

class TQtCadencer : public QObject, public TGLCadencer {
    Q_OBJECT
  public:
    // Clock: as for TGLCadencer (the steady clock when empty).
    explicit TQtCadencer(QObject* Parent = nullptr, TClock Clock = {});

    bool TimerActive() const { return FTimer.isActive(); }

  protected:
    void EnabledChanged() override;

  private:
    QTimer FTimer;
};

} // namespace tumbler
