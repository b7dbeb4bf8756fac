/*
 * Asks the user for a server's or proxy's name and password, whichever thread needs them. On the
 * window thread the dialog simply runs; a worker posts the question there and waits on a shared
 * PendingQuestion until it is answered or the crawl stops. Workers take turns, so at most one of
 * them has a question in flight. The caller's strings are written only when the result is true.
 */
#include "oskavel/ui/app/CredentialsDlg.h"

#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/ui/app/OskavelApp.h"
#include "platform/core/Text.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

CCredentialsDlg::CCredentialsDlg(const plat::inet::CredentialRequest& request, QWidget* parent)
    : QDialog(parent) {
    setObjectName("CCredentialsDlg");
    setWindowTitle("Enter Network Password");
    const std::string where = request.server + ":" + std::to_string(request.port);
    std::string text = request.proxy ? "The proxy " + where + " asks for a user name and password."
                                     : "The server " + where + " asks for a user name and password.";
    if (!request.realm.empty()) text += "\nRealm: " + request.realm;
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(plat::ToQString(text), this);
    // The realm is text from the request; as plain text, any markup in it is shown literally and
    // not rendered.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* form = new QFormLayout;
    m_user = new QLineEdit(this);
    m_user->setObjectName("user");
    m_password = new QLineEdit(this);
    m_password->setObjectName("password");
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow("&User name:", m_user);
    form->addRow("&Password:", m_password);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // After a refused answer the name is most likely right and the password mistyped.
    m_user->setText(plat::ToQString(request.user));
    if (request.user.empty())
        m_user->setFocus();
    else
        m_password->setFocus();
}

std::string CCredentialsDlg::User() const { return plat::FromQString(m_user->text()); }
std::string CCredentialsDlg::Password() const { return plat::FromQString(m_password->text()); }

namespace {

using namespace std::chrono_literals;

// Accepting with an empty user name counts as a refusal.
bool askHere(const plat::inet::CredentialRequest& request, std::string& user, std::string& password) {
    CCredentialsDlg dlg(request);
    if (RunModal(dlg) != QDialog::Accepted || dlg.User().empty()) return false;
    user = dlg.User();
    password = dlg.Password();
    return true;
}

// One question in flight from a worker to the window thread.
struct PendingQuestion {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    bool given = false;
    bool abandoned = false;
    std::string user, password;
    QPointer<CCredentialsDlg> dialog;
};

bool stopping() { return GetCrawlEngine().GetStopState() != StopRunning; }

}  // namespace

bool AskForCredentials(const plat::inet::CredentialRequest& request, std::string& user,
                       std::string& password) {
    QCoreApplication* app = QCoreApplication::instance();
    // Widgets need a QApplication; under a plain QCoreApplication the request is refused.
    if (!app || !qobject_cast<QApplication*>(app)) return false;
    // A prompt nobody can see would hold the crawl for ever: it counts as refused.
    if (!CanAskTheUser()) return false;
    // Posting to its own thread and then waiting would block the very event loop that has to show
    // the dialog.
    if (QThread::currentThread() == app->thread()) return askHere(request, user, password);

    // Workers ask one after another; a stop ends the wait for a turn as well.
    static std::timed_mutex turn;
    std::unique_lock<std::timed_mutex> myTurn(turn, std::defer_lock);
    // The wait is cut into 100 ms slices because a stop does not wake a waiting mutex; the stop
    // state has to be polled.
    while (!myTurn.try_lock_for(100ms))
        if (stopping()) return false;

    auto q = std::make_shared<PendingQuestion>();
    // Both captures are copies, since this may run after the worker has returned and its request
    // is gone.
    QMetaObject::invokeMethod(
        app,
        [q, request] {
            {
                std::lock_guard<std::mutex> g(q->lock);
                // The worker may give up before the event loop gets here; then no prompt opens.
                if (q->abandoned) return;
            }
            CCredentialsDlg dlg(request);
            {
                std::lock_guard<std::mutex> g(q->lock);
                // Published so that a stop can close the prompt. The lock is released before
                // RunModal, or the worker and the closing call would block on it for as long as
                // the dialog is open.
                q->dialog = &dlg;
            }
            const bool ok = RunModal(dlg) == QDialog::Accepted && !dlg.User().empty();
            std::lock_guard<std::mutex> g(q->lock);
            // The dialog lives on this stack frame, so the pointer is withdrawn under the lock
            // before it goes.
            q->dialog = nullptr;
            if (ok && !q->abandoned) {
                q->given = true;
                q->user = dlg.User();
                q->password = dlg.Password();
            }
            // Set for refusals as well, since the worker waits for done and not for given.
            q->done = true;
            q->answered.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock<std::mutex> g(q->lock);
    while (!q->done) {
        // Waiting releases the lock, so the window thread can store its answer. The time limit
        // lets the loop notice a stop, and an early wake-up just tests done again.
        q->answered.wait_for(g, 100ms);
        // done is tested first, so an answer that has already arrived is used even if a stop comes
        // at the same moment.
        if (q->done || !stopping()) continue;
        // The crawl is being stopped: no answer is waited for, and an open prompt goes.
        q->abandoned = true;
        // A widget may be touched only on its own thread, so the rejection is posted as well; the
        // open dialog's nested event loop delivers it.
        QMetaObject::invokeMethod(
            app,
            [q] {
                QPointer<CCredentialsDlg> dialog;
                {
                    std::lock_guard<std::mutex> h(q->lock);
                    // Only the pointer is copied under the lock, so reject() runs without it. It
                    // is null when the prompt never opened or has already ended.
                    dialog = q->dialog;
                }
                if (dialog) dialog->reject();
            },
            Qt::QueuedConnection);
        return false;
    }
    if (!q->given) return false;
    // After done the window thread no longer touches the strings, so they can be moved out.
    user = std::move(q->user);
    password = std::move(q->password);
    return true;
}
