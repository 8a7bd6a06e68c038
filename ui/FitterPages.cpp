// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitterPages.h"

#include "ComparisonPage.h"
#include "DataSetList.h"
#include "DataSetsPage.h"
#include "EditCombo.h"
#include "FitSummary.h"
#include "FitMethod.h"
#include "GridCells.h"
#include "GraphPage.h"
#include "ProgramFont.h"
#include "ReportList.h"
#include "ResultsPage.h"
#include "StringGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

// A widget whose controls are placed by hand and follow its size: `Resized` runs after every
// change of it.
class TFollowingPanel : public QWidget
{
public:
    using QWidget::QWidget;
    std::function<void()> Resized;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (Resized)
            Resized();
    }
};

// The short parameter grid's and the formula box's widths in the right-hand column at its
// least width: both end 4 pixels from its edge, where the grid has room for the columns of three
// parameters and the held marks.
constexpr int kShortGridWidth = 301;
constexpr int kFormulaBoxWidth = 307;
// Where the Parameters page's grid begins, and the margin it keeps from the page's right edge.
constexpr int kParametersGridLeft = 248;
constexpr int kParametersGridMargin = 4;

const char *const kDerivativesHint
    = "How the steps and the band take the formula's derivatives: automatic (exact for a typed "
      "formula, forward differences for a catalogue formula), forward differences, a "
      "thousandth of each value apart, or exact, computed with the formula's value";

const char *const kMethodHint
    = "How Converge steps: Levenberg-Marquardt (damped steps without reports, then one ordinary "
      "step for the report) or Gauss-Newton steps (Iterate again and again). Least-absolute-value "
      "fits always converge by Gauss-Newton steps";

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

} // namespace

