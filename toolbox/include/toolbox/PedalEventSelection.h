#pragma once
#include <QObject>
#include <QString>

#include "memories/Shape.h"

#include <array>

class frmConfiguration;
class QLineEdit;
class QRadioButton;

// Which of the six pedal events the keyboard edits, and clearing boxes by double-click.
class PedalEventSelection : public QObject {
    Q_OBJECT
public:
    explicit PedalEventSelection(frmConfiguration &toolbox);

    // One pedal event's code, option button and sequence box.
    struct Event {
        QString code;
        QRadioButton *option;
        QLineEdit *sequence;
    };
    const std::array<Event, memories::PedalEventCount> &events() const { return events_; }
    // The sequence box a pedal-event code names, or nullptr for any other text
    // (compared whole and case-sensitively).
    QLineEdit *SequenceBoxFor(const QString &code) const;

    // The option button's Click (it runs when the button becomes selected).
    void optionClick(int event);
    // A mouse click in the event's sequence box.
    void sequenceClick(int event);
    // A double-click on one of the thirteen boxes.
    void boxDblClick(QLineEdit *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    frmConfiguration &t_;
    std::array<Event, memories::PedalEventCount> events_;
    std::array<QLineEdit *, memories::MemoryTextCount> clearable_{};
};
