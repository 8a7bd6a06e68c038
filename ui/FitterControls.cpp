// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitterControls.h"

#include "About.h"
#include "DataDimDialog.h"
#include "EditCombo.h"
#include "FileDialogs.h"
#include "FitRunner.h"
#include "GraphPage.h"
#include "GridCells.h"
#include "Helper.h"
#include "Messages.h"
#include "NumberText.h"
#include "PastedBlock.h"
#include "ProgramFont.h"
#include "ReportList.h"
#include "SaveDialog.h"
#include "StringGrid.h"
#include "WindowPlacement.h"
#include "nlscf.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyleOptionComboBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The parameter grids' header column holds "a=" to "i=".
constexpr int kParameterLabelWidth = 30;

const char *const kNoFormulaText = "No formula selected.";
const char *const kNotSuitableText = "The formula is not suitable for the data.";
const char *const kRelaxFHint
    = "Share of the computed correction that a step applies (1.0: all of it)";
const char *const kPctileHint
    = "Per cent of the points to fall below the curve in least-absolute-value fitting";
const char *const kTabDelHint
    = "The report's columns separated by tabs, with 15 significant digits; spaced otherwise";

QLabel *AddLabel(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

template<class T>
T *Place(T *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A flat button with a picture; it takes no focus when clicked, but Tab reaches it.
QToolButton *FlatButton(QWidget *parent, const char *name, const QString &caption,
    const QString &hint, QStyle::StandardPixmap picture)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setIcon(parent->style()->standardIcon(picture));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(12, 12));
    return button;
}

// Moves `widget` right of `label` when the label's text reaches it, keeping a gap of 6 pixels:
// the places are those of the layout, but a text measured wider in the font in use wins.
void KeepRightOf(const QLabel *label, QWidget *widget)
{
    const int textRight = label->x() + label->fontMetrics().horizontalAdvance(label->text());
    if (widget->x() < textRight + 6)
        widget->move(textRight + 6, widget->y());
}