void TFitterPages::CreateControls(QWidget *window)
{
    window->setObjectName(QStringLiteral("fmFitterControls"));
    window->setFont(ProgramFont());
    // It opens at the size it always had, which shows every text whole; smaller, down to a
    // small screen's room, its controls scroll; larger, the pages and the right-hand column
    // take what it grows by.
    window->setMinimumSize(kLeastWindowWidth, kLeastWindowHeight);
    window->resize(kWindowWidth, kWindowHeight);
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    sbClient = new QScrollArea(window);
    sbClient->setObjectName(QStringLiteral("sbClient"));
    sbClient->setFrameShape(QFrame::NoFrame);
    sbClient->setWidgetResizable(true);
    // A child of the window from the start, so that its controls are measured in its font.
    auto *client = new QWidget(window);
    client->setObjectName(QStringLiteral("pnClient"));
    client->setMinimumSize(kWindowWidth, kWindowHeight - kStatusBarHeight);

    auto *column = new TFollowingPanel(client);
    column->Resized = [this] { FollowRightColumn(); };
    pnRight = column;
    pnRight->setObjectName(QStringLiteral("pnRight"));
    pnRight->setMinimumSize(kWindowWidth - kRightColumnLeft, kWindowHeight - kStatusBarHeight);
    pnRight->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    CreateRightColumn(window);

    // The pages and the strip below them end where the status bar begins.
    PageControl1 = new QTabWidget(client);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setMinimumSize(
        kRightColumnLeft, kWindowHeight - kStatusBarHeight - kButtonStripHeight);
    auto *tsData = new QWidget;
    tsData->setObjectName(QStringLiteral("tsData"));
    auto *tsParameters = new TFollowingPanel;
    tsParameters->setObjectName(QStringLiteral("tsParameters"));
    tsParameters->Resized = [this] { FitParametersGrid(); };
    auto *tsReport = new QWidget;
    tsReport->setObjectName(QStringLiteral("tsReport"));
    tsGraph = new QWidget;
    tsGraph->setObjectName(QStringLiteral("tsGraph"));
    PageControl1->addTab(tsData, QStringLiteral("Data"));
    PageControl1->addTab(tsParameters, QStringLiteral("Parameters"));
    PageControl1->addTab(tsReport, QStringLiteral("Report"));
    PageControl1->addTab(tsGraph, QStringLiteral("Graph"));
    // After the pages that were always there, so that theirs keep their places.
    FResultsPage = new TResultsPage(PageControl1);
    FResultsPage->setObjectName(QStringLiteral("tsResults"));
    PageControl1->addTab(FResultsPage, QStringLiteral("Results"));
    FComparisonPage = new TComparisonPage;
    FComparisonPage->setObjectName(QStringLiteral("tsCompare"));
    PageControl1->addTab(FComparisonPage, QStringLiteral("Compare"));
    FDataSets = new TDataSetList(window);
    FDataSetsPage = new TDataSetsPage(*FDataSets);
    FDataSetsPage->setObjectName(QStringLiteral("tsDataSets"));
    PageControl1->addTab(FDataSetsPage, QStringLiteral("Data sets"));
    CreateDataPage(tsData);
    CreateParametersPage(tsParameters);
    FGraphPage = new TGraphPage(tsGraph);
    FGraphPage->setObjectName(QStringLiteral("GraphPage"));
    auto *graphLayout = new QVBoxLayout(tsGraph);
    graphLayout->setContentsMargins(0, 0, 0, 0);
    graphLayout->addWidget(FGraphPage);

    // The report above, the summary of its fit below; the user may move the line between.
    auto *reportSplitter = new QSplitter(Qt::Vertical, tsReport);
    reportSplitter->setObjectName(QStringLiteral("spReport"));
    reportSplitter->setChildrenCollapsible(false);
    lbReport = new TReportList(reportSplitter);
    lbReport->setObjectName(QStringLiteral("lbReport"));
    mmSummary = new TFitSummary(reportSplitter);
    mmSummary->setObjectName(QStringLiteral("mmSummary"));
    mmSummary->setMinimumHeight(4 * mmSummary->fontMetrics().lineSpacing());
    reportSplitter->addWidget(lbReport);
    reportSplitter->addWidget(mmSummary);
    reportSplitter->setStretchFactor(0, 3);
    reportSplitter->setStretchFactor(1, 2);
    auto *reportLayout = new QVBoxLayout(tsReport);
    reportLayout->setContentsMargins(0, 0, 0, 0);
    reportLayout->addWidget(reportSplitter);

    // The strip below the pages.
    auto *strip = new QWidget(client);
    strip->setObjectName(QStringLiteral("pnButtons"));
    strip->setFixedSize(kRightColumnLeft, kButtonStripHeight);
    // The mouse over the strip, as over the window's background, clears the hint in the status
    // bar (the window's FormMouseMove).
    strip->setMouseTracking(true);
    strip->installEventFilter(window);
    window->setMouseTracking(true);
    BitBtn2 = Place(new QPushButton(QStringLiteral("Help"), strip), "BitBtn2", 258, 8, 75, 25);
    BitBtn2->setToolTip(QStringLiteral("Documentation (F1)"));
    BitBtn2->setIcon(window->style()->standardIcon(QStyle::SP_DialogHelpButton));
    SpdAbout1 = FlatButton(strip, "SpdAbout1", QStringLiteral("&About"),
        QStringLiteral("About Kurvalo"), QStyle::SP_MessageBoxInformation);
    SpdAbout1->setGeometry(346, 8, 75, 25);
    SpdSaveAs = FlatButton(strip, "SpdSaveAs", QStringLiteral("Save As..."),
        QStringLiteral("Save chart, report and formula parameters in appropriate files (Ctrl+S)"),
        QStyle::SP_DialogSaveButton);
    SpdSaveAs->setGeometry(434, 8, 75, 25);

    PageControl1->setCurrentWidget(tsGraph);

    // The pages take two thirds of the room the window grows by, the right-hand column one
    // third (its grid shows long names and many columns whole); the strip keeps its size and
    // place below the pages, and the status bar spans the window.
    auto *layout = new QGridLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PageControl1, 0, 0);
    layout->addWidget(strip, 1, 0, Qt::AlignLeft);
    layout->addWidget(pnRight, 0, 1, 2, 1, Qt::AlignTop);
    layout->setRowStretch(0, 1);
    layout->setColumnStretch(0, 2);
    layout->setColumnStretch(1, 1);
    sbClient->setWidget(client);

    auto *windowLayout = new QVBoxLayout(window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->setSpacing(0);
    windowLayout->addWidget(sbClient, 1);
    windowLayout->addWidget(StatusBar1);
}

void TFitterPages::FollowRightColumn()
{
    if (!sgParametersShort || !cbFormula)
        return;
    const int grown = pnRight->width() - (kWindowWidth - kRightColumnLeft);
    sgParametersShort->resize(kShortGridWidth + grown, sgParametersShort->height());
    cbFormula->resize(kFormulaBoxWidth + grown, cbFormula->height());
}

