#include "app/ufrmPrincipal.h"

#include "app/application_title.h"
#include "app/desktop_notice.h"
#include "app/message_box.h"
#include "app/tray_presence.h"
#include "sync/run_texts.h"
#include "sync/status_window_layout.h"
#include "util/shell_texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// A second, as the back office expects. Tests that must act before the
// tick set IMPORTADOR_TICK_MS to hold it back, instead of racing a second.
int tick_interval_ms()
{
    int interval = 1000;
    if (const char* configured = std::getenv("IMPORTADOR_TICK_MS"))
        std::from_chars(configured, configured + std::strlen(configured), interval);
    return interval;
}

QRect rectangle_of(const ControlPlace& place)
{
    return QRect(place.left, place.top, place.width, place.height);
}

QSize size_of(const WindowSize& size)
{
    return QSize(size.width, size.height);
}

}  // namespace

TfrmPrincipal::TfrmPrincipal(QWidget* parent) : QWidget(parent)
{
    // Only the form decides when the program ends: neither the error box nor
    // the menu closing may take it down.
    QApplication::setQuitOnLastWindowClosed(false);
    build_status_window();
    build_tray_menu();
    timerImport.setInterval(tick_interval_ms());
    connect(&timerImport, &QTimer::timeout, this, &TfrmPrincipal::timerImportTimer);
    end_notice_hold_.setSingleShot(true);
    end_notice_hold_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(end_notice_hold));
    connect(&end_notice_hold_, &QTimer::timeout, this, &TfrmPrincipal::end_notice_gone);
    progress_clock_.setInterval(std::chrono::seconds(1));
    connect(&progress_clock_, &QTimer::timeout, this, &TfrmPrincipal::redraw_progress);
    FormCreate();
}

// Qt's own pixels follow the screen's scale: the table's are used as they are.
void TfrmPrincipal::build_status_window()
{
    const auto& layout = status_window_layout;
    setWindowTitle(QString::fromUtf16(window_caption));
    const auto font_face = QString::fromUtf16(layout.font_face);
    if (QFontDatabase::hasFamily(font_face)) setFont(QFont(font_face, layout.font_points));
    pnlPri = new QFrame(this);
    btnConfig = new QToolButton(pnlPri);
    btnConfig->setGeometry(rectangle_of(layout.config_button));
    btnConfig->setIcon(settings_picture());
    btnConfig->setIconSize(QSize(layout.config_picture, layout.config_picture));
    btnConfig->setAutoRaise(true);
    btnConfig->setToolTip(QString::fromUtf16(open_log_hint));
    connect(btnConfig, &QToolButton::clicked, this, [this] {
        if (controller_) controller_->log_chosen();
    });
    lblStatus = new QLabel(QString::fromUtf16(status_caption), pnlPri);
    // Qt's label keeps its own size; only where it starts is shared.
    lblStatus->move(layout.status_label.left, layout.status_label.top);
    lblProgresso = new QLabel(QString::fromUtf16(waiting_caption), pnlPri);
    lblProgresso->setGeometry(rectangle_of(layout.progress_label));
    lblProgresso->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblProgresso->setWordWrap(true);
    memotmp = new QPlainTextEdit(this);
    memotmp->setGeometry(rectangle_of(layout.memo));
    lblIgnorados = new QLabel(QString::fromUtf16(skip_list_caption), this);
    lblIgnorados->setGeometry(rectangle_of(layout.skip_caption));
    lstIgnorados = new QListWidget(this);
    lstIgnorados->setGeometry(rectangle_of(layout.skip_list));
    // An item to a step, so that a dropped oldest line moves the view by one.
    lstIgnorados->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    lblIgnorados->hide();
    lstIgnorados->hide();
    lstIgnorados->viewport()->installEventFilter(this);
}

void TfrmPrincipal::build_tray_menu()
{
    PopupMenu1 = new QMenu(this);
    restaura = PopupMenu1->addAction(QString::fromUtf16(restore_menu_caption));
    N1 = PopupMenu1->addSeparator();
    sair = PopupMenu1->addAction(QString::fromUtf16(quit_menu_caption));
    connect(restaura, &QAction::triggered, this, &TfrmPrincipal::restauraClick);
    connect(sair, &QAction::triggered, this, &TfrmPrincipal::sairClick);
}

void TfrmPrincipal::FormCreate()
{
    resize(size_of(status_window_layout.window));
    pnlPri->setGeometry(rect());
    timerImport.stop();
    setWindowIcon(main_icon());
    add_tray_icon();
    // The window stays hidden: nothing calls show() until the user asks.
    timerImport.start();
}