// The width of a combo box whose every item shows whole: the longest text, the two pixels of
// margin on each side of it, and the box's frame and arrow.
int ComboWidthForItems(const QComboBox *combo)
{
    int text = 0;
    for (int i = 0; i < combo->count(); ++i)
        text = std::max(text, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.rect = QRect(0, 0, 100, combo->height());
    const QRect field = combo->style()->subControlRect(
        QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    return text + 4 + (option.rect.width() - field.width());
}

// The width of a grid column that shows the widest number of the grids' 6-digit format whole.
int NumberColumnWidth(const TStringGrid *grid)
{
    return grid->TextColumnWidth(QStringLiteral("-9.99999E-100"));
}

QLineEdit *DisabledEdit(QWidget *parent, const char *name, int left, int top, const QString &text)
{
    auto *edit = Place(new QLineEdit(text, parent), name, left, top, 49, 21);
    edit->setEnabled(false);
    return edit;
}

// An integer typed into an option box; blanks around it are forgiven.
std::optional<int> ReadInteger(const QString &text)
{
    return ParseIntegerText(text.trimmed().toStdString());
}

// Whether a number text has digits where an edit box needs them: in the mantissa, and after
// an exponent mark. The file grammar also reads "." as 0 and "2E" as 2; typed into a box those
// are unfinished numbers, not values.
bool HasEditBoxDigits(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool mantissaDigit = false;
    for (; i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'); ++i)
        mantissaDigit = mantissaDigit || text[i] != '.';
    if (!mantissaDigit)
        return false;
    if (i == text.size() || (text[i] != 'E' && text[i] != 'e'))
        return true;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// A number typed into a box: the file grammar's number, with digits in the mantissa and after
// an exponent mark; blanks around it are forgiven.
std::optional<double> ReadFloat(const QString &text)
{
    const std::string trimmed = text.trimmed().toStdString();
    if (!HasEditBoxDigits(trimmed))
        return std::nullopt;
    return ParseFloatText(trimmed);
}

// Marks an option box whose text does not read: a reddish field, the dynamic property
// "unread" and `problem` as its hint; `hint` is its hint otherwise.
void MarkOptionBox(QWidget *box, const QString &problem, const QString &hint)
{
    const bool unread = !problem.isEmpty();
    box->setProperty("unread", unread);
    box->setToolTip(unread ? problem : hint);
    // A palette with only the field's colour set, which a combo box's line edit inherits; an
    // empty one gives the inherited colours back.
    QPalette palette;
    if (unread)
        palette.setColor(QPalette::Base, QColor(0xff, 0xc0, 0xc0));
    box->setPalette(palette);
}

// The text of an error as a message box shows it.
QString MessageOf(const std::exception &error)
{
    return QString::fromStdString(ErrorDisplayText(error));
}

std::uint8_t CodeOf(const TEditComboBox *combo)
{
    // A box left without a picked item passes the byte 255, which an iteration refuses.
    return static_cast<std::uint8_t>(combo->ItemIndex() < 0 ? 255 : combo->ItemIndex());
}

} // namespace

TfmFitterControls::TfmFitterControls(const TFitterWindows &windows, QWidget *parent)
    : QWidget(parent)
    , FSaveDialog(windows.saveDialog)
    , FDataDimDialog(windows.dataDimDialog)
    , FHelperForm(windows.helperForm)
    , FAboutForm(windows.aboutForm)
{
    CreateControls();
    CreateRunControls();
    FormCreate();
    ConnectHandlers();
    ConnectRunHandlers();
    ConnectClipboard();
    ConnectRepaints();
    CreateShortcuts();
    SetTabOrder();
}

TfmFitterControls::~TfmFitterControls()
{
    // QWidget's destructor moves the focus after this part of the object is gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // The controls go before the fitter: the data grid reads the fitter's table whenever it
    // measures or draws a cell, and its header still does so while it is taken down.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

void TfmFitterControls::CreateControls()
{
    setObjectName(QStringLiteral("fmFitterControls"));
    setFont(ProgramFont());
    setFixedSize(845, 493);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    CreateRightColumn();

    // The pages and the strip below them end where the status bar begins.
    PageControl1 = Place(new QTabWidget(this), "PageControl1", 0, 0, 529, 493 - 19 - 41);
    auto *tsData = new QWidget;
    tsData->setObjectName(QStringLiteral("tsData"));
    auto *tsParameters = new QWidget;
    tsParameters->setObjectName(QStringLiteral("tsParameters"));
    auto *tsReport = new QWidget;
    tsReport->setObjectName(QStringLiteral("tsReport"));
    tsGraph = new QWidget;
    tsGraph->setObjectName(QStringLiteral("tsGraph"));
    PageControl1->addTab(tsData, QStringLiteral("Data"));
    PageControl1->addTab(tsParameters, QStringLiteral("Parameters"));
    PageControl1->addTab(tsReport, QStringLiteral("Report"));
    PageControl1->addTab(tsGraph, QStringLiteral("Graph"));
    CreateDataPage(tsData);
    CreateParametersPage(tsParameters);
    FGraphPage = new TGraphPage(tsGraph);
    FGraphPage->setObjectName(QStringLiteral("GraphPage"));
    auto *graphLayout = new QVBoxLayout(tsGraph);
    graphLayout->setContentsMargins(0, 0, 0, 0);
    graphLayout->addWidget(FGraphPage);

    lbReport = new TReportList(tsReport);
    lbReport->setObjectName(QStringLiteral("lbReport"));
    auto *reportLayout = new QVBoxLayout(tsReport);
    reportLayout->setContentsMargins(0, 0, 0, 0);
    reportLayout->addWidget(lbReport);

    // The strip below the pages.
    auto *strip = Place(new QWidget(this), "pnButtons", 0, 493 - 19 - 41, 529, 41);
    strip->setMouseTracking(true);
    strip->installEventFilter(this);
    setMouseTracking(true);
    BitBtn2 = Place(new QPushButton(QStringLiteral("Help"), strip), "BitBtn2", 258, 8, 75, 25);
    BitBtn2->setToolTip(QStringLiteral("Documentation (F1)"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    SpdAbout1 = FlatButton(strip, "SpdAbout1", QStringLiteral("&About"),
        QStringLiteral("About Kurvalo"), QStyle::SP_MessageBoxInformation);
    SpdAbout1->setGeometry(346, 8, 75, 25);
    SpdSaveAs = FlatButton(strip, "SpdSaveAs", QStringLiteral("Save As..."),
        QStringLiteral("Save chart, report and formula parameters in appropriate files (Ctrl+S)"),
        QStyle::SP_DialogSaveButton);
    SpdSaveAs->setGeometry(434, 8, 75, 25);

    PageControl1->setCurrentWidget(tsGraph);
}

void TfmFitterControls::CreateRightColumn()
{
    SpdLoadData = FlatButton(this, "SpdLoadData", QStringLiteral("&Load Data"),
        QStringLiteral("Load data from text file (Ctrl+O)"), QStyle::SP_DialogOpenButton);
    SpdLoadData->setGeometry(540, 8, 169, 25);
    AddLabel(this, QStringLiteral("Formula for the function to be fitted:"), 540, 40);
    // 10 pixels wider and 6 to the left, so that the longest formula shows whole; its text
    // still starts under the label's.
    cbFormula = Place(new QComboBox(this), "cbFormula", 534, 56, 307, 21);
    cbFormula->setMaxVisibleItems(10);
    // A list that scrolls after 10 lines rather than a menu of every formula.
    cbFormula->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    KeepWheelForPage(cbFormula);
    QLabel *parametersLabel = AddLabel(this, QStringLiteral("Parameters:"), 540, 96);
    btLoadParameters
        = Place(new QPushButton(QStringLiteral("Load"), this), "btLoadParameters", 600, 88, 49, 25);
    btLoadParameters->setToolTip(QStringLiteral("Load parameter's data"));
    KeepRightOf(parametersLabel, btLoadParameters);
    btSaveParameters
        = Place(new QPushButton(QStringLiteral("Save"), this), "btSaveParameters", 678, 88, 49, 25);
    btSaveParameters->setToolTip(QStringLiteral("Save parameter's data"));

    sgParametersShort
        = Place(new TStringGrid(4, 10, this), "sgParametersShort", 540, 120, 297, 169);
    sgParametersShort->SetDefaultColWidth(NumberColumnWidth(sgParametersShort));
    sgParametersShort->SetColWidth(0, kParameterLabelWidth);
    sgParametersShort->SetDefaultRowHeight(15);
    sgParametersShort->SetScrollBars(false);
    sgParametersShort->setToolTip(
        QStringLiteral("Grids for intial guess\nand results of iteration"));

    auto *frame = Place(new QFrame(this), "Bevel1", 540, 304, 169, 41);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    // The frame holds what it surrounds.
    AddLabel(frame, QStringLiteral("RMS Error"), 4, 16);
    edRMS = Place(new QLineEdit(frame), "edRMS", 62, 12, 97, 21);
    edRMS->setReadOnly(true);
    // Selectable with the mouse; Tab passes it by, as it shows a result only.
    edRMS->setFocusPolicy(Qt::ClickFocus);
    AddLabel(this, QStringLiteral("Iterates:"), 540, 360);
    lbIterates = Place(new QLabel(this), "lbIterates", 584, 360, 60, 15);
    SpdIterate = FlatButton(this, "SpdIterate", QStringLiteral("&Iterate"),
        QStringLiteral("Fitting data to formula (F9)"), QStyle::SP_MediaPlay);
    SpdIterate->setGeometry(540, 384, 135, 25);
    BitBtn1 = Place(new QPushButton(QStringLiteral("Close"), this), "BitBtn1", 540, 440, 135, 27);
    BitBtn1->setToolTip(QStringLiteral("Close session"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    StatusBar1 = Place(new QStatusBar(this), "StatusBar1", 0, 493 - 19, 845, 19);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setFixedWidth(25);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1, 1);
}

void TfmFitterControls::CreateDataPage(QWidget *page)
{
    AddLabel(page, QStringLiteral("Quantity"), 8, 8);
    edVarFromData = DisabledEdit(page, "edVarFromData", 56, 4, QStringLiteral("0"));
    AddLabel(page, QStringLiteral("Rows"), 136, 8);
    edPts = DisabledEdit(page, "edPts", 168, 4, QStringLiteral("0"));
    btChangeDimensions = Place(new QPushButton(QStringLiteral("Change dimensions ..."), page),
        "btChangeDimensions", 392, 2, 121, 25);
    // The grid fills the page below the top row, its scroll bars inside the page.
    sgData = new TStringGrid(2, 2, page);
    sgData->setObjectName(QStringLiteral("sgData"));
    auto *dataLayout = new QVBoxLayout(page);
    dataLayout->setContentsMargins(8, 32, 8, 8);
    dataLayout->addWidget(sgData);
    sgData->SetDefaultColWidth(NumberColumnWidth(sgData));
    sgData->SetColWidth(0, 48);
    sgData->SetDefaultRowHeight(15);
}

void TfmFitterControls::CreateParametersPage(QWidget *page)
{
    AddLabel(page, QStringLiteral("Your best guesses for the parameters:"), 248, 8);
    sgParameters = Place(new TStringGrid(4, 10, page), "sgParameters", 248, 32, 268, 169);
    sgParameters->SetDefaultColWidth(NumberColumnWidth(sgParameters));
    sgParameters->SetColWidth(0, kParameterLabelWidth);
    sgParameters->SetDefaultRowHeight(15);
    sgParameters->SetScrollBars(false);
    KeepRightOf(AddLabel(page, QStringLiteral("Number of independent variables: "), 8, 56),
        edVar = DisabledEdit(page, "edVar", 176, 52, QString()));
    KeepRightOf(AddLabel(page, QStringLiteral("Number of parameters: "), 8, 80),
        edPar = DisabledEdit(page, "edPar", 176, 76, QString()));
    KeepRightOf(AddLabel(page, QStringLiteral("Fractional adjustment factor "), 8, 160),
        cbRelaxF = Place(new TEditComboBox(page), "cbRelaxF", 144, 156, 65, 21));
    cbRelaxF->setToolTip(QString::fromLatin1(kRelaxFHint));

    QLabel *optional = AddLabel(page, QStringLiteral("Optional Features"), 16, 224);
    QFont bold = optional->font();
    bold.setBold(true);
    bold.setUnderline(true);
    optional->setFont(bold);
    optional->adjustSize();
    // The report's form: spaced, or tab-delimited with 15 digits for a spreadsheet.
    chbTabDel = Place(
        new QCheckBox(QStringLiteral("Tab-delimited output"), page), "chbTabDel", 16, 248, 150, 17);
    chbTabDel->setToolTip(QString::fromLatin1(kTabDelHint));
    KeepRightOf(
        AddLabel(page, QStringLiteral("Standard Error associated with the y variable: "), 184, 248),
        cbSEy = Place(new TEditComboBox(page), "cbSEy", 400, 246, 65, 21));
    AddLabel(page,
        QStringLiteral(
            "Any transformations to applied to the dependent and/or independent variables:"),
        16, 272);
    cbYTrans = new TEditComboBox(page);
    cbYTrans->setObjectName(QStringLiteral("cbYTrans"));
    for (int k = 0; k < 8; ++k) {
        cbXTrans[k] = new TEditComboBox(page);
        cbXTrans[k]->setObjectName("cbX" + QString::number(k + 1) + "Trans");
    }
    // Placed by PlaceTransformations once they hold their items; the controls below them move
    // down by the second row.
    chbLeastAbs = Place(new QCheckBox(QStringLiteral("Least-Absolute -Value curve fitting"), page),
        "chbLeastAbs", 16, 320 + 28, 250, 17);
    edPctile = Place(new QLineEdit(page), "edPctile", 16, 350 + 28, 33, 21);
    edPctile->setToolTip(QString::fromLatin1(kPctileHint));
    AddLabel(page, QStringLiteral("Percentage of points you want to fall below the curve "), 56,
        352 + 28);
}

void TfmFitterControls::PlaceTransformations()
{
    // Nine boxes of 49 pixels would cut "Sqrt(x8)" to "qrt(x"; as wide as their longest item,
    // they take two rows of five and four.
    TEditComboBox *boxes[9] = { cbYTrans };
    std::copy(std::begin(cbXTrans), std::end(cbXTrans), boxes + 1);
    int width = 49;
    for (const TEditComboBox *box : boxes)
        width = std::max(width, ComboWidthForItems(box));
    for (int k = 0; k < 9; ++k)
        boxes[k]->setGeometry(16 + (k % 5) * (width + 8), 288 + (k / 5) * 28, width, 21);
}

void TfmFitterControls::ConnectHandlers()
{
    connect(SpdLoadData, &QToolButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::btLoadDataClick); });
    connect(cbFormula, &QComboBox::activated, this,
        [this] { Guarded(&TfmFitterControls::cbFormulaChange); });
    connect(btLoadParameters, &QPushButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::btLoadParametersClick); });
    connect(btSaveParameters, &QPushButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::btSaveParametersClick); });
    connect(sgParametersShort, &TStringGrid::Exit, this,
        [this] { GridExit(sgParametersShort, &TfmFitterControls::sgParametersShortExit); });
    connect(sgData, &TStringGrid::Exit, this,
        [this] { GridExit(sgData, &TfmFitterControls::sgDataExit); });
    connect(btChangeDimensions, &QPushButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::btChangeDimensionsClick); });
    // Every option control applies the options through the one handler.
    const auto optionChange = [this] { Guarded(&TfmFitterControls::OptionChange); };
    for (TEditComboBox *combo : { cbSEy, cbYTrans })
        connect(combo, &TEditComboBox::Change, this, optionChange);
    for (TEditComboBox *combo : cbXTrans)
        connect(combo, &TEditComboBox::Change, this, optionChange);
    for (QCheckBox *box : { chbTabDel, chbLeastAbs })
        connect(box, &QCheckBox::clicked, this, optionChange);
    // A factor still being typed ("", "-", "0.") is applied once it reads as a number; one
    // that does not read is reported when the user is done with the box.
    connect(cbRelaxF, &TEditComboBox::Change, this, [this] {
        if (ReadFloat(cbRelaxF->currentText()))
            Guarded(&TfmFitterControls::OptionChange);
    });
    connect(cbRelaxF, &TEditComboBox::EnterPressed, this, &TfmFitterControls::cbRelaxFDone);
    // A box whose text does not read is marked as it is typed; see MarkOptionBoxes.
    connect(cbRelaxF, &QComboBox::editTextChanged, this, &TfmFitterControls::MarkOptionBoxes);
    connect(edPctile, &QLineEdit::textChanged, this, &TfmFitterControls::MarkOptionBoxes);
    connect(sgParametersShort, &TStringGrid::CellEdited, this, [this](int col, int row) {
        if (col == 1)
            GuessTyped(row);
    });
    // Leaving edPctile or cbRelaxF: see FocusChanged.
    connect(qApp, &QApplication::focusChanged, this, &TfmFitterControls::FocusChanged);
    connect(FGraphPage, &TGraphPage::Hint, StatusPanel1, &QLabel::setText);
    connect(PageControl1, &QTabWidget::currentChanged, this,
        [this] { Guarded(&TfmFitterControls::RefreshStaleGraph); });
    connect(SpdIterate, &QToolButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::btIterateClick); });
    connect(SpdSaveAs, &QToolButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::btSaveAsClick); });
    connect(SpdAbout1, &QToolButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::About1Click); });
    connect(BitBtn2, &QPushButton::clicked, this,
        [this] { Clicked(&TfmFitterControls::BitBtn2Click); });
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
}

