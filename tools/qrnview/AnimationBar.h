// SPDX-License-Identifier: MIT
#pragma once
// The window's animation toolbar: the shown file's animations, play and
// pause, the frame slider, speed and looping, driving the sandbox's
// skeleton frame.

#include "tools/qrnview/Sandbox.h"

#include <QElapsedTimer>
#include <QToolBar>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSlider;
class QTimer;
class QToolButton;

namespace qrnview {

class TAnimationBar : public QToolBar {
    Q_OBJECT
  public:
    // Sandbox outlives the bar.
    TAnimationBar(TSandbox& Sandbox, QWidget* Parent);
    // The shown file's animations and frames (after a file arrives).
    void Refresh();
    // The slider at the shown frame (after the frame changed).
    void ShowFrame();

  private:
    TSandbox& FSandbox;
    QComboBox* FAnimationBox = nullptr;
    QToolButton* FPlayButton = nullptr;
    QSlider* FFrameSlider = nullptr;
    QDoubleSpinBox* FSpeedBox = nullptr;
    QCheckBox* FLoopBox = nullptr;
    QTimer* FTimer = nullptr;
    QElapsedTimer FClock;
};

} // namespace qrnview