void TFitterPages::FitParametersGrid()
{
    // The columns' width, the frame, and room for the vertical scroll bar where the rows need
    // it; capped by the page, beyond which the grid scrolls sideways.
    if (!sgParameters)
        return;
    QWidget *page = sgParameters->parentWidget();
    int width = sgParameters->TotalColumnsWidth() + 2 * sgParameters->frameWidth();
    const int rowsHeight = sgParameters->RowCount() * sgParameters->rowHeight(0);
    if (rowsHeight > sgParameters->height() - 2 * sgParameters->frameWidth())
        width += sgParameters->style()->pixelMetric(
            QStyle::PM_ScrollBarExtent, nullptr, sgParameters);
    const int room = page->width() - kParametersGridLeft - kParametersGridMargin;
    sgParameters->resize(std::min(width, room), sgParameters->height());
}

void TFitterPages::CreateRightColumn(QWidget *window)
{
    // The column keeps its size as the window grows; its controls lie where they lay in the
    // window, less the column's left edge.
    QWidget *column = pnRight;
    const int left = kRightColumnLeft;
    SpdLoadData = FlatButton(column, "SpdLoadData", QStringLiteral("&Load Data"),
        QStringLiteral("Load data from text file (Ctrl+O)"), QStyle::SP_DialogOpenButton);
    SpdLoadData->setGeometry(540 - left, 8, 169, 25);
    AddLabel(column, QStringLiteral("Formula for the function to be fitted:"), 540 - left, 40);
    // 10 pixels wider and 6 to the left, so that the longest formula shows whole; its text
    // still starts under the label's.
    cbFormula = Place(new QComboBox(column), "cbFormula", 534 - left, 56, kFormulaBoxWidth, 21);
    cbFormula->setMaxVisibleItems(10);
    // A list that scrolls after 10 lines rather than a menu of every formula.
    cbFormula->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    KeepWheelForPage(cbFormula);
    QLabel *parametersLabel = AddLabel(column, QStringLiteral("Parameters:"), 540 - left, 96);
    btLoadParameters = Place(new QPushButton(QStringLiteral("Load"), column), "btLoadParameters",
        600 - left, 88, 49, 25);
    btLoadParameters->setToolTip(QStringLiteral("Load parameter's data"));
    KeepRightOf(parametersLabel, btLoadParameters);
    btSaveParameters = Place(new QPushButton(QStringLiteral("Save"), column), "btSaveParameters",
        678 - left, 88, 49, 25);
    btSaveParameters->setToolTip(QStringLiteral("Save parameter's data"));

    sgParametersShort = Place(
        new TStringGrid(4, 10, column), "sgParametersShort", 540 - left, 120, kShortGridWidth, 169);
    sgParametersShort->SetDefaultColWidth(NumberColumnWidth(sgParametersShort));
    sgParametersShort->SetColWidth(0, kParameterLabelWidth);
    sgParametersShort->SetDefaultRowHeight(15);
    // Long names, many parameters and the held column may need more room than the column has.
    sgParametersShort->SetScrollBars(true);
    sgParametersShort->setToolTip(
        QStringLiteral("Grids for intial guess\nand results of iteration"));

    auto *frame = Place(new QFrame(column), "Bevel1", 540 - left, 304, 169, 41);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    // The frame holds what it surrounds.
    AddLabel(frame, QStringLiteral("RMS Error"), 4, 16);
    edRMS = Place(new QLineEdit(frame), "edRMS", 62, 12, 97, 21);
    edRMS->setReadOnly(true);
    // Selectable with the mouse; Tab passes it by, as it shows a result only.
    edRMS->setFocusPolicy(Qt::ClickFocus);
    AddLabel(column, QStringLiteral("Iterates:"), 540 - left, 360);
    lbIterates = Place(new QLabel(column), "lbIterates", 584 - left, 360, 60, 15);
    SpdIterate = FlatButton(column, "SpdIterate", QStringLiteral("&Iterate"),
        QStringLiteral("Fitting data to formula (F9)"), QStyle::SP_MediaPlay);
    SpdIterate->setGeometry(540 - left, 384, 135, 25);
    BitBtn1 = Place(
        new QPushButton(QStringLiteral("Close"), column), "BitBtn1", 540 - left, 440, 135, 27);
    BitBtn1->setToolTip(QStringLiteral("Close session"));
    BitBtn1->setIcon(window->style()->standardIcon(QStyle::SP_DialogCloseButton));

    StatusBar1 = new QStatusBar(window);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(kStatusBarHeight);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setFixedWidth(25);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1, 1);
}

