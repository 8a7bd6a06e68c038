// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitterControls.h"

#include "About.h"
#include "ComparisonPage.h"
#include "DataDimDialog.h"
#include "DataSetsPage.h"
#include "EditCombo.h"
#include "FileDialogs.h"
#include "FitSummary.h"
#include "GraphPage.h"
#include "GridCells.h"
#include "Helper.h"
#include "Messages.h"
#include "NumberText.h"
#include "ReportList.h"
#include "ResultsPage.h"
#include "SaveDialog.h"
#include "StringGrid.h"
#include "UserFormulas.h"
#include "UserSettings.h"
#include "WindowPlacement.h"
#include "nlscf.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The texts the window has always shown, each with a second line that says what to do.
const char *const kNoFormulaText = "No formula selected.\nChoose a formula in the box above "
                                   "the parameter grid, or type your own and press Enter.";
const char *const kNotSuitableText = "The formula is not suitable for the data.";
const char *const kUnsavedFitText = "The fit has not been saved. Save its results before closing?";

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

// A percentage typed into edPctile within the percentiles, and the error of one that is not.
std::optional<int> ReadPercentile(const QString &text)
{
    const std::optional<int> percent = ReadInteger(text);
    if (percent && (*percent < kMinPercentile || *percent > kMaxPercentile))
        return std::nullopt;
    return percent;
}

EConversionError PercentileError(const QString &text)
{
    return ReadInteger(text) ? EConversionError::Percentile(text.trimmed().toStdString())
                             : EConversionError::Integer(text.toStdString());
}

// A factor typed into cbRelaxF above 0 and at most 1, and the error of one that is not.
std::optional<double> ReadFactor(const QString &text)
{
    const std::optional<double> factor = ReadFloat(text);
    if (factor && !IsRelaxFactor(*factor))
        return std::nullopt;
    return factor;
}

EConversionError FactorError(const QString &text)
{
    return ReadFloat(text) ? EConversionError::RelaxFactor(text.trimmed().toStdString())
                           : EConversionError::Float(text.toStdString());
}

// The first guess typed into the value cell of `row` of the parameter grid, when it is no
// number: the error names the grid and the parameter as its label shows it. A blank cell is
// the step's to refuse, as a missing value.
std::optional<EConversionError> GuessError(const TStringGrid &grid, int row)
{
    const std::string text = grid.FullCellUtf8(1, row);
    if (TArray::IsBlankLine(text) || TArray::ReadValue(text))
        return std::nullopt;
    QString name = grid.Cell(0, row);
    if (name.endsWith('='))
        name.chop(1);
    return EConversionError(std::string(EConversionError::Float(text).what()) + '\n'
        + ParameterGridPlaceText(name.toStdString()));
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

// Where the caret goes in the formula box's text `typed` for `message`, which names a column
// of the formula as it was read (the text without the blanks around it, counted in UTF-8
// bytes from 1): before that character, or at the end for a column past it (an operand
// missing at the end). Nothing when the message names no column.
std::optional<int> FaultPosition(const QString &typed, const char *message)
{
    static const QRegularExpression columnText(QStringLiteral(" at column (\\d+)"));
    const QRegularExpressionMatch match = columnText.match(QString::fromUtf8(message));
    if (!match.hasMatch())
        return std::nullopt;
    const qsizetype column = match.captured(1).toLongLong();
    qsizetype lead = 0;
    while (lead < typed.size() && typed[lead].isSpace())
        ++lead;
    const QByteArray read = typed.trimmed().toUtf8();
    const qsizetype before = std::clamp<qsizetype>(column - 1, 0, read.size());
    return static_cast<int>(lead + QString::fromUtf8(read.left(before)).size());
}

// The text of an error as a message box shows it.
QString MessageOf(const std::exception &error)
{
    return QString::fromStdString(ErrorDisplayText(error));
}

} // namespace

TfmFitterControls::TfmFitterControls(const TFitterWindows &windows, QWidget *parent)
    : QWidget(parent)
    , FSaveDialog(windows.saveDialog)
    , FDataDimDialog(windows.dataDimDialog)
    , FHelperForm(windows.helperForm)
    , FAboutForm(windows.aboutForm)
{
    CreateControls(this);
    CreateRunControls(this);
    FSession = std::make_unique<TFitSession>();
    FormCreate();
    ConnectSession();
    ConnectHandlers();
    ConnectRunHandlers();
    ConnectClipboard();
    ConnectParameterGrids();
    ConnectDataSets();
    ConnectRepaints();
    CreateShortcuts(this);
    SetTabOrder();
    // The size and place the user left it at, maximised or not.
    if (const QString problem = RestoreWindowGeometry(*this, QString::fromLatin1(kGeometryKey));
        !problem.isEmpty())
        StatusPanel1->setText(problem);
}

