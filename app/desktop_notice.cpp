/*
 * Hands an end notice to the freedesktop notification service on the session bus in two calls that
 * share one deadline: GetCapabilities, to learn whether the body will be read as markup, and then
 * Notify. ask addresses each call to the fixed service and path, and keeps a reply only when it is
 * a method return, so an error reply or a timeout counts as no answer.
 */
#include "app/desktop_notice.h"

#include "app/application_title.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
constexpr int answer_timeout_ms = 1000;

// The freedesktop urgency levels: 1 normal, 2 critical.
QVariantMap hints_for(const EndNotice& notice)
{
    // Sent as an unsigned char so that D-Bus marshals it as a byte, the type this hint takes.
    return {{QStringLiteral("urgency"), QVariant::fromValue<uchar>(notice.failed ? 2 : 1)}};
}

std::optional<QDBusMessage> ask(const QDBusConnection& bus, const QDeadlineTimer& deadline, const QString& method,
                                const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, method);
    call.setArguments(arguments);
    // An expired deadline reports 0, and the floor of 1 ms keeps the timeout positive, so a Notify
    // after a slow GetCapabilities fails at once instead of waiting anew.
    const int timeout_ms = static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
    QDBusMessage reply = bus.call(call, QDBus::Block, timeout_ms);
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return reply;
}

// A service that reads markup would take an outcome's "<" or "&" for it.
bool reads_markup(const QDBusMessage& capabilities)
{
    return !capabilities.arguments().isEmpty() &&
           capabilities.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
}

}  // namespace

bool send_desktop_notice(const EndNotice& notice)
{
    // The event loop waits meanwhile: the whole exchange gets one second.
    const QDeadlineTimer deadline(answer_timeout_ms);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const auto capabilities = ask(bus, deadline, QStringLiteral("GetCapabilities"));
    if (!capabilities) return false;
    QString body = QString::fromStdU16String(notice.text);
    if (reads_markup(*capabilities)) body = body.toHtmlEscaped();
    const QString icon = notice.failed ? QStringLiteral("dialog-error") : QStringLiteral("dialog-warning");
    const int server_default_timeout = -1;
    // The 0u replaces no earlier notice and the empty list offers no actions; only the reply's
    // arrival counts, and the id it carries is not read.
    return ask(bus, deadline, QStringLiteral("Notify"),
               {application_title(), 0u, icon, QString::fromStdU16String(notice.title), body, QStringList(),
                hints_for(notice), server_default_timeout})
        .has_value();
}
