// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataDimDialog.h"

#include "Limits.h"
#include "ProgramFont.h"
#include "WindowPlacement.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>

#include <algorithm>

namespace {

// An optional sign and ASCII digits: the only texts that read as a number of columns or rows.
bool IsInteger(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    return integer.match(text).hasMatch();
}

} // namespace

// An integer edit with arrows whose text may hold a value outside the range while the user types:
// Qt's own spin box refuses "50" on the way to a maximum of 20, which makes typing over a value
// awkward. The typed value is clamped when the edit loses the focus, on Enter, and whenever it is
// read.
class TSpinEdit : public QSpinBox
{
public:
    TSpinEdit(int minimum, int maximum, QWidget *parent);

    // The integer of the text, clamped into the range; a text that is not an integer gives the
    // minimum.
    int TextValue() const { return ValueOfText(text()); }
    // Shows `value` clamped into the range; the upper bound first rises to `value` when that is
    // above the usual maximum, so that a larger grid can be confirmed without shrinking it.
    void SetTextValue(int value);

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

private:
    int ValueOfText(const QString &text) const;

    int FUsualMaximum; // upper bound whenever the value written is not larger
};

TSpinEdit::TSpinEdit(int minimum, int maximum, QWidget *parent)
    : QSpinBox(parent)
    , FUsualMaximum(maximum)
{
    setRange(minimum, maximum);
    setValue(minimum);
}

void TSpinEdit::SetTextValue(int value)
{
    setMaximum(std::max(FUsualMaximum, value));
    setValue(value);
}

QValidator::State TSpinEdit::validate(QString &input, int &) const
{
    const QString decimalPoint = locale().decimalPoint();
    for (const QChar c : input) {
        const bool allowed = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'
            || QString(c) == decimalPoint;
        if (!allowed)
            return QValidator::Invalid;
    }
    // Out-of-range integers stay acceptable so they can be typed; they are clamped when read.
    return IsInteger(input) ? QValidator::Acceptable : QValidator::Intermediate;
}

void TSpinEdit::fixup(QString &input) const
{
    input = QString::number(ValueOfText(input));
}

int TSpinEdit::valueFromText(const QString &text) const
{
    return ValueOfText(text);
}

// Plain ASCII digits without group separators, whatever the locale, so the text always reads back.
QString TSpinEdit::textFromValue(int value) const
{
    return QString::number(value);
}

void TSpinEdit::stepBy(int steps)
{
    // Step from what the user sees, which may be a typed value not yet taken over.
    const qlonglong next = qlonglong(TextValue()) + qlonglong(steps) * singleStep();
    setValue(int(std::clamp<qlonglong>(next, minimum(), maximum())));
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    const int value = TextValue();
    StepEnabled result = StepNone;
    if (value < maximum())
        result |= StepUpEnabled;
    if (value > minimum())
        result |= StepDownEnabled;
    return result;
}

int TSpinEdit::ValueOfText(const QString &text) const
{
    if (!IsInteger(text))
        return minimum();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // Too many digits for any number: still an integer, so it goes to the bound on its side.
    if (!ok)
        return text.startsWith(u'-') ? minimum() : maximum();
    return int(std::clamp<qlonglong>(value, minimum(), maximum()));
}

TfmDataDimDialog::TfmDataDimDialog(QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
{
    CreateControls();
    ConnectHandlers();
}

int TfmDataDimDialog::Columns() const
{
    return seColumns->TextValue();
}

void TfmDataDimDialog::SetColumns(int value)
{
    seColumns->SetTextValue(value);
}

int TfmDataDimDialog::Rows() const
{
    return seRows->TextValue();
}

void TfmDataDimDialog::SetRows(int value)
{
    seRows->SetTextValue(value);
}

void TfmDataDimDialog::CreateControls()
{
    setObjectName(QStringLiteral("fmDataDimDialog"));
    setWindowTitle(QStringLiteral("Data dimensions"));
    setFont(ProgramFont());
    setFixedSize(313, 214);
    CentreOnScreen(*this);

    // The panel stands for the data grid: columns are counted above it, rows to its left.
    Panel1 = new QLabel(QStringLiteral("data grid"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setGeometry(112, 58, 193, 106);

    lbColumns = new QLabel(QStringLiteral("Columns"), this);
    lbColumns->setObjectName(QStringLiteral("lbColumns"));
    lbColumns->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    lbColumns->setGeometry(170, 8, 77, 18);

    // The columns of the most variables and y.
    seColumns = new TSpinEdit(2, kMaxVariables + 1, this);
    seColumns->setObjectName(QStringLiteral("seColumns"));
    seColumns->setGeometry(180, 28, 57, 22);

    lbRows = new QLabel(QStringLiteral("Rows"), this);
    lbRows->setObjectName(QStringLiteral("lbRows"));
    lbRows->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbRows->setGeometry(8, 100, 36, 22);

    seRows = new TSpinEdit(3, 20, this);
    seRows->setObjectName(QStringLiteral("seRows"));
    seRows->setGeometry(48, 100, 57, 22);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(142, 180, 75, 25);
    OKBtn->setDefault(true);

    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(230, 180, 75, 25);

    setTabOrder(seColumns, seRows);
    setTabOrder(seRows, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
}

void TfmDataDimDialog::ConnectHandlers()
{
    // Esc rejects through QDialog itself; Enter reaches the default button.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}
