// The production message dialog: plain text, and questions asked from worker threads.
#include "platform/ui/widgets/QtUiServices.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

using namespace plat;

namespace {

// Filled in by clickWhenShown just before it clicks. The format starts as AutoText, so a box that
// is never seen cannot pass for plain text.
struct Seen {
    bool shown = false;
    Qt::TextFormat format = Qt::AutoText;
    QString title;
    QString text;
};

// Clicks the button with this text on the modal box once it is up (window thread).
void clickWhenShown(const QString& text, Seen* seen) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [=] {
        // Other modal widgets are passed over, since the text format and text are read through
        // QMessageBox.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QPushButton* b : box->findChildren<QPushButton*>()) {
            if (b->text() != text) continue;
            // Everything is copied before the click, because the click closes the box and it may
            // be gone afterwards.
            seen->shown = true;
            seen->format = box->textFormat();
            seen->title = box->windowTitle();
            seen->text = box->text();
            poll->stop();
            poll->deleteLater();
            b->click();
            return;
        }
    });
    poll->start();
}

class RealUi : public ::testing::Test {
  protected:
    // real_ dies with the fixture, so TearDown puts the former services back before the pointer to
    // it goes stale.
    void SetUp() override { saved_ = SetUiServices(&real_); }
    void TearDown() override { SetUiServices(saved_); }
    QtUiServices real_;
    UiServices* saved_ = nullptr;
};

}  // namespace

TEST_F(RealUi, MessageTextIsNeverMarkup) {
    Seen seen;
    clickWhenShown("OK", &seen);
    // The tag would become an image if the label took the text for rich text.
    EXPECT_EQ(MessageDlg("Page <img src=x> saved", mtInformation, mbOK, 0), mrOk);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.title, "Information");
}

TEST_F(RealUi, TextThatIsNoUtf8IsShownAsLatin1) {
    Seen seen;
    clickWhenShown("OK", &seen);
    // The byte e9 followed by a dot is not valid UTF-8, so the text is read as Latin-1; c3 a9 is
    // valid and decodes to the same letter. The text and the caption are thus judged separately.
    EXPECT_EQ(MessageBox(nullptr, "Cannot open caf\xe9.html", "Caf\xc3\xa9", MB_OK), IDOK);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, QString::fromStdU16String(u"Cannot open caf\u00e9.html"));
    EXPECT_EQ(seen.title, QString::fromStdU16String(u"Caf\u00e9"));
}

TEST_F(RealUi, AWorkerThreadsQuestionIsAskedOnTheWindowThread) {
    Seen seen;
    // Started on this thread, because a timer fires in the thread that it belongs to, and widgets
    // may be touched only here.
    clickWhenShown("&Yes", &seen);
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = MessageDlg("Go on?", mtConfirmation, mbYesNoCancel, 0);
        done = true;
    });
    QEventLoop loop;
    QTimer check;
    // This thread has to keep its loop running: the worker waits for the dialog that is shown
    // here, so joining it at once would deadlock. The flag is polled every 5 ms, and join() comes
    // after it is set.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done) loop.quit();
    });
    check.start(5);
    loop.exec();
    worker.join();
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(result, mrYes);
}

TEST_F(RealUi, PlainMessageBoxGivesTheSystemResult) {
    Seen seen;
    clickWhenShown("&No", &seen);
    // The result is IDNO and not mrNo, and the title is the caption as passed, where MessageDlg
    // derives it from the dialog type.
    EXPECT_EQ(MessageBox(nullptr, "Replace?", "Plumeris Setup", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(seen.title, "Plumeris Setup");
}