void TFitterPages::CreateDataPage(QWidget *page)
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

void TFitterPages::CreateParametersPage(QWidget *page)
{
    AddLabel(page, QStringLiteral("Your best guesses for the parameters:"), 248, 8);
    sgParameters
        = Place(new TStringGrid(4, 10, page), "sgParameters", kParametersGridLeft, 32, 268, 169);
    sgParameters->SetDefaultColWidth(NumberColumnWidth(sgParameters));
    sgParameters->SetColWidth(0, kParameterLabelWidth);
    sgParameters->SetDefaultRowHeight(15);
    sgParameters->SetScrollBars(true);
    KeepRightOf(AddLabel(page, QStringLiteral("Number of independent variables: "), 8, 56),
        edVar = DisabledEdit(page, "edVar", 176, 52, QString()));
    KeepRightOf(AddLabel(page, QStringLiteral("Number of parameters: "), 8, 80),
        edPar = DisabledEdit(page, "edPar", 176, 76, QString()));
    KeepRightOf(AddLabel(page, QStringLiteral("Fractional adjustment factor "), 8, 160),
        cbRelaxF = Place(new TEditComboBox(page), "cbRelaxF", 144, 156, 65, 21));
    cbRelaxF->setToolTip(QString::fromLatin1(kRelaxFHint));
    KeepRightOf(AddLabel(page, QStringLiteral("Derivatives "), 8, 190),
        cbDerivatives = Place(new TEditComboBox(page), "cbDerivatives", 88, 186, 150, 21));
    cbDerivatives->setToolTip(QString::fromLatin1(kDerivativesHint));
    // Which derivatives the current formula gets under the rule picked, "automatic" above all.
    lbDerivativeRule = AddLabel(page, QString(), cbDerivatives->x(), 208);
    lbDerivativeRule->setObjectName(QStringLiteral("lbDerivativeRule"));
    KeepRightOf(AddLabel(page, QStringLiteral("Converge by "), 8, 112),
        cbMethod = Place(new TEditComboBox(page), "cbMethod", 88, 108, 150, 21));
    cbMethod->setToolTip(QString::fromLatin1(kMethodHint));
    // Least-absolute-value fits reweight their points at every step: their runs keep
    // Gauss-Newton steps, and this note says so while the box is checked.
    lbMethodNote = AddLabel(page, QStringLiteral("least-abs: Gauss-Newton steps"), 88, 134);
    lbMethodNote->setObjectName(QStringLiteral("lbMethodNote"));
    lbMethodNote->hide();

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
    // Above the weighting's label: whether its errors are the points' true ones or relative.
    // The window enables it for the weightings that give errors of their own.
    chbErrorsKnown = Place(new QCheckBox(QStringLiteral("Standard errors of y are &known"), page),
        "chbErrorsKnown", 184, 226, 200, 17);
    chbErrorsKnown->setToolTip(QString::fromLatin1(kErrorsKnownHint));
    chbErrorsKnown->setWhatsThis(QStringLiteral(
        "<p>Standard errors of y have two meanings.</p>"
        "<p><b>Relative</b> (unchecked): only their proportions are known, how much more "
        "precise one point is than another. Their size is taken from the scatter of the points "
        "about the curve, so the parameters' errors are scaled by the RMS error.</p>"
        "<p><b>Known</b> (checked): they are the true errors of the points in the units of y, "
        "as counting statistics give them or as you measured them. Nothing is scaled, and the "
        "fit's chi-square tests whether the curve and the errors agree: a very small "
        "probability means the curve misses the points by more than their errors explain.</p>"
        "<p>Only Counts, Data and Replicates give errors that can be known, and only in "
        "least-squares fitting.</p>"));
    AddLabel(page,
        QStringLiteral(
            "Any transformations to applied to the dependent and/or independent variables:"),
        16, 272)
        ->setToolTip(QStringLiteral("Transformations of y and of x1 to x8 applied before the "
                                    "fit; the charts keep the data's own scale"));
    cbYTrans = new TEditComboBox(page);
    cbYTrans->setObjectName(QStringLiteral("cbYTrans"));
    for (int k = 0; k < kMaxVariables; ++k) {
        cbXTrans[k] = new TEditComboBox(page);
        cbXTrans[k]->setObjectName("cbX" + QString::number(k + 1) + "Trans");
    }
    // Placed by PlaceTransformations once they hold their items; the controls below them move
    // down by the second row.
    chbLeastAbs = Place(new QCheckBox(QStringLiteral("Least-Absolute -Value curve fitting"), page),
        "chbLeastAbs", 16, 320 + 28, 250, 17);
    chbLeastAbs->setToolTip(QStringLiteral(
        "Least-absolute-value fitting: the curve with the least sum of absolute differences, "
        "little moved by outlying points; it converges by Gauss-Newton steps"));
    edPctile = Place(new QLineEdit(page), "edPctile", 16, 350 + 28, 33, 21);
    edPctile->setToolTip(QString::fromLatin1(kPctileHint));
    AddLabel(page, QStringLiteral("Percentage of points you want to fall below the curve "), 56,
        352 + 28);
}

