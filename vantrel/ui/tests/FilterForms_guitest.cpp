/*
 * Checks two filter dialogs: the editor, which carries one rule into its controls and back, and
 * the test form, which tells whether a file with a given address, type and size would be
 * downloaded. The transfer tests call the editor's methods directly without showing it. The dialog
 * tests set up ModalSteps first, because the call that opens the dialog returns only when it is
 * closed. ScriptedUi answers message boxes and records them along with help calls, so no test
 * waits for a user. The FilterTest cases share one site and form and read the verdict from the
 * Output label.
 */
#include "vantrel/ui/forms/FilterEditorForm.h"
#include "vantrel/ui/forms/FilterTestForm.h"

#include "tests/support/ModalSteps.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedUi.h"
#include "vantrel/engine/store/Site.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextDocument>
#include <QTimer>

namespace {

using testsupport::ModalSteps;
using testsupport::UiCall;

// Comparing the whole list checks the order and the number of entries as well as their texts.
QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

const QStringList kTextMatches{"Equals", "Doesn't equal", "Contains", "Doesn't contain"};
// The first two entries are the same as for text fields, so positions 0 and 1 keep their meaning
// when the field changes; positions 2 and 3 do not.
const QStringList kSizeMatches{"Equals", "Doesn't equal", "Is greater than", "Is less than"};

// Every field with each of its four matches goes into the controls and back unchanged,
// with the Field and Match texts the user sees.
struct RoundTripRow {
    TFilterField field;
    const char* fieldText;
};
class FilterEditorRoundTrip : public ::testing::TestWithParam<RoundTripRow> {};

TEST_P(FilterEditorRoundTrip, EveryMatchAndKind) {
    const RoundTripRow& row = GetParam();
    const bool size = row.field == ffSize;
    // The order has to follow kTextMatches and kSizeMatches, since m indexes the rule's match and
    // the expected caption alike.
    const TFilterMatch matches[] = {fmEqual, fmNotEqual, size ? fmLarger : fmContains,
                                    size ? fmSmaller : fmNotContains};
    const TFilterKind kinds[] = {fkInclude, fkExclude, fkRequired};
    TFilterEditorForm form;
    for (int m = 0; m < 4; ++m) {
        TFilterItem rule;
        // m runs from 0 to 3, which gives Include, Exclude, Required and Include again, so each
        // kind occurs.
        rule.Kind = kinds[m % 3];
        rule.Field = row.field;
        rule.Match = matches[m];
        // The value differs in each round ("v0" to "v3"), so one left over from the round before
        // would be noticed. It goes through for the Size field too, though it is no number.
        rule.Value = "v" + std::to_string(m);
        // One form serves all four rounds, so each call has to replace what the last one put into
        // the controls.
        form.FilterToControls(rule);
        EXPECT_EQ(form.Field->currentText(), row.fieldText);
        EXPECT_EQ(form.Match->currentText(), (size ? kSizeMatches : kTextMatches)[m]);
        EXPECT_EQ(form.ValueText->text(), size ? "(Value in Kb)" : "(Value)");

        // A fresh item, so that its contents have to come from the controls and not from the rule.
        TFilterItem back;
        form.ControlsToFilter(back);
        EXPECT_EQ(back.Kind, rule.Kind) << m;
        EXPECT_EQ(back.Field, rule.Field) << m;
        EXPECT_EQ(back.Match, rule.Match) << m;
        EXPECT_EQ(back.Value, rule.Value) << m;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FilterEditorRoundTrip,
    ::testing::Values(RoundTripRow{ffEntirePath, "Entire path"},
                      RoundTripRow{ffEntireFileName, "Entire filename"}, RoundTripRow{ffFile, "File name"},
                      RoundTripRow{ffExtension, "Extension"}, RoundTripRow{ffPath, "Path"},
                      RoundTripRow{ffFolder, "Folder item"}, RoundTripRow{ffServer, "Server"},
                      RoundTripRow{ffQuery, "Query string"}, RoundTripRow{ffMimeType, "Mime-type"},
                      RoundTripRow{ffSize, "Size"}),
    [](const auto& info) {
        std::string n = info.param.fieldText;
        // Test names may hold only letters, digits and underscores, so "Mime-type" becomes
        // "Mimetype". The cast matters because isalnum is undefined for negative char values.
        std::erase_if(n, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return n;
    });

TEST(FilterEditor, DesignAndFieldChange) {
    TFilterEditorForm form;
    EXPECT_EQ(form.windowTitle(), "Filter Editor");
    EXPECT_EQ(form.objectName(), "FilterEditorForm");
    // Before a field is chosen the list holds six entries, text and size matches together; a field
    // change replaces them with the four that suit the field.
    EXPECT_EQ(Items(form.Match), (QStringList{"Equals", "Doesn't equal", "Contains", "Doesn't contain",
                                              "Is larger than", "Is smaller than"}));
    // The design-time positions 4 and 5 leave a rule's match as it was.
    form.Field->blockSignals(true);
    // With its signals blocked the field changes without the match list being replaced, so the six
    // design-time entries stay.
    form.Field->setCurrentIndex(2);
    form.Field->blockSignals(false);
    // Position 5 exists only in the six-entry list.
    form.Match->setCurrentIndex(5);
    TFilterItem rule;
    rule.Match = fmNotContains;
    form.ControlsToFilter(rule);
    // The field is still taken over; only the match is left alone.
    EXPECT_EQ(rule.Field, ffFile);
    EXPECT_EQ(rule.Match, fmNotContains);

    form.Match->setCurrentIndex(1);
    // This time the signal goes out, and the list shrinks from six entries to four while position
    // 1 stays selected.
    form.Field->setCurrentText("Size");
    EXPECT_EQ(Items(form.Match), kSizeMatches);
    EXPECT_EQ(form.ValueText->text(), "(Value in Kb)");
    EXPECT_EQ(form.Match->currentText(), "Doesn't equal");
    form.Field->setCurrentText("Server");
    EXPECT_EQ(Items(form.Match), kTextMatches);
    EXPECT_EQ(form.ValueText->text(), "(Value)");
    EXPECT_EQ(form.Match->currentText(), "Doesn't equal");
}

TEST(FilterEditor, NewAndChangeThroughTheDialog) {
    TFilterEditorForm form;
    TFilterItem sizeRule;
    sizeRule.Kind = fkRequired;
    sizeRule.Field = ffSize;
    sizeRule.Match = fmSmaller;
    sizeRule.Value = "100";

    bool shownModal = false;
    QString shownMatch;
    // The steps must be set up before ChangeFilter, which blocks until the dialog closes. What
    // they see is copied into locals and checked afterwards.
    ModalSteps edit({[&] {
        shownModal = form.isVisible() && form.isModal();
        shownMatch = form.Match->currentText();
        form.KindIfNot->click();
        form.Value->setText("250");
        form.OK->click();
    }});
    // On OK the result is true and the caller's rule is changed in place.
    EXPECT_TRUE(form.ChangeFilter(sizeRule));
    EXPECT_TRUE(shownModal);
    EXPECT_EQ(shownMatch, "Is less than");
    EXPECT_EQ(sizeRule.Kind, fkExclude);
    // The steps did not touch the match, so it must come back as it went in.
    EXPECT_EQ(sizeRule.Match, fmSmaller);
    EXPECT_EQ(sizeRule.Value, "250");

    // A new rule starts as Include on the first field and match.
    QString kind, field, match;
    ModalSteps add({[&] {
        kind = form.KindIf->isChecked() ? "If" : "other";
        field = form.Field->currentText();
        match = form.Match->currentText();
        form.Value->setText("*.zip");
        form.OK->click();
    }});
    // The same form has just edited a Size rule with the value 250, so the defaults seen here show
    // that NewFilter resets the controls.
    auto made = form.NewFilter();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(kind, "If");
    EXPECT_EQ(field, "Entire path");
    EXPECT_EQ(match, "Equals");
    EXPECT_EQ(made->Kind, fkInclude);
    EXPECT_EQ(made->Field, ffEntirePath);
    EXPECT_EQ(made->Match, fmEqual);
    EXPECT_EQ(made->Value, "*.zip");

    ModalSteps cancel({[&] { form.Cancel->click(); }});
    // A cancelled new rule gives null, not an empty rule.
    EXPECT_EQ(form.NewFilter(), nullptr);
    // Copied after the edit above, so its value is "250".
    TFilterItem untouched = sizeRule;
    ModalSteps cancelEdit({[&] {
        form.Value->setText("1");
        form.Cancel->click();
    }});
    EXPECT_FALSE(form.ChangeFilter(untouched));
    // The "1" typed before Cancel must not reach the rule.
    EXPECT_EQ(untouched.Value, "250");
}

TEST(FilterEditor, QuoteBlocksOkButNotCancel) {
    for (const char* quoted : {"a\"b", "it's"}) {
        SCOPED_TRACE(quoted);
        // Made anew for each quote character, so the count of message boxes starts at zero each
        // time.
        testsupport::ScriptedUi ui;
        // Queued in advance, so the error box raised by the first OK is answered at once.
        ui.Answer(plat::mrOk);
        TFilterEditorForm form;
        bool stillOpen = false;
        // The first step's OK is refused, which keeps the dialog's loop going for the second step;
        // that one corrects the value and closes the dialog.
        ModalSteps steps({[&] {
                              form.Value->setText(quoted);
                              form.OK->click();
                          },
                          [&] {
                              stillOpen = form.isVisible();
                              form.Value->setText("ab");
                              form.OK->click();
                          }});
        auto rule = form.NewFilter();
        EXPECT_TRUE(stillOpen);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->Value, "ab");
        auto boxes = ui.CallsOf(UiCall::MessageDlg);
        // Exactly one box: the OK with the corrected value raises none.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Value cannot contain a \" or '.");
        EXPECT_EQ(boxes[0].type, plat::mtError);
        EXPECT_EQ(boxes[0].buttons, plat::TMsgDlgButtons(plat::mbOK));

        // Cancel leaves at once with the quote still in the box, and asks nothing.
        ModalSteps cancel({[&] {
            form.Value->setText(quoted);
            form.Cancel->click();
        }});
        EXPECT_EQ(form.NewFilter(), nullptr);
        // Still the single box from before, so Cancel skips the check of the value.
        EXPECT_EQ(ui.CallsOf(UiCall::MessageDlg).size(), 1u);
    }
}

TEST(FilterEditor, HelpOpensItsContext) {
    testsupport::ScriptedUi ui;
    TFilterEditorForm form;
    form.Help->click();
    auto help = ui.CallsOf(UiCall::Help);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].helpContext, 2060);
}

