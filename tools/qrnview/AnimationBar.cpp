// SPDX-License-Identifier: MIT
#include "tools/qrnview/AnimationBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

namespace qrnview {

TAnimationBar::TAnimationBar(TSandbox& Sandbox, QWidget* Parent)
    : QToolBar(QStringLiteral("Animation"), Parent), FSandbox(Sandbox) {
    setObjectName(QStringLiteral("AnimationBar"));
    addWidget(new QLabel(QStringLiteral(" Animation: "), this));
    FAnimationBox = new QComboBox(this);
    FAnimationBox->setMinimumWidth(120);
    connect(FAnimationBox, &QComboBox::activated, this, [this](int Index) {
        // The sandbox moves to the new animation's current frame only when the model accepts the
        // switch.
        if (FSandbox.Model() && FSandbox.Model()->SwitchToAnimation(Index))
            FSandbox.SetAnimationFrame(FSandbox.Model()->CurrentFrame());
    });
    addWidget(FAnimationBox);
    FPlayButton = new QToolButton(this);
    FPlayButton->setText(QStringLiteral("Play"));
    FPlayButton->setCheckable(true);
    connect(FPlayButton, &QToolButton::toggled, this, [this](bool On) {
        FPlayButton->setText(On ? QStringLiteral("Pause") : QStringLiteral("Play"));
        if (On) {
            // Restarting FClock on play makes the first tick measure from the press, not from the
            // time spent paused.
            FClock.start();
            FTimer->start();
        } else {
            FTimer->stop();
        }
    });
    addWidget(FPlayButton);
    FFrameSlider = new QSlider(Qt::Horizontal, this);
    FFrameSlider->setMinimumWidth(160);
    // Refresh and ShowFrame set the slider under a QSignalBlocker, so only the user's moves reach
    // SetAnimationFrame.
    connect(FFrameSlider, &QSlider::valueChanged, this,
            [this](int Frame) { FSandbox.SetAnimationFrame(Frame); });
    addWidget(FFrameSlider);
    addWidget(new QLabel(QStringLiteral(" Speed "), this));
    FSpeedBox = new QDoubleSpinBox(this);
    FSpeedBox->setRange(0.05, 20);
    FSpeedBox->setSingleStep(0.25);
    FSpeedBox->setValue(1);
    FSpeedBox->setSuffix(QStringLiteral("x"));
    addWidget(FSpeedBox);
    FLoopBox = new QCheckBox(QStringLiteral("Loop"), this);
    FLoopBox->setChecked(true);
    addWidget(FLoopBox);
    FTimer = new QTimer(this);
    // This gives about 60 ticks a second. Each tick advances by real elapsed time times speed: 16
    // ms at 2x is 0.032 s. When AdvanceAnimation returns false, Play is unchecked, and its toggled
    // handler stops the timer.
    FTimer->setInterval(16);
    connect(FTimer, &QTimer::timeout, this, [this] {
        const double Seconds = static_cast<double>(FClock.restart()) / 1000.0 * FSpeedBox->value();
        if (!FSandbox.AdvanceAnimation(Seconds, FLoopBox->isChecked())) FPlayButton->setChecked(false);
    });
    Refresh();
}

void TAnimationBar::Refresh() {
    tumbler::TGLActor* Model = FSandbox.Model();
    FAnimationBox->clear();
    const bool HasFrames = Model && Model->FrameCount() > 0;
    if (Model)
        for (int I = 0; I < Model->Animations.Count(); ++I)
            FAnimationBox->addItem(QString::fromUtf8(Model->Animations.Items(I).Name.c_str()));
    // The combo lists every animation, but Play and the slider need frames; the model may have
    // animations without frames.
    FAnimationBox->setEnabled(FAnimationBox->count() > 0);
    FPlayButton->setEnabled(HasFrames);
    if (!HasFrames) FPlayButton->setChecked(false);
    const QSignalBlocker Block(FFrameSlider);
    FFrameSlider->setEnabled(HasFrames);
    // The range is 0 to FrameCount - 1, so 30 frames give 0 to 29. With no frames it collapses to
    // 0 and Play is turned off, which stops the timer.
    FFrameSlider->setRange(0, HasFrames ? Model->FrameCount() - 1 : 0);
    ShowFrame();
}

void TAnimationBar::ShowFrame() {
    const tumbler::TGLActor* Model = FSandbox.Model();
    const QSignalBlocker Block(FFrameSlider);
    // With no model or no frames the slider rests at 0.
    FFrameSlider->setValue(Model && Model->FrameCount() > 0 ? Model->CurrentFrame() : 0);
}

} // namespace qrnview