void TfrmPrincipal::add_tray_icon()
{
    trayIconData = new QSystemTrayIcon(main_icon(), this);
    trayIconData->setToolTip(tray_tip_text(application_title()));
    connect(trayIconData, &QSystemTrayIcon::activated, this, &TfrmPrincipal::on_tray_icon);
    // A click closes the balloon: nothing is left to wait for.
    connect(trayIconData, &QSystemTrayIcon::messageClicked, this, [this] {
        if (end_notice_hold_.isActive()) end_notice_gone();
    });
    // Without a tray host there is no icon and the run goes on regardless.
    if (QSystemTrayIcon::isSystemTrayAvailable()) trayIconData->show();
}

void TfrmPrincipal::on_tray_icon(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick: restauraClick(); break;
    case QSystemTrayIcon::Context: open_tray_menu(); break;
    default: break;
    }
}

void TfrmPrincipal::open_tray_menu()
{
    if (isVisible()) {
        raise();
        activateWindow();
    }
    // Not modal: a run in progress goes on while the menu is open.
    PopupMenu1->popup(QCursor::pos());
}

void TfrmPrincipal::restauraClick()
{
    if (start_failed_) return;  // nothing to show over the box
    // Centred on the first show only; after that the window stays where the
    // user put it.
    if (!testAttribute(Qt::WA_Moved)) {
        QRect frame(QPoint(), frameGeometry().size());
        frame.moveCenter(screen()->availableGeometry().center());
        move(frame.topLeft());
    }
    showNormal();
    raise();
    activateWindow();
}

void TfrmPrincipal::show_progress(const RunProgress& progress)
{
    last_progress_ = progress;
    progress_clock_.start();
    show_progress_text(progress_text(progress));
}

// The time since the import began runs on while a page is awaited, when
// the run serves the window's events.
void TfrmPrincipal::redraw_progress()
{
    if (last_progress_)
        show_run_text(QString::fromStdU16String(progress_text_at(*last_progress_, std::chrono::steady_clock::now())));
}

void TfrmPrincipal::show_progress_text(const std::u16string& text)
{
    show_run_text(QString::fromStdU16String(text));
    trayIconData->setToolTip(
        QString::fromStdU16String(tray_tip_with_progress(application_title().toStdU16String(), text)));
}

// Broken between phrases where the label is too narrow, never inside one.
void TfrmPrincipal::show_run_text(const QString& text)
{
    const QFontMetrics metrics(lblProgresso->font());
    const int width = lblProgresso->contentsRect().width();
    const auto fits = [&](std::u16string_view line) {
        return metrics.horizontalAdvance(QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size()))) <= width;
    };
    lblProgresso->setText(QString::fromStdU16String(broken_between_phrases(text.toStdU16String(), fits)));
    // Painted now, or the page being read would never be seen: the run
    // blocks until its next dispatch. Painting serves no user input.
    if (lblProgresso->isVisible()) lblProgresso->repaint();
}

// The list follows the newest skip only while the operator has left it at
// its end; scrolled up, it keeps the lines being read in view.
void TfrmPrincipal::show_skipped(const SkippedProduct& product)
{
    if (lstIgnorados->isHidden()) grow_for_skip_list();
    QScrollBar* scroll = lstIgnorados->verticalScrollBar();
    const bool following = scroll->value() == scroll->maximum();
    const QString line = QString::fromStdU16String(skipped_text(product));
    lstIgnorados->addItem(new QListWidgetItem(line));
    int dropped = 0;
    for (; static_cast<std::size_t>(lstIgnorados->count()) > shown_skips_capacity; ++dropped)
        delete lstIgnorados->takeItem(0);
    ++skipped_total_;
    lblIgnorados->setText(QString::fromStdU16String(skip_list_caption_text(skipped_total_)));
    if (following)
        lstIgnorados->scrollToBottom();
    else
        scroll->setValue(scroll->value() - dropped);
    if (lstIgnorados->isVisible()) lstIgnorados->repaint();
    // The lines moved under a pointer that did not: the tip follows them.
    if (QToolTip::isVisible()) tip_skip_at(lstIgnorados->viewport()->mapFromGlobal(QCursor::pos()));
}

bool TfrmPrincipal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != lstIgnorados->viewport() || event->type() != QEvent::ToolTip)
        return QWidget::eventFilter(watched, event);
    tip_skip_at(static_cast<QHelpEvent*>(event)->pos());
    return true;
}

