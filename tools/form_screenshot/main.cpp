// SPDX-License-Identifier: MIT
// form_screenshot OUT.png [SCENE_DIR]: opens the main form on the scene in
// SCENE_DIR (by default the demo scene, written into a temporary folder)
// with a back-end without engine that shows every box at its initial pose,
// and saves a picture of the whole window. For looking at what the form
// shows, under Xvfb as anywhere.

#include "app/NoEngineBackEnd.h"
#include "app/Unit1.h"
#include "tools/demoscene/DemoScene.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "Usage: form_screenshot OUT.png [SCENE_DIR]\n");
        return 2;
    }
    const std::filesystem::path Out = std::filesystem::absolute(argv[1]);
    std::filesystem::path SceneDir;
    if (argc == 3) {
        SceneDir = argv[2];
    } else {
        std::string Template = (std::filesystem::temp_directory_path() / "form_screenshot_XXXXXX").string();
        if (!mkdtemp(Template.data())) return 1;
        SceneDir = Template;
        demoscene::WriteDemoScene((SceneDir / "ode_world_01.qrn").string());
    }
    std::filesystem::current_path(SceneDir);

    QApplication App(argc, argv);
    Unit1::TNoEngineBackEnd BackEnd;
    int Result = 0;
    {
        Unit1::TForm1 Form(BackEnd, [](QWidget*, const QString& Caption, const QString& Text) {
            std::fprintf(stderr, "message box \"%s\": %s\n", qPrintable(Caption), qPrintable(Text));
        });
        Form.show();
        QTimer::singleShot(700, &Form, [&] {
            if (!Form.grab().save(QString::fromStdString(Out.string()))) Result = 1;
            App.quit();
        });
        App.exec();
    }
    BackEnd.Release();
    if (argc == 2) std::filesystem::remove_all(SceneDir);
    if (Result == 0) std::printf("%s\n", Out.c_str());
    return Result;
}