void TfmFitterControls::ConnectRepaints()
{
    // The formula box could keep a strip of the closed editor's or the message box's picture
    // until the mouse passed over it: it is drawn anew whole at both moments.
    for (TStringGrid *grid : { sgData, sgParametersShort })
        connect(grid->itemDelegate(), &QAbstractItemDelegate::closeEditor, cbFormula,
            qOverload<>(&QWidget::update));
}

void TfmFitterControls::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        cbFormula->update();
    QWidget::changeEvent(event);
}

void TfmFitterControls::CreateShortcuts()
{
    // The buttons' mnemonics (Alt+L, Alt+I, Alt+A) come with their captions.
    const struct
    {
        QKeySequence keys;
        QAbstractButton *button;
    } shortcuts[] = {
        { QKeySequence(Qt::CTRL | Qt::Key_O), SpdLoadData },
        { QKeySequence(Qt::Key_F9), SpdIterate },
        // Not the button's own shortcut: its caption changes to "Stop" and back, and every
        // change of caption replaces that shortcut by the caption's mnemonic.
        { QKeySequence(Qt::CTRL | Qt::Key_F9), SpdConverge },
        { QKeySequence(Qt::CTRL | Qt::Key_S), SpdSaveAs },
        { QKeySequence(Qt::Key_F1), BitBtn2 },
    };
    for (const auto &shortcut : shortcuts) {
        QAbstractButton *button = shortcut.button;
        connect(new QShortcut(shortcut.keys, this), &QShortcut::activated, button,
            &QAbstractButton::click);
    }
}

