#include "toolbox/PedalEventSelection.h"

#include "toolbox/frmConfiguration.h"

#include <QTimer>

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>

#include <algorithm>

PedalEventSelection::PedalEventSelection(frmConfiguration &toolbox)
    : QObject(&toolbox), t_(toolbox), clearable_(toolbox.mapping.texts())
{
    // The option buttons in the order of the pedal events.
    QRadioButton *const options[memories::PedalEventCount] = {
        toolbox.optLeftPedalPressed,  toolbox.optLeftPedaReleased,  toolbox.optCenterPedalPressed,
        toolbox.optCenterPedaReleased, toolbox.optRightPedalPressed, toolbox.optRightPedalReleased};
    for (int i = 0; i < memories::PedalEventCount; ++i) {
        const memories::PedalEventRow &row = memories::PedalEvents[i];
        events_[i] = {QString::fromLatin1(row.code), options[i], clearable_[row.sequence]};
    }
    for (int i = 0; i < memories::PedalEventCount; ++i) {
        connect(events_[i].option, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optionClick(i);
        });
        events_[i].sequence->installEventFilter(this);
    }
    for (QLineEdit *box : clearable_)
        if (box)
            box->installEventFilter(this);
}

QLineEdit *PedalEventSelection::SequenceBoxFor(const QString &code) const
{
    for (const Event &e : events_)
        if (e.code == code)
            return e.sequence;
    return nullptr;
}

void PedalEventSelection::optionClick(int event)
{
    const Event &e = events_.at(event);
    if (t_.txtOptSelected->text() != e.code) {
        t_.txtOptSelected->setText(e.code);
        t_.EnableAllKeys();
    }
    t_.GiveFocus(e.sequence);
    // Chosen with the arrow keys, the button takes the focus back once its
    // click is done: hand it to the sequence box again then.
    QTimer::singleShot(0, e.sequence, [this, option = e.option, box = e.sequence] {
        if (t_.focusWidget() == option)
            t_.GiveFocus(box);
    });
}

void PedalEventSelection::sequenceClick(int event)
{
    const Event &e = events_.at(event);
    if (t_.txtOptSelected->text() == e.code)
        return;
    t_.txtOptSelected->setText(e.code);
    // Its Click finds the code already set and only moves the focus.
    e.option->setChecked(true);
    t_.EnableAllKeys();
}

void PedalEventSelection::boxDblClick(QLineEdit *box) { box->setText(QString()); }

bool PedalEventSelection::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click's first press arrives as a press, its second one as a
    // double-click: so the first click of a double-click is a click.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return QObject::eventFilter(watched, event);
    if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
        return QObject::eventFilter(watched, event);

    if (type == QEvent::MouseButtonPress) {
        for (int i = 0; i < memories::PedalEventCount; ++i)
            if (watched == events_[i].sequence)
                sequenceClick(i);
    } else {
        auto it = std::find(clearable_.begin(), clearable_.end(), watched);
        if (it != clearable_.end())
            boxDblClick(*it);
    }
    // The box still handles the mouse itself (focus, caret).
    return QObject::eventFilter(watched, event);
}
