/*
 * Edits one filter rule in a modal dialog: its kind, the field it looks at, the comparison and the
 * value. NewFilter and ChangeFilter are the ways in; both show the form and read the controls back
 * only after OK. FilterToControls and ControlsToFilter are inverses that work by list position, so
 * the order of the list entries is part of the logic. The comparison list depends on the field:
 * Size offers greater and less where the other fields offer contains and doesn't contain.
 */
#include "vantrel/ui/forms/FilterEditorForm.h"

#include "vantrel/ui/common/FormHelpers.h"

#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/ui/common/CentreDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Field list order.
const TFilterField kFieldOrder[] = {ffEntirePath, ffEntireFileName, ffFile,  ffExtension, ffPath,
                                    ffFolder,     ffServer,         ffQuery, ffMimeType,  ffSize};
// Runs parallel to kFieldOrder: the text at a position names the field at the same position, so 9
// is "Size" and ffSize. A new field goes into both at the same place. FieldChange also compares
// with the text "Size", so renaming it here means changing it there.
const char* const kFieldItems[] = {"Entire path", "Entire filename", "File name",    "Extension", "Path",
                                   "Folder item", "Server",          "Query string", "Mime-type", "Size"};

}  // namespace

TFilterEditorForm::TFilterEditorForm(QWidget* parent) : QDialog(parent) {
    setObjectName("FilterEditorForm");
    setWindowTitle("Filter Editor");
    SetDialogBorder(*this);
    setProperty("helpContext", HelpContext);

    KindIf = new QRadioButton("Include", this);
    KindIf->setObjectName("KindIf");
    KindIfNot = new QRadioButton("Exclude", this);
    KindIfNot->setObjectName("KindIfNot");
    KindRequired = new QRadioButton("Require", this);
    KindRequired->setObjectName("KindRequired");
    KindIf->setChecked(true);

    Field = new QComboBox(this);
    Field->setObjectName("Field");
    for (const char* item : kFieldItems) Field->addItem(item);
    Match = new QComboBox(this);
    Match->setObjectName("Match");
    // These six entries stand until FieldChange first runs and puts a list of four in their place.
    for (const char* item :
         {"Equals", "Doesn't equal", "Contains", "Doesn't contain", "Is larger than", "Is smaller than"})
        Match->addItem(item);
    Value = new QLineEdit(this);
    Value->setObjectName("Value");

    auto* fieldLabel = new QLabel("(Field)", this);
    auto* matchLabel = new QLabel("(Match type)", this);
    ValueText = new QLabel("(Value)", this);
    ValueText->setObjectName("ValueText");

    OK = new QPushButton("OK", this);
    OK->setObjectName("OK");
    OK->setDefault(true);
    Cancel = new QPushButton("Cancel", this);
    Cancel->setObjectName("Cancel");
    Help = new QPushButton("Help", this);
    Help->setObjectName("Help");
    Help->setAutoDefault(false);
    Cancel->setAutoDefault(false);

    // Connected after the lists are filled, so adding the first field does not call FieldChange
    // while ValueText is still unset.
    connect(Field, &QComboBox::currentIndexChanged, this, [this] { FieldChange(); });
    connect(OK, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(Cancel, &QPushButton::clicked, this, [this] { done(plat::mrCancel); });
    connect(Help, &QPushButton::clicked, this, [this] { HelpClick(); });

    auto* kinds = new QHBoxLayout;
    kinds->addWidget(KindIf);
    kinds->addWidget(KindIfNot);
    kinds->addWidget(KindRequired);
    kinds->addStretch();

    auto* grid = new QGridLayout;
    grid->addWidget(Field, 0, 0);
    grid->addWidget(Match, 0, 1);
    grid->addWidget(Value, 0, 2);
    grid->addWidget(fieldLabel, 1, 0, Qt::AlignHCenter);
    grid->addWidget(matchLabel, 1, 1, Qt::AlignHCenter);
    grid->addWidget(ValueText, 1, 2, Qt::AlignHCenter);
    grid->setColumnStretch(2, 1);
    Value->setMinimumWidth(160);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OK);
    buttons->addWidget(Cancel);
    buttons->addWidget(Help);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(kinds);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TFilterEditorForm::~TFilterEditorForm() = default;

bool TFilterEditorForm::FieldOfPosition(int position, TFilterField& field) {
    // An empty selection has position -1; it returns false and leaves field as it was.
    if (position < 0 || position >= int(std::size(kFieldOrder))) return false;
    field = kFieldOrder[position];
    return true;
}

int TFilterEditorForm::PositionOfField(TFilterField field) {
    for (int i = 0; i < int(std::size(kFieldOrder)); ++i)
        if (kFieldOrder[i] == field) return i;
    return -1;
}

void TFilterEditorForm::FieldChange() {
    // Taken before clear(), which drops the selection. Keeping the position keeps the nearest
    // meaning: with 3 selected, "Doesn't contain" becomes "Is less than" when the field changes to
    // Size. A position past the new list, such as 5 of 4 entries, falls back to 0.
    const int remembered = Match->currentIndex();
    const bool size = Field->currentText() == "Size";
    const QStringList items = size ? QStringList{"Equals", "Doesn't equal", "Is greater than", "Is less than"}
                                   : QStringList{"Equals", "Doesn't equal", "Contains", "Doesn't contain"};
    Match->clear();
    Match->addItems(items);
    ValueText->setText(size ? "(Value in Kb)" : "(Value)");
    Match->setCurrentIndex(remembered >= 0 && remembered < Match->count() ? remembered : 0);
}

void TFilterEditorForm::ControlsToFilter(TFilterItem& rule) const {
    rule.Kind = KindIfNot->isChecked() ? fkExclude : KindRequired->isChecked() ? fkRequired : fkInclude;
    TFilterField field;
    // The field must be stored before the switch below, which reads rule.Field to tell the two
    // meanings of positions 2 and 3 apart. For example, position 2 gives fmLarger for ffSize and
    // fmContains for the other fields.
    if (FieldOfPosition(Field->currentIndex(), field)) rule.Field = field;
    switch (Match->currentIndex()) {
    case 0: rule.Match = fmEqual; break;
    case 1: rule.Match = fmNotEqual; break;
    case 2: rule.Match = rule.Field == ffSize ? fmLarger : fmContains; break;
    case 3: rule.Match = rule.Field == ffSize ? fmSmaller : fmNotContains; break;
    default: break;  // the design-time entries 4 and 5 leave the match as it was
    }
    rule.Value = plat::FromQString(Value->text());
}

void TFilterEditorForm::FilterToControls(const TFilterItem& rule) {
    // The buttons exclude one another, and Qt ignores unchecking the one that is checked. It is
    // the call with true that moves the mark: from Include to an exclude rule, the first call does
    // nothing and the second switches both.
    KindIf->setChecked(rule.Kind == fkInclude);
    KindIfNot->setChecked(rule.Kind == fkExclude);
    KindRequired->setChecked(rule.Kind == fkRequired);
    // A field that is not in the list gives -1 and is shown as the first entry.
    Field->setCurrentIndex(std::max(PositionOfField(rule.Field), 0));
    // Called directly because setCurrentIndex sends no signal when the field is already selected,
    // and Match must hold the right list before its position is set.
    FieldChange();
    int match = 0;
    switch (rule.Match) {
    case fmEqual: match = 0; break;
    case fmNotEqual: match = 1; break;
    case fmContains:
    // Larger shares position 2 with contains, and smaller shares 3 with doesn't contain.
    // ControlsToFilter separates them again by the field.
    case fmLarger: match = 2; break;
    case fmNotContains:
    case fmSmaller: match = 3; break;
    }
    Match->setCurrentIndex(match);
    Value->setText(plat::ToQString(rule.Value));
}

bool TFilterEditorForm::ValueAcceptable() {
    const QString v = Value->text();
    // Either kind of quote is refused anywhere in the text, so it's fails while an empty value
    // passes.
    if (!v.contains('"') && !v.contains('\'')) return true;
    plat::MessageDlg("Value cannot contain a \" or '.", plat::mtError, plat::mbOK, 0);
    return false;
}

void TFilterEditorForm::OkClick() {
    // A refused value leaves the dialog open with the text still in the box, ready to be
    // corrected.
    if (ValueAcceptable()) done(plat::mrOk);
}

void TFilterEditorForm::HelpClick() { plat::ShowHelp(HelpContext); }

void TFilterEditorForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        HelpClick();
        return;
    }
    // Other keys must still reach QDialog, which handles Enter and Escape.
    QDialog::keyPressEvent(event);
}

int TFilterEditorForm::showCentred() {
    CentreOnScreen(*this);
    return exec();
}

std::unique_ptr<TFilterItem> TFilterEditorForm::NewFilter() {
    // The form can be used again, so these choices are put back to the first ones before it is
    // shown.
    KindIf->setChecked(true);
    Field->setCurrentIndex(0);
    Match->setCurrentIndex(0);
    if (showCentred() != plat::mrOk) return nullptr;
    // Made only after OK, so a cancelled dialog creates nothing and returns nullptr. The caller
    // owns the rule.
    auto rule = std::make_unique<TFilterItem>();
    ControlsToFilter(*rule);
    return rule;
}

bool TFilterEditorForm::ChangeFilter(TFilterItem& rule) {
    FilterToControls(rule);
    if (showCentred() != plat::mrOk) return false;
    // The caller's rule is written only here, so Cancel leaves it unchanged.
    ControlsToFilter(rule);
    return true;
}