void TfmFitterControls::SetTabOrder()
{
    // Reading order: the left page (only the visible page's controls take the focus), then the
    // right column from the top, then the strip below the pages.
    QList<QWidget *> order { PageControl1->findChild<QTabBar *>(), btChangeDimensions, sgData,
        sgParameters, cbRelaxF, chbTabDel, cbSEy, cbYTrans };
    for (TEditComboBox *combo : cbXTrans)
        order << combo;
    order << chbLeastAbs << edPctile << lbReport;
    order << FGraphPage->TabOrder();
    order << SpdLoadData;
    order << cbFormula;
    order << btLoadParameters;
    order << btSaveParameters;
    order << sgParametersShort;
    order << SpdIterate;
    order << SpdConverge;
    order << BitBtn1;
    order << BitBtn2;
    order << SpdAbout1;
    order << SpdSaveAs;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfmFitterControls::FormCreate()
{
    // Every box that names a variable offers it plain, as a logarithm, a square root and a
    // reciprocal: the item index is the transformation code.
    auto fillTransformations = [](TEditComboBox *combo, const QString &name) {
        combo->ClearAll();
        combo->addItems({ name, "Ln(" + name + ")", "Sqrt(" + name + ")", "1/" + name });
        combo->SetItemIndex(0);
    };
    fillTransformations(cbYTrans, QStringLiteral("y"));
    fillTransformations(cbXTrans[0], QStringLiteral("x"));
    for (int k = 1; k < 8; ++k)
        fillTransformations(cbXTrans[k], "x" + QString::number(k + 1));
    cbRelaxF->ClearAll();
    cbRelaxF->addItems({ "1.0", "0.5", "0.2", "0.1", "0.05" });
    cbRelaxF->SetItemIndex(0);
    cbSEy->ClearAll();
    cbSEy->addItems({ "Equal", "Relative", "Counts", "Data", "Replicates" });
    cbSEy->SetItemIndex(0);
    cbSEy->resize(std::max(cbSEy->width(), ComboWidthForItems(cbSEy)), cbSEy->height());
    PlaceTransformations();

    sgParameters->SetCell(1, 0, QStringLiteral("value"));
    sgParameters->SetCell(2, 0, QStringLiteral("+/-"));
    sgParameters->SetCell(3, 0, QStringLiteral(", p= "));
    for (int col = 0; col < sgParameters->ColCount(); ++col)
        sgParametersShort->SetCell(col, 0, sgParameters->Cell(col, 0));
    sgParametersShort->hide();

    FFitter = std::make_unique<TNonlinearLeastSquaresCurveFitter>();
    cbFormula->clear();
    for (const std::string &text : FFitter->Formulas().Lines())
        cbFormula->addItem(QString::fromStdString(text));
    cbFormula->setCurrentIndex(-1);

    sgParameters->SetReadOnly(true);
    lbReport->Clear();
    lbIterates->setText(QStringLiteral("0"));
    edPctile->setText(QStringLiteral("50"));
    setWindowTitle(QStringLiteral("Nonlinear regression analysis - Kurvalo"));
    CentreOnScreen(*this);
}

// ---------------------------------------------------------------------------------------------
// Refresh and options

void TfmFitterControls::RefreshControls()
{
    // Whatever changed the fit since the last run makes its differences stale, and the status
    // bar's word on how the run ended.
    FStepDifferences.reset();
    lbRunStatus->clear();
    const TNonlinearLeastSquaresCurveFitter &fitter = *FFitter;
    ShowData(false);
    edPts->setText(QString::number(fitter.Data().Count()));
    const int n = sgData->ColCount() - sgData->FixedCols() - 1;
    edVarFromData->setText(QString::number(n));
    for (int k = 1; k <= n; ++k)
        sgData->SetCell(sgData->FixedCols() + k - 1, 0, "x" + QString::number(k));
    if (n >= 0)
        sgData->SetCell(sgData->ColCount() - 1, 0, QStringLiteral("y"));
    if (fitter.FormulaIndex() < 0) {
        edVar->clear();
        edPar->clear();
    } else {
        edVar->setText(QString::number(fitter.VariableCount()));
        edPar->setText(QString::number(fitter.ParameterCount()));
    }
    RefreshStepResults();
}

void TfmFitterControls::ShowData(bool copied)
{
    // The window shows the fitter's table anew whenever it is replaced.
    ShowDataTable(*sgData, FFitter->Data(), copied);
}

void TfmFitterControls::RefreshStepResults()
{
    // Steps in a row build each report in the room of the one before; once the window shows
    // the results it keeps one report, not that room as well.
    FFitter->ReleaseSpareReport();
    const TNonlinearLeastSquaresCurveFitter &fitter = *FFitter;
    RefreshGraph();
    lbReport->SetLines(fitter.SharedReport());
    if (fitter.Iterations() >= 1)
        edRMS->setText(QString::fromStdString(FormatGeneralDigits(fitter.RMSError(), 6)));
    else
        edRMS->clear();
    lbIterates->setText(QString::number(fitter.Iterations()));
    ShowParameterTable(*sgParameters, fitter.Parameters(), FTypedGuesses);
    sgParameters->resize(
        sgParameters->TotalColumnsWidth() + 2 * sgParameters->frameWidth(), sgParameters->height());
    ShowParameterTable(*sgParametersShort, fitter.Parameters(), FTypedGuesses);
}

void TfmFitterControls::ApplyOptions()
{
    if (RunOwnsInput())
        return;
    // A box whose text does not read is marked, and the fitter keeps the last value that did;
    // a step refuses to start while a box is marked (CheckOptionBoxes).
    TFitOptions options;
    options.Percentile = ReadInteger(edPctile->text()).value_or(FFitter->Options().Percentile);
    options.LeastAbs = chbLeastAbs->isChecked();
    options.TabDelimited = chbTabDel->isChecked();
    options.YTrans = CodeOf(cbYTrans);
    for (int k = 0; k < 8; ++k)
        options.XTrans[k] = CodeOf(cbXTrans[k]);
    options.SEy = CodeOf(cbSEy);
    const double factor = ReadFloat(cbRelaxF->currentText()).value_or(FFitter->RelaxFactor());
    FFitter->SetOptions(options, factor);
    RefreshControls();
}

void TfmFitterControls::RefreshGraph()
{
    if (PageControl1->currentWidget() != tsGraph) {
        FGraphStale = true;
        return;
    }
    FGraphStale = true;
    FGraphPage->RefreshGraph(*FFitter, FStepDifferences.get());
    FGraphStale = false;
    FStepDifferences.reset();
}

void TfmFitterControls::RefreshStaleGraph()
{
    if (!FGraphStale || FRunner->Running())
        return;
    // A refresh that fails (memory running out) leaves the page stale, to be tried again when
    // it is shown next.
    FGraphPage->RefreshGraph(*FFitter, FStepDifferences.get());
    FGraphStale = false;
    FStepDifferences.reset();
}

// ---------------------------------------------------------------------------------------------
// Handlers

bool TfmFitterControls::Guarded(void (TfmFitterControls::*handler)())
{
    try {
        (this->*handler)();
        return true;
    } catch (const std::exception &error) {
        ShowError(this, error);
        return false;
    }
}

void TfmFitterControls::GridExit(TStringGrid *grid, void (TfmFitterControls::*handler)())
{
    // A grid passed through holds the fitter's values as they are: reading it back would only
    // restart the iterations for nothing, or read a million rows again.
    if (!grid->Modified())
        return;
    if (!Guarded(handler))
        FExitFailed = true;
}

void TfmFitterControls::Clicked(void (TfmFitterControls::*handler)())
{
    // A grid's exit handler shows its own error; the click then goes no further, as it would
    // had the focus been refused.
    FExitFailed = false;
    sgData->CommitAndExit();
    sgParametersShort->CommitAndExit();
    if (FExitFailed)
        return;
    // Likewise the factor box is done with: a factor that does not read is reported, rather
    // than the click going on with the last one that did.
    if (cbRelaxF->hasFocus() && !ReadFloat(cbRelaxF->currentText())) {
        cbRelaxFDone();
        return;
    }
    Guarded(handler);
}

void TfmFitterControls::btLoadDataClick()
{
    if (RunOwnsInput())
        return;
    TFileRequest request;
    request.filters = DataFileFilters();
    request.filterIndex = 1;
    const QString fileName = AskFileName(this, request);
    // A cancelled dialog changes nothing: the report and the series stay.
    if (fileName.isEmpty())
        return;
    if (LoadsInBackground(fileName)) {
        StartLoad(fileName);
        return;
    }
    const std::string name = fileName.toStdString();
    FFitter->Data().LoadFromFile(name);
    DataLoaded(fileName);
    ApplyOptions();
}

void TfmFitterControls::DataLoaded(const QString &fileName)
{
    sgData->setEnabled(FFitter->Data().Count() >= 2 && FFitter->Data().ColumnCount() >= 2);
    FSaveDialog.SetDefaultNames(fileName);
}

void TfmFitterControls::cbFormulaChange()
{
    if (RunOwnsInput())
        return;
    if (cbFormula->currentIndex() < 0)
        return;
    FFitter->SelectFormula(cbFormula->currentIndex());
    FTypedGuesses = {};
    // The variables the formula does not use are read as 0: a transformation of theirs could
    // only fail, so their boxes hold the untransformed variable and take no choice.
    for (int k = 0; k < 8; ++k) {
        const bool used = k < FFitter->VariableCount();
        if (!used)
            cbXTrans[k]->SetItemIndex(0);
        cbXTrans[k]->setEnabled(used);
    }
    sgParametersShort->show();
    ApplyOptions();
}

void TfmFitterControls::btLoadParametersClick()
{
    if (RunOwnsInput())
        return;
    if (FFitter->FormulaIndex() < 0)
        ShowMessage(this, QString::fromLatin1(kNoFormulaText));
    else {
        TFileRequest request;
        request.filters = DataFileFilters();
        request.filterIndex = 2;
        const QString fileName = AskFileName(this, request);
        // A cancelled dialog changes nothing: the report and the series stay.
        if (fileName.isEmpty())
            return;
        FFitter->LoadParameters(fileName.toStdString());
        FTypedGuesses = {};
    }
    ApplyOptions();
}

void TfmFitterControls::btSaveParametersClick()
{
    if (RunOwnsInput())
        return;
    TFileRequest request;
    request.save = true;
    request.filters = ParameterFileFilters();
    request.fileName = QStringLiteral("params.txt");
    const QString fileName = AskFileName(this, request);
    if (!fileName.isEmpty())
        FFitter->SaveParameters(fileName.toStdString());
}

void TfmFitterControls::sgParametersShortExit()
{
    if (RunOwnsInput())
        return;
    TStringGridAdapter grid(*sgParametersShort);
    FFitter->ParametersFromGrid(TGuessCells(grid, FTypedGuesses));
    ApplyOptions();
}

void TfmFitterControls::sgDataExit()
{
    if (RunOwnsInput())
        return;
    TStringGridAdapter grid(*sgData);
    try {
        TArray scratch(0);
        scratch.LoadFromGrid(grid);
    } catch (...) {
        // The data matrix is unchanged: the refresh shows it again in place of what did not
        // read.
        RefreshControls();
        throw;
    }
    FFitter->Data().LoadFromGrid(grid);
    RefreshControls();
}

void TfmFitterControls::btChangeDimensionsClick()
{
    if (RunOwnsInput())
        return;
    FDataDimDialog.SetColumns(sgData->ColCount() - sgData->FixedCols());
    FDataDimDialog.SetRows(sgData->RowCount() - sgData->FixedRows());
    if (FDataDimDialog.exec() != QDialog::Accepted)
        return;
    sgData->SetColCount(FDataDimDialog.Columns() + sgData->FixedCols());
    sgData->SetRowCount(FDataDimDialog.Rows() + sgData->FixedRows());
    for (int row = sgData->FixedRows(); row < sgData->RowCount(); ++row)
        for (int col = sgData->FixedCols(); col < sgData->ColCount(); ++col)
            if (sgData->Cell(col, row).isEmpty())
                sgData->SetCell(col, row, QStringLiteral("0"));
    sgDataExit();
    sgData->setEnabled(true);
}

void TfmFitterControls::OptionChange()
{
    ApplyOptions();
}

void TfmFitterControls::GuessTyped(int row)
{
    // The standard error and p of the old value say nothing of the new one.
    const int index = row - sgParametersShort->FixedRows();
    if (index < 0 || index >= static_cast<int>(FTypedGuesses.size()))
        return;
    FTypedGuesses[index] = true;
    for (int col = 2; col < sgParametersShort->ColCount(); ++col)
        sgParametersShort->SetCell(col, row, QString());
}

void TfmFitterControls::MarkOptionBoxes()
{
    // The hints of disabled boxes say why they wait; the marks follow once they are enabled.
    if (FRunner->Running())
        return;
    const QString factor = cbRelaxF->currentText();
    MarkOptionBox(cbRelaxF,
        ReadFloat(factor) ? QString() : MessageOf(EConversionError::Float(factor.toStdString())),
        QString::fromLatin1(kRelaxFHint));
    const QString percentage = edPctile->text();
    MarkOptionBox(edPctile,
        ReadInteger(percentage) ? QString()
                                : MessageOf(EConversionError::Integer(percentage.toStdString())),
        QString::fromLatin1(kPctileHint));
}

void TfmFitterControls::CheckOptionBoxes()
{
    // The box goes on show with its page, then takes the focus.
    const auto focus = [this](QWidget *box) {
        PageControl1->setCurrentWidget(box->parentWidget());
        box->setFocus();
    };
    const QString factor = cbRelaxF->currentText();
    if (!ReadFloat(factor)) {
        focus(cbRelaxF);
        throw EConversionError::Float(factor.toStdString());
    }
    const QString percentage = edPctile->text();
    const std::optional<int> percent = ReadInteger(percentage);
    if (!percent) {
        focus(edPctile);
        throw EConversionError::Integer(percentage.toStdString());
    }
    // A percentage typed into the box that still has the focus is applied before the step, as
    // leaving the box would.
    if (*percent != FFitter->Options().Percentile)
        ApplyOptions();
}

bool TfmFitterControls::ReadyToStep()
{
    if (FFitter->FormulaIndex() < 0) {
        ShowMessage(this, QString::fromLatin1(kNoFormulaText));
        return false;
    }
    if (!FFitter->IsSuitable()) {
        ShowMessage(this, QString::fromLatin1(kNotSuitableText));
        return false;
    }
    return true;
}

void TfmFitterControls::btSaveAsClick()
{
    if (RunOwnsInput())
        return;
    if (FSaveDialog.exec() == QDialog::Accepted) {
        RefreshStaleGraph();
        FSaveDialog.SaveResults(*FFitter, FGraphPage->ChartData().Plot());
    }
}

void TfmFitterControls::About1Click()
{
    ShowInFront(FAboutForm);
}

void TfmFitterControls::BitBtn2Click()
{
    ShowInFront(FHelperForm);
}

void TfmFitterControls::FormMouseMove()
{
    StatusPanel1->clear();
}

void TfmFitterControls::mouseMoveEvent(QMouseEvent *event)
{
    FormMouseMove();
    QWidget::mouseMoveEvent(event);
}

bool TfmFitterControls::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove && watched->objectName() == u"pnButtons")
        FormMouseMove();
    return QWidget::eventFilter(watched, event);
}

