/*
 * Runs the welcome dialog and checks what it takes from the static fields of Settings, what it
 * writes back and when it refuses to close. A test prepares Settings, hands Run a step that types
 * and clicks in the open dialog, and looks at Settings afterwards. Run returns the result of
 * Execute, which is true after OK and false after Cancel.
 */
#include "vantrel/ui/windows/WelcomeForm.h"

#include "tests/support/ModalSteps.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedUi.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <deque>
#include <functional>

namespace {

using testsupport::UiCall;

class WelcomeDialog : public ::testing::Test {
  protected:
    // Settings are static and outlive a test, so they are reset before it against leftovers and
    // after it for the tests that follow.
    void SetUp() override { Settings::ResetForTests(); }
    void TearDown() override { Settings::ResetForTests(); }

    // One step per showing; a step that leaves the dialog open cancels it.
    bool Run(std::function<void()> step) {
        testsupport::ModalSteps driver(&form, {[this, step] {
            step();
            // Execute returns only when the dialog is closed, so a step that left it open would
            // hang the test without this.
            if (form.isVisible()) form.reject();
        }});
        return form.Execute();
    }
    void TypeProxy(const char* port) {
        form.Proxy->setText("proxy.lan");
        form.Port->setText(port);
        form.Username->setText("me");
        form.Password->setText("pw");
    }

    testsupport::ScriptedUi ui;
    // Built with the fixture, before a test sets its Settings. The form must therefore read them
    // when it is shown and not in its constructor.
    TWelcome form;
};

TEST_F(WelcomeDialog, ShowsTheSettingsAndEnablesTheProxyBoxesWithTheirBox) {
    Settings::UseDialup = true;
    Settings::ProxyName = "old.lan";
    Run([&] {
        EXPECT_EQ(form.windowTitle(), "Welcome to Vantrel");
        EXPECT_TRUE(form.UseDialUp->isChecked());
        EXPECT_FALSE(form.UsePermanent->isChecked());
        EXPECT_FALSE(form.UseProxy->isChecked());
        EXPECT_EQ(form.Proxy->text(), "old.lan");
        EXPECT_EQ(form.Port->text(), "80");
        EXPECT_FALSE(form.Proxy->isEnabled());
        EXPECT_FALSE(form.Password->isEnabled());
        form.UseProxy->click();
        EXPECT_TRUE(form.Proxy->isEnabled());
        EXPECT_TRUE(form.Port->isEnabled());
        EXPECT_TRUE(form.Username->isEnabled());
        EXPECT_TRUE(form.Password->isEnabled());
        EXPECT_EQ(form.Password->echoMode(), QLineEdit::Password);
    });
}

TEST_F(WelcomeDialog, CancelLeavesTheDefaults) {
    EXPECT_FALSE(Run([&] {
        form.UseDialUp->click();
        form.UseProxy->click();
        TypeProxy("3128");
        form.Cancel->click();
    }));
    EXPECT_FALSE(Settings::UseDialup);
    EXPECT_FALSE(Settings::UseProxy);
    EXPECT_EQ(Settings::ProxyName, "");
    EXPECT_EQ(Settings::ProxyPort, "80");
    EXPECT_EQ(Settings::ProxyUsername, "");
    EXPECT_EQ(Settings::Key, "");
}

TEST_F(WelcomeDialog, OkStoresTheConnectionAndTheProxy) {
    EXPECT_TRUE(Run([&] {
        form.UseDialUp->click();
        form.UseProxy->click();
        TypeProxy("3128");
        form.OK->click();
    }));
    EXPECT_TRUE(Settings::UseDialup);
    EXPECT_TRUE(Settings::UseProxy);
    EXPECT_EQ(Settings::ProxyName, "proxy.lan");
    EXPECT_EQ(Settings::ProxyPort, "3128");
    EXPECT_EQ(Settings::ProxyUsername, "me");
    EXPECT_EQ(Settings::Key, "pw");
}

TEST_F(WelcomeDialog, WithoutAProxyTheBoxesAreNeitherStoredNorChecked) {
    // Starts as true so that the click on UsePermanent has something to change. The proxy box is
    // clicked on and off again around the typing, which leaves a bad port behind a box that is not
    // checked.
    Settings::UseDialup = true;
    EXPECT_TRUE(Run([&] {
        form.UseProxy->click();
        TypeProxy("not a port");
        form.UseProxy->click();
        form.UsePermanent->click();
        form.OK->click();
    }));
    EXPECT_FALSE(Settings::UseDialup);
    EXPECT_FALSE(Settings::UseProxy);
    EXPECT_EQ(Settings::ProxyName, "");
    EXPECT_EQ(Settings::ProxyPort, "80");
    EXPECT_TRUE(ui.CallsOf(UiCall::MessageDlg).empty());
}

TEST_F(WelcomeDialog, AProxyPortOutsideThePortsKeepsTheDialogOpen) {
    // One answer for each refused OK: "70000" is above the highest port, 65535, and "8o" ends in a
    // letter.
    ui.Answer(plat::mrOk).Answer(plat::mrOk);
    bool stayed = false;
    EXPECT_TRUE(Run([&] {
        form.UseProxy->click();
        TypeProxy("70000");
        form.OK->click();
        form.Port->setText("8o");
        form.OK->click();
        // Must be read inside the step, because the dialog is closed in any case by the time Run
        // returns.
        stayed = form.isVisible();
        // The leading blank is accepted and dropped: "8080" is what gets stored.
        form.Port->setText(" 8080");
        form.OK->click();
    }));
    EXPECT_TRUE(stayed);
    const auto messages = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Proxy port doesn't contain a valid number");
    EXPECT_EQ(messages[0].helpContext, 10060);
    EXPECT_EQ(Settings::ProxyPort, "8080");
}

}  // namespace
