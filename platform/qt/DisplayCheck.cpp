// SPDX-License-Identifier: MIT
#include "platform/qt/DisplayCheck.h"

#include <QtGlobal>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tumbler {

namespace {

std::string Environment(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? Value : "";
}

} // namespace

// Why the window system of Platform (a Qt platform name, its options after
// ':' left off) cannot be reached; empty when it can or needs no display.
std::string TDisplayProbe::MissingFor(const std::string& Platform) {
    if (Platform == "xcb") {
        const std::string Display = Environment("DISPLAY");
        if (Display.empty()) return "no X display (DISPLAY is not set)";
        if (FConnection) return "";
        // An X server whose last client just left resets and refuses
        // connections for a moment (a script starting one program after
        // another on Xvfb meets it): asked again for up to a second.
        for (int Attempt = 0; Attempt < 10; ++Attempt) {
            if (Attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            xcb_connection_t* Connection = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(Connection) == 0) {
                FConnection = Connection;
                return "";
            }
            xcb_disconnect(Connection);
        }
        return "cannot connect to the X display \"" + Display + "\"";
    }
    if (Platform.rfind("wayland", 0) == 0) {
        if (Environment("WAYLAND_DISPLAY").empty()) return "no Wayland display (WAYLAND_DISPLAY is not set)";
        return "";
    }
    return "";
}

TDisplayProbe::TDisplayProbe(int Argc, char** Argv) {
    std::string Platforms;
    for (int I = 1; I + 1 < Argc; ++I)
        if (std::strcmp(Argv[I], "-platform") == 0 || std::strcmp(Argv[I], "--platform") == 0)
            Platforms = Argv[I + 1];
    if (Platforms.empty()) Platforms = Environment("QT_QPA_PLATFORM");
    if (Platforms.empty()) {
        // Qt's own choice on Linux: Wayland in a Wayland session, else X.
        Platforms = Environment("XDG_SESSION_TYPE") == "wayland" && !Environment("WAYLAND_DISPLAY").empty()
                        ? "wayland"
                        : "xcb";
    }
    // A list ("wayland;xcb") is tried in order: one that can start is enough.
    size_t Begin = 0;
    while (Begin <= Platforms.size()) {
        const size_t End = std::min(Platforms.find(';', Begin), Platforms.size());
        std::string Name = Platforms.substr(Begin, End - Begin);
        Name = Name.substr(0, Name.find(':'));
        if (!Name.empty()) {
            const std::string Why = MissingFor(Name);
            if (Why.empty()) {
                FMissing.clear();
                return;
            }
            if (FMissing.empty()) FMissing = Why;
        }
        Begin = End + 1;
    }
}

TDisplayProbe::~TDisplayProbe() {
    if (FConnection) xcb_disconnect(static_cast<xcb_connection_t*>(FConnection));
}

TOffscreenArguments::TOffscreenArguments(int Argc, char** Argv) {
    FPointers.assign(Argv, Argv + Argc);
    FPointers.push_back(FPlatform.data());
    FPointers.push_back(FOffscreen.data());
    FArgc = static_cast<int>(FPointers.size());
    FPointers.push_back(nullptr);
}

namespace {
QtMessageHandler PreviousHandler = nullptr;
void FatalOnly(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (Type == QtFatalMsg && PreviousHandler) PreviousHandler(Type, Context, Text);
}
} // namespace

void SilenceQtWarnings() {
    QtMessageHandler Previous = qInstallMessageHandler(FatalOnly);
    if (Previous != FatalOnly) PreviousHandler = Previous;
}

std::string NoDisplayText(const std::string& Name, const std::string& Why) {
    return Name + ": cannot open a window: " + Why + "; run it on a desktop, or without one under xvfb-run\n";
}

} // namespace tumbler