TfmFitterControls::~TfmFitterControls()
{
    // QWidget's destructor moves the focus after this part of the object is gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // The controls go before the fitter: the data grid reads the fitter's table whenever it
    // measures or draws a cell, and its header still does so while it is taken down.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

void TfmFitterControls::SetThreadCount(int threads)
{
    FSession->SetThreadCount(threads);
}

void TfmFitterControls::ConnectSession()
{
    connect(FSession.get(), &TFitSession::Changed, this, &TfmFitterControls::SessionChanged);
    connect(FSession.get(), &TFitSession::Ended, this, &TfmFitterControls::SessionEnded);
    // A change refused while work on the worker owns the input says why in the status bar.
    connect(FSession.get(), &TFitSession::InputLocked, StatusPanel1, &QLabel::setText);
}

void TfmFitterControls::SessionChanged(unsigned what)
{
    if (FChangeHolds > 0) {
        FHeldChanges |= what;
        return;
    }
    ShowChanges(what);
}

void TfmFitterControls::ShowChanges(unsigned what)
{
    // The summary goes with the data and the formula of its fit; the fits compared go with the
    // data, the rows in the fit, the weighting and the transformations.
    if ((what & (kDataChanged | kFormulaChanged)) != 0)
        mmSummary->ForgetFit(Fitter());
    if ((what & (kDataChanged | kMarksChanged)) != 0)
        FComparisonPage->ForgetFits();
    if ((what & kResultsChanged) != 0)
        FComparisonPage->FollowOptions(Fitter().Options());
    // The box's items of the user's formulas are the window's own, changed with them.
    if ((what & (kDataChanged | kResultsChanged | kFormulaChanged)) != 0)
        RefreshControls();
    else if ((what & kMarksChanged) != 0)
        ShowMarks();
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
    // A step back and forth over "Iterate" and "Converge"; a cell being edited keeps these
    // keys for its own text.
    const auto historyKey = [this](QKeySequence keys, void (TfmFitterControls::*handler)()) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this, handler] { Guarded(handler); });
    };
    historyKey(QKeySequence(Qt::CTRL | Qt::Key_Z), &TfmFitterControls::UndoStep);
    historyKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TfmFitterControls::RedoStep);
    historyKey(QKeySequence(Qt::CTRL | Qt::Key_Y), &TfmFitterControls::RedoStep);
    // The same in the parameter grids' context menus, which show the keys.
    const auto historyAction = [this](const char *name, const QString &text, QKeySequence keys,
                                   void (TfmFitterControls::*handler)()) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut); // the window's shortcut serves the keys
        connect(action, &QAction::triggered, this, [this, handler] { Guarded(handler); });
        return action;
    };
    const QList<QAction *> history { historyAction("acUndoStep", QStringLiteral("&Undo step"),
                                         QKeySequence(Qt::CTRL | Qt::Key_Z),
                                         &TfmFitterControls::UndoStep),
        historyAction("acRedoStep", QStringLiteral("&Redo step"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TfmFitterControls::RedoStep) };
    sgParameters->SetMenuActions(history);
    sgParametersShort->SetMenuActions(history);
    // Rows left out of the fit and taken back, from the data grid's context menu and by
    // Ctrl+E on the Data page; left-out rows are greyed.
    const QList<QAction *> rowMarks {
        historyAction("acExcludeRows", QStringLiteral("&Exclude rows"),
            QKeySequence(Qt::CTRL | Qt::Key_E), &TfmFitterControls::ExcludeRows),
        historyAction("acIncludeRows", QStringLiteral("&Include rows"), QKeySequence(),
            &TfmFitterControls::IncludeRows)
    };
    sgData->SetMenuActions(rowMarks);
    auto *excludeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    connect(excludeKey, &QShortcut::activated, this, [this] {
        if (PageControl1->currentWidget() == sgData->parentWidget())
            Guarded(&TfmFitterControls::ToggleExcludedRows);
    });
    connect(FGraphPage, &TGraphPage::PointToggled, this, [this](int row) {
        FToggledPoint = row;
        Guarded(&TfmFitterControls::TogglePoint);
    });
    sgData->SetGreyedRows([this](int row) {
        const TRowMarks &marks = Fitter().ActiveRows();
        const auto index = static_cast<std::size_t>(row - 1);
        return index < marks.size() && marks[index] == 0;
    });
    // Every option control applies the options through the one handler.
    const auto optionChange = [this] { Guarded(&TfmFitterControls::OptionChange); };
    for (TEditComboBox *combo : { cbSEy, cbYTrans, cbDerivatives })
        connect(combo, &TEditComboBox::Change, this, optionChange);
    for (TEditComboBox *combo : cbXTrans)
        connect(combo, &TEditComboBox::Change, this, optionChange);
    for (QCheckBox *box : { chbTabDel, chbLeastAbs, chbErrorsKnown })
        connect(box, &QCheckBox::clicked, this, optionChange);
    connect(chbErrorsKnown, &QCheckBox::clicked, this,
        [this](bool known) { KeepSwitchOf(kErrorsKnownKey, known); });
    connect(FGraphPage, &TGraphPage::PredictionBandChanged, this,
        [this](bool shown) { KeepSwitchOf(kPredictionBandKey, shown); });
    // A factor still being typed ("", "-", "0.") is applied once it reads as a number; one
    // that does not read is reported when the user is done with the box.
    connect(cbRelaxF, &TEditComboBox::Change, this, [this] {
        if (ReadFactor(cbRelaxF->currentText()))
            Guarded(&TfmFitterControls::OptionChange);
    });
    connect(cbRelaxF, &TEditComboBox::EnterPressed, this, &TfmFitterControls::cbRelaxFDone);
    // A box whose text does not read is marked as it is typed; see MarkOptionBoxes.
    connect(cbRelaxF, &QComboBox::editTextChanged, this, &TfmFitterControls::MarkOptionBoxes);
    connect(edPctile, &QLineEdit::textChanged, this, &TfmFitterControls::MarkOptionBoxes);
    connect(sgParametersShort, &TStringGrid::CellEdited, this, [this](int col, int row) {
        // A first guess that is no number is refused as it is entered: the cell shows the
        // fitter's value again, and a click that committed it goes no further.
        if (col == 1 && FSession->MayChangeInput()) {
            if (const std::optional<EConversionError> error = GuessError(*sgParametersShort, row)) {
                const int index = row - sgParametersShort->FixedRows();
                if (index >= 0 && index < static_cast<int>(Fitter().Parameters().size()))
                    sgParametersShort->SetCellValue(
                        1, row, Fitter().Parameters()[static_cast<std::size_t>(index)].value);
                FExitFailed = true;
                ShowError(this, *error);
                return;
            }
        }
        if (col == 1)
            GuessTyped(row);
        else if (col == kHeldColumn)
            Guarded(&TfmFitterControls::HeldChange);
    });
    // Leaving edPctile or cbRelaxF: see FocusChanged.
    connect(qApp, &QApplication::focusChanged, this, &TfmFitterControls::FocusChanged);
    connect(FGraphPage, &TGraphPage::Hint, StatusPanel1, &QLabel::setText);
    // Another view of the differences: drawn now, the zoom kept, or once work on the worker
    // has given the fitter back.
    connect(FGraphPage, &TGraphPage::ViewChanged, this, [this] { RedrawGraphWhenFree(); });
    connect(PageControl1, &QTabWidget::currentChanged, this,
        [this] { Guarded(&TfmFitterControls::RefreshStaleGraph); });
    connect(PageControl1, &QTabWidget::currentChanged, this,
        [this] { Guarded(&TfmFitterControls::RefreshSummary); });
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

void TfmFitterControls::FormCreate()
{
    FillChoices();

    // The box takes a typed formula as well as a choice from its list. It neither completes
    // nor inserts on its own: a typed text is read on Enter (FormulaTyped).
    cbFormula->setEditable(true);
    cbFormula->setInsertPolicy(QComboBox::NoInsert);
    cbFormula->setCompleter(nullptr);
    // The box's style sheet keeps its editor from taking the window's font by itself.
    cbFormula->lineEdit()->setFont(cbFormula->font());
    // Enter reaches the box, which hands it to its editor without passing the editor's filters:
    // both are watched.
    cbFormula->installEventFilter(this);
    cbFormula->lineEdit()->installEventFilter(this);
    cbFormula->view()->installEventFilter(this);
    cbFormula->clear();
    const std::vector<std::string> &catalogue = Fitter().Formulas().Lines();
    for (std::size_t i = 0; i < catalogue.size(); ++i)
        InsertFormulaItem(*cbFormula, cbFormula->count(), QString::fromStdString(catalogue[i]),
            static_cast<int>(i), false);
    FCatalogueItems = cbFormula->count();
    // The user's formulas of earlier sessions; one that no longer reads is left out.
    QString settingsProblem;
    for (const auto &[text, index] : FSession->LoadUserFormulas(settingsProblem))
        InsertFormulaItem(*cbFormula, cbFormula->count(), text, index, true);
    cbFormula->setCurrentIndex(-1);
    if (!settingsProblem.isEmpty())
        StatusPanel1->setText(settingsProblem);
    // The prediction band and the known errors as the user left them; a settings file that
    // cannot be read has been told of just above.
    QString switchProblem;
    if (const std::optional<bool> shown
        = KeptSwitch(QString::fromLatin1(kPredictionBandKey), switchProblem))
        FGraphPage->SetPredictionBandShown(*shown);
    if (const std::optional<bool> known
        = KeptSwitch(QString::fromLatin1(kErrorsKnownKey), switchProblem))
        chbErrorsKnown->setChecked(*known);
    ShowErrorsKnownBox(Fitter().Options());

    sgParameters->SetReadOnly(true);
    lbReport->Clear();
    lbIterates->setText(QStringLiteral("0"));
    edPctile->setText(QStringLiteral("50"));
    ShowTitle();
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
    const TNonlinearLeastSquaresCurveFitter &fitter = Fitter();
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
    ShowDataTable(*sgData, Fitter().Data(), copied);
}

void TfmFitterControls::RefreshStepResults()
{
    const TNonlinearLeastSquaresCurveFitter &fitter = Fitter();
    // Before the graph, which lets go of the differences worked out on the worker.
    FSummaryStale = true;
    RefreshSummary();
    RefreshGraph();
    lbReport->SetLines(fitter.SharedReport());
    if (fitter.Iterations() >= 1)
        edRMS->setText(QString::fromStdString(FormatGeneralDigits(fitter.RMSError(), 6)));
    else
        edRMS->clear();
    lbIterates->setText(QString::number(fitter.Iterations()));
    FParameterNames = fitter.ParameterNames();
    FDataSetsPage->SetParameterNames(FParameterNames);
    ShowDerivativeRule();
    ShowParameterGrids(fitter.Parameters(), FSession->TypedGuesses(), true);
    ShowTitle();
}

void TfmFitterControls::ShowDerivativeRule()
{
    if (!Fitter().Formulas().FormulaSelected()) {
        lbDerivativeRule->clear();
        return;
    }
    lbDerivativeRule->setText(UsesExactDerivatives(Fitter().Options(), Fitter().Model())
            ? QStringLiteral("this formula: exact")
            : QStringLiteral("this formula: forward differences"));
    lbDerivativeRule->adjustSize();
}

void TfmFitterControls::ApplyOptions()
{
    if (!FSession->MayChangeInput())
        return;
    // A box whose text does not read is marked, and the fitter keeps the last value that did;
    // a step refuses to start while a box is marked (CheckOptionBoxes).
    TFitOptions options;
    options.Percentile = ReadPercentile(edPctile->text()).value_or(Fitter().Options().Percentile);
    options.LeastAbs = chbLeastAbs->isChecked();
    lbMethodNote->setVisible(options.LeastAbs);
    options.ReportForm = chbTabDel->isChecked() ? TReportForm::TabDelimited : TReportForm::Spaced;
    // A box left without a picked item gives NotSelected, which a step refuses.
    options.YTrans = TransformationOfCode(cbYTrans->ItemIndex());
    for (int k = 0; k < kMaxVariables; ++k)
        options.XTrans[k] = TransformationOfCode(cbXTrans[k]->ItemIndex());
    options.SEy = StandardErrorOfCode(cbSEy->ItemIndex());
    // The box's check counts only where the weighting and the fit allow known errors; it
    // stays checked for a later choice that does.
    options.ErrorsKnown = ShowErrorsKnownBox(options) && chbErrorsKnown->isChecked();
    // "automatic": exact for a typed formula, forward differences for a catalogue formula.
    options.Derivatives = DerivativeRuleOfCode(cbDerivatives->ItemIndex());
    const double factor = ReadFactor(cbRelaxF->currentText()).value_or(Fitter().RelaxFactor());
    FSession->SetOptions(options, factor);
}

bool TfmFitterControls::ShowErrorsKnownBox(const TFitOptions &options)
{
    const bool knowable = KnowsPointErrors(options.SEy) && !options.LeastAbs;
    chbErrorsKnown->setEnabled(knowable);
    chbErrorsKnown->setToolTip(QString::fromLatin1(knowable ? kErrorsKnownHint
            : options.LeastAbs                              ? kErrorsKnownLeastAbsHint
                                                            : kErrorsKnownWeightingHint));
    return knowable;
}

void TfmFitterControls::KeepSwitchOf(const char *key, bool on)
{
    if (const QString problem = KeepSwitch(QString::fromLatin1(key), on); !problem.isEmpty())
        StatusPanel1->setText(problem);
}

void TfmFitterControls::RedrawGraphWhenFree()
{
    if (FSession->WorkerRunning()) {
        FGraphStale = true;
        return;
    }
    try {
        RefreshGraph(true);
    } catch (const std::exception &error) {
        ShowError(this, error);
    }
}

void TfmFitterControls::RefreshGraph(bool keepZoom)
{
    if (PageControl1->currentWidget() != tsGraph || FGraphLater) {
        FGraphStale = true;
        return;
    }
    FGraphStale = true;
    FGraphPage->RefreshGraph(Fitter(), FStepDifferences.get(), keepZoom);
    ShowDataSetOverlay();
    FGraphStale = false;
    FStepDifferences.reset();
}

void TfmFitterControls::RefreshSummary()
{
    // The runs test asks the formula at every point: only for a summary in view, as the graph.
    if (!FSummaryStale || FSession->WorkerRunning()
        || !PageControl1->currentWidget()->isAncestorOf(mmSummary))
        return;
    mmSummary->ShowFit(Fitter(), FStepDifferences.get());
    FSummaryStale = false;
}

void TfmFitterControls::RefreshStaleGraph()
{
    if (!FGraphStale || FSession->WorkerRunning())
        return;
    // A refresh that fails (memory running out) leaves the page stale, to be tried again when
    // it is shown next.
    FGraphPage->RefreshGraph(Fitter(), FStepDifferences.get());
    ShowDataSetOverlay();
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
    FResultsPage->Grid()->CommitAndExit();
    if (FExitFailed)
        return;
    // Likewise the factor box is done with: a factor that does not read is reported, rather
    // than the click going on with the last one that did.
    if (cbRelaxF->hasFocus() && !ReadFactor(cbRelaxF->currentText())) {
        cbRelaxFDone();
        return;
    }
    Guarded(handler);
}

void TfmFitterControls::btLoadDataClick()
{
    if (!FSession->MayChangeInput())
        return;
    TFileRequest request;
    request.filters = DataFileFilters();
    request.filterIndex = 1;
    const QString fileName = AskFileName(this, request);
    // A cancelled dialog changes nothing: the report and the series stay.
    if (fileName.isEmpty())
        return;
    LoadDataFileNamed(fileName);
}

void TfmFitterControls::OpenDataFile(const QString &fileName)
{
    FFileToOpen = fileName;
    Guarded(&TfmFitterControls::LoadFileToOpen);
}

void TfmFitterControls::LoadDataFileNamed(const QString &fileName)
{
    if (!FSession->MayChangeInput())
        return;
    if (TFitSession::LoadsInBackground(fileName)) {
        StartLoad(fileName);
        return;
    }
    const THeldChanges held(*this);
    FSession->LoadDataFile(fileName);
    DataLoaded(fileName);
    ApplyOptions();
}

void TfmFitterControls::DataLoaded(const QString &fileName)
{
    NewData(Fitter().Data().ColumnNames(), fileName);
    FSaveDialog.SetDefaultNames(fileName);
}

void TfmFitterControls::NewData(
    const std::vector<std::string> &columnNames, const QString &fileName)
{
    LeaveDataSets();
    FGraphPage->SetColumnNames(columnNames);
    mmSummary->ForgetFit(Fitter());
    FComparisonPage->ForgetFits();
    FDataFile = fileName;
    FSaveDialog.SetDataFile(fileName);
    sgData->setEnabled(Fitter().Data().Count() >= 2 && Fitter().Data().ColumnCount() >= 2);
}

void TfmFitterControls::cbFormulaChange()
{
    if (!FSession->MayChangeInput())
        return;
    if (cbFormula->currentIndex() < 0)
        return;
    const THeldChanges held(*this);
    FSession->SelectFormula(cbFormula->currentData().toInt());
    // The variables the formula does not use are read as 0: a transformation of theirs could
    // only fail, so their boxes hold the untransformed variable and take no choice.
    for (int k = 0; k < kMaxVariables; ++k) {
        const bool used = k < Fitter().VariableCount();
        if (!used)
            cbXTrans[k]->SetItemIndex(0);
        cbXTrans[k]->setEnabled(used);
    }
    sgParametersShort->show();
    ApplyOptions();
}

void TfmFitterControls::btLoadParametersClick()
{
    if (!FSession->MayChangeInput())
        return;
    if (Fitter().FormulaIndex() < 0)
        ShowMessage(this, QString::fromLatin1(kNoFormulaText));
    else {
        TFileRequest request;
        request.filters = DataFileFilters();
        request.filterIndex = 2;
        const QString fileName = AskFileName(this, request);
        // A cancelled dialog changes nothing: the report and the series stay.
        if (fileName.isEmpty())
            return;
        const THeldChanges held(*this);
        FSession->LoadParameters(fileName.toStdString());
        ApplyOptions();
        return;
    }
    ApplyOptions();
}

void TfmFitterControls::btSaveParametersClick()
{
    if (!FSession->MayChangeInput())
        return;
    TFileRequest request;
    request.save = true;
    request.filters = ParameterFileFilters();
    request.fileName = QStringLiteral("params.txt");
    const QString fileName = AskFileName(this, request);
    if (!fileName.isEmpty())
        FSession->SaveParameters(fileName.toStdString());
}

void TfmFitterControls::sgParametersShortExit()
{
    if (!FSession->MayChangeInput())
        return;
    // A first guess that is no number is named by the grid and its parameter, not by the cell.
    for (int row = sgParametersShort->FixedRows(); row < sgParametersShort->RowCount(); ++row)
        if (const std::optional<EConversionError> error = GuessError(*sgParametersShort, row))
            throw *error;
    // Without a formula the grid holds no parameters to take.
    if (Fitter().FormulaIndex() >= 0) {
        TStringGridAdapter grid(*sgParametersShort);
        TParameterTable table = ParameterTableFromGrid(
            grid, Fitter().ParameterNames(), FSession->TypedGuesses(), Fitter().Held());
        // The grid holds no limits: the parameters keep theirs.
        const TParameterTable &current = Fitter().Parameters();
        for (std::size_t i = 0; i < table.size() && i < current.size(); ++i) {
            table[i].lower = current[i].lower;
            table[i].upper = current[i].upper;
        }
        const THeldChanges held(*this);
        FSession->TakeGuesses(std::move(table));
    }
    ApplyOptions();
}

void TfmFitterControls::sgDataExit()
{
    if (!FSession->MayChangeInput())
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
    FSession->DataFromGrid(grid);
}

void TfmFitterControls::HeldChange()
{
    if (!FSession->MayChangeInput())
        return;
    // The marks first: taking the values typed so far (the ones held) shows the grid anew.
    std::array<bool, kMaxParameters> held {};
    for (int i = 0; i < Fitter().ParameterCount() && i < kMaxParameters; ++i)
        held[i] = sgParametersShort->Checked(i + sgParametersShort->FixedRows());
    const THeldChanges changes(*this);
    sgParametersShortExit();
    FSession->SetHeld(held);
}

std::vector<int> TfmFitterControls::SelectedDataRows() const
{
    std::vector<int> rows;
    for (int row : sgData->SelectedRows())
        rows.push_back(row - sgData->FixedRows());
    return rows;
}

void TfmFitterControls::ExcludeRows()
{
    FSession->MarkRows(SelectedDataRows(), false);
}

void TfmFitterControls::IncludeRows()
{
    FSession->MarkRows(SelectedDataRows(), true);
}

void TfmFitterControls::ToggleExcludedRows()
{
    FSession->ToggleRows(SelectedDataRows());
}

void TfmFitterControls::TogglePoint()
{
    FSession->TogglePoint(FToggledPoint);
}

void TfmFitterControls::ShowMarks()
{
    const std::size_t left = FSession->RowsLeftOut();
    sgData->viewport()->update();
    // The user may have zoomed in to find the point: the view stays.
    RefreshGraph(true);
    lbRunStatus->setText(left == 0 ? QStringLiteral("Every row takes part in the fit")
            : left == 1            ? QStringLiteral("1 row left out of the fit")
                        : QString::number(left) + QStringLiteral(" rows left out of the fit"));
}

void TfmFitterControls::UndoStep()
{
    StepThroughHistory(true);
}

void TfmFitterControls::RedoStep()
{
    StepThroughHistory(false);
}

void TfmFitterControls::StepThroughHistory(bool back)
{
    if (!FSession->MayChangeInput())
        return;
    if (!FSession->CanStepThroughHistory(back)) {
        lbRunStatus->setText(
            back ? QStringLiteral("No step to undo") : QStringLiteral("No step to redo"));
        return;
    }
    // Making the report again costs a step: on large data the worker does it.
    if (FSession->StepsInBackground()) {
        StartRestore(back);
        return;
    }
    FSession->StepThroughHistory(back);
    lbRunStatus->setText(back ? QStringLiteral("Step undone") : QStringLiteral("Step redone"));
}

void TfmFitterControls::btChangeDimensionsClick()
{
    if (!FSession->MayChangeInput())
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
    if (index < 0 || index >= static_cast<int>(FSession->TypedGuesses().size()))
        return;
    FSession->GuessTyped(index);
    for (int col = 2; col < sgParametersShort->ColCount(); ++col)
        sgParametersShort->SetCell(col, row, QString());
}

void TfmFitterControls::MarkOptionBoxes()
{
    // The hints of disabled boxes say why they wait; the marks follow once they are enabled.
    if (FSession->WorkerRunning())
        return;
    const QString factor = cbRelaxF->currentText();
    MarkOptionBox(cbRelaxF, ReadFactor(factor) ? QString() : MessageOf(FactorError(factor)),
        QString::fromLatin1(kRelaxFHint));
    const QString percentage = edPctile->text();
    MarkOptionBox(edPctile,
        ReadPercentile(percentage) ? QString() : MessageOf(PercentileError(percentage)),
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
    if (!ReadFactor(factor)) {
        focus(cbRelaxF);
        throw FactorError(factor);
    }
    const QString percentage = edPctile->text();
    const std::optional<int> percent = ReadPercentile(percentage);
    if (!percent) {
        focus(edPctile);
        throw PercentileError(percentage);
    }
    // A percentage typed into the box that still has the focus is applied before the step, as
    // leaving the box would.
    if (*percent != Fitter().Options().Percentile)
        ApplyOptions();
}

bool TfmFitterControls::FormulaPending() const
{
    const QString text = cbFormula->currentText().trimmed();
    return !text.isEmpty()
        && (cbFormula->currentIndex() < 0
            || text != cbFormula->itemText(cbFormula->currentIndex()));
}

void TfmFitterControls::FormulaTyped()
{
    if (!FSession->MayChangeInput())
        return;
    const QString text = cbFormula->currentText().trimmed();
    if (text.isEmpty())
        return;
    // A text already in the list is that formula, chosen.
    const int known = cbFormula->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (known >= 0) {
        cbFormula->setCurrentIndex(known);
        cbFormulaChange();
        return;
    }
    int index = -1;
    try {
        index = FSession->AddUserFormula(text);
    } catch (const ENlscfException &error) {
        // The fitter keeps its formula; the text stays for the user to mend, the caret where
        // the message points.
        const QString typed = cbFormula->currentText();
        if (const std::optional<int> caret = FaultPosition(typed, error.what()))
            cbFormula->lineEdit()->setCursorPosition(*caret);
        cbFormula->setFocus();
        throw;
    }
    InsertFormulaItem(*cbFormula, FCatalogueItems, text, index, true);
    cbFormula->setCurrentIndex(FCatalogueItems);
    cbFormulaChange();
    // Said after the change's own words, which it would otherwise replace.
    if (const QString problem = FSession->KeepUserFormula(text); !problem.isEmpty())
        StatusPanel1->setText(problem);
}

void TfmFitterControls::RemoveUserFormula(int position)
{
    if (position < 0 || !IsUserFormulaItem(*cbFormula, position)
        || position == cbFormula->currentIndex())
        return;
    const QString text = cbFormula->itemText(position);
    cbFormula->removeItem(position);
    if (const QString problem = FSession->RemoveUserFormula(text); !problem.isEmpty())
        StatusPanel1->setText(problem);
}

std::string TfmFitterControls::ColumnsAdvice() const
{
    const int m = Fitter().VariableCount();
    const std::string variables = m == 1 ? "x" : "x1 to x" + std::to_string(m);
    const auto needed = Fitter().ColumnsNeeded();
    const std::string count = std::to_string(needed.columns) + " columns: " + variables;
    const std::string have = "; the data have " + std::to_string(Fitter().Data().ColumnCount())
        + ". Load other data, or choose another formula or standard error of y.";
    if (needed.orMore)
        return "With replicates of y, the formula needs at least " + count + " and one or more y"
            + have;
    if (Fitter().Options().SEy == TStandardError::Data)
        return "With the standard errors of y from the data, the formula needs " + count
            + ", y and its standard error" + have;
    return "The formula needs " + count + " and y" + have;
}

bool TfmFitterControls::ReadyToStep()
{
    // A formula typed and not yet read is read first; a text that does not read is reported.
    if (FormulaPending()) {
        FormulaTyped();
        if (FormulaPending())
            return false;
    }
    if (Fitter().FormulaIndex() < 0) {
        ShowMessage(this, QString::fromLatin1(kNoFormulaText));
        return false;
    }
    if (!Fitter().IsSuitable()) {
        ShowMessage(this,
            QString::fromLatin1(kNotSuitableText) + '\n' + QString::fromStdString(ColumnsAdvice()));
        return false;
    }
    return true;
}

void TfmFitterControls::btSaveAsClick()
{
    if (!FSession->MayChangeInput())
        return;
    SaveResults();
}

bool TfmFitterControls::SaveResults()
{
    if (FSaveDialog.exec() != QDialog::Accepted)
        return false;
    // The results file tells how the last run ended and holds the profile intervals shown.
    FSaveDialog.SetFitRecord(FSession->LastRun(), FSession->Profile());
    return StartSave();
}

bool TfmFitterControls::UnsavedFit() const
{
    return Fitter().Iterations() >= 1
        && (FSavedIterations != Fitter().Iterations()
            || FSavedFit.lock() != Fitter().SharedReportSource());
}

void TfmFitterControls::ShowTitle()
{
    const QString name = FDataFile.isEmpty() ? QStringLiteral("Nonlinear regression analysis")
                                             : QFileInfo(FDataFile).fileName();
    setWindowTitle(
        name + (UnsavedFit() ? QStringLiteral("*") : QString()) + QStringLiteral(" - Kurvalo"));
}

bool TfmFitterControls::MayClose()
{
    if (!MayDiscardDataSetTable(true))
        return false;
    if (!UnsavedFit())
        return true;
    switch (AskBeforeClosing(this, QString::fromLatin1(kUnsavedFitText))) {
    case TCloseAnswer::Discard:
        return true;
    case TCloseAnswer::Cancel:
        return false;
    case TCloseAnswer::Save:
        break;
    }
    // A save that fails, or a cancelled save dialog, keeps the window and its fit; one written
    // on the worker closes the window at its end (WorkFinished).
    try {
        if (SaveResults())
            return true;
        // A save under way writes the files on the worker.
        FCloseAfterSave = FSession->Busy();
        return false;
    } catch (const std::exception &error) {
        ShowError(this, error);
        return false;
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
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((watched == cbFormula || watched == cbFormula->lineEdit())
            && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            Guarded(&TfmFitterControls::FormulaTyped);
            return true;
        }
        if (watched == cbFormula->view() && key == Qt::Key_Delete) {
            RemoveUserFormula(cbFormula->view()->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfmFitterControls::cbRelaxFDone()
{
    // A factor that reads was applied as it was typed; one that does not is reported now, and
    // the fitter keeps the last factor that did while the box stays marked.
    const QString text = cbRelaxF->currentText();
    if (!ReadFactor(text))
        ShowError(this, FactorError(text));
}

void TfmFitterControls::edPctileDone()
{
    // A percentage that reads is applied; one that does not is reported, and the fitter keeps
    // the last one that did while the box stays marked.
    const QString text = edPctile->text();
    if (!ReadPercentile(text))
        ShowError(this, PercentileError(text));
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
