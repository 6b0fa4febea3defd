// SPDX-License-Identifier: MIT
#pragma once
// Whether Qt will find a display to open windows on, asked before the
// application object tries: Qt ends the process with an abort (status 134
// and "Reinstalling the application may fix this problem") when its
// platform cannot start. A program that finds none starts Qt on its
// offscreen platform instead, so that Qt still takes its own options and a
// mistyped command line is still a usage error, then says what is missing
// in one line and ends with status 1.

#include <string>
#include <vector>

namespace tumbler {

// Asks whether the window system Qt would start for this command line
// (-platform NAME, else QT_QPA_PLATFORM, else the desktop's) can be reached.
// An X display is asked by connecting to it (again for up to a second when
// refused); the connection stays open while the object lives, because an X
// server that sees its last client go resets, and a program connecting in
// that moment is refused: keep the object until the application object has
// connected.
class TDisplayProbe {
  public:
    TDisplayProbe(int Argc, char** Argv);
    ~TDisplayProbe();
    TDisplayProbe(const TDisplayProbe&) = delete;
    TDisplayProbe& operator=(const TDisplayProbe&) = delete;

    // Why the display cannot be reached: "no X display (DISPLAY is not
    // set)", "cannot connect to the X display \":5\"", "no Wayland display
    // (WAYLAND_DISPLAY is not set)". Empty when it can, or when the platform
    // needs no display (offscreen, minimal, ...).
    const std::string& Missing() const { return FMissing; }

  private:
    std::string MissingFor(const std::string& Platform);
    std::string FMissing;
    void* FConnection = nullptr; // the X connection, xcb_connection_t
};

// Argc and Argv with "-platform offscreen" after them (so that it is the
// platform Qt starts), for the application object; the strings stay owned
// by the caller's Argv and by this object, which must outlive the
// application object.
class TOffscreenArguments {
  public:
    TOffscreenArguments(int Argc, char** Argv);
    int& Argc() { return FArgc; }
    char** Argv() { return FPointers.data(); }

  private:
    std::string FPlatform = "-platform", FOffscreen = "offscreen";
    std::vector<char*> FPointers;
    int FArgc = 0;
};

// Drops Qt's warnings from here on (its fatal errors still reach the
// handler before): a program that ends for want of a display says that in
// one line, without Qt's notes on the offscreen platform around it.
void SilenceQtWarnings();

// The line a program without a display ends with: "NAME: cannot open a
// window: WHY; run it on a desktop, or without one under xvfb-run".
std::string NoDisplayText(const std::string& Name, const std::string& Why);

} // namespace tumbler
