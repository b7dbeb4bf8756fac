/*
 * Runs the page rewriter of a temporary TTestDownload on files and shows their content in three
 * memos. GoClick takes the input from a named file or from the text in TxtOriginal, puts the page
 * to rewrite into the output name plus ".temp", calls OldParseFile and reads the output back. The
 * helpers report file trouble by throwing, and GoClick's single catch turns it into text in
 * TxtParsed. Prepare fills in the defaults and has to run before the dialog is shown, which
 * Execute sees to.
 */
#include "vantrel/ui/forms/StripLinksTest.h"

#include "platform/core/NumText.h"
#include "platform/core/Paths.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/common/CentreDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <unistd.h>
#include <stdexcept>

namespace {

QPlainTextEdit* Memo(const char* name, QWidget* parent) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return m;
}

// Turns file bytes into display text. CR LF becomes LF, while a lone CR is kept.
QString Shown(const std::string& bytes) {
    std::string t;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) t += bytes[i];
    const QString s = QString::fromUtf8(t);
    // Invalid UTF-8 is replaced during decoding, so encoding again gives different bytes. In that
    // case the text is read as Latin-1, which has a character for every byte: a single E9 shows as
    // "é".
    return s.toUtf8() == QByteArray::fromStdString(t) ? s : QString::fromLatin1(t);
}

std::string ReadFile(const std::string& path) {
    std::string data, err;
    if (!plat::ReadWholeFile(path, data, &err)) throw std::runtime_error("Cannot read " + path + ": " + err);
    return data;
}

void WriteFile(const std::string& path, const std::string& data) {
    std::string err;
    if (!plat::AtomicWriteFile(path, data, &err))
        throw std::runtime_error("Cannot write " + path + ": " + err);
}

// The temporary input file is removed however the test ends.
struct TempInput {
    std::string Path;
    // An empty Path means that no temporary file was made, so a file named by the user is never
    // deleted.
    ~TempInput() {
        if (!Path.empty()) ::unlink(Path.c_str());
    }
};

}  // namespace