// A site that excludes zip files, skips pages of type text/plain and files over 500 KB.
class FilterTest : public ::testing::Test {
  protected:
    // The order of the rules matters: an advanced expression refers to them by position from 1, so
    // 1 is the server rule and 2 the zip rule.
    void SetUp() override {
        site.Filters.Add(fkInclude, ffServer, fmEqual, "h");
        site.Filters.Add(fkExclude, ffExtension, fmEqual, "zip");
        site.Filters.Add(fkExclude, ffMimeType, fmEqual, "text/plain");
        site.Filters.Add(fkExclude, ffSize, fmLarger, "500");
        form.SetSite(&site);
    }
    // Declared before the form, which is given its address, so that the site is destroyed last.
    TSite site{1};
    TFilterTestForm form;
};

TEST_F(FilterTest, DesignAndNoSite) {
    EXPECT_EQ(form.windowTitle(), "Test Filters");
    EXPECT_EQ(form.Address->text(), "http://");
    EXPECT_EQ(form.Close->text(), "Close");
    EXPECT_TRUE(form.Note->toPlainText().startsWith("Use this form to check whether a file would be \n"));
    EXPECT_EQ(form.Note->document()->blockCount(), 5);
    TFilterTestForm bare;
    bare.Address->setText("http://h/a.zip");
    // Without a site there are no rules to judge by, and the output stays empty.
    bare.Evaluate();
    EXPECT_EQ(bare.Output->text(), "");
}