// A database's reason is wider than the list: a line that does not fit is
// shown whole under itself, wrapped at the list's width, for as long as the
// pointer rests on it; a line that fits has no tip.
void TfrmPrincipal::tip_skip_at(QPoint pointer)
{
    QWidget* viewport = lstIgnorados->viewport();
    const QListWidgetItem* item = lstIgnorados->itemAt(pointer);
    const int width = viewport->width();
    if (!item || lstIgnorados->fontMetrics().horizontalAdvance(item->text()) <= width) {
        QToolTip::hideText();
        return;
    }
    const QRect line = lstIgnorados->visualItemRect(item);
    const QString wrapped =
        QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>").arg(width).arg(item->text().toHtmlEscaped());
    // Qt puts a tip below and right of where it is asked, clear of a pointer.
    const QPoint clear_of_pointer(2, 16);
    QToolTip::showText(viewport->mapToGlobal(QPoint(0, line.bottom() + 2)) - clear_of_pointer, wrapped, viewport, line);
}

// The list takes the memo's place, which the small window never showed;
// a window on screen keeps its centre where it was.
void TfrmPrincipal::grow_for_skip_list()
{
    const QPoint centre = frameGeometry().center();
    memotmp->hide();
    lblIgnorados->show();
    lstIgnorados->show();
    lblProgresso->setGeometry(rectangle_of(status_window_layout.grown_progress_label));
    resize(size_of(status_window_layout.grown_window));
    if (isVisible()) {
        QRect frame(QPoint(), frameGeometry().size());
        frame.moveCenter(centre);
        move(frame.topLeft());
    }
}

void TfrmPrincipal::show_outcome(const RunEnd& end)
{
    progress_clock_.stop();
    last_progress_.reset();
    const QString text = QString::fromStdU16String(end.outcome);
    memotmp->clear();
    memotmp->setPlainText(text);
    // A long failure wraps under the counts; the tip holds all of it.
    const std::u16string status = outcome_status_text(end);
    lblProgresso->setToolTip(QString::fromStdU16String(status));
    show_run_text(QString::fromStdU16String(status));
}

// The desktop's notification service keeps the notice after the process
// ends. Without one, the tray's balloon is drawn by this process and goes
// with it, so the process stays while it shows. Headless nobody would see
// either.
bool TfrmPrincipal::raise_end_notice(const EndNotice& notice)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return false;
    if (send_desktop_notice(notice)) return false;
    if (!trayIconData->isVisible()) return false;
    end_notice_hold_.start();
    trayIconData->showMessage(QString::fromStdU16String(notice.title), QString::fromStdU16String(notice.text),
                              notice.failed ? QSystemTrayIcon::Critical : QSystemTrayIcon::Warning,
                              end_notice_hold_.interval());
    return true;
}

void TfrmPrincipal::end_notice_gone()
{
    end_notice_hold_.stop();
    if (controller_) controller_->end_notice_gone();
}

void TfrmPrincipal::dispatch_messages()
{
    QCoreApplication::processEvents();
}

void TfrmPrincipal::show_failure_box(const std::u16string& message)
{
    show_error_box(application_title(), error_box_text(QString::fromStdU16String(message)));
}

void TfrmPrincipal::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    pnlPri->setGeometry(rect());
}

// The close button ends the program at once, pending messages undispatched;
// a run in progress still finishes first, since the loop is left only when
// control returns to it.
void TfrmPrincipal::closeEvent(QCloseEvent* event)
{
    event->accept();
    QCoreApplication::exit(0);
}

void TfrmPrincipal::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TfrmPrincipal::arm_timer()
{
    timerImport.start();
}

void TfrmPrincipal::disarm_timer()
{
    timerImport.stop();
}

void TfrmPrincipal::leave_message_loop(int exit_code)
{
    QCoreApplication::exit(exit_code);
}

void TfrmPrincipal::open_with_desktop(const std::u16string& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdU16String(path)));
}

void TfrmPrincipal::FormActivate()
{
    if (controller_) controller_->window_activated();
}

void TfrmPrincipal::timerImportTimer()
{
    if (controller_) controller_->timer_ticked();
}

// A start that failed has nothing to finish: its box's loop and the
// program's end at once.
void TfrmPrincipal::sairClick()
{
    if (start_failed_) return QCoreApplication::exit(1);
    if (controller_) controller_->quit_chosen();
}

void TfrmPrincipal::show_start_failed()
{
    start_failed_ = true;
    timerImport.stop();
    restaura->setEnabled(false);
    trayIconData->setToolTip(QString::fromStdU16String(start_failed_tip_text(application_title().toStdU16String())));
}