void TFitterPages::CreateRunControls(QWidget *window)
{
    SpdConverge = FlatButton(pnRight, "SpdConverge", QStringLiteral("Converge"),
        QStringLiteral("Iterate until the parameters stop changing (Ctrl+F9)"),
        QStyle::SP_MediaSeekForward);
    SpdConverge->setGeometry(683 - kRightColumnLeft, 384, 135, 25);
    FStopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), window);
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
}

void TFitterPages::PlaceTransformations()
{
    // Nine boxes of 49 pixels would cut "Sqrt(x8)" to "qrt(x"; as wide as their longest item,
    // they take two rows of five and four.
    TEditComboBox *boxes[1 + kMaxVariables] = { cbYTrans };
    std::copy(std::begin(cbXTrans), std::end(cbXTrans), boxes + 1);
    int width = 49;
    for (const TEditComboBox *box : boxes)
        width = std::max(width, ComboWidthForItems(box));
    for (int k = 0; k < 1 + kMaxVariables; ++k)
        boxes[k]->setGeometry(16 + (k % 5) * (width + 8), 288 + (k / 5) * 28, width, 21);
}

void TFitterPages::FillChoices()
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
    for (int k = 1; k < kMaxVariables; ++k)
        fillTransformations(cbXTrans[k], "x" + QString::number(k + 1));
    cbRelaxF->ClearAll();
    cbRelaxF->addItems({ "1.0", "0.5", "0.2", "0.1", "0.05" });
    cbRelaxF->SetItemIndex(0);
    cbDerivatives->ClearAll();
    cbDerivatives->addItems({ "automatic", "forward differences", "exact" });
    cbDerivatives->SetItemIndex(0);
    cbMethod->ClearAll();
    for (const TFitMethod &method : FitMethods())
        cbMethod->addItem(QString::fromLatin1(method.Label));
    cbMethod->SetItemIndex(0);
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
}

void TFitterPages::CreateShortcuts(QWidget *window)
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
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), FResultsPage->CopyButton() },
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), FResultsPage->ProfileButton() },
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), FDataSetsPage->LoadButton() },
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F9), FDataSetsPage->FitAllButton() },
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), FDataSetsPage->CopyButton() },
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), FDataSetsPage->SaveButton() },
    };
    for (const auto &shortcut : shortcuts) {
        QAbstractButton *button = shortcut.button;
        QObject::connect(new QShortcut(shortcut.keys, window), &QShortcut::activated, button,
            &QAbstractButton::click);
    }
}

void TFitterPages::SetTabOrder()
{
    // Reading order: the left page (only the visible page's controls take the focus), then the
    // right column from the top, then the strip below the pages.
    QList<QWidget *> order { PageControl1->findChild<QTabBar *>(), btChangeDimensions, sgData,
        sgParameters, cbMethod, cbRelaxF, cbDerivatives, chbTabDel, cbSEy, chbErrorsKnown,
        cbYTrans };
    for (TEditComboBox *combo : cbXTrans)
        order << combo;
    order << chbLeastAbs << edPctile << lbReport;
    order << FGraphPage->TabOrder();
    order << FResultsPage->TabOrder();
    order << FComparisonPage->TabOrder();
    order << FDataSetsPage->TabOrder();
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
        QWidget::setTabOrder(order[i - 1], order[i]);
}