TEST_F(FilterTest, EveryInputChangeEvaluatesAgain) {
    form.Address->setText("http://h/a.html");
    EXPECT_EQ(form.Output->text(), "File would be downloaded");
    // An extension rule leaves a file of unknown type in; the type alone changes the verdict.
    form.Address->setText("http://h/a.zip");
    EXPECT_EQ(form.Output->text(), "File would be downloaded");
    // The address is still a.zip; now that the type is known, the extension rule applies.
    form.MimeType->setText("application/zip");
    EXPECT_EQ(form.Output->text(), "File would NOT be downloaded");
    // The type is still application/zip, so it was the extension and not the type that excluded
    // the file.
    form.Address->setText("http://h/a.html");
    EXPECT_EQ(form.Output->text(), "File would be downloaded");
    form.MimeType->setText("text/plain");
    EXPECT_EQ(form.Output->text(), "File would NOT be downloaded");
    form.MimeType->setText("text/html");
    EXPECT_EQ(form.Output->text(), "File would be downloaded");
    // One above the 500 of the "larger than" rule.
    form.Size->setValue(501);
    EXPECT_EQ(form.Output->text(), "File would NOT be downloaded");
    form.Size->setValue(-3);  // no limits on the size box
    EXPECT_EQ(form.Size->value(), -3);
    EXPECT_EQ(form.Output->text(), "File would be downloaded");
}

TEST_F(FilterTest, ExpressionErrorShownAndAdvancedVerdict) {
    site.SetAdvancedFiltering(true);
    // The right-hand operand is missing, so the expression cannot be parsed and the error takes
    // the place of a verdict.
    site.SetAdvancedExpression("1 and");
    // The type has to be known for the zip rule to count in the last check.
    form.MimeType->setText("application/zip");
    form.Address->setText("http://h/a.html");
    EXPECT_EQ(form.Output->text(), "Error: Syntax error in expression");
    site.SetAdvancedExpression("1 and not 2");
    // The expression was changed in the site and not through one of the form's inputs, so the
    // evaluation has to be called for.
    form.Evaluate();
    EXPECT_EQ(form.Output->text(), "File would be downloaded");
    // Rule 1 matches the server, but rule 2 matches zip as well, so "1 and not 2" is false.
    form.Address->setText("http://h/a.zip");
    EXPECT_EQ(form.Output->text(), "File would NOT be downloaded");
}

TEST_F(FilterTest, CloseEndsTheDialog) {
    // Set up first, as Execute returns only once the dialog is closed.
    ModalSteps steps({[&] { form.Close->click(); }});
    EXPECT_EQ(form.Execute(), plat::mrOk);
}

}  // namespace