TStripLinksTest::TStripLinksTest(QWidget* parent) : QDialog(parent) {
    setObjectName("StripLinksTest");
    setWindowTitle("StripLinksTest");

    Parse = new QRadioButton("Parse", this);
    Parse->setObjectName("Parse");
    Parse->setChecked(true);
    RadioButton2 = new QRadioButton("Re-Parse", this);
    RadioButton2->setObjectName("RadioButton2");
    auto* levelLabel = new QLabel("Protection level:", this);
    Level = new QLineEdit(this);
    Level->setObjectName("Level");
    Level->setMaximumWidth(40);
    FromFile = new QCheckBox("From file", this);
    FromFile->setObjectName("FromFile");
    FromFileName = new QLineEdit(this);
    FromFileName->setObjectName("FromFileName");
    auto* outLabel = new QLabel("Output File", this);
    OutputFile = new QLineEdit(this);
    OutputFile->setObjectName("OutputFile");
    Go = new QPushButton("Go", this);
    Go->setObjectName("Go");
    connect(Go, &QPushButton::clicked, this, [this] { GoClick(); });

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    TxtOriginal = Memo("TxtOriginal", PageControl1);
    TxtParsed = Memo("TxtParsed", PageControl1);
    TxtPreParsed = Memo("TxtPreParsed", PageControl1);
    PageControl1->addTab(TxtOriginal, "Original");
    PageControl1->addTab(TxtParsed, "Parsed");
    PageControl1->addTab(TxtPreParsed, "PreParsed");

    auto* top = new QGridLayout;
    top->addWidget(Parse, 0, 0);
    top->addWidget(RadioButton2, 1, 0);
    top->addWidget(levelLabel, 0, 1);
    top->addWidget(Level, 0, 2);
    top->addWidget(FromFile, 0, 3);
    top->addWidget(FromFileName, 0, 4);
    top->addWidget(outLabel, 1, 3);
    top->addWidget(OutputFile, 1, 4);
    top->addWidget(Go, 0, 5, 2, 1);
    top->setColumnStretch(4, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(PageControl1, 1);
    resize(640, 440);
}

void TStripLinksTest::Prepare() {
    Parse->setChecked(true);
    Level->setText("5");
    FromFile->setChecked(false);
    const std::string folder = plat::ProgramFolder("vantrel") + "/test/";
    // The shipped sample page is the default input; one the user changed is kept.
    std::string sample;
    const std::string shipped = plat::ShippedDataFolder("vantrel");
    // The tests run in this order on purpose: the folder is created only once the target is known
    // to be missing and the sample has been read. If a step fails, the input name is still filled
    // in, and Go reports the unreadable file when "From file" is checked.
    if (!shipped.empty() && ::access((folder + "test.html").c_str(), F_OK) != 0 &&
        plat::ReadWholeFile(shipped + "/test/test.html", sample) && ForceDirectoriesNotify(folder))
        plat::AtomicWriteFile(folder + "test.html", sample);
    FromFileName->setText(QString::fromStdString(folder + "test.html"));
    OutputFile->setText(QString::fromStdString(folder + "done.html"));
}

int TStripLinksTest::Execute() {
    Prepare();
    CentreOnScreen(*this);
    return exec();
}

void TStripLinksTest::GoClick() {
    // Declared outside the try block, so the file outlives the reading back below and is removed
    // on success and on failure alike.
    TempInput temp;
    try {
        // Checked before any file is touched: 255 passes, while 256, -1 and an empty field end in
        // the message.
        int level = -1;
        // A level above Total (the form starts at 5) protects as the rules say for
        // "LowMed or above" and "Medium or above", and not as those for Total alone.
        if (!plat::TryStrToInt(Level->text().trimmed().toStdString(), level) || level < 0 || level > 255)
            throw std::runtime_error("Protection level must be a number from 0 to 255");
        std::string input;
        if (FromFile->isChecked()) {
            input = FromFileName->text().toStdString();
        } else {
            temp.Path = CreateTempFileName("tst");
            input = temp.Path;
            std::string text = TxtOriginal->toPlainText().toStdString();
            std::string lines;
            for (char c : text) {
                // The memo yields bare LF line ends and the file gets CR LF: "a\nb" is written as
                // "a\r\nb\r\n". The closing line end is added only when missing, so repeated runs
                // on the same text do not pile up blank lines.
                if (c == '\n') lines += '\r';
                lines += c;
            }
            if (!text.empty() && text.back() != '\n') lines += "\r\n";
            WriteFile(input, lines);
        }
        const std::string output = OutputFile->text().toStdString();
        if (output.empty()) throw std::runtime_error("No output file");
        std::string before;
        // Taken before the rewriter runs, since the output file gets new content. An output that
        // cannot be read leaves this page empty.
        TxtPreParsed->setPlainText(plat::ReadWholeFile(output, before) ? Shown(before) : QString());
        // A ".temp" left by an earlier run that failed would otherwise be rewritten in
        // place of this input.
        WriteFile(output + ".temp", Parse->isChecked() ? ReadFile(input) : ReadFile(output));
        {
            // The inner block destroys the controller before the files are read back.
            TTestDownload d;
            d.SetLogging(false);
            d.OldParseLevel = level;
            d.OldParseFile(output, kTestPageAddress, true, 0);
        }
        // Shows the input in both modes, even when Re-Parse worked on the earlier output.
        TxtOriginal->setPlainText(Shown(ReadFile(input)));
        TxtParsed->setPlainText(Shown(ReadFile(output)));
    } catch (const std::exception& e) {
        // Replaces an older result, so that it cannot be taken for this run's.
        TxtParsed->setPlainText(QString("Error: ") + QString::fromStdString(e.what()));
    }
    // Reached on both paths, so the result or the error is in front.
    PageControl1->setCurrentWidget(TxtParsed);
}
