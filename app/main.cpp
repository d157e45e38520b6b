#include "app/message_box.h"
#include "app/quit_signals.h"
#include "app/runtime_directory.h"
#include "app/ufrmPrincipal.h"
#include "sync/failure_hints.h"
#include "sync/shell_controller.h"
#include "util/error.h"
#include "util/shell_texts.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

bool has_desktop()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// Without a desktop the program still runs its import, on Qt's offscreen
// platform: no window, no tray. A desktop that cannot be reached (a
// scheduled import that outlived the session that started it) falls back
// to the same, instead of Qt aborting before any result is written.
void choose_platform()
{
    if (const char* chosen = std::getenv("QT_QPA_PLATFORM")) {
        const std::string platforms = chosen;
        if (platforms.find("offscreen") == std::string::npos)
            setenv("QT_QPA_PLATFORM", (platforms + ";offscreen").c_str(), 1);
        return;
    }
    std::string platforms;
    if (std::getenv("WAYLAND_DISPLAY")) platforms += "wayland;";
    if (std::getenv("DISPLAY")) platforms += "xcb;";
    setenv("QT_QPA_PLATFORM", (platforms + "offscreen").c_str(), 1);
}

// What Qt says of a platform it could not load is kept back: the run tells
// it once, in its own words.
QtMessageHandler qt_handler = nullptr;

void keep_platform_warnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QByteArrayView category(context.category ? context.category : "");
    const bool about_a_platform = category == "qt.qpa.plugin" ||
                                  (category == "qt.qpa.xcb" && text.startsWith(QLatin1String("could not connect")));
    if (about_a_platform) return;
    if (qt_handler) qt_handler(type, context, text);
}

// "DISPLAY=:99", "WAYLAND_DISPLAY=wayland-0": the desktop the environment named.
std::u16string named_desktop()
{
    std::u16string named;
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (!value) continue;
        if (!named.empty()) named += u", ";
        named += QString::fromUtf8(name).toStdU16String() + u"=" + QString::fromLocal8Bit(value).toStdU16String();
    }
    return named;
}

void show_start_failure(const std::exception& failure)
{
    show_error_box(QString::fromUtf16(start_failure_caption),
                   QString::fromStdU16String(failure_with_hint(message_of(failure))), BoxModality::tray_answers);
}

}  // namespace

int main(int argc, char** argv)
{
    hold_quit_signals();
    choose_platform();
    const PrivateRuntimeDirectory runtime_directory;
    qt_handler = qInstallMessageHandler(&keep_platform_warnings);
    QApplication app(argc, argv);

    auto program = start_shell([] { return std::make_unique<TfrmPrincipal>(); }, show_start_failure);
    if (!program) return 1;
    if (running_headless()) program->controller->tell_pages_on_terminal();
    if (running_headless() && has_desktop())
        program->controller->run().tell_at_start(desktop_unreachable_text(named_desktop()));
    route_quit_signals([controller = program->controller.get()] { controller->quit_chosen(); });

    return app.exec();
}