void TfmFitterControls::cbRelaxFDone()
{
    // A factor that reads was applied as it was typed; one that does not is reported now, and
    // the fitter keeps the last factor that did while the box stays marked.
    const QString text = cbRelaxF->currentText();
    if (!ReadFloat(text))
        ShowError(this, EConversionError::Float(text.toStdString()));
}

void TfmFitterControls::edPctileDone()
{
    // A percentage that reads is applied; one that does not is reported, and the fitter keeps
    // the last one that did while the box stays marked.
    const QString text = edPctile->text();
    if (!ReadInteger(text))
        ShowError(this, EConversionError::Integer(text.toStdString()));
    else
        Guarded(&TfmFitterControls::OptionChange);
}

void TfmFitterControls::FocusChanged(QWidget *old, QWidget *now)
{
    // A box is left when the focus goes from it to another control of this window. A context
    // menu, a combo's list, a message box or another application takes the focus away only
    // for a while, and a tooltip takes none.
    const auto left = [&](const QWidget *box) {
        const auto inside
            = [box](const QWidget *w) { return w && (w == box || box->isAncestorOf(w)); };
        return inside(old) && now && now->window() == window() && !inside(now);
    };
    if (left(edPctile))
        edPctileDone();
    else if (left(cbRelaxF))
        cbRelaxFDone();
}

void TfmFitterControls::CreateRunControls()
{
    SpdConverge = FlatButton(this, "SpdConverge", QStringLiteral("Converge"),
        QStringLiteral("Iterate until the parameters stop changing (Ctrl+F9)"),
        QStyle::SP_MediaSeekForward);
    SpdConverge->setGeometry(683, 384, 135, 25);
    FStopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    FStopShortcut->setObjectName(QStringLiteral("FStopShortcut"));
    FStopShortcut->setEnabled(false);
    lbRunStatus = new QLabel(StatusBar1);
    lbRunStatus->setObjectName(QStringLiteral("lbRunStatus"));
    pbLoad = new QProgressBar(StatusBar1);
    pbLoad->setObjectName(QStringLiteral("pbLoad"));
    pbLoad->setRange(0, 100);
    pbLoad->setFixedWidth(160);
    pbLoad->hide();
    StatusBar1->addPermanentWidget(lbRunStatus);
    StatusBar1->addPermanentWidget(pbLoad);
    FRunner = std::make_unique<TFitRunner>();
}
